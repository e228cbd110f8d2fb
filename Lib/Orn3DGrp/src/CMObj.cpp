/*
 * Holds the state every model kind shares: a world matrix, a colour with fog alpha and a fade
 * factor, bounds, a configured blend mode and a set of render states. The frame, light, animation
 * and effect methods here answer kMObjNotFound, E_NOTIMPL or 0. A fade runs in three steps:
 * SetMeshEffect starts it, UpdateMeshEffect advances m_fadeFactor by elapsed seconds, and
 * UpdateMeshColor folds that factor into the draw colour, the hidden flag and the blend state.
 */
#include "Orn3DGrp/CMObj.h"

#include "ArgbColour.h"
#include "Orn3DGrp/CMObjMgr.h"
#include "OrnBase/CIdxRead.h"

#include "platform/d3dx8mesh.h"

// The owner may be null; GetDCMgr and BeginDraw then return null and nothing is drawn.
CMObj::CMObj(CMObjMgr* owner) : m_owner(owner) {}

CMObj::~CMObj() = default;

int CMObj::SetWorldMatrix(const XMath::Matrix& world)
{
    m_world = world;
    return 0;
}

int CMObj::SetWorldTransform(const XMath::Vector3& position, const XMath::Vector3& rotation,
                             const XMath::Vector3& scale)
{
    D3DXMATRIX rotate;
    D3DXMATRIX scaling;
    // Yaw is rotation.y, pitch rotation.x and roll rotation.z, so each vector component stays the
    // angle about its own axis.
    D3DXMatrixRotationYawPitchRoll(&rotate, rotation.y, rotation.x, rotation.z);
    D3DXMatrixScaling(&scaling, scale.x, scale.y, scale.z);
    // With D3DX row vectors a point is rotated first, then scaled along world axes; neither factor
    // carries a translation, so the position written below is applied last.
    D3DXMatrixMultiply(&m_world, &rotate, &scaling);
    m_world._41 = position.x;
    m_world._42 = position.y;
    m_world._43 = position.z;
    return 0;
}

DWORD CMObj::GetFrameIndex(const char*)
{
    return kMObjNotFound;
}

DWORD CMObj::GetParentFrameIndex(DWORD)
{
    return kMObjNotFound;
}

DWORD CMObj::GetFrameWorldMatrix(DWORD, XMath::Matrix&)
{
    return kMObjNotFound;
}

DWORD CMObj::GetFrameLocalMatrix(DWORD, XMath::Matrix&)
{
    return kMObjNotFound;
}

DWORD CMObj::SetFrameLocalMatrix(DWORD, const XMath::Matrix&)
{
    return kMObjNotFound;
}

void CMObj::ResetFrameLocalMatrix() {}

int CMObj::SetLight(DWORD, const D3DLIGHT8&, BOOL)
{
    return E_NOTIMPL;
}

int CMObj::LightEnable(DWORD, BOOL)
{
    return E_NOTIMPL;
}

int CMObj::SetEffect(ModelEffectType, float)
{
    return E_NOTIMPL;
}

int CMObj::Reserved(DWORD)
{
    return E_NOTIMPL;
}

int CMObj::UpdateEffect(float)
{
    return E_NOTIMPL;
}

int CMObj::SetColor(XMath::Color& color)
{
    m_color = color;
    return 0;
}

int CMObj::GetColor(XMath::Color& color)
{
    color = m_color;
    return 0;
}

int CMObj::SetAlpha(float alpha)
{
    m_fogAlpha = alpha;
    return 0;
}

float CMObj::GetAlpha()
{
    return m_fogAlpha;
}

int CMObj::SetAnimationTime(DWORD, float)
{
    return E_NOTIMPL;
}

int CMObj::AdvanceAnimation(DWORD, float)
{
    return E_NOTIMPL;
}

int CMObj::SetTimeScale(DWORD, float)
{
    return E_NOTIMPL;
}

