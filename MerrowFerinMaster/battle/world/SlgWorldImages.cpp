/*
 * Keeps a fixed-size cache of named graphics objects, plus a parallel cache of file bytes
 * preloaded into memory blocks, and also handles screen projection, the cursor counters and
 * selection. CreateImageCache must run before PreloadImage or OpenImage do anything. OpenImage
 * prefers a preloaded block over reading the file, and it hands out copies while the cache keeps
 * the originals until CloseImages. SelectObject keeps the selection, the HUD camera unit, both
 * cameras' follow targets and their distance bounds in step. ApplyPendingSelection and the
 * ground-click pair are one-shot latches that the frame consumes.
 */
#include "battle/world/SlgWorld.h"

#include "battle/world/SlgCamera.h"
#include "battle/world/SlgViewMath.h"
#include "battle/world/sound/SlgSoundMan.h"
#include "battle/world/ui/SlgUiPaths.h"

#include "Orn2DGrp/CGMan.h"
#include "Orn3DGrp/CMObjMgr.h"
#include "OrnApp/CD3DFrame.h"
#include "OrnBase/ArxIOProc.h"
#include "OrnBase/CLog.h"
#include "OrnBase/CMem.h"

#include "platform/d3dx8math.h"

#include "SlgKeys.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// Each name entry holds up to 260 characters plus the terminator.
constexpr size_t kNameSize = 261;
constexpr float kPi = 3.14159265358979f;
// A cursor value not below this leaves its counter untouched.
constexpr float kNoValue = 890000.0f;
constexpr float kFarLimit = 130000.0f;
constexpr float kNearLimit = 100.0f;

// Indexed by mode / 2, clamped to 0..4: modes 0 and 1 use entry 0, and mode 9 or higher uses entry
// 4.
constexpr DWORD kCounterColours[5] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF8080, 0xFF80C0FF, 0xFF20FF80};

// A name the cache can keep whole; a longer one would be cut and then mistaken for another file.
bool FitsEntry(const char* file, const char* what)
{
    if (!file || !file[0])
        return false;
    // strnlen stops at 261. A name of exactly 260 characters fits, and 261 or more is refused.
    if (strnlen(file, kNameSize) >= kNameSize)
    {
        LogFailure("CSlgWorld", "%s: a file name of more than %d characters is refused", what,
                   static_cast<int>(kNameSize - 1));
        return false;
    }
    return true;
}

// Copies at most 260 characters. FitsEntry has already refused longer names, so nothing is cut
// here.
void StoreName(char* entry, const char* file)
{
    size_t n = strnlen(file, kNameSize - 1);
    std::memcpy(entry, file, n);
    entry[n] = '\0';
}

// Every entry starts zeroed, because an empty first byte marks a free slot. Slots fill in order,
// so the lookups stop at the first empty one.
char** AllocNames()
{
    char** names = static_cast<char**>(PoolAlloc(sizeof(char*) * SLG_IMAGE_CACHE));
    for (int i = 0; i < SLG_IMAGE_CACHE; i++)
    {
        names[i] = static_cast<char*>(PoolAlloc(kNameSize));
        std::memset(names[i], 0, kNameSize);
    }
    return names;
}

// Nulls the caller's pointer, so a second release finds nothing to free.
void FreeNames(char**& names)
{
    if (!names)
        return;
    for (int i = 0; i < SLG_IMAGE_CACHE; i++)
        PoolFree(names[i]);
    PoolFree(names);
    names = nullptr;
}

} // namespace

int CSlgWorld::CreateImageCache()
{
    // Releasing first means a repeated call frees the old arrays and blocks instead of leaking
    // them.
    ReleaseImageCache();
    if (!PoolIsBuilt())
        PoolInit();
    m_ppImageNames = AllocNames();
    m_ppPreloadNames = AllocNames();
    m_pImages = static_cast<HGOBJ*>(PoolAlloc(sizeof(HGOBJ) * SLG_IMAGE_CACHE));
    m_ppPreloadBlocks = static_cast<CMem**>(PoolAlloc(sizeof(CMem*) * SLG_IMAGE_CACHE));
    for (int i = 0; i < SLG_IMAGE_CACHE; i++)
    {
        m_pImages[i] = nullptr;
        m_ppPreloadBlocks[i] = new CMem();
    }
    m_bImageCache = 1;
    return 0;
}

