// The scene of one camera: culling, level of detail, distance fade and the drawing order of its models.
#include "Orn3DGrp/CMScene.h"

#include "Orn3DGrp/CMObj.h"
#include "Orn3DGrp/CMObjMgr.h"

#include <algorithm>
#include <cmath>

namespace {

// Frames with up to this many opaque models never grow the list.
constexpr size_t kReservedEntries = 800;

} // namespace

CFrustum::CFrustum() : m_near(0.f), m_far(0.f)
{
    for (D3DXPLANE& plane : m_planes)
        plane = D3DXPLANE(0.f, 0.f, 0.f, 0.f);
}

void CFrustum::Set(float fovY, float aspect, float zNear, float zFar)
{
    m_near = zNear;
    m_far = zFar;
    // The far rectangle has half-height h and half-width w: a 90-degree fovY with aspect 1 and
    // zFar 100 gives t = 1 and w = h = 100.
    const float t = std::tan(fovY / 2.f);
    const float w = t * aspect * zFar;
    const float h = t * zFar;
    // Each side through the eye and two corners of the far rectangle, wound so the normal points out.
    const D3DXVECTOR3 o(0.f, 0.f, 0.f);
    const D3DXVECTOR3 leftBottom(-w, -h, zFar), leftTop(-w, h, zFar);
    const D3DXVECTOR3 rightTop(w, h, zFar), rightBottom(w, -h, zFar);
    D3DXPlaneFromPoints(&m_planes[FRUSTUM_LEFT], &o, &leftBottom, &leftTop);
    D3DXPlaneFromPoints(&m_planes[FRUSTUM_RIGHT], &o, &rightTop, &rightBottom);
    D3DXPlaneFromPoints(&m_planes[FRUSTUM_TOP], &o, &leftTop, &rightTop);
    D3DXPlaneFromPoints(&m_planes[FRUSTUM_BOTTOM], &o, &rightBottom, &leftBottom);
}

BOOL CFrustum::TestSphere(const XMath::Matrix& view, const XMath::Vector3& center, float radius,
                          XMath::Vector3* viewCenter) const
{
    // The center is multiplied as a row vector by the view matrix, which puts it in view space,
    // where depth runs along +z.
    const float x = center.x * view._11 + center.y * view._21 + center.z * view._31 + view._41;
    const float y = center.x * view._12 + center.y * view._22 + center.z * view._32 + view._42;
    const float z = center.x * view._13 + center.y * view._23 + center.z * view._33 + view._43;
    if (viewCenter)
        *viewCenter = XMath::Vector3(x, y, z);
    // A broken matrix or model gives no place to draw at and no depth to sort by.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) || !std::isfinite(radius))
        return FALSE;
    // A sphere is kept while any part of it lies between the near and far distances.
    if (z + radius < m_near || z - radius > m_far)
        return FALSE;
    // Every plane passes through the eye, so d is zero. The side planes also have b at zero and
    // top and bottom have a at zero, so two terms give the center's signed distance, and the
    // sphere is dropped once that distance exceeds the radius.
    const D3DXPLANE& left = m_planes[FRUSTUM_LEFT];
    const D3DXPLANE& right = m_planes[FRUSTUM_RIGHT];
    if (radius < left.a * x + left.c * z || radius < right.a * x + right.c * z)
        return FALSE;
    const D3DXPLANE& top = m_planes[FRUSTUM_TOP];
    const D3DXPLANE& bottom = m_planes[FRUSTUM_BOTTOM];
    if (radius < top.b * y + top.c * z || radius < bottom.b * y + bottom.c * z)
        return FALSE;
    return TRUE;
}

CMScene::CMScene(CMObjMgr& mgr)
    : m_mgr(mgr), m_fovY(0.f), m_aspect(0.f), m_zNear(0.f), m_zFar(0.f), m_fogEnabled(FALSE),
      m_projectionSet(FALSE)
{
    m_opaque.reserve(kReservedEntries);
    m_blended.reserve(kReservedEntries);
}

CMScene::~CMScene() = default;

int CMScene::SetProjection(float fovY, float aspect, float zNear, float zFar)
{
    m_fovY = fovY;
    m_aspect = aspect;
    m_zNear = zNear;
    m_zFar = zFar;
    // c is the cotangent of half the field of view. After the divide by w, which _34 fills with
    // view z, zNear maps to 0 and zFar to 1: with zNear 1 and zFar 101, _33 is 1.01 and _43 is
    // -1.01.
    const float c = std::cos(fovY / 2.f) / std::sin(fovY / 2.f);
    m_projection = XMath::Matrix();
    m_projection._11 = c / aspect;
    m_projection._22 = c;
    m_projection._33 = zFar / (zFar - zNear);
    m_projection._34 = 1.f;
    m_projection._43 = -zNear * zFar / (zFar - zNear);
    m_projection._44 = 0.f;
    m_frustum.Set(fovY, aspect, zNear, zFar);
    // Until this is set, Update queues nothing.
    m_projectionSet = TRUE;
    return 0;
}

int CMScene::SetView(const XMath::Matrix& view)
{
    m_view = view;
    return 0;
}