int CMObj::SetAnimation(DWORD, ModelAnimation, float)
{
    return E_NOTIMPL;
}

DWORD CMObj::AddAnimation(const char*)
{
    return kMObjNotFound;
}

DWORD CMObj::GetAnimationIndex(const char*)
{
    return kMObjNotFound;
}

void CMObj::UpdateMotion(float) {}

void CMObj::Update() {}

int CMObj::CheckLevel(float, int)
{
    return 0;
}

int CMObj::GetMaxLevel()
{
    return 0;
}

int CMObj::IntersectBox(const XMath::Line& line)
{
    // The line meets m_box as stored, without m_world applied, so origin and direction must be in
    // the box's space.
    return D3DXBoxBoundProbe(&m_box.min, &m_box.max, &line.origin, &line.direction) ? 1 : 0;
}

int CMObj::IntersectSphere(const XMath::Line& line)
{
    return D3DXSphereBoundProbe(&m_sphere.center, m_sphere.radius, &line.origin, &line.direction) ? 1 : 0;
}

int CMObj::IntersectDetail(int, const XMath::Line&, DWORD*, float*, float*, float*)
{
    return 0;
}

DWORD CMObj::ColorToArgb(const XMath::Color& color)
{
    return ArgbOf(color);
}

int CMObj::UpdateMeshColor()
{
    m_drawColor.r = m_color.r;
    m_drawColor.g = m_color.g;
    m_drawColor.b = m_color.b;
    // Fog 0.5, fade 0.5 and colour alpha 1 give 0.25, which draws translucent.
    const float alpha = m_fogAlpha * m_fadeFactor * m_color.a;
    // MOBJ_FADE_DONE, set when a fade ends, lasts only until the next call here, so a caller must
    // read it in between.
    m_flags &= ~MOBJ_FADE_DONE;
    // NaN counts as invisible: it would otherwise show a model with an undefined alpha.
    if (!(alpha > 0.f))
    {
        m_drawColor.a = 0.f;
        m_flags |= MOBJ_HIDDEN;
        return 0;
    }
    m_drawColor.a = alpha;
    m_flags &= ~MOBJ_HIDDEN;
    // Opaque models turn translucent while they are see-through; translucent and additive ones keep their
    // mode.
    if (m_configuredBlend == MOBJ_BLEND_OPAQUE || m_configuredBlend == MOBJ_BLEND_TEXTURED)
    {
        DWORD mode = m_configuredBlend;
        if (alpha < 1.f)
            mode = (GetBlendMode() & MOBJ_BLEND_TEXTURED) | MOBJ_BLEND_ALPHA;
        m_states.SetValue(RENDERSTATE_BLEND, mode);
    }
    return 0;
}

int CMObj::SetMeshEffect(ModelEffectType type, float seconds)
{
    switch (type)
    {
    // RESET restores full fade but leaves MOBJ_HIDDEN alone; SHOW also clears it. A fade starts
    // from the current factor until the first update replaces it.
    case MODEL_EFFECT_RESET:
    case MODEL_EFFECT_SHOW:
        m_flags &= ~MOBJ_FADING;
        m_fadeFactor = 1.f;
        m_fadeMode = MOBJ_FADE_NONE;
        m_fadeTime = 0.f;
        if (type == MODEL_EFFECT_SHOW)
            m_flags &= ~MOBJ_HIDDEN;
        break;
    case MODEL_EFFECT_FADEIN:
    case MODEL_EFFECT_FADEOUT:
        m_fadeMode = type == MODEL_EFFECT_FADEIN ? MOBJ_FADE_IN : MOBJ_FADE_OUT;
        m_fadeDuration = seconds;
        m_fadeTime = 0.f;
        m_flags |= MOBJ_FADING;
        break;
    case MODEL_EFFECT_HIDE:
        m_flags |= MOBJ_HIDDEN;
        m_fadeFactor = 0.f;
        m_fadeMode = MOBJ_FADE_NONE;
        m_fadeTime = 0.f;
        break;
    default: // MODEL_EFFECT_NONE, and values no caller may pass
        break;
    }
    return 0;
}

