/*
 * Draws screen-space streaks of debris pieces scattered in a sphere around the camera. Init reads
 * the "Debris" table section and sizes the piece and vertex arrays once. Each frame, Update
 * follows the camera, recycles pieces that left the sphere and writes one two-vertex line per
 * visible piece; Render sets the line states and draws those lines. The first Update after Init,
 * or after a camera jump, places the pieces, and neither that frame nor the jump frame draws
 * anything.
 */
#include "Orn3DGrp/CDebris.h"

#include "AdditiveDraw.h"
#include "ArgbColour.h"
#include "Orn3DGrp/CMObjMgr.h"
#include "Orn3DGrp/CMScene.h"
#include "Orn3DGrp/CParticleRandom.h"
#include "Orn3DGrp/CRenderState.h"
#include "OrnBase/CIdxRead.h"
#include "OrnBase/CLog.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr float kPi = 3.1415927f;

XMath::Vector3 Transform(const XMath::Vector3& v, const XMath::Matrix& m)
{
    XMath::Vector3 out;
    // A coordinate transform: the result is divided by w.
    D3DXVec3TransformCoord(&out, &v, &m);
    return out;
}

float Squared(float v)
{
    return v * v;
}

} // namespace

static_assert(sizeof(CDebris::Vertex) == 20, "the line list is drawn with a 20-byte stride");

const char* const CDebris::SECT_DEBRIS = "Debris";

CDebris::CDebris(CMScene& scene) : m_scene(scene) {}

CDebris::~CDebris() = default;

// Keys: 0 count, 1 radius, 2 to 5 the near and far fade distances, 6 jump speed, 7 length scale, 8
// maximum length, 9 colour, 10 minimum alpha. A key the table lacks keeps the value already in s;
// distances and the speed are stored squared.
void CDebris::ReadSettings(const CIdxRead& table, Settings& s)
{
    // The count is always taken: a table without it has no pieces.
    s.pieceCount = std::max(0, table.GetIntFromIdx(0));
    auto number = [&](int n, float& out) {
        if (const char* value = table.GetStrFromIdx(n))
            out = std::strtof(value, nullptr);
    };
    auto squared = [&](int n, float& out) {
        if (const char* value = table.GetStrFromIdx(n))
            out = Squared(std::strtof(value, nullptr));
    };
    if (const char* value = table.GetStrFromIdx(1))
    {
        s.radius = std::strtof(value, nullptr);
        s.radiusSq = Squared(s.radius);
    }
    squared(2, s.nearFadeStartSq);
    squared(3, s.nearFadeEndSq);
    squared(4, s.farFadeStartSq);
    squared(5, s.farFadeEndSq);
    squared(6, s.jumpSpeedSq);
    number(7, s.lengthScale);
    number(8, s.maxLength);
    if (const char* value = table.GetStrFromIdx(9))
    {
        // "r,g,b"; channels that are not written read as 0.
        float channels[3] = {0.f, 0.f, 0.f};
        const char* p = value;
        for (int i = 0; i < 3 && p; ++i)
        {
            // Scaled so that 255 gives 1: "255,128" gives red 1, green about 0.5 and blue 0.
            channels[i] = static_cast<float>(std::strtol(p, nullptr, 10)) * 0.003921569f;
            p = std::strchr(p, ',');
            if (p)
                ++p;
        }
        s.color = XMath::Color(channels[0], channels[1], channels[2], 1.f);
    }
    number(10, s.minAlpha);
}

long CDebris::Init(const char* file)
{
    // The battle names a missing table "NULL": nothing to open, the defaults stand.
    if (file && std::strcmp(file, "NULL") != 0)
    {
        CIdxRead table;
        if (table.Open(file) == 0)
            LogFailure("Orn3DGrp", "debris table %s cannot be opened (0x%08X); defaults are used", file,
                       static_cast<unsigned>(table.GetLastError()));
        else if (!table.OpenSection(SECT_DEBRIS))
            LogFailure("Orn3DGrp", "debris table %s has no section %s; defaults are used", file, SECT_DEBRIS);
        else
            ReadSettings(table, m_settings);
    }
    // Sized here once so that Update and Render never allocate; a count changed by a second Init is
    // honoured, and fresh pieces are placed before they are drawn.
    const size_t count = static_cast<size_t>(std::max(0, m_settings.pieceCount));
    // With equal sizes the existing pieces and lines are kept, so a repeated Init with the same
    // count does not restart the debris.
    if (m_pieces.size() != count || m_vertices.size() != 2 * count)
    {
        m_pieces.assign(count, Piece{});
        m_vertices.assign(2 * count, Vertex{0.f, 0.f, 0.f, 1.f, 0});
        m_lineCount = 0;
        m_reset = TRUE;
    }
    return 0;
}

