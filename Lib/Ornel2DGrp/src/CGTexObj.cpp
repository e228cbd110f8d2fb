/*
 * Keeps the shared Direct3D 8 state for textured screen objects, and each object's pieces,
 * transform and timed colour effects, which are turned into sprite vertices. The first object
 * constructed creates the live-handle map, the batch, the device reference, the state block and
 * the texture pages; the last one destroyed frees them, and ms_lRef is -1 while no object exists.
 * Callers size pieces with SetPieceCount and SetPiece, fill them through LockPiece and
 * UnlockPiece, and start effects with StartEffect. Update then steps the effect and rebuilds
 * corner vertices when GOBJ_STATE_REWRITE is set, and WriteVertices copies them out.
 * InvalidateDevice and ValidateDevice drop and take back the device across a device loss.
 */
#include "Orn2DGrp/CGTexObj.h"

#include "GInternal.h"

#include <algorithm>
#include <new>

using g2d::kErrInvalid;
using g2d::kErrNotReady;

// Object count, starting at -1 so that only the first constructor sees InterlockedIncrement return
// 0. That constructor adds one more, so the count equals the number of live objects (first object:
// -1, then 0, then 1).
volatile LONG CGTexObj::ms_lRef = -1;
IDirect3DDevice8* CGTexObj::ms_lpDevice = nullptr;
DWORD CGTexObj::ms_dwStateBlock = 0xFFFFFFFF;
volatile LONG CGTexObj::ms_lBatchNest = -1;
tagGBatch* CGTexObj::ms_lpBatch = nullptr;
// Maps each object's m_hSelf to the object so FromHandle can turn a handle back into a pointer;
// null while no object exists.
std::map<const void*, CGTexObj*>* CGTexObj::ms_lpLive = nullptr;
// Extra matrix applied after each object's own transform in UpdateTransform, skipped while
// ms_bGlobalIdentity is true; starts as identity.
D3DXMATRIX CGTexObj::ms_mGlobal(1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f,
                                1.f);
bool CGTexObj::ms_bGlobalIdentity = true;

namespace {

// Values of D3DTOP_MODULATE, D3DTOP_SELECTARG1, D3DTOP_ADD and D3DTOP_MODULATEALPHA_ADDCOLOR, then
// D3DTA_DIFFUSE and D3DTA_TEXTURE, written to texture stage 0 by ApplyStagePreset.
constexpr DWORD kOpModulate = 4;
constexpr DWORD kOpSelectArg1 = 2;
constexpr DWORD kOpAdd = 7;
constexpr DWORD kOpModulateAlphaAddColor = 18;
constexpr DWORD kArgDiffuse = 0;
constexpr DWORD kArgTexture = 2;

// Unit scale, identity quaternions (w = 1), zero centres and translation, and an identity matrix,
// so a new object draws exactly where its rect says.
tagGTransform* NewTransform()
{
    auto* t = new tagGTransform;
    t->vScalingCenter = D3DXVECTOR3(0.f, 0.f, 0.f);
    t->qScalingRotation = D3DXQUATERNION(0.f, 0.f, 0.f, 1.f);
    t->vScaling = D3DXVECTOR3(1.f, 1.f, 1.f);
    t->vRotationCenter = D3DXVECTOR3(0.f, 0.f, 0.f);
    t->qRotation = D3DXQUATERNION(0.f, 0.f, 0.f, 1.f);
    t->vTranslation = D3DXVECTOR3(0.f, 0.f, 0.f);
    D3DXMatrixIdentity(&t->mMatrix);
    return t;
}

// The centre coordinate chosen by a SetScale / SetRotate flag triple (left, middle, right); unchanged
// when none is set.
float CentreFromFlags(UINT flags, UINT shift, LONG low, LONG high, float current)
{
    // Bits 0x1, 0x2 and 0x4 at the shift pick low, middle or high, and the first match wins; for
    // example shift 4 with flags 0x20 on top 10, bottom 25 gives 17.5.
    if (flags & (0x1u << shift))
        return static_cast<float>(low);
    if (flags & (0x2u << shift))
        return static_cast<float>(low + high) / 2.f;
    if (flags & (0x4u << shift))
        return static_cast<float>(high);
    return current;
}

} // namespace

