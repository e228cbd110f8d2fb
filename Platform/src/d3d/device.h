// The Direct3D device on an OpenGL 2.1 compatibility context with the fixed-function pipeline.
//
// A windowed device on a display whose back buffer has the window's size and format draws straight into the
// window's own back buffer, and Present swaps it. Otherwise (offscreen windows, full screen, another size or
// format, a back buffer read back) it draws into a framebuffer object of its own and Present copies or
// scales that into the window. States are kept as Direct3D values and handed to OpenGL lazily, when a draw
// needs them.
//
// Conventions that map Direct3D onto OpenGL:
// - Direct3D samples pixels at integer coordinates, OpenGL at half-integers: every draw is shifted half a
//   pixel, plus 1/64 pixel up so that edges on pixel centres fall as Direct3D's top-left rule says.
// - Pre-transformed vertices (x, y, z, rhw) are sent as (x w, y w, z w, w), w = 1 / rhw (rhw 0: w = 1), under
//   an orthographic projection of the viewport, so texturing stays perspective-correct.
// - Direct3D's matrices are row-major and used with row vectors; OpenGL reads the same sixteen floats as a
//   column-major matrix used with column vectors, which is the same transform. Clip-space depth [0, w]
//   becomes OpenGL's [-w, w].
// - Both keep the top of the picture at the top, so a face clockwise on screen is clockwise for OpenGL too:
//   front faces are OpenGL's clockwise ones.
#pragma once

#include "d3d/formats.h"
#include "d3d/gl.h"
#include "platform/d3d8.h"

#include <SDL.h>

#include <atomic>
#include <bitset>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

// Logs the first time only: for faults a program makes every frame.
#define LOG_ONCE(...)                                                                                        \
    do                                                                                                       \
    {                                                                                                        \
        static std::atomic<bool> said{false};                                                                \
        if (!said.exchange(true))                                                                            \
            LogError(__VA_ARGS__);                                                                           \
    } while (0)

namespace platform::d3d {

class Direct3D;
class Texture;
class BackBuffer;
template <typename Interface, typename Desc>
class Buffer;
using VertexBuffer = Buffer<IDirect3DVertexBuffer8, D3DVERTEXBUFFER_DESC>;
using IndexBuffer = Buffer<IDirect3DIndexBuffer8, D3DINDEXBUFFER_DESC>;

constexpr DWORD kStageCount = 8; // stages whose states are kept
constexpr DWORD kGlStages = 2;   // stages that draw
constexpr DWORD kLightCount = 8;
constexpr DWORD kRenderStateCount = 256;
constexpr DWORD kStageStateCount = 29;
constexpr float kMaxPointSize = 64.f;

enum TransformSlot
{
    kWorld,
    kView,
    kProjection,
    kTexture0,
    kTransformCount = kTexture0 + 8
};

// Where a flexible vertex format puts each element; offsets in bytes, -1 when absent.
struct VertexLayout
{
    DWORD fvf = 0;
    UINT size = 0;
    bool rhw = false;
    bool valid = false;
    int normal = -1;
    int diffuse = -1;
    int specular = -1;
    UINT texCount = 0;
    int texOffset[8] = {};
    int texSize[8] = {};
};
VertexLayout LayoutOf(DWORD fvf);

// What a state block holds: a mask of the recorded states and their values.
struct StateBlock
{
    std::bitset<kRenderStateCount> rsMask;
    DWORD rs[kRenderStateCount] = {};
    std::bitset<kStageStateCount> tssMask[kStageCount];
    DWORD tss[kStageCount][kStageStateCount] = {};
    std::bitset<kTransformCount> transformMask;
    D3DMATRIX transforms[kTransformCount] = {};
    bool viewportSet = false;
    D3DVIEWPORT8 viewport = {};
    bool materialSet = false;
    D3DMATERIAL8 material = {};
    std::bitset<kLightCount> lightMask;
    D3DLIGHT8 lights[kLightCount] = {};
    std::bitset<kLightCount> enableMask;
    bool enables[kLightCount] = {};
    std::bitset<kStageCount> textureMask;
    Texture* textures[kStageCount] = {}; // each holds a reference
    bool fvfSet = false;
    DWORD fvf = 0;
    bool streamSet = false;
    VertexBuffer* stream = nullptr; // holds a reference
    UINT stride = 0;
    bool indicesSet = false;
    IndexBuffer* indices = nullptr; // holds a reference
    UINT baseVertex = 0;

