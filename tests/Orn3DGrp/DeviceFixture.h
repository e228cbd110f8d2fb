// A device that draws nothing and records the state calls made on it, in order, so tests can count and
// compare them without a window. Only the setters record; every resource-creating call fails, so the
// meshes and textures of a model never reach it (keep fixtures free of them when using it).
#pragma once

#include "platform/d3d8.h"

#include <map>
#include <utility>
#include <vector>

namespace orntest {

// Overrides the device methods inline. The setters for render state, stage state, transforms,
// lights, material and texture, and the four draw calls, each append one Record in call order.
// Render state, stage state and transforms are also kept as last values so their getters can
// answer. The creators and the interface getters fail through Refuse.
class RecordingDevice : public IDirect3DDevice8
{
public:
    // The tag Count and StateRecords filter on.
    enum class Call
    {
        RenderState,
        TextureStageState,
        Light,
        LightEnable,
        Transform,
        Texture,
        Material,
        Draw,
    };
    // Fields a kind does not use stay 0: a Draw is {Draw, 0, 0, 0}, a SetTexture keeps 1 or 0 in
    // value for a texture or null, and a Transform keeps the state but not the matrix. The
    // defaulted == compares all four fields, so whole expected vectors can be compared.
    struct Record
    {
        Call call;
        DWORD stage; // texture stage or light index
        DWORD state; // render state, stage state or transform
        DWORD value;
        bool operator==(const Record&) const = default;
    };

    // Builds exactly the record SetRenderState pushes, so an expected sequence can be written as a
    // list of RS(...) and TSS(...) values.
    static Record RS(D3DRENDERSTATETYPE state, DWORD value)
    {
        return {Call::RenderState, 0, DWORD(state), value};
    }
    static Record TSS(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value)
    {
        return {Call::TextureStageState, stage, DWORD(state), value};
    }

    RecordingDevice() = default;
    // Copying is deleted so the count, log and last values live in this one object only.
    RecordingDevice(const RecordingDevice&) = delete;
    RecordingDevice& operator=(const RecordingDevice&) = delete;
    // Lives on the test's stack; the count must be back at 1 when it goes.
    ~RecordingDevice() = default;

    // Starts at 1 for the test's own reference. AddRef and Release move it by one, and nothing is
    // freed at any value.
    ULONG GetRefCount() const { return m_refs; }
    // SetRenderState of this state is recorded and then refused.
    void Refuse(D3DRENDERSTATETYPE state) { m_refused = DWORD(state); }
    const std::vector<Record>& Records() const { return m_records; }
    // Empties only the log; the last values stay, so RenderState and StageState still report
    // earlier settings.
    void ClearRecords() { m_records.clear(); }
    // The render and stage state calls only.
    std::vector<Record> StateRecords() const
    {
        std::vector<Record> out;
        for (const Record& r : m_records)
            if (r.call == Call::RenderState || r.call == Call::TextureStageState)
                out.push_back(r);
        return out;
    }
    size_t Count(Call call) const
    {
        size_t n = 0;
        for (const Record& r : m_records)
            n += r.call == call ? 1 : 0;
        return n;
    }
    // The value last set, or `otherwise` when never set.
    DWORD RenderState(D3DRENDERSTATETYPE state, DWORD otherwise = 0xDEADBEEF) const
    {
        const auto it = m_renderStates.find(DWORD(state));
        return it == m_renderStates.end() ? otherwise : it->second;
    }
    // Keyed by stage and state together, so one state set on stage 0 and on stage 1 is kept apart.
    DWORD StageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD otherwise = 0xDEADBEEF) const
    {
        const auto it = m_stageStates.find({stage, DWORD(state)});
        return it == m_stageStates.end() ? otherwise : it->second;
    }

