// The six device states a model draws with, the set of them every model carries, and the one process-wide
// cache of the values last applied to the device, so that a run of models with equal states sets nothing.
#pragma once

#include "Orn3DGrp/Orn3DGrpDef.h"

#include "platform/d3d8.h"

// Kinds, in the order a set holds and applies them.
enum RenderStateKind : DWORD
{
    RENDERSTATE_BLEND = 0,
    RENDERSTATE_CULL = 1,
    RENDERSTATE_SHADE = 2,
    RENDERSTATE_LIGHTING = 3,
    RENDERSTATE_SPECULAR = 4,
    RENDERSTATE_ZENABLE = 5,
    RENDERSTATE_COUNT = 6,
};

// Blend-mode values (the value of the blend state). Bit 28 draws textured (colour operation MODULATE); the
// other bits select the blending: 0 opaque, 1 translucent, anything else additive.
enum : DWORD
{
    MOBJ_BLEND_OPAQUE = 0,
    MOBJ_BLEND_ALPHA = 1,
    MOBJ_BLEND_ADD = 2,
    MOBJ_BLEND_TEXTURED = 0x10000000,
};

// Values of a fresh set and of the cache after Reset.
inline constexpr DWORD kDefaultBlendMode = MOBJ_BLEND_TEXTURED;
inline constexpr DWORD kDefaultCullMode = D3DCULL_CCW;
inline constexpr DWORD kDefaultShadeMode = 1; // Gouraud
inline constexpr DWORD kDefaultLighting = TRUE;
inline constexpr DWORD kDefaultSpecular = TRUE;
inline constexpr DWORD kDefaultZEnable = TRUE;

// One device state: a kind and a 32-bit value.
class ORN3DGRP_API CRenderState
{
public:
    CRenderState(DWORD kind, DWORD value) : m_kind(kind), m_value(value) {}
    CRenderState(const CRenderState&) = default;
    CRenderState& operator=(const CRenderState&) = default;

    // Sets the state on the device; the first failing call's result, else D3D_OK.
    virtual HRESULT Apply(IDirect3DDevice8* device) const = 0;
    // Same kind and same value.
    virtual BOOL IsEqual(const CRenderState& other) const;
    virtual ~CRenderState();

    DWORD GetKind() const { return m_kind; }
    DWORD GetValue() const { return m_value; }
    void SetValue(DWORD value) { m_value = value; }

protected:
    DWORD m_kind;
    DWORD m_value;
};

// Z write, blend factors and the stage 0 combiner, by blend mode.
class ORN3DGRP_API CRenderStateBlend : public CRenderState
{
public:
    explicit CRenderStateBlend(DWORD value = kDefaultBlendMode) : CRenderState(RENDERSTATE_BLEND, value) {}
    HRESULT Apply(IDirect3DDevice8* device) const override;
};

// D3DRS_CULLMODE. Tables that leave the key out give 0, which the device does not take: 0 and anything
// outside 1-3 cull nothing.
class ORN3DGRP_API CRenderStateCull : public CRenderState
{
public:
    explicit CRenderStateCull(DWORD value = kDefaultCullMode) : CRenderState(RENDERSTATE_CULL, value) {}
    HRESULT Apply(IDirect3DDevice8* device) const override;
};

// D3DRS_SHADEMODE: 0 flat, anything else Gouraud.
class ORN3DGRP_API CRenderStateShade : public CRenderState
{
public:
    explicit CRenderStateShade(DWORD value = kDefaultShadeMode) : CRenderState(RENDERSTATE_SHADE, value) {}
    HRESULT Apply(IDirect3DDevice8* device) const override;
};

// D3DRS_LIGHTING = value != 0.
class ORN3DGRP_API CRenderStateLighting : public CRenderState
{
public:
    explicit CRenderStateLighting(DWORD value = kDefaultLighting) : CRenderState(RENDERSTATE_LIGHTING, value)
    {}
    HRESULT Apply(IDirect3DDevice8* device) const override;
};

// D3DRS_SPECULARENABLE = value != 0.
class ORN3DGRP_API CRenderStateSpecular : public CRenderState
{
public:
    explicit CRenderStateSpecular(DWORD value = kDefaultSpecular) : CRenderState(RENDERSTATE_SPECULAR, value)
    {}
    HRESULT Apply(IDirect3DDevice8* device) const override;
};

// D3DRS_ZENABLE = value != 0.
class ORN3DGRP_API CRenderStateZEnable : public CRenderState
{
public:
    explicit CRenderStateZEnable(DWORD value = kDefaultZEnable) : CRenderState(RENDERSTATE_ZENABLE, value) {}
    HRESULT Apply(IDirect3DDevice8* device) const override;
};

// The six states in kind order, with the default values.
class ORN3DGRP_API CRenderStateSet
{
public:
    CRenderStateSet() = default;

    // kind must be below RENDERSTATE_COUNT.
    const CRenderState& Get(DWORD kind) const;
    CRenderState& Get(DWORD kind);
    DWORD GetValue(DWORD kind) const { return Get(kind).GetValue(); }
    void SetValue(DWORD kind, DWORD value) { Get(kind).SetValue(value); }

    // Every value back to its default.
    void SetDefaults();

private:
    CRenderStateBlend m_blend;
    CRenderStateCull m_cull;
    CRenderStateShade m_shade;
    CRenderStateLighting m_lighting;
    CRenderStateSpecular m_specular;
    CRenderStateZEnable m_zenable;
};

// The values last applied to the device, shared by every model of the process. All drawing happens on one
// thread; the cache takes no lock.
class ORN3DGRP_API CRenderStateCache
{
public:
    // For each kind in order: when the cached state differs from the model's, the cache takes the model's
    // value and applies it. A null device changes nothing (E_FAIL). The first failing Apply's result, else
    // D3D_OK; the remaining kinds are still applied.
    static HRESULT ApplyIfChanged(IDirect3DDevice8* device, const CRenderStateSet& states);
    // The cached values become the defaults; the device is not touched.
    static void Reset();
    // Applies all six cached values whatever they are, so cache and device agree again.
    static HRESULT ApplyAll(IDirect3DDevice8* device);
    // After anything that changed device states behind the cache's back (a device reset, state blocks,
    // 2D drawing): the next ApplyIfChanged applies every kind once.
    static void Invalidate();
    // The cached values, for inspection.
    static const CRenderStateSet& GetStates();
};
