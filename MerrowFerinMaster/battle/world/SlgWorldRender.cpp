/*
 * Draws one frame of the battle world and answers queries about the device's current transforms
 * and back-buffer size. CreateStateBlocks records three device state blocks, which Render and
 * RenderAfter2D later replay. Render runs a background pass with depth off (sky models, then the
 * background scene), clears depth, and draws the scene, flare and debris. It then draws the
 * entities, the vertex lists in m_vb and the strip buffer, and last any open info panel. Every
 * m_vb list is emptied at the end of Render, so its contents are drawn once. RenderAfter2D applies
 * the screen block and draws the radar.
 */
#include "battle/world/SlgWorld.h"

#include "Orn3DGrp/CDebris.h"
#include "Orn3DGrp/CFlare.h"
#include "Orn3DGrp/CMObjMgr.h"
#include "Orn3DGrp/CMScene.h"
#include "OrnBase/CLog.h"

#include <cmath>
#include <utility>

namespace {

// Sky models are scaled so their bounding sphere gets this radius: a model of radius 3 gets a
// scale of 600.
constexpr float kSkyRadius = 1800.0f;
// A sky model smaller than this has no size to scale from.
constexpr float kMinSkyRadius = 1e-3f;

// Indexes m_dwStateBlocks; CreateStateBlocks records from BLOCK_SOLID up to BLOCK_SCREEN by
// counting, so the values must stay contiguous.
enum StateBlock
{
    BLOCK_SOLID,
    BLOCK_WIRE,
    BLOCK_SCREEN,
};
// Marks a slot with no recorded block; Render and RenderAfter2D then skip applying it and draw
// with whatever states are current.
constexpr DWORD kNoBlock = ~0u;

// The vertices of a buffer that may be drawn: never more than the array holds.
int BoundedCount(const SlgVertexArray& vb)
{
    // A null array or a zero or negative count draws nothing.
    if (!vb.pVertices || vb.nCount <= 0)
        return 0;
    return vb.nCount > SLG_VERTEX_CAPACITY ? SLG_VERTEX_CAPACITY : vb.nCount;
}

bool IsPanelOpen(const CSlgWorld& world, const SlgHandle& panel)
{
    const ISlgInfoPanel* face = world.LookupFace<ISlgInfoPanel>(panel);
    return face && face->IsOpen();
}

// The settings every world pass shares; false at the first call the device refuses.
bool SetSharedStates(IDirect3DDevice8* d)
{
    // Additive blending (source alpha added onto the destination), no depth writes, no culling and
    // no lighting, so translucent shapes brighten each other in any draw order.
    const std::pair<D3DRENDERSTATETYPE, DWORD> states[] = {
        {D3DRS_SHADEMODE, D3DSHADE_GOURAUD}, {D3DRS_ALPHABLENDENABLE, TRUE},
        {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA}, {D3DRS_DESTBLEND, D3DBLEND_ONE},
        {D3DRS_ZWRITEENABLE, FALSE},         {D3DRS_CULLMODE, D3DCULL_NONE},
        {D3DRS_DITHERENABLE, FALSE},         {D3DRS_LIGHTING, FALSE},
    };
    for (const auto& [state, value] : states)
        if (FAILED(d->SetRenderState(state, value)))
            return false;
    // Stage 0 is left untextured, so each block starts with no texture bound.
    return SUCCEEDED(d->SetTexture(0, nullptr));
}

bool RecordBlock(IDirect3DDevice8* d, StateBlock kind, DWORD* token)
{
    if (FAILED(d->BeginStateBlock()))
        return false;
    bool ok = SetSharedStates(d);
    // The screen block turns the depth test off; the world blocks keep it on and also set the
    // stage 0 modulate states, the world vertex format and an identity world transform.
    if (kind == BLOCK_SCREEN)
    {
        ok = ok && SUCCEEDED(d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE)) &&
             SUCCEEDED(d->SetRenderState(D3DRS_LASTPIXEL, FALSE)) &&
             SUCCEEDED(d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID));
    }
    else
    {
        // World shapes arrive already in world coordinates, hence the identity world transform.
        const D3DMATRIX identity = XMath::Matrix();
        const std::pair<D3DTEXTURESTAGESTATETYPE, DWORD> stages[] = {
            {D3DTSS_COLOROP, D3DTOP_MODULATE},  {D3DTSS_COLORARG1, D3DTA_TEXTURE},
            {D3DTSS_COLORARG2, D3DTA_DIFFUSE},  {D3DTSS_ALPHAOP, D3DTOP_MODULATE},
            {D3DTSS_ALPHAARG1, D3DTA_TEXTURE},  {D3DTSS_ALPHAARG2, D3DTA_CURRENT},
            {D3DTSS_MAGFILTER, D3DTEXF_LINEAR}, {D3DTSS_MINFILTER, D3DTEXF_LINEAR},
            {D3DTSS_MIPFILTER, D3DTEXF_LINEAR},
        };
        for (const auto& [state, value] : stages)
            ok = ok && SUCCEEDED(d->SetTextureStageState(0, state, value));
        ok = ok && SUCCEEDED(d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE)) &&
             SUCCEEDED(d->SetRenderState(D3DRS_LASTPIXEL, TRUE)) &&
             SUCCEEDED(
                 d->SetRenderState(D3DRS_FILLMODE, kind == BLOCK_WIRE ? D3DFILL_WIREFRAME : D3DFILL_SOLID)) &&
             SUCCEEDED(d->SetVertexShader(SLG_FVF_WORLD)) &&
             SUCCEEDED(d->SetTransform(D3DTS_WORLD, &identity));
    }
    // The recording must end even after a refused call, or the device stays in recording mode.
    DWORD recorded = kNoBlock;
    const bool ended = SUCCEEDED(d->EndStateBlock(&recorded));
    // A block recorded from a refused sequence is released rather than kept half-set.
    if (ended && !ok)
        d->DeleteStateBlock(recorded);
    // On failure *token is not written, so the caller's slot keeps its previous value.
    if (!ok || !ended)
        return false;
    *token = recorded;
    return true;
}

