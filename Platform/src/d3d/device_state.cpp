// The device's states: render and stage states, transforms, viewport, lights, material, bindings, and the
// state blocks that record and apply them.
#include "d3d/device.h"

#include "d3d/resources.h"
#include "kernel/log.h"

#include <cstring>

namespace platform::d3d {
namespace {

D3DMATRIX Identity()
{
    // Value-initialising zeroes all sixteen entries, so only the diagonal has to be set.
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.f;
    return m;
}

// Direct3D's defaults for every render state the device knows; the rest start at 0.
struct StateDefault
{
    // The render state, used directly as an index into m_rs by SetDefaultState.
    D3DRENDERSTATETYPE state;
    DWORD value;
};
// Besides supplying defaults, this table makes each listed state known to IsKnownRenderState. A
// state in neither this table nor the explicit list there is refused by SetRenderState.
const StateDefault kRenderStateDefaults[] = {
    {D3DRS_FILLMODE, D3DFILL_SOLID},
    {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
    {D3DRS_ZWRITEENABLE, TRUE},
    {D3DRS_ALPHATESTENABLE, FALSE},
    {D3DRS_LASTPIXEL, TRUE},
    {D3DRS_SRCBLEND, D3DBLEND_ONE},
    {D3DRS_DESTBLEND, D3DBLEND_ZERO},
    {D3DRS_CULLMODE, D3DCULL_CCW},
    {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
    {D3DRS_ALPHAREF, 0},
    {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
    {D3DRS_DITHERENABLE, FALSE},
    {D3DRS_ALPHABLENDENABLE, FALSE},
    {D3DRS_FOGENABLE, FALSE},
    {D3DRS_SPECULARENABLE, FALSE},
    {D3DRS_FOGCOLOR, 0},
    {D3DRS_FOGTABLEMODE, D3DFOG_NONE},
    {D3DRS_FOGSTART, 0x00000000u},
    {D3DRS_FOGEND, 0x3F800000u},
    {D3DRS_FOGDENSITY, 0x3F800000u},
    {D3DRS_STENCILENABLE, FALSE},
    {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILPASS, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
    {D3DRS_STENCILREF, 0},
    {D3DRS_STENCILMASK, 0xFFFFFFFFu},
    {D3DRS_STENCILWRITEMASK, 0xFFFFFFFFu},
    {D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu},
    {D3DRS_CLIPPING, TRUE},
    {D3DRS_LIGHTING, TRUE},
    {D3DRS_AMBIENT, 0},
    {D3DRS_FOGVERTEXMODE, D3DFOG_NONE},
    {D3DRS_COLORVERTEX, TRUE},
    {D3DRS_LOCALVIEWER, TRUE},
    {D3DRS_NORMALIZENORMALS, FALSE},
    {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
    {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2},
    {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL},
    {D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL},
    {D3DRS_POINTSIZE, 0x3F800000u},
    {D3DRS_POINTSIZE_MIN, 0x00000000u},
    {D3DRS_POINTSCALE_A, 0x3F800000u},
    {D3DRS_MULTISAMPLEANTIALIAS, TRUE},
    {D3DRS_MULTISAMPLEMASK, 0xFFFFFFFFu},
    {D3DRS_PATCHSEGMENTS, 0x3F800000u},
    {D3DRS_POINTSIZE_MAX, 0x42800000u},
    {D3DRS_COLORWRITEENABLE, 0xF},
    {D3DRS_BLENDOP, D3DBLENDOP_ADD},
    {D3DRS_POSITIONORDER, 3},
    {D3DRS_NORMALORDER, 1},
};

// Render states a pixel-state block holds; a vertex-state block holds the rest.
bool IsPixelState(DWORD state)
{
    // Used by FillBlock: a known state goes into a pixel block when this is true and into a vertex
    // block otherwise, and D3DSBT_ALL takes both.
    switch (state)
    {
    case D3DRS_ZENABLE:
    case D3DRS_FILLMODE:
    case D3DRS_SHADEMODE:
    case D3DRS_LINEPATTERN:
    case D3DRS_ZWRITEENABLE:
    case D3DRS_ALPHATESTENABLE:
    case D3DRS_LASTPIXEL:
    case D3DRS_SRCBLEND:
    case D3DRS_DESTBLEND:
    case D3DRS_ZFUNC:
    case D3DRS_ALPHAREF:
    case D3DRS_ALPHAFUNC:
    case D3DRS_DITHERENABLE:
    case D3DRS_ALPHABLENDENABLE:
    case D3DRS_FOGSTART:
    case D3DRS_FOGEND:
    case D3DRS_FOGDENSITY:
    case D3DRS_EDGEANTIALIAS:
    case D3DRS_ZBIAS:
    case D3DRS_STENCILENABLE:
    case D3DRS_STENCILFAIL:
    case D3DRS_STENCILZFAIL:
    case D3DRS_STENCILPASS:
    case D3DRS_STENCILFUNC:
    case D3DRS_STENCILREF:
    case D3DRS_STENCILMASK:
    case D3DRS_STENCILWRITEMASK:
    case D3DRS_TEXTUREFACTOR:
    case D3DRS_COLORWRITEENABLE:
    case D3DRS_BLENDOP:
        return true;
    default:
        // The eight wrap states form one contiguous range, so a single comparison covers them.
        return state >= D3DRS_WRAP0 && state <= D3DRS_WRAP7;
    }
}

// A state is known if it appears in this explicit list of states that have no table entry, or in
// kRenderStateDefaults. The listed states start at 0 after SetDefaultState's memset, except
// ZENABLE, which is set on its own.
bool IsKnownRenderState(DWORD state)
{
    if (state == D3DRS_ZENABLE || state == D3DRS_LINEPATTERN || state == D3DRS_ZVISIBLE ||
        state == D3DRS_EDGEANTIALIAS || state == D3DRS_ZBIAS || state == D3DRS_RANGEFOGENABLE ||
        (state >= D3DRS_WRAP0 && state <= D3DRS_WRAP7) || state == D3DRS_VERTEXBLEND ||
        state == D3DRS_CLIPPLANEENABLE || state == D3DRS_SOFTWAREVERTEXPROCESSING ||
        state == D3DRS_POINTSPRITEENABLE || state == D3DRS_POINTSCALEENABLE || state == D3DRS_POINTSCALE_B ||
        state == D3DRS_POINTSCALE_C || state == D3DRS_PATCHEDGESTYLE || state == D3DRS_DEBUGMONITORTOKEN ||
        state == D3DRS_INDEXEDVERTEXBLENDENABLE || state == D3DRS_TWEENFACTOR)
        return true;
    // Linear scan over the defaults table. FillBlock calls this once for each index below
    // kRenderStateCount, so the cost comes with each block it fills.
    for (const StateDefault& d : kRenderStateDefaults)
        if (static_cast<DWORD>(d.state) == state)
            return true;
    return false;
}

// Why a value is refused. States the device keeps but cannot draw with accept only the value that leaves
// drawing as it is (their default), so blocks that capture and apply every state keep working.
const char* RefusedRenderState(DWORD state, DWORD v)
{
    // Returns nullptr to accept. The returned text is used only in SetRenderState's error log.
    switch (state)
    {
    case D3DRS_ZENABLE:
        // D3DZB_FALSE and D3DZB_TRUE pass. Any larger value, such as D3DZB_USEW, is refused.
        return v > D3DZB_TRUE ? "w-buffering is not supported" : nullptr;
    case D3DRS_FILLMODE:
        // Point, wireframe and solid pass; the range test relies on their being consecutive
        // values.
        return v < D3DFILL_POINT || v > D3DFILL_SOLID ? "the fill mode is unknown" : nullptr;
    case D3DRS_SHADEMODE:
        return v != D3DSHADE_FLAT && v != D3DSHADE_GOURAUD ? "only flat and Gouraud shading are supported"
                                                           : nullptr;
    case D3DRS_ZBIAS:
        // Inclusive range: for example, 16 is accepted and 17 refused.
        return v > 16 ? "the depth bias runs from 0 to 16" : nullptr;
    case D3DRS_LINEPATTERN:
        return v ? "line patterns are not supported" : nullptr;
    case D3DRS_ZVISIBLE:
        return v ? "visibility tests are not supported" : nullptr;
    case D3DRS_EDGEANTIALIAS:
        return v ? "edge antialiasing is not supported" : nullptr;
    case D3DRS_RANGEFOGENABLE:
        return v ? "range-based fog is not supported" : nullptr;
    case D3DRS_VERTEXBLEND:
    case D3DRS_INDEXEDVERTEXBLENDENABLE:
        return v ? "vertex blending is not supported" : nullptr;
    case D3DRS_CLIPPLANEENABLE:
        return v ? "user clip planes are not supported" : nullptr;
    case D3DRS_POINTSCALEENABLE:
        return v ? "point scaling is not supported" : nullptr;
    case D3DRS_PATCHEDGESTYLE:
        return v ? "patches are not supported" : nullptr;
    case D3DRS_PATCHSEGMENTS:
        // Unlike the on/off states, the one accepted value here is the value kRenderStateDefaults
        // gives. A block that captured the default can therefore be applied again.
        return v != 0x3F800000u ? "patches are not supported" : nullptr;
    default:
        // Wrap states accept only 0, which is also their value after SetDefaultState's memset.
        if (state >= D3DRS_WRAP0 && state <= D3DRS_WRAP7)
            return v ? "texture-coordinate wrapping is not supported" : nullptr;
        return nullptr;
    }
}

// Returns nullptr to accept; any type without a case here takes every value.
const char* RefusedStageState(DWORD type, DWORD v)
{
    switch (type)
    {
    case D3DTSS_TEXCOORDINDEX:
        // The high word carries coordinate-generation flags, so only the plain index form, with
        // the high word clear, is accepted.
        if (v & 0xFFFF0000u)
            return "generated texture coordinates are not supported";
        // The low word is the set index: 0x00000003 picks set 3, and 0x00000008 is refused.
        return (v & 0xFFFF) > 7 ? "the coordinate set lies beyond set 7" : nullptr;
    case D3DTSS_TEXTURETRANSFORMFLAGS:
        // Bits above the low nine are refused, and the low byte's count may not exceed
        // D3DTTFF_COUNT4. Bit 0x100, D3DTTFF_PROJECTED, is let through. For example, 0x102 passes
        // and 0x105 is refused.
        return (v & ~0x1FFu) || (v & 0xFF) > D3DTTFF_COUNT4 ? "the texture transform flags are unknown"
                                                            : nullptr;
    case D3DTSS_ADDRESSU:
    case D3DTSS_ADDRESSV:
    case D3DTSS_ADDRESSW:
        // Relies on wrap, mirror, clamp and border being consecutive; mirror-once lies above
        // border and is refused.
        return v < D3DTADDRESS_WRAP || v > D3DTADDRESS_BORDER
                   ? "only wrap, mirror, clamp and border addressing"
                   : nullptr;
    case D3DTSS_MAGFILTER:
    case D3DTSS_MINFILTER:
    case D3DTSS_MIPFILTER:
        // None, point and linear lie at or below D3DTEXF_LINEAR. Anisotropic and the higher
        // filters are refused.
        return v > D3DTEXF_LINEAR ? "only point and linear filtering are supported" : nullptr;
    case D3DTSS_RESULTARG:
        // Only D3DTA_CURRENT passes, the same value SetDefaultState gives every stage.
        return v != D3DTA_CURRENT ? "stages write only the current colour" : nullptr;
    default:
        return nullptr;
    }
}

// Accepts the contiguous range from COLOROP to RESULTARG except index 12. The getter, the setter
// and FillBlock all use this test, so a block never carries index 12.
bool IsStageState(DWORD type)
{
    return type >= D3DTSS_COLOROP && type <= D3DTSS_RESULTARG && type != 12;
}

// Maps a Direct3D transform type onto its slot in m_transforms. Any other type, such as a world
// matrix past the first, gives -1, which every caller turns into D3DERR_INVALIDCALL.
int TransformSlotOf(D3DTRANSFORMSTATETYPE state)
{
    const DWORD s = static_cast<DWORD>(state);
    if (s == static_cast<DWORD>(D3DTS_WORLD))
        return kWorld;
    if (s == D3DTS_VIEW)
        return kView;
    if (s == D3DTS_PROJECTION)
        return kProjection;
    if (s >= D3DTS_TEXTURE0 && s <= D3DTS_TEXTURE7)
        return kTexture0 + static_cast<int>(s - D3DTS_TEXTURE0);
    return -1;
}

// Plain row-by-column product r = a × b. With Direct3D's row vectors, a vector times r is
// transformed by a first, then by b.
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b)
{
    // r must start at zero because the inner loop accumulates into it.
    D3DMATRIX r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

// Replaces a counted reference. The new object gains its reference before the old one loses its
// own, so re-holding the object already in the slot never drops its count to zero in between.
template <typename T>
void Hold(T*& slot, T* value)
{
    if (value)
        value->AddRef();
    if (slot)
        slot->Release();
    slot = value;
}

} // namespace

// Drops the references the block took through Hold while recording or capturing.
StateBlock::~StateBlock()
{
    for (Texture*& texture : textures)
        Hold<Texture>(texture, nullptr);
    Hold<VertexBuffer>(stream, nullptr);
    Hold<IndexBuffer>(indices, nullptr);
}

// Resets the device's state to Direct3D's defaults, then marks all of it dirty so the next draw
// resends everything. Bound textures, stream and indices are left as they are.
void Device::SetDefaultState()
{
    // Any state the table does not list ends up 0.
    std::memset(m_rs, 0, sizeof m_rs);
    for (const StateDefault& d : kRenderStateDefaults)
        m_rs[d.state] = d.value;
    // Depth testing starts on only when the presentation parameters ask for an automatic
    // depth-stencil surface.
    m_rs[D3DRS_ZENABLE] = m_params.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
    for (DWORD stage = 0; stage < kStageCount; ++stage)
    {
        DWORD* s = m_tss[stage];
        std::memset(s, 0, sizeof m_tss[stage]);
        // Only stage 0 starts enabled, modulating the texture with the current colour. Every later
        // stage starts disabled, which is where ValidateDevice's walk stops.
        s[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        s[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        s[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        s[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        s[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        s[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        // Each stage starts reading its own coordinate set; stage 2, for example, reads set 2.
        s[D3DTSS_TEXCOORDINDEX] = stage;
        s[D3DTSS_ADDRESSU] = D3DTADDRESS_WRAP;
        s[D3DTSS_ADDRESSV] = D3DTADDRESS_WRAP;
        s[D3DTSS_ADDRESSW] = D3DTADDRESS_WRAP;
        s[D3DTSS_MAGFILTER] = D3DTEXF_POINT;
        s[D3DTSS_MINFILTER] = D3DTEXF_POINT;
        s[D3DTSS_MIPFILTER] = D3DTEXF_NONE;
        s[D3DTSS_MAXANISOTROPY] = 1;
        s[D3DTSS_COLORARG0] = D3DTA_CURRENT;
        s[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
        s[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    }
    for (D3DMATRIX& m : m_transforms)
        m = Identity();
    // The viewport covers the whole m_width x m_height back buffer with depth range 0 to 1.
    m_viewport = {0, 0, m_width, m_height, 0.f, 1.f};
    m_material = D3DMATERIAL8{};
    for (DWORD i = 0; i < kLightCount; ++i)
    {
        m_lights[i] = D3DLIGHT8{};
        // Lights become undefined again, so GetLight fails until SetLight or LightEnable defines
        // them.
        m_lightDefined[i] = false;
        m_lightEnabled[i] = false;
    }
    // Going through DoSetFvf recomputes m_layout for the zero format as well.
    DoSetFvf(0);

    m_dirtyStates.set();
    m_viewportDirty = true;
    m_transformsDirty = true;
    m_loadedTransforms = 0;
    m_lightsDirty = true;
    m_materialDirty = true;
    m_fogDirty = true;
    // Only the first kGlStages stages have dirty flags; later stages live in m_tss alone.
    for (DWORD unit = 0; unit < kGlStages; ++unit)
    {
        m_stageDirty[unit] = true;
        m_textureTransformDirty[unit] = true;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Internal setters: the device's state changes, OpenGL follows at the next draw.

void Device::DoSetRenderState(DWORD state, DWORD value)
{
    // The caller must have range-checked state, since m_rs and m_dirtyStates are indexed directly.
    m_stateChanged = true;
    m_rs[state] = value;
    m_dirtyStates.set(state);
}

void Device::DoSetStageState(DWORD stage, DWORD type, DWORD value)
{
    // Stage and type come from checked callers. A stage at or past kGlStages is stored but raises
    // no dirty flag.
    m_stateChanged = true;
    m_tss[stage][type] = value;
    if (stage < kGlStages)
    {
        m_stageDirty[stage] = true;
        // The transform flags govern how the stage's texture matrix is used, so that matrix is
        // marked for resending too.
        if (type == D3DTSS_TEXTURETRANSFORMFLAGS)
            m_textureTransformDirty[stage] = true;
    }
}

void Device::DoSetTransform(int slot, const D3DMATRIX& matrix)
{
    m_stateChanged = true;
    m_transforms[slot] = matrix;
    // Texture slots follow world, view and projection in the numbering. A texture matrix dirties
    // only its own unit, and only if that unit is below kGlStages.
    if (slot >= kTexture0)
    {
        if (slot - kTexture0 < static_cast<int>(kGlStages))
            m_textureTransformDirty[slot - kTexture0] = true;
        return;
    }
    m_transformsDirty = true;
    // A new view matrix also marks the lights dirty, so they are resent after it.
    if (slot == kView)
        m_lightsDirty = true;
}

void Device::DoSetViewport(const D3DVIEWPORT8& viewport)
{
    m_stateChanged = true;
    m_viewport = viewport;
    m_viewportDirty = true;
}

void Device::DoSetMaterial(const D3DMATERIAL8& material)
{
    m_stateChanged = true;
    m_material = material;
    m_materialDirty = true;
}

void Device::DoSetLight(DWORD index, const D3DLIGHT8& light)
{
    m_stateChanged = true;
    m_lights[index] = light;
    // Setting a light also defines it, which GetLight and GetLightEnable require.
    m_lightDefined[index] = true;
    m_lightsDirty = true;
}

void Device::DoLightEnable(DWORD index, bool enable)
{
    m_stateChanged = true;
    if (!m_lightDefined[index])
    {
        // Enabling a light never set gives Direct3D's default light: white, directional, along +z.
        D3DLIGHT8 light{};
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = {1.f, 1.f, 1.f, 0.f};
        light.Direction = {0.f, 0.f, 1.f};
        // Going through DoSetLight marks the index as defined, so a later disable keeps this
        // default light instead of recreating it.
        DoSetLight(index, light);
    }
    m_lightEnabled[index] = enable;
    m_lightsDirty = true;
}

void Device::DoSetTexture(DWORD stage, Texture* texture)
{
    m_stateChanged = true;
    // The device keeps one reference to the bound texture until it is replaced.
    Hold(m_textures[stage], texture);
}

void Device::DoSetFvf(DWORD fvf)
{
    m_stateChanged = true;
    m_fvf = fvf;
    // m_layout is kept in step with m_fvf on every change.
    m_layout = LayoutOf(fvf);
}

void Device::DoSetStream(VertexBuffer* buffer, UINT stride)
{
    // The device keeps one reference to the bound buffer until it is replaced.
    Hold(m_stream, buffer);
    m_stride = stride;
}

void Device::DoSetIndices(IndexBuffer* buffer, UINT baseVertex)
{
    // As with the stream, the device keeps one reference to the bound index buffer.
    Hold(m_indices, buffer);
    m_baseVertex = baseVertex;
}

// ---------------------------------------------------------------------------------------------------------
// The interface: while a block records, a state goes into the block and the device keeps its own.

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE State, DWORD Value)
{
    const DWORD state = static_cast<DWORD>(State);
    // The range check runs first, so m_rs, rsMask and the block's rs array are never indexed past
    // kRenderStateCount.
    if (state >= kRenderStateCount || !IsKnownRenderState(state))
    {
        LogError("SetRenderState: state %u is unknown", state);
        return D3DERR_INVALIDCALL;
    }
    if (const char* why = RefusedRenderState(state, Value))
    {
        LogError("SetRenderState: state %u = 0x%x refused: %s", state, static_cast<unsigned>(Value), why);
        return D3DERR_INVALIDCALL;
    }
    // While recording, the device's own value stays put; it changes only when the block is later
    // applied.
    if (m_recording)
    {
        // The mask bit records which entries of rs the block carries; ApplyBlock and CaptureBlock
        // touch only masked entries.
        m_recording->rsMask.set(state);
        m_recording->rs[state] = Value;
        return D3D_OK;
    }
    DoSetRenderState(state, Value);
    return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue)
{
    const DWORD state = static_cast<DWORD>(State);
    // While a block records, this still returns the device's value, not the recorded one.
    if (!pValue || state >= kRenderStateCount || !IsKnownRenderState(state))
        return D3DERR_INVALIDCALL;
    *pValue = m_rs[state];
    return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value)
{
    const DWORD type = static_cast<DWORD>(Type);
    // An out-of-range stage or type fails without a log line, unlike a refused value.
    if (Stage >= kStageCount || !IsStageState(type))
        return D3DERR_INVALIDCALL;
    if (const char* why = RefusedStageState(type, Value))
    {
        LogError("SetTextureStageState: stage %u state %u = 0x%x refused: %s", Stage, type,
                 static_cast<unsigned>(Value), why);
        return D3DERR_INVALIDCALL;
    }
    // Same recording rule as SetRenderState, with a separate mask for each stage.
    if (m_recording)
    {
        m_recording->tssMask[Stage].set(type);
        m_recording->tss[Stage][type] = Value;
        return D3D_OK;
    }
    DoSetStageState(Stage, type, Value);
    return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue)
{
    const DWORD type = static_cast<DWORD>(Type);
    if (!pValue || Stage >= kStageCount || !IsStageState(type))
        return D3DERR_INVALIDCALL;
    *pValue = m_tss[Stage][type];
    return D3D_OK;
}

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix)
{
    const int slot = TransformSlotOf(State);
    // A null matrix fails silently; only an unsupported transform type is logged.
    if (!pMatrix || slot < 0)
    {
        if (pMatrix)
            LogError("SetTransform: transform %u is not supported", static_cast<unsigned>(State));
        return D3DERR_INVALIDCALL;
    }
    if (m_recording)
    {
        m_recording->transformMask.set(static_cast<size_t>(slot));
        m_recording->transforms[slot] = *pMatrix;
        return D3D_OK;
    }
    DoSetTransform(slot, *pMatrix);
    return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix)
{
    const int slot = TransformSlotOf(State);
    if (!pMatrix || slot < 0)
        return D3DERR_INVALIDCALL;
    *pMatrix = m_transforms[slot];
    return D3D_OK;
}

HRESULT Device::MultiplyTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix)
{
    const int slot = TransformSlotOf(State);
    if (!pMatrix || slot < 0)
        return D3DERR_INVALIDCALL;
    // The given matrix applies first.
    const D3DMATRIX product = Multiply(*pMatrix, m_transforms[slot]);
    // Going through SetTransform lets the product be recorded or applied like any other transform.
    return SetTransform(State, &product);
}

HRESULT Device::SetViewport(const D3DVIEWPORT8* pViewport)
{
    if (!pViewport)
        return D3DERR_INVALIDCALL;
    const D3DVIEWPORT8& v = *pViewport;
    // Checking X <= m_width before m_width - v.X keeps the unsigned subtraction from wrapping. For
    // a 640-wide buffer, X=600 with Width=40 passes and Width=41 fails. The negated comparisons
    // also reject NaN depths.
    if (v.Width == 0 || v.Height == 0 || v.X > m_width || v.Y > m_height || v.Width > m_width - v.X ||
        v.Height > m_height - v.Y || !(v.MinZ >= 0.f && v.MinZ <= 1.f) || !(v.MaxZ >= 0.f && v.MaxZ <= 1.f))
    {
        LogError("SetViewport: (%u, %u, %u x %u) does not fit the %u x %u back buffer", v.X, v.Y, v.Width,
                 v.Height, m_width, m_height);
        return D3DERR_INVALIDCALL;
    }
    if (m_recording)
    {
        m_recording->viewportSet = true;
        m_recording->viewport = v;
        return D3D_OK;
    }
    DoSetViewport(v);
    return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT8* pViewport)
{
    if (!pViewport)
        return D3DERR_INVALIDCALL;
    *pViewport = m_viewport;
    return D3D_OK;
}

HRESULT Device::SetMaterial(const D3DMATERIAL8* pMaterial)
{
    if (!pMaterial)
        return D3DERR_INVALIDCALL;
    // No field of the material is range-checked.
    if (m_recording)
    {
        m_recording->materialSet = true;
        m_recording->material = *pMaterial;
        return D3D_OK;
    }
    DoSetMaterial(*pMaterial);
    return D3D_OK;
}

HRESULT Device::GetMaterial(D3DMATERIAL8* pMaterial)
{
    if (!pMaterial)
        return D3DERR_INVALIDCALL;
    *pMaterial = m_material;
    return D3D_OK;
}

HRESULT Device::SetLight(DWORD Index, const D3DLIGHT8* pLight)
{
    // Only point, spot and directional lights pass, relying on their consecutive values. Of these
    // failures, only a bad index is logged.
    if (!pLight || Index >= kLightCount || pLight->Type < D3DLIGHT_POINT ||
        pLight->Type > D3DLIGHT_DIRECTIONAL)
    {
        if (Index >= kLightCount)
            LogError("SetLight: light %u is beyond the %u lights", Index, kLightCount);
        return D3DERR_INVALIDCALL;
    }
    if (m_recording)
    {
        m_recording->lightMask.set(Index);
        m_recording->lights[Index] = *pLight;
        return D3D_OK;
    }
    DoSetLight(Index, *pLight);
    return D3D_OK;
}

HRESULT Device::GetLight(DWORD Index, D3DLIGHT8* pLight)
{
    // A light that has not been defined since the last reset has no value to return, so this
    // fails.
    if (!pLight || Index >= kLightCount || !m_lightDefined[Index])
        return D3DERR_INVALIDCALL;
    *pLight = m_lights[Index];
    return D3D_OK;
}

HRESULT Device::LightEnable(DWORD Index, BOOL Enable)
{
    if (Index >= kLightCount)
    {
        LogError("LightEnable: light %u is beyond the %u lights", Index, kLightCount);
        return D3DERR_INVALIDCALL;
    }
    if (m_recording)
    {
        m_recording->enableMask.set(Index);
        // Any nonzero BOOL counts as enabled.
        m_recording->enables[Index] = Enable != FALSE;
        return D3D_OK;
    }
    DoLightEnable(Index, Enable != FALSE);
    return D3D_OK;
}

HRESULT Device::GetLightEnable(DWORD Index, BOOL* pEnable)
{
    // Fails for an undefined light, even though LightEnable on it would have defined it.
    if (!pEnable || Index >= kLightCount || !m_lightDefined[Index])
        return D3DERR_INVALIDCALL;
    *pEnable = m_lightEnabled[Index] ? TRUE : FALSE;
    return D3D_OK;
}

HRESULT Device::SetTexture(DWORD Stage, IDirect3DBaseTexture8* pTexture)
{
    if (Stage >= kStageCount)
        return D3DERR_INVALIDCALL;
    // The downcast requires every texture passed in to be one of this library's Texture objects;
    // Owner then ties it to this device.
    Texture* texture = static_cast<Texture*>(pTexture);
    if (texture && texture->Owner() != this)
    {
        LogError("SetTexture: the texture belongs to another device");
        return D3DERR_INVALIDCALL;
    }
    if (m_recording)
    {
        m_recording->textureMask.set(Stage);
        // The block takes its own reference, so the texture stays alive for the block even if the
        // caller releases it.
        Hold(m_recording->textures[Stage], texture);
        return D3D_OK;
    }
    DoSetTexture(Stage, texture);
    return D3D_OK;
}

HRESULT Device::GetTexture(DWORD Stage, IDirect3DBaseTexture8** ppTexture)
{
    if (!ppTexture || Stage >= kStageCount)
        return D3DERR_INVALIDCALL;
    // The caller receives a new reference and must release it. An empty stage returns null with
    // D3D_OK.
    if (m_textures[Stage])
        m_textures[Stage]->AddRef();
    *ppTexture = m_textures[Stage];
    return D3D_OK;
}

HRESULT Device::SetVertexShader(DWORD Handle)
{
    // Per-vertex point size is refused before the layout check.
    if (Handle & D3DFVF_PSIZE)
    {
        LogError("SetVertexShader: per-vertex point sizes (0x%x) are not supported",
                 static_cast<unsigned>(Handle));
        return D3DERR_INVALIDCALL;
    }
    // The same LayoutOf feeds m_layout in DoSetFvf, so a format accepted here gives DoSetFvf a
    // valid layout.
    if (!LayoutOf(Handle).valid)
    {
        LogError("SetVertexShader: 0x%x is not a flexible vertex format the device draws",
                 static_cast<unsigned>(Handle));
        return D3DERR_INVALIDCALL;
    }
    if (m_recording)
    {
        m_recording->fvfSet = true;
        m_recording->fvf = Handle;
        return D3D_OK;
    }
    DoSetFvf(Handle);
    return D3D_OK;
}

HRESULT Device::GetVertexShader(DWORD* pHandle)
{
    if (!pHandle)
        return D3DERR_INVALIDCALL;
    *pHandle = m_fvf;
    return D3D_OK;
}

HRESULT Device::SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer8* pStreamData, UINT Stride)
{
    // Only stream 0 exists.
    if (StreamNumber != 0)
        return D3DERR_INVALIDCALL;
    VertexBuffer* buffer = static_cast<VertexBuffer*>(pStreamData);
    // A buffer from another device fails silently here, whereas SetTexture logs the same case.
    if (buffer && buffer->Owner() != this)
        return D3DERR_INVALIDCALL;
    if (m_recording)
    {
        m_recording->streamSet = true;
        // As with textures, the block holds its own reference to the buffer.
        Hold(m_recording->stream, buffer);
        m_recording->stride = Stride;
        return D3D_OK;
    }
    DoSetStream(buffer, Stride);
    return D3D_OK;
}

HRESULT Device::GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer8** ppStreamData, UINT* pStride)
{
    if (StreamNumber != 0 || !ppStreamData || !pStride)
        return D3DERR_INVALIDCALL;
    // The caller receives a new reference and must release it; the stride is returned alongside.
    if (m_stream)
        m_stream->AddRef();
    *ppStreamData = m_stream;
    *pStride = m_stride;
    return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer8* pIndexData, UINT BaseVertexIndex)
{
    IndexBuffer* buffer = static_cast<IndexBuffer*>(pIndexData);
    // The same ownership check as for streams; the base vertex is stored as given.
    if (buffer && buffer->Owner() != this)
        return D3DERR_INVALIDCALL;
    if (m_recording)
    {
        m_recording->indicesSet = true;
        Hold(m_recording->indices, buffer);
        m_recording->baseVertex = BaseVertexIndex;
        return D3D_OK;
    }
    DoSetIndices(buffer, BaseVertexIndex);
    return D3D_OK;
}

HRESULT Device::GetIndices(IDirect3DIndexBuffer8** ppIndexData, UINT* pBaseVertexIndex)
{
    if (!ppIndexData || !pBaseVertexIndex)
        return D3DERR_INVALIDCALL;
    // The caller receives a new reference to the index buffer and must release it.
    if (m_indices)
        m_indices->AddRef();
    *ppIndexData = m_indices;
    *pBaseVertexIndex = m_baseVertex;
    return D3D_OK;
}

HRESULT Device::ValidateDevice(DWORD* pNumPasses)
{
    if (!pNumPasses)
        return D3DERR_INVALIDCALL;
    *pNumPasses = 0;
    for (DWORD stage = 0; stage < kStageCount; ++stage)
    {
        const DWORD* s = m_tss[stage];
        // The walk stops at the first stage whose colour op is disabled; stages after it are not
        // checked.
        if (s[D3DTSS_COLOROP] == D3DTOP_DISABLE)
            break;
        // Any enabled stage past the OpenGL units fails before its operations are looked at.
        if (stage >= kGlStages)
            return D3DERR_TOOMANYOPERATIONS;
        // Ops outside DISABLE..LERP, premodulate and the bump-map ops are reported as unsupported.
        auto unsupportedOp = [](DWORD op) {
            return op < D3DTOP_DISABLE || op > D3DTOP_LERP || op == D3DTOP_PREMODULATE ||
                   op == D3DTOP_BUMPENVMAP || op == D3DTOP_BUMPENVMAPLUMINANCE;
        };
        auto unsupportedArg = [](DWORD arg) {
            // Only the source bits count, so modifier flags are masked off. Specular, temp and any
            // higher source are refused.
            const DWORD source = arg & D3DTA_SELECTMASK;
            return source == D3DTA_SPECULAR || source >= D3DTA_TEMP;
        };
        if (unsupportedOp(s[D3DTSS_COLOROP]))
            return D3DERR_UNSUPPORTEDCOLOROPERATION;
        // Dot-product-3 is allowed as a colour op but not as an alpha op.
        if (unsupportedOp(s[D3DTSS_ALPHAOP]) || s[D3DTSS_ALPHAOP] == D3DTOP_DOTPRODUCT3)
            return D3DERR_UNSUPPORTEDALPHAOPERATION;
        if (unsupportedArg(s[D3DTSS_COLORARG1]) || unsupportedArg(s[D3DTSS_COLORARG2]) ||
            unsupportedArg(s[D3DTSS_COLORARG0]))
            return D3DERR_UNSUPPORTEDCOLORARG;
        if (unsupportedArg(s[D3DTSS_ALPHAARG1]) || unsupportedArg(s[D3DTSS_ALPHAARG2]) ||
            unsupportedArg(s[D3DTSS_ALPHAARG0]))
            return D3DERR_UNSUPPORTEDALPHAARG;
    }
    *pNumPasses = 1;
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------------------------
// State blocks

HRESULT Device::BeginStateBlock()
{
    // Only one block records at a time, so a nested Begin fails.
    if (m_recording)
        return D3DERR_INVALIDCALL;
    m_recording = std::make_unique<StateBlock>();
    return D3D_OK;
}

HRESULT Device::EndStateBlock(DWORD* pToken)
{
    if (!pToken || !m_recording)
        return D3DERR_INVALIDCALL;
    // Tokens come from incrementing m_nextToken, so a deleted token is not handed out again unless
    // the counter wraps.
    const DWORD token = m_nextToken++;
    // Moving out of m_recording leaves it empty, which also ends recording.
    m_blocks[token] = std::move(m_recording);
    *pToken = token;
    return D3D_OK;
}

HRESULT Device::ApplyStateBlock(DWORD Token)
{
    const auto it = m_blocks.find(Token);
    // These block calls fail while a block is recording.
    if (m_recording || it == m_blocks.end())
        return D3DERR_INVALIDCALL;
    ApplyBlock(*it->second);
    return D3D_OK;
}

HRESULT Device::CaptureStateBlock(DWORD Token)
{
    const auto it = m_blocks.find(Token);
    if (m_recording || it == m_blocks.end())
        return D3DERR_INVALIDCALL;
    // Only the parts selected by the block's masks and flags are refreshed from the device.
    CaptureBlock(*it->second);
    return D3D_OK;
}

HRESULT Device::DeleteStateBlock(DWORD Token)
{
    const auto it = m_blocks.find(Token);
    if (m_recording || it == m_blocks.end())
        return D3DERR_INVALIDCALL;
    // Erasing destroys the block, which releases the texture and buffer references it held.
    m_blocks.erase(it);
    return D3D_OK;
}

HRESULT Device::CreateStateBlock(D3DSTATEBLOCKTYPE Type, DWORD* pToken)
{
    // Relies on ALL, PIXELSTATE and VERTEXSTATE being consecutive values.
    if (!pToken || m_recording || Type < D3DSBT_ALL || Type > D3DSBT_VERTEXSTATE)
        return D3DERR_INVALIDCALL;
    auto block = std::make_unique<StateBlock>();
    // The masks must be filled before capture, because CaptureBlock copies only what they select.
    FillBlock(*block, Type);
    CaptureBlock(*block);
    const DWORD token = m_nextToken++;
    m_blocks[token] = std::move(block);
    *pToken = token;
    return D3D_OK;
}

void Device::FillBlock(StateBlock& block, D3DSTATEBLOCKTYPE type)
{
    // ALL sets both flags; PIXELSTATE sets only pixel, and VERTEXSTATE only vertex.
    const bool pixel = type != D3DSBT_VERTEXSTATE;
    const bool vertex = type != D3DSBT_PIXELSTATE;
    for (DWORD state = 0; state < kRenderStateCount; ++state)
        if (IsKnownRenderState(state) && (IsPixelState(state) ? pixel : vertex))
            block.rsMask.set(state);
    for (DWORD stage = 0; stage < kStageCount; ++stage)
        for (DWORD t = 0; t < kStageStateCount; ++t)
        {
            if (!IsStageState(t))
                continue;
            // Of the stage states, only the coordinate index and the transform flags go with
            // vertex blocks; all others go with pixel blocks.
            const bool vertexStage = t == D3DTSS_TEXCOORDINDEX || t == D3DTSS_TEXTURETRANSFORMFLAGS;
            if (vertexStage ? vertex : pixel)
                block.tssMask[stage].set(t);
        }
    if (vertex)
    {
        // Lights, light enables and the vertex format belong to ALL and vertex blocks.
        block.lightMask.set();
        block.enableMask.set();
        block.fvfSet = true;
    }
    if (type == D3DSBT_ALL)
    {
        // Transforms, viewport, material, textures, stream and indices belong only to ALL blocks.
        block.transformMask.set();
        block.viewportSet = true;
        block.materialSet = true;
        block.textureMask.set();
        block.streamSet = true;
        block.indicesSet = true;
    }
}

void Device::ApplyBlock(const StateBlock& b)
{
    // Goes through the Do setters, so nothing is validated or recorded again. ApplyStateBlock
    // refuses to run while a block records.
    for (DWORD state = 0; state < kRenderStateCount; ++state)
        if (b.rsMask.test(state))
            DoSetRenderState(state, b.rs[state]);
    for (DWORD stage = 0; stage < kStageCount; ++stage)
        if (b.tssMask[stage].any())
            for (DWORD t = 0; t < kStageStateCount; ++t)
                if (b.tssMask[stage].test(t))
                    DoSetStageState(stage, t, b.tss[stage][t]);
    for (int slot = 0; slot < kTransformCount; ++slot)
        if (b.transformMask.test(static_cast<size_t>(slot)))
            DoSetTransform(slot, b.transforms[slot]);
    if (b.viewportSet)
        DoSetViewport(b.viewport);
    if (b.materialSet)
        DoSetMaterial(b.material);
    // For each index, the light is set before its enable, so DoLightEnable finds it defined with
    // the block's values and does not substitute the default light.
    for (DWORD i = 0; i < kLightCount; ++i)
    {
        // A captured light that was never set stays unset.
        if (b.lightMask.test(i) && b.lights[i].Type != 0)
            DoSetLight(i, b.lights[i]);
        // Disabling an undefined light is skipped, so DoLightEnable does not define it as the
        // default light. Enabling one does define it.
        if (b.enableMask.test(i) && (b.enables[i] || m_lightDefined[i]))
            DoLightEnable(i, b.enables[i]);
    }
    for (DWORD stage = 0; stage < kStageCount; ++stage)
        if (b.textureMask.test(stage))
            DoSetTexture(stage, b.textures[stage]);
    if (b.fvfSet)
        DoSetFvf(b.fvf);
    if (b.streamSet)
        DoSetStream(b.stream, b.stride);
    if (b.indicesSet)
        DoSetIndices(b.indices, b.baseVertex);
}

void Device::CaptureBlock(StateBlock& b)
{
    for (DWORD state = 0; state < kRenderStateCount; ++state)
        if (b.rsMask.test(state))
            b.rs[state] = m_rs[state];
    for (DWORD stage = 0; stage < kStageCount; ++stage)
        for (DWORD t = 0; t < kStageStateCount; ++t)
            if (b.tssMask[stage].test(t))
                b.tss[stage][t] = m_tss[stage][t];
    for (int slot = 0; slot < kTransformCount; ++slot)
        if (b.transformMask.test(static_cast<size_t>(slot)))
            b.transforms[slot] = m_transforms[slot];
    if (b.viewportSet)
        b.viewport = m_viewport;
    if (b.materialSet)
        b.material = m_material;
    for (DWORD i = 0; i < kLightCount; ++i)
    {
        if (b.lightMask.test(i))
            b.lights[i] = m_lightDefined[i] ? m_lights[i] : D3DLIGHT8{};
        if (b.enableMask.test(i))
            b.enables[i] = m_lightEnabled[i];
    }
    for (DWORD stage = 0; stage < kStageCount; ++stage)
        if (b.textureMask.test(stage))
            Hold(b.textures[stage], m_textures[stage]);
    if (b.fvfSet)
        b.fvf = m_fvf;
    if (b.streamSet)
    {
        // The stream and stride are captured together, and so are the indices and base vertex
        // below.
        Hold(b.stream, m_stream);
        b.stride = m_stride;
    }
    if (b.indicesSet)
    {
        Hold(b.indices, m_indices);
        b.baseVertex = m_baseVertex;
    }
}

} // namespace platform::d3d
