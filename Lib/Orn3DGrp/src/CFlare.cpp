/*
 * Draws a lens flare model at a light, scaled by how much of the light is unobstructed, plus a
 * screen-wide glare quad. Open reads the Flare section of a table and opens the model from the
 * table's folder, and AddCheckObj registers models that can block the light. Each frame, Update
 * projects the sample points around the light to the screen. It casts a ray from the eye through
 * each one against the occluders and sums the weights of unblocked points. Then it eases m_level
 * towards the visible share and sets the glare level and quad. Render then draws the model and,
 * while the glare is on, the quad.
 */
#include "Orn3DGrp/CFlare.h"

#include "AdditiveDraw.h"
#include "ArgbColour.h"
#include "ModelFolder.h"
#include "Orn3DGrp/CMObjMgr.h"
#include "Orn3DGrp/CMScene.h"
#include "Orn3DGrp/CRenderState.h"
#include "OrnBase/CIdxRead.h"
#include "OrnBase/CLog.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Up to three numbers separated by commas; the ones not written are 0.
void ParseTriple(const char* text, float out[3], bool integers)
{
    // strtol and strtof stop at the comma. So "255,128" gives 255, 128, 0 and "1.5,,2" gives 1.5,
    // 0, 2.
    out[0] = out[1] = out[2] = 0.f;
    const char* p = text;
    for (int i = 0; i < 3 && p; ++i)
    {
        out[i] = integers ? static_cast<float>(std::strtol(p, nullptr, 10)) : std::strtof(p, nullptr);
        p = std::strchr(p, ',');
        if (p)
            ++p;
    }
}

} // namespace

static_assert(sizeof(CFlare::Vertex) == 20, "the glare quad is drawn with a 20-byte stride");

const char* const CFlare::SECT_FLARE = "Flare";
const char* const CFlare::KEY_MODEL = "Model";
const char* const CFlare::KEY_SHINY_RADIUS = "ShinyRadius";
const char* const CFlare::KEY_SHINY_LEVEL = "ShinyLv";
const char* const CFlare::KEY_SHINY_DEC = "ShinyDec";
const char* const CFlare::KEY_SHINY_COLOR = "ShinyColor";
const char* const CFlare::KEY_FLARE_INC = "FlareInc";
const char* const CFlare::KEY_FLARE_DEC = "FlareDec";
const char* const CFlare::KEY_NUMBER = "Num";

CFlare::CFlare(CMObjMgr* mgr, CMScene* scene) : m_mgr(mgr), m_scene(scene)
{
    // White with alpha 0 in the top byte, so the quad adds nothing until Update colours it.
    for (Vertex& v : m_quad)
        v = {0.f, 0.f, 0.f, 0.f, 0x00FFFFFF};
}

CFlare::~CFlare()
{
    // A model the manager has closed already is refused there as a stale handle.
    if (m_mgr)
        m_mgr->CloseMObj(m_model);
}