long CDebris::Release()
{
    // Swapping with empty vectors gives the memory back; Update and Render then find no pieces and
    // no lines until Init runs again.
    std::vector<Piece>().swap(m_pieces);
    std::vector<Vertex>().swap(m_vertices);
    m_lineCount = 0;
    m_reset = TRUE;
    return 0;
}

bool CDebris::GetViewport(D3DVIEWPORT8& viewport) const
{
    IDirect3DDevice8* device = m_scene.GetObjMgr().GetDevice();
    return device && SUCCEEDED(device->GetViewport(&viewport));
}

XMath::Matrix CDebris::InverseView() const
{
    XMath::Matrix inverse;
    if (!D3DXMatrixInverse(&inverse, nullptr, &m_scene.GetView()))
        inverse = XMath::Matrix();
    return inverse;
}

XMath::Vector3 CDebris::Project(const XMath::Vector3& position, const D3DVIEWPORT8& viewport) const
{
    const XMath::Matrix world;
    XMath::Vector3 out;
    D3DXVec3Project(&out, &position, &viewport, &m_scene.GetProjection(), &m_scene.GetView(), &world);
    return out;
}

long CDebris::Reset()
{
    D3DVIEWPORT8 viewport;
    if (!GetViewport(viewport))
        return 0;
    // The view-space origin taken back to world space is the eye position.
    const XMath::Vector3 eye = Transform(XMath::Vector3(), InverseView());
    for (Piece& piece : m_pieces)
    {
        const float u1 = ParticleRandUnit();
        const float u2 = ParticleRandUnit();
        const float u3 = ParticleRandUnit();
        const float u4 = ParticleRandUnit();
        XMath::Matrix rotation;
        // The piece sits along the rotated view axis at u5 × radius plus the near-clip distance
        // from the eye. For example, radius 10, near clip 1 and u5 0.5 give 6.
        D3DXMatrixRotationYawPitchRoll(&rotation, (u3 + u4) * kPi, (u1 + u2) * kPi, 0.f);
        const float u5 = ParticleRandUnit();
        piece.position =
            eye +
            Transform(XMath::Vector3(0.f, 0.f, u5 * m_settings.radius + m_scene.GetNearClip()), rotation);
        // The screen position is kept so the next Update has a previous point to streak from.
        const XMath::Vector3 s = Project(piece.position, viewport);
        piece.screenX = s.x;
        piece.screenY = s.y;
    }
    return 0;
}