CGTexPiece::CGTexPiece() : rcScreen{}, vCorner{} {}

// ---------------------------------------------------------------------------------------------------------
// Life

CGTexObj::CGTexObj(IDirect3DDevice8* device)
{
    // Only the first object since all were freed gets 0 here and sets up the shared resources.
    if (InterlockedIncrement(&ms_lRef) == 0)
    {
        ms_lpLive = new std::map<const void*, CGTexObj*>;
        ms_lpBatch = new tagGBatch{};
        ms_lpDevice = device;
        if (device)
        {
            // This reference is released by the last destructor or by InvalidateDevice.
            device->AddRef();
            D3DDEVICE_CREATION_PARAMETERS params{};
            if (SUCCEEDED(device->GetCreationParameters(&params)))
                ms_hNotifyWnd = params.hFocusWindow;
            RecordStateBlock();
        }
        // Without a page size every cell allocation fails, and with it every picture load.
        if (const ErrorCode error = InitTexPages(device))
            g2d::Log("texture pages cannot be set up (0x%08X)", static_cast<unsigned>(error));
        // Second increment, which makes the count 1 for this first object.
        InterlockedIncrement(&ms_lRef);
    }
    (*ms_lpLive)[m_hSelf] = this;
    m_lpTransform = NewTransform();
    // Builds mMatrix and marks a rewrite; Update returns at once because the object is not loaded
    // yet.
    UpdateTransform();
}

// Deep-copies the pieces and the transform so the copy and its source can be freed independently;
// the copy registers under its own m_hSelf.
CGTexObj::CGTexObj(const CGTexObj& other)
    : CGObj(other), m_dwColorOp(other.m_dwColorOp), m_dwColorArg1(other.m_dwColorArg1),
      m_dwColorArg2(other.m_dwColorArg2), m_dwAlphaOp(other.m_dwAlphaOp), m_dwAlphaArg1(other.m_dwAlphaArg1),
      m_dwAlphaArg2(other.m_dwAlphaArg2), m_lpTransform(new tagGTransform(*other.m_lpTransform)),
      m_format(other.m_format), m_dwBaseColor(other.m_dwBaseColor)
{
    // A copy exists only beside its source, so the shared resources are already there.
    InterlockedIncrement(&ms_lRef);
    m_pieces.reserve(other.m_pieces.size());
    for (const CGTexPiece* piece : other.m_pieces)
        m_pieces.push_back(new CGTexPiece(*piece));
    (*ms_lpLive)[m_hSelf] = this;
}

CGTexObj& CGTexObj::operator=(const CGTexObj& other)
{
    if (this == &other)
        return *this;
    // FreePieces deletes this object's pieces and also zeroes m_dwState, so no state flags are
    // carried over from other.
    FreePieces();
    SetKey(other.m_dwPriority, other.m_rc);
    for (const CGTexPiece* piece : other.m_pieces)
        m_pieces.push_back(new CGTexPiece(*piece));
    m_dwBaseColor = other.m_dwBaseColor;
    m_dwColorOp = other.m_dwColorOp;
    m_dwColorArg1 = other.m_dwColorArg1;
    m_dwColorArg2 = other.m_dwColorArg2;
    m_dwAlphaOp = other.m_dwAlphaOp;
    m_dwAlphaArg1 = other.m_dwAlphaArg1;
    m_dwAlphaArg2 = other.m_dwAlphaArg2;
    m_format = other.m_format;
    *m_lpTransform = *other.m_lpTransform;
    return *this;
}

CGTexObj::~CGTexObj()
{
    FreePieces();
    delete m_lpTransform;
    m_lpTransform = nullptr;
    ms_lpLive->erase(m_hSelf);
    // The last object brings the count back to 0 and steps it to -1 so the next constructor
    // rebuilds everything. It then releases the device, map, batch and texture pages.
    if (InterlockedDecrement(&ms_lRef) == 0)
    {
        InterlockedDecrement(&ms_lRef);
        DeleteStateBlock();
        if (ms_lpDevice)
        {
            ms_lpDevice->Release();
            ms_lpDevice = nullptr;
        }
        delete ms_lpLive;
        ms_lpLive = nullptr;
        delete ms_lpBatch;
        ms_lpBatch = nullptr;
        ms_hNotifyWnd = nullptr;
        ReleaseTexPages();
        g2d::ResetImageFormats();
    }
}