// Keys that are missing keep the defaults of Settings.
void CFlare::ReadSettings(const CIdxRead& table, Settings& s)
{
    s = Settings();
    auto number = [&](const char* key, float& out) {
        if (const char* value = table.GetStrFromKey(key))
            out = std::strtof(value, nullptr);
    };
    if (const char* model = table.GetStrFromKey(KEY_MODEL))
        s.model = model;
    if (const char* value = table.GetStrFromKey(KEY_SHINY_RADIUS))
    {
        const float radius = std::strtof(value, nullptr);
        // Stored squared so Update can compare it with squared screen distances without a root.
        s.shinyRadiusSq = radius * radius;
    }
    number(KEY_SHINY_LEVEL, s.shinyLevel);
    number(KEY_SHINY_DEC, s.shinyDec);
    if (const char* value = table.GetStrFromKey(KEY_SHINY_COLOR))
    {
        float rgb[3];
        ParseTriple(value, rgb, true);
        // The channels are written as 0 to 255 and scaled by 1/255, so 255 gives 1.0. Alpha stays
        // 0 until Update writes the glare level into it.
        s.shinyColor = XMath::Color(rgb[0] * 0.003921569f, rgb[1] * 0.003921569f, rgb[2] * 0.003921569f, 0.f);
    }
    number(KEY_FLARE_INC, s.flareInc);
    number(KEY_FLARE_DEC, s.flareDec);

    // Without a Num key there are no points; a negative count also reads none, as the loop does
    // not run.
    int count = table.GetStrFromKey(KEY_NUMBER) ? table.GetIntFromKey(KEY_NUMBER) : 0;
    if (count > kMaxSamplePoints)
    {
        LogFailure("Orn3DGrp", "flare table gives %d sample points; %d are read", count, kMaxSamplePoints);
        count = kMaxSamplePoints;
    }
    // A point without its offset reuses the previous point's; the first starts from the light itself.
    XMath::Vector3 offset;
    for (int i = 0; i < count; ++i)
    {
        // Each point takes ten index slots: its offset at 10i and its weight at 10i + 1, so point
        // 2 reads slots 20 and 21.
        if (const char* value = table.GetStrFromIdx(10 * i))
        {
            float xyz[3];
            ParseTriple(value, xyz, false);
            offset = XMath::Vector3(xyz[0], xyz[1], xyz[2]);
        }
        // A negative weight would let the visible share leave 0..1.
        const int weight = std::max(0, table.GetIntFromIdx(10 * i + 1));
        s.samples.push_back({offset, weight});
        s.totalWeight += static_cast<float>(weight);
    }
}

// Any failure returns E_FAIL and leaves the previous model and settings in place.
long CFlare::Open(const char* file)
{
    if (!file || !m_mgr)
        return E_FAIL;
    CIdxRead table;
    if (table.Open(file) == 0)
    {
        LogFailure("Orn3DGrp", "flare table %s cannot be opened (0x%08X)", file,
                   static_cast<unsigned>(table.GetLastError()));
        return E_FAIL;
    }
    if (!table.OpenSection(SECT_FLARE))
    {
        LogFailure("Orn3DGrp", "flare table %s has no section %s", file, SECT_FLARE);
        return E_FAIL;
    }
    Settings settings;
    ReadSettings(table, settings);
    const Handle<tagModel> model = settings.model.empty()
                                       ? Handle<tagModel>()
                                       : m_mgr->OpenMObj((FolderOf(file) + settings.model).c_str());
    if (!model)
    {
        LogFailure("Orn3DGrp", "flare table %s: model \"%s\" cannot be opened", file, settings.model.c_str());
        return E_FAIL;
    }
    // A second Open replaces the first rather than leaving its model open and adding to its points.
    m_mgr->CloseMObj(m_model);
    m_model = model;
    m_settings = std::move(settings);
    return 0;
}

long CFlare::Release()
{
    if (m_mgr)
        m_mgr->CloseMObj(m_model);
    // Only the model, occluders and points are cleared; the other settings stay until the next
    // Open.
    m_model = Handle<tagModel>();
    m_occluders.clear();
    m_settings.samples.clear();
    m_settings.totalWeight = 0.f;
    return 0;
}

long CFlare::AddCheckObj(Handle<tagModel> h)
{
    // The same model may be added twice; RemoveCheckObj then erases every copy of it.
    m_occluders.push_back(h);
    return 0;
}

long CFlare::RemoveCheckObj(Handle<tagModel> h)
{
    std::erase(m_occluders, h);
    return 0;
}

long CFlare::SetPos(XMath::Vector3 position)
{
    m_position = position;
    return 0;
}