void DrawList(IDirect3DDevice8* d, D3DPRIMITIVETYPE type, const SlgVertexArray& vb, int perPrimitive,
              UINT stride)
{
    // Vertices past the last whole primitive are dropped: 8 vertices at 3 per triangle give 2
    // triangles, and the last 2 vertices are not drawn.
    const int primitives = BoundedCount(vb) / perPrimitive;
    if (primitives > 0)
        d->DrawPrimitiveUP(type, static_cast<UINT>(primitives), vb.pVertices, stride);
}

} // namespace

// Returns 1 when all three blocks were recorded. Returns 0 without a device, or at the first
// refusal, after which every slot is kNoBlock again.
int CSlgWorld::CreateStateBlocks()
{
    if (!m_services.Device())
        return 0;
    // Releasing first makes a second call replace the earlier blocks rather than leak them.
    DeleteStateBlocks();
    for (int kind = BLOCK_SOLID; kind <= BLOCK_SCREEN; kind++)
        if (!RecordBlock(m_services.Device(), static_cast<StateBlock>(kind), &m_dwStateBlocks[kind]))
        {
            LogFailure("CSlgWorld", "the device refused render state block %d", kind);
            DeleteStateBlocks();
            return 0;
        }
    return 1;
}

void CSlgWorld::DeleteStateBlocks()
{
    for (DWORD& block : m_dwStateBlocks)
    {
        // Without a device the tokens cannot be released, but the slots are still reset to
        // kNoBlock.
        if (block != kNoBlock && m_services.Device())
            m_services.Device()->DeleteStateBlock(block);
        block = kNoBlock;
    }
}

void CSlgWorld::RenderSky(float /*elapsed*/, const XMath::Matrix& rotationView)
{
    // The sky models move with the rest of the stage in the update; here they are only drawn.
    if (!m_services.ObjMgr())
        return;
    for (int i = 0; i < 2; i++)
    {
        if (!m_bSkyShown[i] || m_hSky[i].IsNull())
            continue;
        XMath::Sphere sphere;
        sphere.radius = 0.0f;
        // A failed lookup or a radius under kMinSkyRadius skips the model; the negated comparison
        // also skips a NaN radius.
        if (m_services.ObjMgr()->GetBoundarySphere(m_hSky[i], sphere) != 0 ||
            !(sphere.radius >= kMinSkyRadius))
            continue;
        const float scale = kSkyRadius / sphere.radius;
        XMath::Matrix world;
        // Only the diagonal is set to the scale, with no translation, so the model stays centred
        // where the rotation-only view looks out from.
        world._11 = world._22 = world._33 = scale;
        m_services.ObjMgr()->SetBaseState();
        m_services.ObjMgr()->SetWorldMatrix(m_hSky[i], world);
        m_services.ObjMgr()->Render(m_hSky[i], 0, rotationView);
    }
}