int CMScene::AddObj(Handle<tagModel> h, BOOL fogFade, float nearFade, float fadeStart, float fadeEnd)
{
    if (h.IsNull())
        return -1;
    // A level of -1 means nothing to draw. Registering a handle again replaces its fade settings
    // and starts its level over.
    m_registry[h] = Entry{-1, fogFade, nearFade, fadeStart, fadeEnd};
    return 0;
}

int CMScene::RemoveObj(Handle<tagModel> h)
{
    m_registry.erase(h);
    return 0;
}

int CMScene::GetLevel(Handle<tagModel> h) const
{
    const auto it = m_registry.find(h);
    // An unknown handle reads as -1, the same as a culled model.
    return it == m_registry.end() ? -1 : it->second.level;
}

int CMScene::SetFogParam(Handle<tagModel> h, BOOL fogFade, float* nearFade, float* fadeStart, float* fadeEnd)
{
    const auto it = m_registry.find(h);
    if (it == m_registry.end())
        return -1;
    Entry& entry = it->second;
    entry.fogFade = fogFade;
    // A null pointer keeps that value, while fogFade is always written.
    if (nearFade)
        entry.nearFade = *nearFade;
    if (fadeStart)
        entry.fadeStart = *fadeStart;
    if (fadeEnd)
        entry.fadeEnd = *fadeEnd;
    return 0;
}

int CMScene::FogEnable(BOOL enable)
{
    m_fogEnabled = enable;
    return 0;
}

int CMScene::Update()
{
    m_opaque.clear();
    m_blended.clear();
    for (auto& [handle, entry] : m_registry)
    {
        CMObj* obj = nullptr;
        // A model closed behind the scene's back keeps its entry and its last level.
        if (m_mgr.GetMObjPtr(handle, &obj) != 0 || !obj)
            continue;
        if (!m_projectionSet)
        {
            entry.level = -1;
            continue;
        }
        const XMath::Sphere& bound = obj->GetBoundarySphere();
        const XMath::Matrix& world = obj->GetWorldMatrix();
        // The bound is moved only by the translation row of the world matrix, so its rotation and
        // scale do not reach the sphere.
        const XMath::Vector3 center(bound.center.x + world._41, bound.center.y + world._42,
                                    bound.center.z + world._43);
        const float radius = bound.radius;
        XMath::Vector3 viewCenter;
        if (!m_frustum.TestSphere(m_view, center, radius, &viewCenter))
        {
            entry.level = -1;
            continue;
        }
        const float z = viewCenter.z;
        // The level choice gets _11 over depth, the projected size of one unit at that depth, plus
        // the level chosen last frame: with a 90-degree fovY and aspect 1, _11 is 1 and a model at
        // depth 10 passes 0.1.
        entry.level = obj->CheckLevel(m_projection._11 / z, entry.level);
        if (entry.level < 0)
        {
            entry.level = -1;
            continue;
        }

        float alpha = 1.f;
        if (m_fogEnabled && entry.fogFade)
        {
            // Far fade wins over near fade. With fadeStart 80 and fadeEnd 100, depth 90 gives 0.5.
            // With nearFade 5, zNear 1 and a near edge at depth 3, alpha is 1 - 3/5 = 0.4.
            if (z > entry.fadeStart)
                alpha = (entry.fadeEnd - z) / (entry.fadeEnd - entry.fadeStart);
            else if (z - radius < entry.nearFade + m_zNear)
                alpha = 1.f - (entry.nearFade + m_zNear - (z - radius)) / entry.nearFade;
            // Also catches the NaN of a zero-width fade band.
            if (!(alpha > 0.f))
                alpha = 0.f;
        }
        // Alpha is written even with fog off, so a model leaving the fade band goes back to 1.
        obj->SetAlpha(alpha);
        obj->UpdateColor();
        // A hidden model keeps its level but is not queued.
        if (obj->IsHidden())
            continue;
        const QueueEntry queued{handle, entry.level, z};
        // Any blend bit besides MOBJ_BLEND_TEXTURED sends the model to the blended list, the only
        // list that is sorted.
        if (obj->GetBlendMode() & ~static_cast<DWORD>(MOBJ_BLEND_TEXTURED))
            m_blended.push_back(queued);
        else
            m_opaque.push_back(queued);
    }
    // Entries went in by ascending handle, so ordering equal depths by handle keeps them in insertion order
    // without the buffer a stable sort would allocate every frame.
    std::sort(m_blended.begin(), m_blended.end(), [](const QueueEntry& a, const QueueEntry& b) {
        return a.depth < b.depth || (a.depth == b.depth && a.handle < b.handle);
    });
    return 0;
}

int CMScene::Render()
{
    IDirect3DDevice8* device = m_mgr.GetDevice();
    // Without a device nothing is drawn, and the call still returns 0.
    if (!device)
        return 0;
    m_mgr.SetBaseState();
    device->SetTransform(D3DTS_PROJECTION, &m_projection);
    for (const QueueEntry& entry : m_opaque)
        m_mgr.Render(entry.handle, entry.level, m_view);
    // Opaque models go first, in registry order. Blended ones are walked from the deepest back, so
    // nearer ones draw over them.
    for (auto it = m_blended.rbegin(); it != m_blended.rend(); ++it)
        m_mgr.Render(it->handle, it->level, m_view);
    return 0;
}