void CSlgWorld::ReleaseImageCache()
{
    // Runs before the arrays are freed, because it reads the names and handles.
    CloseImages();
    if (m_ppPreloadBlocks)
    {
        for (int i = 0; i < SLG_IMAGE_CACHE; i++)
            delete m_ppPreloadBlocks[i];
        PoolFree(m_ppPreloadBlocks);
        m_ppPreloadBlocks = nullptr;
    }
    PoolFree(m_pImages);
    m_pImages = nullptr;
    FreeNames(m_ppImageNames);
    FreeNames(m_ppPreloadNames);
    m_bImageCache = 0;
}

void CSlgWorld::PreloadImage(const char* file)
{
    if (!m_bImageCache || !m_ppPreloadNames || !m_ppPreloadBlocks || !FitsEntry(file, "PreloadImage"))
        return;
    int slot = -1;
    // Stops at the first empty slot. A matching name before that slot means the file is already
    // preloaded. A full cache preloads nothing.
    for (int i = 0; i < SLG_IMAGE_CACHE; i++)
    {
        if (!m_ppPreloadNames[i][0])
        {
            slot = i;
            break;
        }
        if (std::strcmp(m_ppPreloadNames[i], file) == 0)
            return;
    }
    if (slot < 0)
        return;
    ErrorCode error = LoadToCMem(file, m_ppPreloadBlocks[slot]);
    if (error != 0)
    {
        // Left unnamed, so that opening it later tries the file itself.
        LogFailure("CSlgWorld", "%s cannot be preloaded (0x%08X)", file, static_cast<unsigned>(error));
        return;
    }
    StoreName(m_ppPreloadNames[slot], file);
}

HGOBJ CSlgWorld::OpenImage(const char* file)
{
    if (!m_bImageCache || !m_services.GMan() || !m_ppImageNames || !m_pImages ||
        !FitsEntry(file, "OpenImage"))
        return nullptr;
    int slot = -1;
    for (int i = 0; i < SLG_IMAGE_CACHE; i++)
    {
        if (!m_ppImageNames[i][0])
        {
            slot = i;
            break;
        }
        if (std::strcmp(m_ppImageNames[i], file) == 0)
            return m_pImages[i] ? m_services.GMan()->CopyGObj(m_pImages[i], FALSE) : nullptr;
    }
    if (slot < 0)
        return nullptr;

    HGOBJ image = nullptr;
    int preloaded = -1;
    // Only the used prefix of the preload names is searched, ending at the first empty entry.
    if (m_ppPreloadNames && m_ppPreloadBlocks)
        for (int i = 0; i < SLG_IMAGE_CACHE && m_ppPreloadNames[i][0]; i++)
            if (std::strcmp(m_ppPreloadNames[i], file) == 0)
            {
                preloaded = i;
                break;
            }
    if (preloaded >= 0)
        image = m_services.GMan()->OpenGObjFromCMem(file, *m_ppPreloadBlocks[preloaded], FALSE);
    else
        image = m_services.GMan()->OpenGObj(file, FALSE);
    // A file that failed stays cached as none, so it is not tried again every frame.
    m_pImages[slot] = image;
    StoreName(m_ppImageNames[slot], file);
    return image ? m_services.GMan()->CopyGObj(image, FALSE) : nullptr;
}

void CSlgWorld::CloseImages()
{
    if (!m_ppImageNames || !m_pImages)
        return;
    // Only the used prefix is closed. Names are cleared so the slots are reused, while the preload
    // blocks stay until ReleaseImageCache.
    for (int i = 0; i < SLG_IMAGE_CACHE && m_ppImageNames[i][0]; i++)
    {
        if (m_pImages[i] && m_services.GMan())
            m_services.GMan()->CloseGObj(m_pImages[i]);
        m_pImages[i] = nullptr;
        m_ppImageNames[i][0] = '\0';
    }
}