    StateBlock() = default;
    StateBlock(const StateBlock&) = delete;
    StateBlock& operator=(const StateBlock&) = delete;
    ~StateBlock();
};

// Still frames (device_still.cpp). A frame's clears and draws are recorded with the states they draw with;
// a frame that records exactly as the one shown before draws the same picture, and is neither drawn nor
// presented. The OpenGL work waits until the frame is known to differ, then the recorded calls are replayed.

// Everything a clear or draw reads from the device besides its own arguments. Compared as bytes: no
// padding (see the assertion in device_still.cpp).
struct StillState
{
    Texture* textures[kGlStages];
    uint64_t textureStamps[kGlStages];
    DWORD rs[kRenderStateCount];
    DWORD tss[kGlStages][kStageStateCount];
    D3DMATRIX transforms[kTransformCount];
    D3DVIEWPORT8 viewport;
    D3DMATERIAL8 material;
    D3DLIGHT8 lights[kLightCount];
    bool lightDefined[kLightCount];
    bool lightEnabled[kLightCount];
    DWORD fvf;
};

struct StillOp
{
    bool draw = false;
    uint32_t state = 0; // a draw's: index into the frame's states
    // A clear: of the viewport, the only state it reads.
    D3DVIEWPORT8 viewport{};
    DWORD flags = 0;
    D3DCOLOR color = 0;
    float z = 0.f;
    DWORD stencil = 0;
    // A draw: the call as validated.
    D3DPRIMITIVETYPE type = D3DPT_POINTLIST;
    UINT primitives = 0;
    GLenum mode = 0;
    uint64_t count = 0;
    UINT lo = 0;
    UINT hi = 0;
    UINT stride = 0;
    UINT first = 0;
    bool indexed = false;
    bool index32 = false;
    IndexBuffer* indexBuffer = nullptr;
    UINT startIndex = 0;
    // Where the vertices and indices lie: in a buffer (pointers, compared by a hash of what is read), or
    // copied into the frame's bytes (the caller's memory, or a clear's rectangles).
    const BYTE* vertices = nullptr;
    const void* indices = nullptr;
    uint64_t hash = 0;
    size_t dataOffset = 0;
    size_t vertexBytes = 0;
    size_t indexBytes = 0;
};

struct StillFrame
{
    std::vector<StillOp> ops;
    std::vector<StillState> states;
    std::vector<BYTE> bytes;
    // Whether the frame covers everything it reads: colour cleared whole before any draw, depth and
    // stencil before any draw that tests them. Only then do equal records give equal pictures.
    bool colorCovered = false;
    bool depthCovered = false;
    bool stencilCovered = false;
    bool selfContained = true;
    bool sourceRect = false;
    bool destRect = false;
    RECT source{};
    RECT dest{};
    int drawableWidth = 0;
    int drawableHeight = 0;