// The ray from the eye is carried into each occluder's own space through the inverse view and then
// the inverse world. A cheap box test comes first, then a detailed test at two levels below the
// model's highest, but not below 0. Occluders whose world matrix cannot be read or inverted are
// skipped.
bool CFlare::Hidden(const XMath::Matrix& inverseView, const XMath::Vector3& direction) const
{
    for (const Handle<tagModel> h : m_occluders)
    {
        // Culled, hidden and closed models never hide the light.
        if (m_scene->GetLevel(h) < 0 || !m_mgr->IsShow(h))
            continue;
        XMath::Matrix world;
        XMath::Matrix inverseWorld;
        if (m_mgr->GetWorldMatrix(h, world) != 0 || !D3DXMatrixInverse(&inverseWorld, nullptr, &world))
            continue;
        XMath::Matrix toModel;
        D3DXMatrixMultiply(&toModel, &inverseView, &inverseWorld);
        const XMath::Vector3 eye;
        XMath::Line line;
        D3DXVec3TransformCoord(&line.origin, &eye, &toModel);
        D3DXVec3TransformNormal(&line.direction, &direction, &toModel);
        if (!m_mgr->IntersectBox(h, line))
            continue;
        DWORD face = 0;
        float u = 0.f, v = 0.f, distance = 0.f;
        const int level = std::max(m_mgr->GetMaxLevel(h) - 2, 0);
        if (m_mgr->IntersectDetail(h, level, line, &face, &u, &v, &distance))
            return true;
    }
    return false;
}