// Maps clip-space x and y in [-1, 1] onto the layout: x = -1 gives 0 and x = 1 gives the full
// width, and y is flipped so y = 1 gives 0. z stays as the projected depth. Without both
// transforms the result is the zero vector.
XMath::Vector3& CSlgWorld::ProjectToScreen(XMath::Vector3& out, const XMath::Vector3& p) const
{
    XMath::Matrix view, projection;
    if (!GetViewTransform(view) || !GetProjectionTransform(projection))
    {
        out = XMath::Vector3();
        return out;
    }
    D3DXMATRIX viewProjection;
    D3DXMatrixMultiply(&viewProjection, &view, &projection);
    D3DXVECTOR3 q;
    D3DXVec3TransformCoord(&q, &p, &viewProjection);
    out = XMath::Vector3(SLG_LAYOUT_WIDTH * q.x * 0.5f + SLG_LAYOUT_WIDTH * 0.5f,
                         SLG_LAYOUT_HEIGHT * 0.5f - SLG_LAYOUT_HEIGHT * q.y * 0.5f, q.z);
    return out;
}

// The cursor is reloaded only when the mode changes, while the counters are updated on every call
// that passes values.
void CSlgWorld::SetCursorMode(int mode, const float values[5])
{
    if (mode != m_nCursorMode)
    {
        m_nCursorMode = mode;
        if (m_services.Frame() && m_services.UiPaths())
            m_services.Frame()->LoadCursorA(
                m_services.UiPaths()->Get(SLGUI_CURSOR, slgkey::uipath::cursor::kModes + mode));
    }
    if (!values)
        return;
    float width, height;
    GetBackBufferSize(width, height);
    // The back-buffer to layout scale falls back to 1 for a zero size. If the back buffer is twice
    // the layout width, a mouse x of 100 places the counter at (100 + 16) / 2 = 58.
    const float scaleX = width > 0.0f ? width / SLG_LAYOUT_WIDTH : 1.0f;
    const float scaleY = height > 0.0f ? height / SLG_LAYOUT_HEIGHT : 1.0f;
    const DWORD colour = kCounterColours[std::clamp(mode / 2, 0, 4)];
    for (int i = 0; i < 5; i++)
    {
        ISlgDigitCounter* counter = m_pCursorCounters[i];
        // The negated comparison also skips NaN values.
        if (!counter || !(values[i] < kNoValue))
            continue;
        counter->Update(static_cast<int>(values[i]));
        counter->Show(1);
        counter->SetColor(colour);
        // Each counter sits 10 layout units below the previous one, so counter 2 is 20 units lower
        // than counter 0.
        counter->MoveTo((static_cast<float>(m_input.m_ptMouse.x) + 16.0f) / scaleX,
                        10.0f * static_cast<float>(i) +
                            (static_cast<float>(m_input.m_ptMouse.y) + 24.0f) / scaleY);
    }
}