CGTexObj* CGTexObj::FromHandle(HGOBJ handle)
{
    // Null when no object exists at all or the handle is not registered.
    if (!handle || !ms_lpLive)
        return nullptr;
    const auto it = ms_lpLive->find(handle);
    return it == ms_lpLive->end() ? nullptr : it->second;
}

// ---------------------------------------------------------------------------------------------------------
// Effects

void CGTexObj::ApplyStagePreset(StagePreset preset)
{
    // Modulate multiplies texture by diffuse in colour and alpha. AddColor gives diffuse RGB plus
    // diffuse alpha times texture RGB, with texture alpha, so diffuse alpha 0 paints the colour
    // flat over the picture's shape and 0xFF000000 shows the picture unchanged. Add sums texture
    // and diffuse colour.
    switch (preset)
    {
    case StagePreset::Modulate:
        SetColorOp(kOpModulate, kArgTexture, kArgDiffuse);
        SetAlphaOp(kOpModulate, kArgTexture, kArgDiffuse);
        break;
    case StagePreset::AddColor:
        SetColorOp(kOpModulateAlphaAddColor, kArgDiffuse, kArgTexture);
        SetAlphaOp(kOpSelectArg1, kArgTexture, kArgDiffuse);
        break;
    case StagePreset::Add:
        SetColorOp(kOpAdd, kArgTexture, kArgDiffuse);
        SetAlphaOp(kOpModulate, kArgTexture, kArgDiffuse);
        break;
    }
}