long CFlare::Update(float dt)
{
    // Without a device or viewport nothing changes, not even the levels.
    IDirect3DDevice8* device = m_mgr && m_scene ? m_mgr->GetDevice() : nullptr;
    D3DVIEWPORT8 viewport;
    if (!device || FAILED(device->GetViewport(&viewport)))
        return 0;
    const XMath::Matrix& view = m_scene->GetView();
    const XMath::Matrix& projection = m_scene->GetProjection();
    XMath::Matrix inverseView;
    if (!D3DXMatrixInverse(&inverseView, nullptr, &view))
        return 0;
    // The camera's orientation placed at the light.
    XMath::Matrix light = inverseView;
    // The sample offsets are taken in the camera's orientation around the light, so their pattern
    // always faces the camera.
    light._41 = m_position.x;
    light._42 = m_position.y;
    light._43 = m_position.z;
    light._44 = 1.f;
    XMath::Matrix lightView;
    D3DXMatrixMultiply(&lightView, &light, &view);
    const float cx = static_cast<float>(viewport.Width / 2);
    const float cy = static_cast<float>(viewport.Height / 2);
    const float width = static_cast<float>(viewport.Width);
    const float height = static_cast<float>(viewport.Height);
    const Settings& set = m_settings;
    const float n = static_cast<float>(set.samples.size());

    float visible = 0.f;
    float shine = 0.f;
    // _43 is the light's depth in view space; a light behind the camera has no visible points.
    if (lightView._43 >= 0.f && width > 0.f && height > 0.f)
    {
        for (const SamplePoint& point : set.samples)
        {
            XMath::Vector3 s;
            D3DXVec3Project(&s, &point.offset, &viewport, &projection, &view, &light);
            // Screen coordinates far outside int's range are off screen anyway.
            if (!(s.x >= -1e9f && s.x <= 1e9f && s.y >= -1e9f && s.y <= 1e9f))
                continue;
            const int ix = static_cast<int>(s.x);
            const int iy = static_cast<int>(s.y);
            if (ix < static_cast<int>(viewport.X) || iy < static_cast<int>(viewport.Y) ||
                ix >= static_cast<int>(viewport.Width) || iy >= static_cast<int>(viewport.Height))
                continue;
            // Turns the pixel back into a view-space direction at depth 1 using the projection's
            // scales; the centre pixel gives (0, 0, 1).
            const XMath::Vector3 direction(((2.f * ix / width) - 1.f) / projection._11,
                                           -(((2.f * iy / height) - 1.f) / projection._22), 1.f);
            if (Hidden(inverseView, direction))
                continue;
            visible += static_cast<float>(point.weight);
            if (set.shinyLevel != 0.f && set.shinyRadiusSq > 0.f)
            {
                const float d2 = (s.x - cx) * (s.x - cx) + (s.y - cy) * (s.y - cy);
                // Each visible point adds up to shinyLevel/n, less the farther it lies from the
                // screen centre. At the centre it adds the full share and at the radius or beyond
                // nothing. With level 1, 4 points, and one visible at d2 equal to half the radius
                // squared, it adds 0.25 * 0.5 = 0.125.
                shine += (set.shinyLevel / n) * std::max(0.f, set.shinyRadiusSq - d2) / set.shinyRadiusSq;
            }
        }
    }

    // The frame time is capped at 48, so one long frame moves the levels no farther than a frame
    // of 48 would.
    const float f = std::min(dt, 48.f);
    if (set.shinyLevel != 0.f)
    {
        // The light coming out from cover flashes at full strength.
        if (m_level <= 0.f && visible != 0.f)
            shine = set.shinyLevel;
        if (shine == 0.f)
            m_glareLevel = std::max(0.f, m_glareLevel - f * set.shinyDec);
        else
            m_glareLevel = shine;
        m_settings.shinyColor.a = m_glareLevel;
        // The glare colour moves from shinyColor towards white as the glare nears its full level;
        // with c.r 0.5 and t 0.5, red becomes 0.75.
        const float t = m_glareLevel / set.shinyLevel;
        const XMath::Color& c = set.shinyColor;
        const DWORD color = ArgbOf(
            XMath::Color(c.r + (1.f - c.r) * t, c.g + (1.f - c.g) * t, c.b + (1.f - c.b) * t, m_glareLevel));
        const float right = width - 0.5f;
        const float bottom = height - 0.5f;
        m_quad[0] = {0.f, 0.f, 0.f, 0.f, color};
        m_quad[1] = {right, 0.f, 0.f, 0.f, color};
        m_quad[2] = {0.f, bottom, 0.f, 0.f, color};
        m_quad[3] = {right, bottom, 0.f, 0.f, color};
    }
    else
        m_glareLevel = 0.f;

    // Without any weight there is no share to follow: the level stays where it is.
    if (set.totalWeight > 0.f)
    {
        // The level closes a share min(f * rate, 1) of its gap to the target. From 1 towards 0
        // with f 16 and flareDec 0.05 it drops by 0.8 to 0.2. Levels at or below 0.01 snap to 0.
        const float target = visible / set.totalWeight;
        if (target < m_level)
            m_level -= (m_level - target) * std::min(f * set.flareDec, 1.f);
        else if (target > m_level)
            m_level += (target - m_level) * std::min(f * set.flareInc, 1.f);
        m_level = std::min(m_level, 1.f);
        if (m_level <= 0.01f)
            m_level = 0.f;
    }

    XMath::Matrix world;
    // Only x and y follow the level, so the flare grows and shrinks on screen while its depth
    // scale stays 1.
    D3DXMatrixScaling(&world, m_level, m_level, 1.f);
    world._41 = m_position.x;
    world._42 = m_position.y;
    world._43 = m_position.z;
    m_mgr->SetWorldMatrix(m_model, world);
    m_mgr->Update(m_model);
    return 0;
}

// Sets its own fill, depth, filter and blend states each call. Update must have run first for this
// frame's scale and glare.
long CFlare::Render()
{
    IDirect3DDevice8* device = m_mgr && m_scene ? m_mgr->GetDevice() : nullptr;
    if (!device)
        return 0;
    device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
    device->SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHAREF, 1);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);

    // The flare is drawn as if the camera stood at the world origin.
    XMath::Matrix view = m_scene->GetView();
    view._41 = view._42 = view._43 = 0.f;
    m_mgr->Render(m_model, 0, view);

    if (m_glareLevel != 0.f)
    {
        SetAdditiveVertexColour(device, kFVF);
        // The four vertices make two triangles that cover the viewport.
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, m_quad, sizeof(Vertex));
    }
    // The model states were changed behind the cache's back.
    CRenderStateCache::Invalidate();
    return 0;
}