int CSlgWorld::SelectObject(const SlgHandle& handle, int menuTarget)
{
    // Both cameras are needed; without them the call changes nothing.
    if (!m_pBattleCamera || !m_pMapCamera)
        return 0;
    CSlgEntity* object = Lookup(handle);
    if (object)
    {
        CSlgSoundMan* sound = m_services.EffectSound();
        // The sound plays only when loaded, while time runs and when the selection actually
        // changes.
        if (m_bLoaded && !m_clock.IsTimeFrozen() && !(handle == m_hSelection) && sound)
        {
            const D3DVECTOR none = {0.0f, 0.0f, 0.0f};
            sound->Play(2, 8, 0, none, none, none);
        }
        // Fog goes back on for the old unit first, so reselecting the same unit still ends with
        // its fog off.
        if (ISlgUnit* previous = LookupFace<ISlgUnit>(m_hSelection))
            previous->SetFogEnable(1);
        ISlgUnit* unit = SlgFace<ISlgUnit>(object);
        if (unit)
            unit->SetFogEnable(0);

        m_hSelection = handle;
        // The object the cameras follow is the camera's unit: its order feeds its marker.
        m_hud.hCameraUnit = handle;
        float radius = 0.0f;
        const ISlgBody* body = SlgFace<ISlgBody>(object);
        if (body && m_services.ObjMgr())
        {
            XMath::Sphere sphere(XMath::Vector3(), 0.0f);
            if (m_services.ObjMgr()->GetBoundarySphere(body->GetModel(), sphere) >= 0)
                radius = sphere.radius;
        }
        const float nearDistance = m_frustum.fNear;
        m_pBattleCamera->m_hFollow = handle;
        m_pBattleCamera->m_bClampRequest = handle.IsNull() ? 0 : 1;
        // Example: radius 10 and near 1 give min(30, 13) = 13, raised to the limit of 100. Radius
        // 200 and near 50 give min(600, 350) = 350.
        m_pBattleCamera->m_fMinDistance =
            std::max(kNearLimit, std::min(3.0f * radius, radius + 3.0f * nearDistance));
        m_pBattleCamera->m_fMaxDistance = kFarLimit;
        m_pMapCamera->m_hFollow = handle;
        m_pMapCamera->m_bClampRequest = m_pBattleCamera->m_bClampRequest;
        // An object that is not a unit clears the id to 0.
        m_nSelectedUnitId = unit ? unit->GetUnitId() : 0;
    }
    else
    {
        if (CSlgEntity* previous = Lookup(m_hSelection))
        {
            if (ISlgUnit* unit = SlgFace<ISlgUnit>(previous))
                unit->SetFogEnable(1);
            // Free look goes on from where the camera looks now rather than jumping back to its angles.
            if (m_pCamera)
            {
                XMath::Vector3 d = m_pCamera->GetEye() - m_pCamera->GetTarget();
                if (d.LengthSq() > 0.0f)
                {
                    D3DXQUATERNION q;
                    RotationArc(q, d, XMath::Vector3(0.0f, 0.0f, 1.0f), 0);
                    D3DXMATRIX m;
                    D3DXMatrixRotationQuaternion(&m, &q);
                    // atan alone covers only half a turn; adding pi when d.z > 0 picks the other
                    // half. When _33 is 0, atan2 is used to avoid dividing by zero.
                    float yaw = m._33 != 0.0f ? std::atan(m._31 / m._33) : std::atan2(m._31, m._33);
                    if (d.z > 0.0f)
                        yaw += kPi;
                    yaw = -yaw;
                    // Clamping keeps asin in its domain. A pitch of 0.4 pi or more, or a yaw that
                    // is not finite, leaves the camera's own value.
                    const float pitch = -std::asin(std::clamp(m._32, -1.0f, 1.0f));
                    if (std::isfinite(yaw))
                        m_pCamera->m_fYaw = yaw;
                    if (std::fabs(pitch) < 0.4f * kPi)
                        m_pCamera->m_fPitch = pitch;
                }
            }
        }
        // Deselecting also clears the ring target and resets the distance bounds to the same
        // limits a selection uses.
        m_hSelection = SLG_NULL_HANDLE;
        m_hud.hCameraUnit = SLG_NULL_HANDLE;
        m_hud.hRingTarget = SLG_NULL_HANDLE;
        m_pBattleCamera->m_hFollow = SLG_NULL_HANDLE;
        m_pMapCamera->m_hFollow = SLG_NULL_HANDLE;
        m_pBattleCamera->m_bClampRequest = 0;
        m_pMapCamera->m_bClampRequest = 0;
        m_pBattleCamera->m_fMinDistance = kNearLimit;
        m_pBattleCamera->m_fMaxDistance = kFarLimit;
        // The click that deselected is used up.
        m_input.TakeButtonClicks();
        m_nSelectedUnitId = 0;
    }
    if (menuTarget)
        return SetMenuTarget(m_hSelection);
    return 0;
}

// The pending selection is applied without a menu target and uses up the left click. The pending
// flag is cleared whether or not it was set.
void CSlgWorld::ApplyPendingSelection()
{
    if (m_bPendingSelection)
    {
        SelectObject(m_hPendingSelection, 0);
        m_input.TakeLeftClick();
        m_hPendingSelection = SLG_NULL_HANDLE;
        if (m_pCamera)
            m_pCamera->m_bClampRequest = 0;
    }
    m_bPendingSelection = 0;
}

void CSlgWorld::SetGroundClick(const XMath::Vector3& p)
{
    m_groundClick = p;
    m_bGroundClick = 1;
}

// Returns 1 only once per SetGroundClick. out always receives the last stored point, even when the
// result is 0.
int CSlgWorld::TakeGroundClick(XMath::Vector3& out)
{
    out = m_groundClick;
    int taken = m_bGroundClick;
    m_bGroundClick = 0;
    return taken;
}