ErrorCode CGTexObj::StartEffect(DWORD type, D3DCOLOR colour, BYTE from, BYTE to, DWORD ms)
{
    // Every start clears HELD and marks an effect and a rewrite; the default case undoes the last
    // two for unknown types.
    Reset(GOBJ_STATE_HELD);
    Set(GOBJ_STATE_EFFECT | GOBJ_STATE_REWRITE);
    // Clamped to 1..0x7FFFFFFF so StepEffect never divides by zero and the value fits an int.
    const int duration = static_cast<int>(std::min<DWORD>(std::max<DWORD>(ms, 1), 0x7FFFFFFF));
    switch (type)
    {
    case GOBJ_FX_STOP:
        m_dwTargetColor = m_dwDrawColor = m_dwBaseColor;
        Reset(GOBJ_STATE_EFFECT | GOBJ_STATE_HELD);
        ApplyStagePreset(StagePreset::Modulate);
        break;
    case GOBJ_FX_HALFALPHA:
        Reset(GOBJ_STATE_EFFECT);
        Set(GOBJ_STATE_HELD);
        // Halves the alpha byte and keeps RGB, so 0xFF123456 becomes 0x7F123456. HELD makes Update
        // keep drawing this colour with no stepping.
        m_dwDrawColor = (m_dwDrawColor & 0x00FFFFFF) | ((m_dwDrawColor >> 25) << 24);
        ApplyStagePreset(StagePreset::Modulate);
        break;
    case GOBJ_FX_FLASH:
    case GOBJ_FX_FLASHADD:
        m_byCurrent = 0;
        m_byFrom = 0;
        // Number of colour toggles: to = 3 gives 6 for FLASH and 5 for FLASHADD.
        m_byTo = static_cast<BYTE>(type == GOBJ_FX_FLASH ? 2 * to : 2 * to - 1);
        m_nElapsed = 0;
        m_nDuration = duration;
        // FLASH drops the alpha so the AddColor preset paints the colour flat; FLASHADD keeps it
        // for the Add preset.
        m_dwTargetColor = m_dwDrawColor = type == GOBJ_FX_FLASH ? (colour & 0x00FFFFFF) : colour;
        ApplyStagePreset(type == GOBJ_FX_FLASH ? StagePreset::AddColor : StagePreset::Add);
        break;
    case GOBJ_FX_REVERSE:
        // Swaps the endpoints of the running effect and returns before m_dwEffectType changes, so
        // the same effect goes on toward its old start; m_nElapsed is not reset.
        std::swap(m_byFrom, m_byTo);
        return 0;
    case GOBJ_FX_FADE:
        m_byCurrent = from;
        m_byFrom = from;
        m_byTo = to;
        m_nElapsed = 0;
        m_nDuration = duration;
        m_dwTargetColor = m_dwBaseColor;
        Reset(GOBJ_STATE_HIDDEN);
        // Drawing starts with the base RGB at alpha from.
        m_dwDrawColor = (m_dwBaseColor & 0x00FFFFFF) | static_cast<DWORD>(from) << 24;
        ApplyStagePreset(StagePreset::Modulate);
        break;
    case GOBJ_FX_BLEND:
    case GOBJ_FX_ADDBLEND:
    {
        m_byCurrent = from;
        m_byFrom = from;
        m_byTo = to;
        m_nElapsed = 0;
        m_nDuration = duration;
        m_dwTargetColor = colour;
        Reset(GOBJ_STATE_HIDDEN);
        const DWORD v = from;
        if (type == GOBJ_FX_BLEND)
        {
            // v * 0x010101 is a per-channel bit mask, not a scale. from = 0 gives black at alpha
            // 255, which AddColor shows as the plain picture; 255 gives the full colour at alpha
            // 0, a flat silhouette. Values in between keep only the bits of colour that are also
            // set in v.
            m_dwDrawColor = (colour & (v * 0x010101)) | (255 - v) << 24;
            ApplyStagePreset(StagePreset::AddColor);
        }
        else
        {
            // Keeps colour's own alpha and masks its RGB by v; the Add preset adds the result to
            // the texture.
            m_dwDrawColor = colour & (0xFF000000 | v * 0x010101);
            ApplyStagePreset(StagePreset::Add);
        }
        break;
    }
    default:
        // HELD stays cleared from the top of the function.
        Reset(GOBJ_STATE_EFFECT | GOBJ_STATE_REWRITE);
        return kErrInvalid;
    }
    m_dwEffectType = type;
    return 0;
}