    // Clears *out when given and always fails, so no other interface can be reached through this
    // object.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override
    {
        if (out)
            *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    // Only lowers the count; the object is never deleted here.
    ULONG STDMETHODCALLTYPE Release() override { return --m_refs; }

    HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override { return D3D_OK; }
    UINT STDMETHODCALLTYPE GetAvailableTextureMem() override { return 0; }
    HRESULT STDMETHODCALLTYPE ResourceManagerDiscardBytes(DWORD) override { return D3D_OK; }
    // This getter, the next four and MultiplyTransform fail outright, so caps, display mode, reset
    // and the back buffer are never available.
    HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D8**) override { return D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS8*) override { return D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetDisplayMode(D3DDISPLAYMODE*) override { return D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS*) override
    {
        return D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS*) override { return D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE Present(const RECT*, const RECT*, HWND, const RGNDATA*) override
    {
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT, D3DBACKBUFFER_TYPE, IDirect3DSurface8**) override
    {
        return D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE GetRasterStatus(D3DRASTER_STATUS*) override { return D3DERR_INVALIDCALL; }
    // Refused with *out cleared and no record; the same holds for the two buffer creators below.
    HRESULT STDMETHODCALLTYPE CreateTexture(UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL,
                                            IDirect3DTexture8** out) override
    {
        return Refuse(out);
    }
    HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT, DWORD, DWORD, D3DPOOL,
                                                 IDirect3DVertexBuffer8** out) override
    {
        return Refuse(out);
    }
    HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT, DWORD, D3DFORMAT, D3DPOOL,
                                                IDirect3DIndexBuffer8** out) override
    {
        return Refuse(out);
    }
    HRESULT STDMETHODCALLTYPE GetRenderTarget(IDirect3DSurface8** out) override { return Refuse(out); }
    HRESULT STDMETHODCALLTYPE BeginScene() override { return D3D_OK; }
    HRESULT STDMETHODCALLTYPE EndScene() override { return D3D_OK; }
    HRESULT STDMETHODCALLTYPE Clear(DWORD, const D3DRECT*, DWORD, D3DCOLOR, float, DWORD) override
    {
        return D3D_OK;
    }
    // A null matrix fails before anything is logged. Otherwise the call is logged and a copy of
    // the matrix is kept for GetTransform.
    HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override
    {
        if (!matrix)
            return D3DERR_INVALIDCALL;
        m_records.push_back({Call::Transform, 0, DWORD(state), 0});
        m_transforms[DWORD(state)] = *matrix;
        return D3D_OK;
    }
    // A transform never set reads as a zero-filled D3DMATRIX{}, not as identity.
    HRESULT STDMETHODCALLTYPE GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override
    {
        if (!matrix)
            return D3DERR_INVALIDCALL;
        const auto it = m_transforms.find(DWORD(state));
        *matrix = it == m_transforms.end() ? D3DMATRIX{} : it->second;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE MultiplyTransform(D3DTRANSFORMSTATETYPE, const D3DMATRIX*) override
    {
        return D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE SetViewport(const D3DVIEWPORT8*) override { return D3D_OK; }
    // Always reports a 64 by 48 viewport at the origin with depth 0 to 1. SetViewport is accepted
    // but neither logged nor kept.
    HRESULT STDMETHODCALLTYPE GetViewport(D3DVIEWPORT8* viewport) override
    {
        if (!viewport)
            return D3DERR_INVALIDCALL;
        *viewport = D3DVIEWPORT8{0, 0, 64, 48, 0.f, 1.f};
        return D3D_OK;
    }
    // Only the call is logged. The material is not kept, and GetMaterial fails.
    HRESULT STDMETHODCALLTYPE SetMaterial(const D3DMATERIAL8*) override
    {
        m_records.push_back({Call::Material, 0, 0, 0});
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMaterial(D3DMATERIAL8*) override { return D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE SetLight(DWORD index, const D3DLIGHT8*) override
    {
        m_records.push_back({Call::Light, index, 0, 0});
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetLight(DWORD, D3DLIGHT8*) override { return D3DERR_INVALIDCALL; }
    // The value field keeps the enable flag as passed.
    HRESULT STDMETHODCALLTYPE LightEnable(DWORD index, BOOL enable) override
    {
        m_records.push_back({Call::LightEnable, index, 0, DWORD(enable)});
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetLightEnable(DWORD, BOOL*) override { return D3DERR_INVALIDCALL; }
    // Logs before checking the refused state, so a refused call still shows in Records and Count.
    HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override
    {
        m_records.push_back(RS(state, value));
        if (DWORD(state) == m_refused)
            return D3DERR_INVALIDCALL;
        m_renderStates[DWORD(state)] = value;
        return D3D_OK;
    }
    // An unset state reads as 0 here, not as the default RenderState takes.
    HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override
    {
        if (!value)
            return D3DERR_INVALIDCALL;
        *value = RenderState(state, 0);
        return D3D_OK;
    }
    // State blocks cannot be recorded, applied or made, so state changes reach the log only
    // through the setters above.
    HRESULT STDMETHODCALLTYPE BeginStateBlock() override { return D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE EndStateBlock(DWORD*) override { return D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE ApplyStateBlock(DWORD) override { return D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE CaptureStateBlock(DWORD) override { return D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE DeleteStateBlock(DWORD) override { return D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE CreateStateBlock(D3DSTATEBLOCKTYPE, DWORD*) override
    {
        return D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE GetTexture(DWORD, IDirect3DBaseTexture8** out) override { return Refuse(out); }
    // The texture pointer is neither kept nor AddRef'd; only whether it was null is logged.
    HRESULT STDMETHODCALLTYPE SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) override
    {
        m_records.push_back({Call::Texture, stage, 0, texture ? 1u : 0u});
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state,
                                                   DWORD* value) override
    {
        if (!value)
            return D3DERR_INVALIDCALL;
        *value = StageState(stage, state, 0);
        return D3D_OK;
    }
    // Never refused, unlike render states: only SetRenderState checks m_refused.
    HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state,
                                                   DWORD value) override
    {
        m_records.push_back(TSS(stage, state, value));
        m_stageStates[{stage, DWORD(state)}] = value;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE ValidateDevice(DWORD*) override { return D3D_OK; }
    // All four draw calls log the same Draw record; the primitive type and counts are dropped.
    HRESULT STDMETHODCALLTYPE DrawPrimitive(D3DPRIMITIVETYPE, UINT, UINT) override { return Draw(); }
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE, UINT, UINT, UINT, UINT) override
    {
        return Draw();
    }
    HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE, UINT, const void*, UINT) override
    {
        return Draw();
    }
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE, UINT, UINT, UINT, const void*,
                                                     D3DFORMAT, const void*, UINT) override
    {
        return Draw();
    }
    // These three setters accept anything and log nothing, and their getters fail.
    HRESULT STDMETHODCALLTYPE SetVertexShader(DWORD) override { return D3D_OK; }
    HRESULT STDMETHODCALLTYPE GetVertexShader(DWORD*) override { return D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE SetStreamSource(UINT, IDirect3DVertexBuffer8*, UINT) override { return D3D_OK; }
    HRESULT STDMETHODCALLTYPE GetStreamSource(UINT, IDirect3DVertexBuffer8** out, UINT*) override
    {
        return Refuse(out);
    }
    HRESULT STDMETHODCALLTYPE SetIndices(IDirect3DIndexBuffer8*, UINT) override { return D3D_OK; }
    HRESULT STDMETHODCALLTYPE GetIndices(IDirect3DIndexBuffer8** out, UINT*) override { return Refuse(out); }

private:
    // Shared by the creators and interface getters: clears *out when non-null and returns
    // D3DERR_INVALIDCALL.
    template <class T>
    static HRESULT Refuse(T** out)
    {
        if (out)
            *out = nullptr;
        return D3DERR_INVALIDCALL;
    }
    HRESULT Draw()
    {
        m_records.push_back({Call::Draw, 0, 0, 0});
        return D3D_OK;
    }

    ULONG m_refs = 1;
    // Compared with each SetRenderState state; only Refuse changes it.
    DWORD m_refused = 0xFFFFFFFF;
    // Every recorded call in order, until ClearRecords.
    std::vector<Record> m_records;
    std::map<DWORD, DWORD> m_renderStates;
    // Last value per stage and state, written on every SetTextureStageState.
    std::map<std::pair<DWORD, DWORD>, DWORD> m_stageStates;
    // Last matrix per transform state, read back by GetTransform.
    std::map<DWORD, D3DMATRIX> m_transforms;
};

} // namespace orntest