long CDebris::Update(float dt)
{
    D3DVIEWPORT8 viewport;
    if (!GetViewport(viewport))
        return 0;
    const Settings& set = m_settings;
    const XMath::Matrix& view = m_scene.GetView();
    // The reference point lies the near-clip distance ahead of the eye along the view axis, in
    // world space.
    const XMath::Vector3 camera = Transform(XMath::Vector3(0.f, 0.f, m_scene.GetNearClip()), InverseView());

    // A cut or a jump: nothing is drawn this frame and the pieces are placed afresh at the next one.
    if ((camera - m_lastCamera).LengthSq() >= dt * set.jumpSpeedSq)
    {
        m_lineCount = 0;
        m_lastCamera = camera;
        m_reset = TRUE;
        return 0;
    }
    // The reset frame draws nothing, since m_lineCount is still 0 from the jump or from Init.
    if (m_reset)
    {
        Reset();
        m_lastCamera = camera;
        m_reset = FALSE;
        return 0;
    }

    const float nearSpan = set.nearFadeEndSq - set.nearFadeStartSq;
    const float farSpan = set.farFadeEndSq - set.farFadeStartSq;
    m_lineCount = 0;
    for (Piece& piece : m_pieces)
    {
        const float w = (camera - piece.position).LengthSq();
        if (w >= set.radiusSq)
        {
            // Out of the sphere: put it ahead again, on the far side of the camera from where it was.
            const float a1 = (ParticleRandUnit() * 0.25f - 0.125f) * kPi;
            const float a2 = (ParticleRandUnit() * 0.25f - 0.125f) * kPi;
            XMath::Matrix rotation;
            D3DXMatrixRotationYawPitchRoll(&rotation, a2, a1, 0.f);
            const XMath::Vector3 toCamera = (camera - piece.position).Normalized();
            XMath::Vector3 d;
            D3DXVec3TransformNormal(&d, &toCamera, &rotation);
            // The distance is (0.8 + 0.2 × draw) × radius, and each angle is offset by (0.25 ×
            // draw − 0.125) × pi.
            const float k = (ParticleRandUnit() * 0.2f + 0.8f) * set.radius;
            piece.position = camera + d * k;
            const XMath::Vector3 s = Project(piece.position, viewport);
            piece.screenX = s.x;
            piece.screenY = s.y;
            continue;
        }

        const XMath::Vector3 s = Project(piece.position, viewport);
        const XMath::Vector3& p = piece.position;
        // This uses the third column of the view matrix to get the piece's view-space depth. A
        // piece behind the eye draws no line, but its screen position is still updated.
        const float depth = p.x * view._13 + p.y * view._23 + p.z * view._33 + view._43;
        if (depth >= 0.f)
        {
            const float dx = piece.screenX - s.x;
            const float dy = piece.screenY - s.y;
            const float distance = std::sqrt(dx * dx + dy * dy);
            // The streak points from the new screen position back toward the old one. A move of
            // 100 pixels with scale 2 and dt 0.05 gives 10 pixels, capped at maxLength.
            const float length = std::min(distance * set.lengthScale * dt, set.maxLength);
            const float ux = distance > 0.f ? dx / distance : 0.f;
            const float uy = distance > 0.f ? dy / distance : 0.f;
            // A streak shorter than 2 pixels gets a negative factor, so it shows at the minimum alpha.
            const float f = length < 2.f ? length - 2.f : 1.f - length / set.maxLength;
            // The fades are linear in the squared distance; a fade of no width hides the pieces inside it.
            float q = 1.f;
            if (w < set.nearFadeEndSq)
                q = nearSpan > 0.f ? (w - set.nearFadeStartSq) / nearSpan : 0.f;
            else if (w > set.farFadeStartSq)
                q = farSpan > 0.f ? 1.f - (w - set.farFadeStartSq) / farSpan : 0.f;
            q = std::max(q, 0.f);
            // With maxLength 20, a 10-pixel streak gives f 0.5 and a 1.5-pixel one gives f −0.5. A
            // near fade from 1 to 4 (squared) with w 2.5 gives q 0.5, so alpha is 0.25 for the
            // first streak and minAlpha for the second.
            const float alpha = std::max(q * f, set.minAlpha);

            // m_vertices holds two entries per piece, so m_lineCount never runs past it.
            Vertex* v = &m_vertices[2 * m_lineCount];
            v[0] = {s.x, s.y, 0.f, 1.f, ArgbOf(XMath::Color(set.color.r, set.color.g, set.color.b, alpha))};
            // The tail has alpha 0, so under Gouraud shading the streak fades out toward the old
            // position.
            v[1] = {s.x + ux * length, s.y + uy * length, 0.f, 1.f,
                    ArgbOf(XMath::Color(set.color.r, set.color.g, set.color.b, 0.f))};
            ++m_lineCount;
        }
        piece.screenX = s.x;
        piece.screenY = s.y;
    }
    m_lastCamera = camera;
    return 0;
}

long CDebris::Render()
{
    IDirect3DDevice8* device = m_scene.GetObjMgr().GetDevice();
    if (m_lineCount == 0 || !device)
        return 0;
    device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    // Depth is tested but not written, so streaks do not hide one another.
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    // With the alpha test, pixels of alpha 1 or less out of 255 are dropped, such as those at the
    // faded tail end.
    device->SetRenderState(D3DRS_ALPHAREF, 1);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    SetAdditiveVertexColour(device, kFVF);
    device->DrawPrimitiveUP(D3DPT_LINELIST, m_lineCount, m_vertices.data(), sizeof(Vertex));
    // The model states were changed behind the cache's back.
    CRenderStateCache::Invalidate();
    return 0;
}