// Returns 0 when nothing changed, 1 when the draw colour changed, and 2 when the effect ended on
// this step.
DWORD CGTexObj::StepEffect(DWORD ms)
{
    if (!Is(GOBJ_STATE_EFFECT) || Is(GOBJ_STATE_HIDDEN) || ms == 0)
        return 0;
    // At most 17 ms count per step, so one long frame cannot skip most of an effect; a 100 ms fade
    // needs at least 6 steps.
    m_nElapsed += static_cast<int>(std::min<DWORD>(ms, 17));
    m_nElapsed = std::min(m_nElapsed, m_nDuration);
    const int from = m_byFrom;
    const int to = m_byTo;
    // Linear position between from and to: from 0, to 255, duration 100 and elapsed 34 give 86.
    // The 64-bit product keeps (to - from) * elapsed from overflowing int.
    const BYTE v = static_cast<BYTE>(from + static_cast<long long>(to - from) * m_nElapsed / m_nDuration);
    bool ended = false;
    bool held = false;
    switch (m_dwEffectType)
    {
    case GOBJ_FX_FLASH:
    case GOBJ_FX_FLASHADD:
        // A flash ends on the step after its last toggle, leaving an opaque black draw colour and
        // HELD cleared.
        if (m_byCurrent == m_byTo)
        {
            ended = true;
            m_dwEffectType = 0;
            m_dwDrawColor = 0xFF000000;
            m_byCurrent = 0;
            Reset(GOBJ_STATE_HELD);
        }
        else if (m_byCurrent >= v)
            return 0;
        else
        {
            // At most one toggle per step, even when v has moved further ahead; each toggle
            // alternates between the target colour and 0xFF000000.
            ++m_byCurrent;
            m_dwDrawColor = m_dwDrawColor == m_dwTargetColor ? 0xFF000000 : m_dwTargetColor;
        }
        break;
    case GOBJ_FX_FADE:
        if (v == m_byTo)
        {
            ended = true;
            // A fade back to the base alpha ends normally and a fade to 0 hides the object. Any
            // other end is held so that Update keeps the faded colour.
            if (m_byTo == (m_dwBaseColor >> 24))
                m_dwEffectType = 0;
            else if (m_byTo == 0)
            {
                m_dwEffectType = 0;
                Set(GOBJ_STATE_HIDDEN);
            }
            else
            {
                Set(GOBJ_STATE_HELD);
                held = true;
            }
        }
        else if (v == m_byCurrent)
            return 0;
        // Reached both on the ending step and on a new level, so the final colour uses exactly
        // m_byTo.
        m_byCurrent = v;
        m_dwDrawColor = (m_dwTargetColor & 0x00FFFFFF) | static_cast<DWORD>(v) << 24;
        break;
    case GOBJ_FX_BLEND:
    case GOBJ_FX_ADDBLEND:
        if (v == m_byTo)
        {
            ended = true;
            // A blend back to 0 is the plain picture and needs no hold; any other end keeps the
            // blended colour.
            if (m_byTo != 0)
            {
                Set(GOBJ_STATE_HELD);
                held = true;
            }
        }
        else if (v == m_byCurrent)
            return 0;
        m_byCurrent = v;
        if (m_dwEffectType == GOBJ_FX_BLEND)
            m_dwDrawColor = (m_dwTargetColor & (v * 0x010101u)) | static_cast<DWORD>(255 - v) << 24;
        else
            m_dwDrawColor = m_dwTargetColor & (0xFF000000u | v * 0x010101u);
        break;
    default:
        return 0;
    }
    Set(GOBJ_STATE_REWRITE);
    if (!ended)
        return 1;
    Reset(GOBJ_STATE_EFFECT);
    // Posts the end notice unless GOBJ_STATE_NONOTIFY is set. A held end keeps its stage preset,
    // since the held colour is meant for it.
    if (!Is(GOBJ_STATE_NONOTIFY))
        PostNotify();
    if (!held)
        ApplyStagePreset(StagePreset::Modulate);
    return 2;
}

// ---------------------------------------------------------------------------------------------------------
// State and vertices

ErrorCode CGTexObj::Move(LONG x, LONG y, UINT mode)
{
    if (!Is(GOBJ_STATE_LOADED))
        return 0;
    // With bit 0x2, x and y are offsets; otherwise they are the new top-left corner, turned here
    // into an offset from m_rc.
    const LONG dx = (mode & 0x2) ? x : x - m_rc.left;
    const LONG dy = (mode & 0x2) ? y : y - m_rc.top;
    auto offset = [dx, dy](RECT& rc) {
        rc.left += dx;
        rc.right += dx;
        rc.top += dy;
        rc.bottom += dy;
    };
    RECT rc = m_rc;
    offset(rc);
    SetRect(rc);
    // Pieces move by the same offset as the rect.
    for (CGTexPiece* piece : m_pieces)
        offset(piece->rcScreen);
    Set(GOBJ_STATE_REWRITE);
    // Update(0) rebuilds the corners without advancing any effect, since StepEffect ignores zero
    // milliseconds.
    Update(0);
    return 0;
}

ErrorCode CGTexObj::Show(BOOL show)
{
    if (show)
    {
        Reset(GOBJ_STATE_HIDDEN);
        Set(GOBJ_STATE_REWRITE);
    }
    else
    {
        Set(GOBJ_STATE_HIDDEN | GOBJ_STATE_REWRITE);
        StartEffect(0, 0, 0, 0, 0);
    }
    Update(0);
    return 0;
}