    void Clear();
};

class Device final : public IDirect3DDevice8
{
public:
    static HRESULT Create(Direct3D* d3d, HWND focus, DWORD behavior, D3DPRESENT_PARAMETERS* params,
                          IDirect3DDevice8** out);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override;
    UINT STDMETHODCALLTYPE GetAvailableTextureMem() override;
    HRESULT STDMETHODCALLTYPE ResourceManagerDiscardBytes(DWORD Bytes) override;
    HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D8** ppD3D8) override;
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS8* pCaps) override;
    HRESULT STDMETHODCALLTYPE GetDisplayMode(D3DDISPLAYMODE* pMode) override;
    HRESULT STDMETHODCALLTYPE GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters) override;
    HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) override;
    HRESULT STDMETHODCALLTYPE Present(const RECT* pSourceRect, const RECT* pDestRect,
                                      HWND hDestWindowOverride, const RGNDATA* pDirtyRegion) override;
    HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT BackBuffer, D3DBACKBUFFER_TYPE Type,
                                            IDirect3DSurface8** ppBackBuffer) override;
    HRESULT STDMETHODCALLTYPE GetRasterStatus(D3DRASTER_STATUS* pRasterStatus) override;
    HRESULT STDMETHODCALLTYPE CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage,
                                            D3DFORMAT Format, D3DPOOL Pool,
                                            IDirect3DTexture8** ppTexture) override;
    HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                                                 IDirect3DVertexBuffer8** ppVertexBuffer) override;
    HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                                IDirect3DIndexBuffer8** ppIndexBuffer) override;
    HRESULT STDMETHODCALLTYPE GetRenderTarget(IDirect3DSurface8** ppRenderTarget) override;
    HRESULT STDMETHODCALLTYPE BeginScene() override;
    HRESULT STDMETHODCALLTYPE EndScene() override;
    HRESULT STDMETHODCALLTYPE Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z,
                                    DWORD Stencil) override;
    HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) override;
    HRESULT STDMETHODCALLTYPE GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) override;
    HRESULT STDMETHODCALLTYPE MultiplyTransform(D3DTRANSFORMSTATETYPE State,
                                                const D3DMATRIX* pMatrix) override;
    HRESULT STDMETHODCALLTYPE SetViewport(const D3DVIEWPORT8* pViewport) override;
    HRESULT STDMETHODCALLTYPE GetViewport(D3DVIEWPORT8* pViewport) override;
    HRESULT STDMETHODCALLTYPE SetMaterial(const D3DMATERIAL8* pMaterial) override;
    HRESULT STDMETHODCALLTYPE GetMaterial(D3DMATERIAL8* pMaterial) override;
    HRESULT STDMETHODCALLTYPE SetLight(DWORD Index, const D3DLIGHT8* pLight) override;
    HRESULT STDMETHODCALLTYPE GetLight(DWORD Index, D3DLIGHT8* pLight) override;
    HRESULT STDMETHODCALLTYPE LightEnable(DWORD Index, BOOL Enable) override;
    HRESULT STDMETHODCALLTYPE GetLightEnable(DWORD Index, BOOL* pEnable) override;
    HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) override;
    HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) override;
    HRESULT STDMETHODCALLTYPE BeginStateBlock() override;
    HRESULT STDMETHODCALLTYPE EndStateBlock(DWORD* pToken) override;
    HRESULT STDMETHODCALLTYPE ApplyStateBlock(DWORD Token) override;
    HRESULT STDMETHODCALLTYPE CaptureStateBlock(DWORD Token) override;
    HRESULT STDMETHODCALLTYPE DeleteStateBlock(DWORD Token) override;
    HRESULT STDMETHODCALLTYPE CreateStateBlock(D3DSTATEBLOCKTYPE Type, DWORD* pToken) override;
    HRESULT STDMETHODCALLTYPE GetTexture(DWORD Stage, IDirect3DBaseTexture8** ppTexture) override;
    HRESULT STDMETHODCALLTYPE SetTexture(DWORD Stage, IDirect3DBaseTexture8* pTexture) override;
    HRESULT STDMETHODCALLTYPE GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type,
                                                   DWORD* pValue) override;
    HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type,
                                                   DWORD Value) override;
    HRESULT STDMETHODCALLTYPE ValidateDevice(DWORD* pNumPasses) override;
    HRESULT STDMETHODCALLTYPE DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex,
                                            UINT PrimitiveCount) override;
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT MinIndex,
                                                   UINT NumVertices, UINT StartIndex,
                                                   UINT PrimCount) override;
    HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount,
                                              const void* pVertexStreamZeroData,
                                              UINT VertexStreamZeroStride) override;
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT MinVertexIndex,
                                                     UINT NumVertexIndices, UINT PrimitiveCount,
                                                     const void* pIndexData, D3DFORMAT IndexDataFormat,
                                                     const void* pVertexStreamZeroData,
                                                     UINT VertexStreamZeroStride) override;
    HRESULT STDMETHODCALLTYPE SetVertexShader(DWORD Handle) override;
    HRESULT STDMETHODCALLTYPE GetVertexShader(DWORD* pHandle) override;
    HRESULT STDMETHODCALLTYPE SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer8* pStreamData,
                                              UINT Stride) override;
    HRESULT STDMETHODCALLTYPE GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer8** ppStreamData,
                                              UINT* pStride) override;
    HRESULT STDMETHODCALLTYPE SetIndices(IDirect3DIndexBuffer8* pIndexData, UINT BaseVertexIndex) override;
    HRESULT STDMETHODCALLTYPE GetIndices(IDirect3DIndexBuffer8** ppIndexData,
                                         UINT* pBaseVertexIndex) override;

    // For the resources: the context is current on the calling thread (false when the window is gone).
    bool MakeCurrent();
    const GlFunctions& Gl() const { return m_gl; }
    // A resource of a pool came or went; default-pool resources must be gone before a Reset.
    void ResourceCreated(D3DPOOL pool);
    void ResourceDestroyed(D3DPOOL pool);
    // The texture upload bound a texture on unit 0 / deleted one: the device's record of bindings follows.
    void BindForUpload(GLuint name);
    void TextureDeleted(GLuint name);
    bool SupportsFormat(const FormatInfo& info) const;
    // A resource's content is about to change, or it is going: recorded calls that read it draw first.
    // `mark` is the resource's note of the last deferred frame that read it.
    void ContentChanging(uint64_t mark);
    uint64_t DeferredMark() const { return m_deferMark; }

    // Test hooks.
    bool ReadBack(std::vector<DWORD>& argb, UINT* width, UINT* height);
    void SimulateLoss();
    size_t DrawCallCount() const { return m_drawCalls; }
    size_t ShownFrames() const { return m_shownFrames; }

