/*
 * Applies cached render states to a Direct3D 8 device. Each CRenderState subclass turns its value
 * into device calls, and CRenderStateSet holds one state of each kind and maps a kind to it.
 * CRenderStateCache keeps one process-wide set of the values last sent: ApplyIfChanged sends only
 * the states that differ, unless the cache has been marked invalid, and ApplyAll sends them all.
 * Reset changes only the cached values, not the device, and Invalidate makes the next apply send
 * everything.
 */
#include "Orn3DGrp/CRenderState.h"

namespace {

// Keeps the first failure while every call is still made, so one refused state does not leave the rest
// of the device out of step with the cache.
class FirstFailure
{
public:
    void operator()(HRESULT hr)
    {
        // Later failures are ignored once one is held, so the first failure is what gets reported.
        if (FAILED(hr) && SUCCEEDED(m_hr))
            m_hr = hr;
    }
    HRESULT Get() const { return m_hr; }

private:
    HRESULT m_hr = D3D_OK;
};

HRESULT SetBool(IDirect3DDevice8* device, D3DRENDERSTATETYPE state, DWORD value)
{
    // Any nonzero value becomes TRUE.
    return device->SetRenderState(state, value != 0 ? TRUE : FALSE);
}

// The cached values and whether they are known to be on the device.
struct Cache
{
    CRenderStateSet states;
    // valid starts true, so a first ApplyIfChanged sends only the states that differ from the
    // set's initial values.
    bool valid = true;
};

Cache& TheCache()
{
    // A function-local static gives one cache per process, made on first use.
    static Cache cache;
    return cache;
}

} // namespace

BOOL CRenderState::IsEqual(const CRenderState& other) const
{
    return m_kind == other.m_kind && m_value == other.m_value;
}

CRenderState::~CRenderState() = default;

HRESULT CRenderStateBlend::Apply(IDirect3DDevice8* device) const
{
    const LONG mode = static_cast<LONG>(m_value);
    // Values from MOBJ_BLEND_TEXTURED up are textured forms of the base modes. MOBJ_BLEND_TEXTURED
    // + 1, for example, is alpha blending with the texture modulated.
    const bool textured = mode >= static_cast<LONG>(MOBJ_BLEND_TEXTURED);
    const LONG blend = textured ? mode - static_cast<LONG>(MOBJ_BLEND_TEXTURED) : mode;
    const bool opaque = blend == 0;
    const bool alpha = blend == 1;
    const DWORD colorOp = textured ? D3DTOP_MODULATE : D3DTOP_SELECTARG2;

    FirstFailure result;
    result(device->SetRenderState(D3DRS_ZWRITEENABLE, opaque || alpha ? TRUE : FALSE));
    result(device->SetRenderState(D3DRS_SRCBLEND, opaque ? D3DBLEND_ONE : D3DBLEND_SRCALPHA));
    // Base mode 0 is opaque (ONE/ZERO) and 1 is alpha (SRCALPHA/INVSRCALPHA). Any other mode is
    // additive (SRCALPHA/ONE) and writes no depth.
    result(device->SetRenderState(D3DRS_DESTBLEND, opaque  ? D3DBLEND_ZERO
                                                   : alpha ? D3DBLEND_INVSRCALPHA
                                                           : D3DBLEND_ONE));
    result(device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE));
    result(device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE));
    // The alpha argument matters only when blending; an opaque draw disables the alpha stage.
    if (!opaque)
        result(device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE));
    result(device->SetTextureStageState(0, D3DTSS_COLOROP, colorOp));
    result(device->SetTextureStageState(0, D3DTSS_ALPHAOP, opaque ? DWORD(D3DTOP_DISABLE) : colorOp));
    return result.Get();
}

HRESULT CRenderStateCull::Apply(IDirect3DDevice8* device) const
{
    // A value outside the cull range falls back to no culling.
    const DWORD mode = m_value >= D3DCULL_NONE && m_value <= D3DCULL_CCW ? m_value : DWORD(D3DCULL_NONE);
    return device->SetRenderState(D3DRS_CULLMODE, mode);
}

HRESULT CRenderStateShade::Apply(IDirect3DDevice8* device) const
{
    // 0 selects flat shading, and any other value selects Gouraud.
    return device->SetRenderState(D3DRS_SHADEMODE, m_value != 0 ? D3DSHADE_GOURAUD : D3DSHADE_FLAT);
}

HRESULT CRenderStateLighting::Apply(IDirect3DDevice8* device) const
{
    return SetBool(device, D3DRS_LIGHTING, m_value);
}

HRESULT CRenderStateSpecular::Apply(IDirect3DDevice8* device) const
{
    return SetBool(device, D3DRS_SPECULARENABLE, m_value);
}

HRESULT CRenderStateZEnable::Apply(IDirect3DDevice8* device) const
{
    return SetBool(device, D3DRS_ZENABLE, m_value);
}

const CRenderState& CRenderStateSet::Get(DWORD kind) const
{
    switch (kind)
    {
    case RENDERSTATE_BLEND:
        return m_blend;
    case RENDERSTATE_CULL:
        return m_cull;
    case RENDERSTATE_SHADE:
        return m_shade;
    case RENDERSTATE_LIGHTING:
        return m_lighting;
    case RENDERSTATE_SPECULAR:
        return m_specular;
    default:
        // Any kind not listed here, in range or not, returns the z-enable state.
        return m_zenable;
    }
}

CRenderState& CRenderStateSet::Get(DWORD kind)
{
    // The non-const form reuses the const lookup, so both map kinds the same way.
    return const_cast<CRenderState&>(static_cast<const CRenderStateSet*>(this)->Get(kind));
}

void CRenderStateSet::SetDefaults()
{
    m_blend.SetValue(kDefaultBlendMode);
    m_cull.SetValue(kDefaultCullMode);
    m_shade.SetValue(kDefaultShadeMode);
    m_lighting.SetValue(kDefaultLighting);
    m_specular.SetValue(kDefaultSpecular);
    m_zenable.SetValue(kDefaultZEnable);
}

HRESULT CRenderStateCache::ApplyIfChanged(IDirect3DDevice8* device, const CRenderStateSet& states)
{
    if (!device)
        return E_FAIL;
    Cache& cache = TheCache();
    FirstFailure result;
    for (DWORD kind = 0; kind < RENDERSTATE_COUNT; ++kind)
    {
        CRenderState& cached = cache.states.Get(kind);
        const CRenderState& wanted = states.Get(kind);
        // While the cache is invalid, every state is sent whatever its value.
        if (cache.valid && cached.IsEqual(wanted))
            continue;
        // The cached value is updated before Apply. If the device refuses it, valid turns false
        // below instead.
        cached.SetValue(wanted.GetValue());
        result(cached.Apply(device));
    }
    // A state the device refused is not known to be on it: the next model applies everything again.
    cache.valid = SUCCEEDED(result.Get());
    return result.Get();
}

void CRenderStateCache::Reset()
{
    TheCache().states.SetDefaults();
}

HRESULT CRenderStateCache::ApplyAll(IDirect3DDevice8* device)
{
    if (!device)
        return E_FAIL;
    Cache& cache = TheCache();
    FirstFailure result;
    for (DWORD kind = 0; kind < RENDERSTATE_COUNT; ++kind)
        result(cache.states.Get(kind).Apply(device));
    // A state the device refused is not known to be on it: the next model applies everything again.
    cache.valid = SUCCEEDED(result.Get());
    return result.Get();
}

void CRenderStateCache::Invalidate()
{
    TheCache().valid = false;
}

const CRenderStateSet& CRenderStateCache::GetStates()
{
    return TheCache().states;
}