void CGTexObj::TransformCorners(CGTexPiece& piece, D3DCOLOR colour) const
{
    // Only the 2D part of the matrix is used: the x and y rows and the translation row, with z
    // ignored.
    const D3DXMATRIX& m = m_lpTransform->mMatrix;
    // Corners are ordered top-left, top-right, bottom-left, bottom-right, which is the order
    // WriteVertices and SetPiece rely on.
    const float xs[4] = {static_cast<float>(piece.rcScreen.left), static_cast<float>(piece.rcScreen.right),
                         static_cast<float>(piece.rcScreen.left), static_cast<float>(piece.rcScreen.right)};
    const float ys[4] = {static_cast<float>(piece.rcScreen.top), static_cast<float>(piece.rcScreen.top),
                         static_cast<float>(piece.rcScreen.bottom),
                         static_cast<float>(piece.rcScreen.bottom)};
    for (int i = 0; i < 4; ++i)
    {
        tagVSprite& v = piece.vCorner[i];
        v.x = xs[i] * m._11 + ys[i] * m._21 + m._41;
        v.y = xs[i] * m._12 + ys[i] * m._22 + m._42;
        v.diffuse = colour;
    }
}

DWORD CGTexObj::Update(DWORD ms)
{
    if (!Is(GOBJ_STATE_LOADED))
        return 0;
    const DWORD r = StepEffect(ms);
    // Corners are rebuilt only when a rewrite was marked. Hidden objects clear the mark without
    // rebuilding, so showing them must set it again, as Show does.
    if (!Is(GOBJ_STATE_REWRITE))
        return r;
    if (!Is(GOBJ_STATE_HIDDEN))
    {
        // The effect's draw colour is used while an effect runs or a held end keeps it; otherwise
        // the base colour is used.
        const D3DCOLOR colour =
            (m_dwState & (GOBJ_STATE_EFFECT | GOBJ_STATE_HELD)) ? m_dwDrawColor : m_dwBaseColor;
        for (CGTexPiece* piece : m_pieces)
            TransformCorners(*piece, colour);
    }
    Reset(GOBJ_STATE_REWRITE);
    // Bit 1 reports that corners were rewritten, combined with StepEffect's result.
    return r | 1;
}

UINT CGTexObj::WriteVertices(tagVSprite* out)
{
    if (Is(GOBJ_STATE_HIDDEN) || !Is(GOBJ_STATE_LOADED))
        return 0;
    // Two triangles per piece, TL-TR-BL and TR-BL-BR, so out must hold six vertices per piece; the
    // return value is that count.
    static constexpr int kOrder[6] = {0, 1, 2, 1, 2, 3};
    for (const CGTexPiece* piece : m_pieces)
        for (int corner : kOrder)
            *out++ = piece->vCorner[corner];
    return static_cast<UINT>(6 * m_pieces.size());
}

UINT CGTexObj::GetFrameVertexCount()
{
    if (Is(GOBJ_STATE_HIDDEN) || !Is(GOBJ_STATE_LOADED))
        return 0;
    // An object with no pieces reports GetVertexCount only when it is flagged GOBJ_STATE_NOPIECES.
    if (m_pieces.empty())
        return Is(GOBJ_STATE_NOPIECES) ? GetVertexCount() : 0;
    return GetVertexCount() * static_cast<UINT>(m_pieces.size());
}

ErrorCode CGTexObj::SetHitMode(BOOL, BOOL)
{
    return 0;
}

ErrorCode CGTexObj::SetDiffuseColor(D3DCOLOR colour)
{
    m_dwBaseColor = colour;
    Set(GOBJ_STATE_REWRITE);
    return 0;
}

D3DFORMAT CGTexObj::GetTextureFormat()
{
    return m_format;
}