int CSlgWorld::Render()
{
    // Returns 0 in every case; nothing is drawn before loading or on a frame the clock skips.
    if (!m_bLoaded || m_clock.SkipsRender())
        return 0;
    m_nStripCalls = 0;
    const bool panelOpen = IsPanelOpen(*this, m_hud.hMapInfo) || IsPanelOpen(*this, m_hud.hMachineInfo);
    IDirect3DDevice8* d = m_services.Device();

    if (d)
    {
        d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        d->SetTransform(D3DTS_PROJECTION, &m_matBgProjection);
        XMath::Matrix rotationView = m_input.m_matView;
        // Zeroing the translation leaves only the camera's rotation, so the sky turns with the
        // camera but never comes nearer.
        rotationView._41 = rotationView._42 = rotationView._43 = 0.0f;
        RenderSky(m_clock.SmoothElapsed(), rotationView);
        if (m_services.BgScene())
            m_services.BgScene()->Render();

        // Only depth is cleared: the background image stays, and the scene is tested against an
        // empty depth buffer, so background depth never hides it.
        d->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        d->SetTransform(D3DTS_PROJECTION, &ViewProjection());
        if (m_services.Scene())
            m_services.Scene()->Render();
        if (m_bFlare && m_services.Flare())
            m_services.Flare()->Render();
        if (m_services.Debris())
            m_services.Debris()->Render();

        // The block for the current fill mode sets blending, texturing and depth for the entities
        // and lists drawn after it.
        const DWORD block = m_dwStateBlocks[m_bWireFrame ? BLOCK_WIRE : BLOCK_SOLID];
        if (block != kNoBlock)
            d->ApplyStateBlock(block);
        d->SetTransform(D3DTS_VIEW, &m_input.m_matView);
        // The scene may have set its own projection; the shapes use the world's.
        d->SetTransform(D3DTS_PROJECTION, &ViewProjection());
    }
    // Computed even without a device, from the view and the projection of the current view mode.
    D3DXMatrixMultiply(&m_matViewProjection, &m_input.m_matView, &ViewProjection());

    if (m_pHead && m_pTail)
        for (CSlgEntity* o : Objects())
            o->Draw();

    if (d)
    {
        d->SetVertexShader(SLG_FVF_WORLD);
        // World-space lists first, then screen-space lists with their own vertex format and
        // stride.
        DrawList(d, D3DPT_TRIANGLELIST, m_vb[SLGVB_WORLD_TRIANGLES], 3, sizeof(SlgWorldVertex));
        DrawList(d, D3DPT_LINELIST, m_vb[SLGVB_WORLD_LINES], 2, sizeof(SlgWorldVertex));
        d->SetVertexShader(SLG_FVF_SCREEN);
        DrawList(d, D3DPT_TRIANGLELIST, m_vb[SLGVB_SCREEN_TRIANGLES], 3, sizeof(SlgScreenVertex));
        DrawList(d, D3DPT_LINELIST, m_vb[SLGVB_SCREEN_LINES], 2, sizeof(SlgScreenVertex));
    }
    FlushStrips();
    // Emptied after drawing, so the next frame starts with empty lists.
    for (SlgVertexArray& vb : m_vb)
        vb.nCount = 0;

    // Panels are drawn last and with depth off, so nothing from the world covers them.
    if (panelOpen)
    {
        if (d)
            d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        for (const SlgHandle* h : {&m_hud.hMapInfo, &m_hud.hMachineInfo})
            if (CSlgEntity* panel = Lookup(*h))
                panel->Draw();
    }
    return 0;
}

void CSlgWorld::RenderAfter2D()
{
    if (!m_bLoaded || !m_services.Device())
        return;
    if (m_dwStateBlocks[BLOCK_SCREEN] != kNoBlock)
        m_services.Device()->ApplyStateBlock(m_dwStateBlocks[BLOCK_SCREEN]);
    // The radar draws itself over the HUD.
    if (ISlgRadar* radar = LookupFace<ISlgRadar>(m_hud.hRadar))
        radar->Render();
}

// Returns true with the device's view, or without a device with m_input's view. If the device
// refuses, out still gets m_input's view but the result is false.
bool CSlgWorld::GetViewTransform(XMath::Matrix& out) const
{
    if (m_services.Device())
    {
        D3DMATRIX m;
        if (SUCCEEDED(m_services.Device()->GetTransform(D3DTS_VIEW, &m)))
        {
            out = m;
            return true;
        }
    }
    out = m_input.m_matView;
    return !m_services.Device();
}

// Follows GetViewTransform: the device's projection, else ViewProjection, and false only when a
// present device refuses.
bool CSlgWorld::GetProjectionTransform(XMath::Matrix& out) const
{
    if (m_services.Device())
    {
        D3DMATRIX m;
        if (SUCCEEDED(m_services.Device()->GetTransform(D3DTS_PROJECTION, &m)))
        {
            out = m;
            return true;
        }
    }
    out = ViewProjection();
    return !m_services.Device();
}

void CSlgWorld::GetBackBufferSize(float& width, float& height) const
{
    // The stored size stays unless the device reports a back buffer with positive width and
    // height; the surface is released either way.
    width = m_fBackBufferWidth;
    height = m_fBackBufferHeight;
    if (!m_services.Device())
        return;
    IDirect3DSurface8* surface = nullptr;
    if (SUCCEEDED(m_services.Device()->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &surface)) && surface)
    {
        D3DSURFACE_DESC desc{};
        if (SUCCEEDED(surface->GetDesc(&desc)) && desc.Width > 0 && desc.Height > 0)
        {
            width = static_cast<float>(desc.Width);
            height = static_cast<float>(desc.Height);
        }
        surface->Release();
    }
}