private:
    enum class Loss
    {
        None,
        Lost,     // the cause lasts: Reset fails
        NotReset, // the cause is gone: Reset may run
    };

    Device(Direct3D* d3d, HWND focus, DWORD behavior);
    ~Device();
    HRESULT Initialise(D3DPRESENT_PARAMETERS* params);
    HRESULT CompletePresentParameters(D3DPRESENT_PARAMETERS& params) const;
    void ApplyWindowMode();
    // Sleeps what is left of the display's frame period since the last present, when presents keep to it.
    void PaceFrame();
    bool CreateTargets();
    void DestroyTargets();
    bool CreateFramebuffer();
    void DestroyFramebuffer();
    // Whether the back buffer may be the window's own: windowed on a display, of the window's size, colour,
    // depth and stencil, discarded at each present, never read back.
    bool MayDrawInWindow(int drawableWidth, int drawableHeight);
    void SetDefaultState();
    void ReleaseBindings();
    void UpdateLoss();
    bool WindowGone();
    bool Drawable() const { return m_loss == Loss::None && !m_dead; }

    // The states, set or recorded.
    void DoSetRenderState(DWORD state, DWORD value);
    void DoSetStageState(DWORD stage, DWORD type, DWORD value);
    void DoSetTransform(int slot, const D3DMATRIX& matrix);
    void DoSetViewport(const D3DVIEWPORT8& viewport);
    void DoSetMaterial(const D3DMATERIAL8& material);
    void DoSetLight(DWORD index, const D3DLIGHT8& light);
    void DoLightEnable(DWORD index, bool enable);
    void DoSetTexture(DWORD stage, Texture* texture);
    void DoSetFvf(DWORD fvf);
    void DoSetStream(VertexBuffer* buffer, UINT stride);
    void DoSetIndices(IndexBuffer* buffer, UINT baseVertex);
    void ApplyBlock(const StateBlock& block);
    void CaptureBlock(StateBlock& block);
    void FillBlock(StateBlock& block, D3DSTATEBLOCKTYPE type);

    // Drawing (device_draw.cpp).
    struct DrawCall
    {
        D3DPRIMITIVETYPE type;
        UINT primitives;
        const BYTE* vertices; // vertex 0
        UINT stride;
        UINT available;      // vertices readable from vertex 0
        UINT first;          // non-indexed: the first vertex
        const void* indices; // indexed: the first index
        UINT indexAvailable; // indices readable from the first
        bool index32;
        UINT minIndex;
        UINT numVertices;
        IndexBuffer* indexBuffer = nullptr; // where the indices lie, when in a buffer
        UINT startIndex = 0;
    };
    HRESULT Draw(const DrawCall& call);
    void FlushRenderStates();
    void ApplyRenderState(DWORD state);
    void DrawLastPixels(GLenum mode, uint64_t count, const DrawCall& call);
    float PointSize() const;
    float DepthBias() const; // in units of the depth range
    void FlushTransforms(bool rhw, bool points);
    void FlushLighting(const VertexLayout& layout, bool lit);
    void FlushStages(const VertexLayout& layout, const BYTE* vertices, UINT stride);
    void SetupCombiner(DWORD unit);
    void FlushFog(const VertexLayout& layout, int source);
    void EnableArray(int index, bool on);
    void ActiveUnit(DWORD unit);
    HRESULT Render(const DrawCall& call, GLenum mode, uint64_t count, UINT lo, UINT hi);
    void ClearNow(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil);

    // Still frames (device_still.cpp). The Record functions note a call and return true when its OpenGL
    // work is deferred.
    bool RecordClear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil);
    bool RecordDraw(const DrawCall& call, GLenum mode, uint64_t count, UINT lo, UINT hi);
    uint32_t RecordState();
    void CaptureStill(StillState& state) const;
    void ApplyStill(const StillState& state);
    void ReplayDeferred();
    void DropLongRecord();
    // At Present: true when the frame repeats the one shown and is not to be drawn; otherwise draws what
    // was deferred.
    bool FrameIsStill(const RECT* source, const RECT* dest, int drawableWidth, int drawableHeight);
    void FramePresented();
    void ForgetFrames();
    // Waits out the frame period a repeated frame would have taken to draw and present.
    void PaceStillFrame();
    // Within a while of a change of the window's size or screen mode, when the window system may not show
    // what was drawn before it applied the change.
    bool Settling() const;
    void NotePresentTime();

    std::atomic<ULONG> m_ref{1};
    Direct3D* m_d3d;
    HWND m_focus;
    DWORD m_behavior;
    D3DPRESENT_PARAMETERS m_params{};
    D3DCAPS8 m_caps{};

    SDL_Window* m_window = nullptr;
    SDL_GLContext m_context = nullptr;
    bool m_pace = false;  // presents keep to the display's refresh
    bool m_vsync = false; // the swap itself waits for the display
    int64_t m_framePeriodNs = 0;
    int64_t m_nextPresentNs = 0; // steady-clock time the next present is due
    bool m_dead = false;         // the window went away; nothing draws any more
    GlFunctions m_gl;
    bool m_display = false;   // the window is shown on a display (not an offscreen driver's)
    bool m_targets = false;   // the back buffer exists
    bool m_direct = false;    // the back buffer is the window's own
    bool m_keptApart = false; // read back: drawn in the device's own framebuffer from then on
    int m_windowFormat = -1;  // whether the window's pixels fit the back buffer's format; -1 not asked
    GLuint m_fbo = 0;         // the back buffer when drawn apart
    GLuint m_colorBuffer = 0;
    GLuint m_depthBuffer = 0;
    UINT m_width = 0;
    UINT m_height = 0;
    D3DFORMAT m_depthFormat = D3DFMT_UNKNOWN;
    GLuint m_white = 0; // what an empty stage samples
    std::unique_ptr<BackBuffer> m_backBuffer;
    int m_defaultResources = 0;
    Loss m_loss = Loss::None;
    bool m_lossSimulated = false;
    bool m_inScene = false;
    size_t m_drawCalls = 0; // DrawPrimitive calls of every form since creation

    // Direct3D state.
    DWORD m_rs[kRenderStateCount] = {};
    DWORD m_tss[kStageCount][kStageStateCount] = {};
    D3DMATRIX m_transforms[kTransformCount] = {};
    D3DVIEWPORT8 m_viewport{};
    D3DMATERIAL8 m_material{};
    D3DLIGHT8 m_lights[kLightCount] = {};
    bool m_lightDefined[kLightCount] = {};
    bool m_lightEnabled[kLightCount] = {};
    Texture* m_textures[kStageCount] = {};
    DWORD m_fvf = 0;
    VertexLayout m_layout;
    VertexBuffer* m_stream = nullptr;
    UINT m_stride = 0;
    IndexBuffer* m_indices = nullptr;
    UINT m_baseVertex = 0;

    std::map<DWORD, std::unique_ptr<StateBlock>> m_blocks;
    DWORD m_nextToken = 1;
    std::unique_ptr<StateBlock> m_recording;

    // What OpenGL has been given.
    std::bitset<kRenderStateCount> m_dirtyStates;
    bool m_viewportDirty = true;
    bool m_transformsDirty = true;
    int m_loadedTransforms = 0; // 0 none, 1 pre-transformed, 2 transformed
    bool m_pointNudge = false;  // the loaded projection is the one for points
    bool m_lightsDirty = true;
    bool m_materialDirty = true;
    bool m_fogDirty = true;
    bool m_stageDirty[kGlStages] = {true, true};
    bool m_textureTransformDirty[kGlStages] = {true, true};
    int m_glLighting = -1;
    GLenum m_colorMaterial = 0; // 0: off
    int m_glColorSum = -1;
    int m_glFog = -1;
    int m_fogSource = -1;
    GLuint m_boundTexture[kGlStages] = {};
    bool m_unitEnabled[kGlStages] = {};
    DWORD m_activeUnit = ~0u;
    bool m_arrays[5 + kGlStages] = {}; // vertex, normal, colour, secondary colour, fog, texture units
    DWORD m_defaultsFvf = ~0u;         // the format whose missing elements have their defaults set
    std::vector<float> m_positions;
    std::vector<float> m_fogCoords;
    std::vector<GLuint> m_lastPixels;

    // Still frames.
    bool m_stillFrames = true;  // repeated frames are not drawn again
    StillFrame m_frame;         // recorded since the last present
    StillFrame m_shownFrame;    // the frame on screen
    int m_changedRun = 0;       // frames in a row shown because they changed
    bool m_deferring = false;   // m_frame's OpenGL work waits
    size_t m_replayed = 0;      // ops of m_frame given to OpenGL
    bool m_mustDraw = true;     // the next frame draws whatever it records
    bool m_stateChanged = true; // a state changed since the frame's last recorded state
    bool m_replaying = false;
    uint64_t m_deferMark = 1; // names the deferred frame resources are read by
    uint64_t m_shownLost = 0; // the window's lost-pixels count when last presented
    int64_t m_lastPresentNs = 0;
    size_t m_shownFrames = 0;
};

} // namespace platform::d3d