int CMObj::UpdateMeshEffect(float seconds)
{
    if (m_fadeMode != MOBJ_FADE_IN && m_fadeMode != MOBJ_FADE_OUT)
        return 0;
    m_fadeTime += seconds;
    const bool fadeIn = m_fadeMode == MOBJ_FADE_IN;
    // Tested before dividing, so a fade of no duration ends at once without a division by zero.
    if (m_fadeTime >= m_fadeDuration)
    {
        m_fadeTime = 0.f;
        m_fadeMode = MOBJ_FADE_NONE;
        m_fadeFactor = fadeIn ? 1.f : 0.f;
        m_flags &= ~MOBJ_FADING;
        m_flags |= MOBJ_FADE_DONE;
        return 0;
    }
    const float part = m_fadeTime / m_fadeDuration;
    m_fadeFactor = fadeIn ? part : 1.f - part;
    return 0;
}

void CMObj::ReadDescription(const CIdxRead& table, DWORD blendFlags)
{
    const BOOL description = table.OpenSection("Description");
    // Without a Description section every key reads 0: mode is just blendFlags, no culling, and Z
    // enabled.
    auto value = [&](const char* key) { return description ? table.GetIntFromKey(key) : 0; };
    const DWORD mode = static_cast<DWORD>(value("Mode")) | blendFlags;
    const int light = value("Light");
    const int specular = value("Specular");
    const int gouraud = value("Gouraud");
    int cull = value("Cull");
    const int overwrite = value("Overwrite");
    // Cull modes are 1 none, 2 clockwise, 3 counter-clockwise; a missing key (0) or anything else draws
    // both sides rather than hand the device a mode it does not know.
    if (cull < D3DCULL_NONE || cull > D3DCULL_CCW)
        cull = D3DCULL_NONE;
    m_configuredBlend = mode;
    m_states.SetValue(RENDERSTATE_BLEND, mode);
    m_states.SetValue(RENDERSTATE_LIGHTING, light != 0);
    m_states.SetValue(RENDERSTATE_SPECULAR, specular != 0);
    m_states.SetValue(RENDERSTATE_SHADE, gouraud != 0 ? 1 : 0);
    m_states.SetValue(RENDERSTATE_CULL, static_cast<DWORD>(cull));
    m_states.SetValue(RENDERSTATE_ZENABLE, overwrite == 0);
    m_flags |= MOBJ_FROM_TABLE;
}

// Copies shape and render setup, not world matrix, colour or fade; flags are cleared, so the copy
// starts shown and not fading.
void CMObj::CopyBaseTo(CMObj& target) const
{
    target.m_kind = m_kind;
    target.m_box = m_box;
    target.m_sphere = m_sphere;
    target.m_configuredBlend = m_configuredBlend;
    for (DWORD kind = 0; kind < RENDERSTATE_COUNT; ++kind)
        target.m_states.SetValue(kind, m_states.GetValue(kind));
    target.m_flags = 0;
}

HRESULT CMObj::ApplyRenderStates(IDirect3DDevice8* device) const
{
    return CRenderStateCache::ApplyIfChanged(device, m_states);
}

CDCMgr* CMObj::GetDCMgr() const
{
    return m_owner ? m_owner->GetDCMgr() : nullptr;
}

// Returns null without an owner, device or DCMgr, and callers then skip drawing; alphaSource
// becomes the second alpha argument of texture stage 0.
CDCMgr* CMObj::BeginDraw(DWORD alphaSource) const
{
    IDirect3DDevice8* device = m_owner ? m_owner->GetDevice() : nullptr;
    CDCMgr* dc = GetDCMgr();
    if (!device || !dc)
        return nullptr;
    ApplyRenderStates(device);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, alphaSource);
    return dc;
}