DWORD CGTexObj::GetBitDepth()
{
    return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Texture stage 0

ErrorCode CGTexObj::SetColorOp(DWORD operation, DWORD argument1, DWORD argument2)
{
    // Without a device, as after InvalidateDevice, nothing is set or recorded.
    if (!ms_lpDevice)
        return kErrNotReady;
    // Each stage state is recorded only after the device accepts it, so a failure part way leaves
    // the earlier members updated and the later ones unchanged.
    if (FAILED(ms_lpDevice->SetTextureStageState(0, D3DTSS_COLOROP, operation)))
        return kErrInvalid;
    m_dwColorOp = operation;
    if (FAILED(ms_lpDevice->SetTextureStageState(0, D3DTSS_COLORARG1, argument1)))
        return kErrInvalid;
    m_dwColorArg1 = argument1;
    if (FAILED(ms_lpDevice->SetTextureStageState(0, D3DTSS_COLORARG2, argument2)))
        return kErrInvalid;
    m_dwColorArg2 = argument2;
    return 0;
}

ErrorCode CGTexObj::SetAlphaOp(DWORD operation, DWORD argument1, DWORD argument2)
{
    if (!ms_lpDevice)
        return kErrNotReady;
    if (FAILED(ms_lpDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, operation)))
        return kErrInvalid;
    m_dwAlphaOp = operation;
    if (FAILED(ms_lpDevice->SetTextureStageState(0, D3DTSS_ALPHAARG1, argument1)))
        return kErrInvalid;
    m_dwAlphaArg1 = argument1;
    if (FAILED(ms_lpDevice->SetTextureStageState(0, D3DTSS_ALPHAARG2, argument2)))
        return kErrInvalid;
    m_dwAlphaArg2 = argument2;
    return 0;
}

void CGTexObj::GetColorOp(DWORD* operation, DWORD* argument1, DWORD* argument2) const
{
    if (operation)
        *operation = m_dwColorOp;
    if (argument1)
        *argument1 = m_dwColorArg1;
    if (argument2)
        *argument2 = m_dwColorArg2;
}

void CGTexObj::GetAlphaOp(DWORD* operation, DWORD* argument1, DWORD* argument2) const
{
    if (operation)
        *operation = m_dwAlphaOp;
    if (argument1)
        *argument1 = m_dwAlphaArg1;
    if (argument2)
        *argument2 = m_dwAlphaArg2;
}

// ---------------------------------------------------------------------------------------------------------
// Pieces

void CGTexObj::FreePieces()
{
    for (CGTexPiece* piece : m_pieces)
        delete piece;
    m_pieces.clear();
    // Clears every state flag, GOBJ_STATE_LOADED included, so callers must set the state again
    // after rebuilding pieces.
    m_dwState = 0;
}

ErrorCode CGTexObj::SetPieceCount(UINT n)
{
    if (!m_pieces.empty())
        FreePieces();
    m_pieces.reserve(n);
    for (UINT i = 0; i < n; ++i)
    {
        auto* piece = new (std::nothrow) CGTexPiece;
        // On allocation failure the pieces already made stay in m_pieces and the error is
        // returned.
        if (!piece)
            return 0x31FFFFFE;
        m_pieces.push_back(piece);
    }
    return 0;
}

ErrorCode CGTexObj::SetPiece(UINT index, D3DFORMAT format, POINT pos, SIZE size, D3DFORMAT* formatOut)
{
    if (index >= m_pieces.size())
        return kErrNotReady;
    CGTexPiece& piece = *m_pieces[index];
    // Alloc may choose another format and reports it through formatOut. On failure the piece keeps
    // its old rect and vertices.
    if (const ErrorCode error = piece.Alloc(format, size.cx, size.cy, formatOut))
        return error;
    piece.rcScreen = {pos.x, pos.y, pos.x + size.cx, pos.y + size.cy};
    const float us[4] = {piece.LeftU(), piece.RightU(), piece.LeftU(), piece.RightU()};
    const float vs[4] = {piece.TopV(), piece.TopV(), piece.BottomV(), piece.BottomV()};
    for (int i = 0; i < 4; ++i)
    {
        tagVSprite& v = piece.vCorner[i];
        // Pre-transformed vertices: z 0 and rhw 1, with texture coordinates taken from the piece's
        // cell.
        v.z = 0.f;
        v.rhw = 1.f;
        v.specular = 0;
        v.u = us[i];
        v.v = vs[i];
    }
    // Corners get the current transform and base colour at once, before any Update.
    TransformCorners(piece, m_dwBaseColor);
    return 0;
}

ErrorCode CGTexObj::LockPiece(UINT index, tagCellLock* lock)
{
    if (index >= m_pieces.size())
        return kErrInvalid;
    return m_pieces[index]->Lock(lock);
}

ErrorCode CGTexObj::UnlockPiece(UINT index)
{
    if (index >= m_pieces.size())
        return kErrInvalid;
    return m_pieces[index]->Unlock();
}

// ---------------------------------------------------------------------------------------------------------
// Transform

void CGTexObj::UpdateTransform()
{
    tagGTransform& t = *m_lpTransform;
    // GOBJ_STATE_NOTRANSFORM pins the matrix to identity, ignoring both the object's values and
    // ms_mGlobal.
    if (Is(GOBJ_STATE_NOTRANSFORM))
        D3DXMatrixIdentity(&t.mMatrix);
    else
    {
        D3DXMatrixTransformation(&t.mMatrix, &t.vScalingCenter, &t.qScalingRotation, &t.vScaling,
                                 &t.vRotationCenter, &t.qRotation, &t.vTranslation);
        // The object's own transform is applied first and ms_mGlobal after it.
        if (!ms_bGlobalIdentity)
            D3DXMatrixMultiply(&t.mMatrix, &t.mMatrix, &ms_mGlobal);
    }
    Set(GOBJ_STATE_REWRITE);
    Update(0);
}

ErrorCode CGTexObj::SetScale(float sx, float sy, UINT flags, const D3DXVECTOR3* centre,
                             const D3DXQUATERNION* rotation)
{
    if (Is(GOBJ_STATE_NOTRANSFORM))
        return 0;
    tagGTransform& t = *m_lpTransform;
    t.vScaling = D3DXVECTOR3(sx, sy, 1.f);
    // 0x100 takes the centre and scaling rotation from the pointers, each only if non-null.
    // Otherwise flag bits 0-2 pick the x centre from m_rc and bits 4-6 the y centre, and an axis
    // with no bit set keeps its old value.
    if (flags & 0x100)
    {
        if (centre)
            t.vScalingCenter = *centre;
        if (rotation)
            t.qScalingRotation = *rotation;
    }
    else
    {
        t.vScalingCenter.x = CentreFromFlags(flags, 0, m_rc.left, m_rc.right, t.vScalingCenter.x);
        t.vScalingCenter.y = CentreFromFlags(flags, 4, m_rc.top, m_rc.bottom, t.vScalingCenter.y);
        t.vScalingCenter.z = 0.f;
    }
    UpdateTransform();
    return 0;
}

ErrorCode CGTexObj::SetRotate(const D3DXQUATERNION* rotation, UINT flags, const D3DXVECTOR3* centre)
{
    // A null rotation leaves the transform unchanged.
    if (Is(GOBJ_STATE_NOTRANSFORM) || !rotation)
        return 0;
    tagGTransform& t = *m_lpTransform;
    t.qRotation = *rotation;
    if (flags & 0x100)
    {
        if (centre)
            t.vRotationCenter = *centre;
    }
    else
    {
        t.vRotationCenter.x = CentreFromFlags(flags, 0, m_rc.left, m_rc.right, t.vRotationCenter.x);
        t.vRotationCenter.y = CentreFromFlags(flags, 4, m_rc.top, m_rc.bottom, t.vRotationCenter.y);
        t.vRotationCenter.z = 0.f;
    }
    UpdateTransform();
    return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Device loss

ErrorCode CGTexObj::InvalidateDevice()
{
    // Releases only what is held. Objects and their pieces stay, and the texture pages are told to
    // invalidate.
    if (!ms_lpDevice)
        return 0;
    DeleteStateBlock();
    ms_lpDevice->Release();
    ms_lpDevice = nullptr;
    InvalidateTexPages();
    return 0;
}

ErrorCode CGTexObj::ValidateDevice(IDirect3DDevice8* device)
{
    // Takes a device back only when none is held, and asks for the focus window only if it was
    // never found; Restore runs in every case.
    if (!ms_lpDevice && device)
    {
        ms_lpDevice = device;
        device->AddRef();
        if (!ms_hNotifyWnd)
        {
            D3DDEVICE_CREATION_PARAMETERS params{};
            if (SUCCEEDED(device->GetCreationParameters(&params)))
                ms_hNotifyWnd = params.hFocusWindow;
        }
        RecordStateBlock();
        ValidateTexPages(device);
    }
    return Restore();
}
