// Still frames: a frame that repeats the picture on screen is neither drawn nor shown again.
//
// Most screens stand still most of the time, yet the application draws and presents every frame. Each
// frame's clears and draws are kept, with the states they used and the vertices and indices they read, as
// long as the frame stays small; two frames with the same record, no texture written and no resource gone in
// between, and the window's picture kept, show the same picture. Once two frames in a row have repeated the
// one before, the next frame's clears and draws are only recorded: if it repeats the last frame too, Present
// shows nothing new; otherwise the record is drawn (in the order it was made, each call with its own states)
// before Present shows it, as it is before anything else needs the back buffer or changes what the record
// reads.
#include "d3d/device.h"

#include "d3d/resources.h"
#include "window/window_system.h"

#include <cstring>

namespace platform::d3d {
namespace {

// A frame past this is not kept: it is surely not still, and copying it would cost every frame.
constexpr size_t kFrameBudget = 256 * 1024;
// Frames in a row that repeated the one before, after which the next one is held back.
constexpr int kStillBeforeHolding = 2;

enum class Tag : DWORD
{
    State = 1,
    Draw,
    Clear,
};

// The scalars of a draw (the pointers differ from frame to frame even when the data do not).
struct DrawScalars
{
    DWORD tag;
    DWORD type;
    UINT primitives;
    UINT stride;
    UINT first;
    UINT minIndex;
    UINT numVertices;
    UINT lo;
    UINT hi;
    UINT count;
    UINT index32;
    UINT inPlace;
};

struct ClearScalars
{
    DWORD tag;
    DWORD count;
    DWORD flags;
    D3DCOLOR color;
    float z;
    DWORD stencil;
};

size_t Aligned(size_t bytes)
{
    return (bytes + 15) & ~size_t(15);
}

} // namespace

void Device::CaptureState(DrawState& s) const
{
    std::memset(&s, 0, sizeof s);
    std::memcpy(s.textures, m_textures, sizeof s.textures);
    s.stream = m_stream;
    s.indices = m_indices;
    std::memcpy(s.rs, m_rs, sizeof s.rs);
    std::memcpy(s.tss, m_tss, sizeof s.tss);
    std::memcpy(s.transforms, m_transforms, sizeof s.transforms);
    s.viewport = m_viewport;
    s.material = m_material;
    std::memcpy(s.lights, m_lights, sizeof s.lights);
    s.fvf = m_fvf;
    s.stride = m_stride;
    s.baseVertex = m_baseVertex;
    std::memcpy(s.lightDefined, m_lightDefined, sizeof s.lightDefined);
    std::memcpy(s.lightEnabled, m_lightEnabled, sizeof s.lightEnabled);
}

void Device::RestoreState(const DrawState& s)
{
    std::memcpy(m_textures, s.textures, sizeof s.textures);
    m_stream = s.stream;
    m_indices = s.indices;
    std::memcpy(m_rs, s.rs, sizeof s.rs);
    std::memcpy(m_tss, s.tss, sizeof s.tss);
    std::memcpy(m_transforms, s.transforms, sizeof s.transforms);
    m_viewport = s.viewport;
    m_material = s.material;
    std::memcpy(m_lights, s.lights, sizeof s.lights);
    if (m_fvf != s.fvf)
    {
        m_fvf = s.fvf;
        m_layout = LayoutOf(s.fvf);
    }
    m_stride = s.stride;
    m_baseVertex = s.baseVertex;
    std::memcpy(m_lightDefined, s.lightDefined, sizeof s.lightDefined);
    std::memcpy(m_lightEnabled, s.lightEnabled, sizeof s.lightEnabled);
    // OpenGL follows at the next draw, as after a state block.
    m_dirtyStates.set();
    m_viewportDirty = true;
    m_transformsDirty = true;
    m_lightsDirty = true;
    m_materialDirty = true;
    m_fogDirty = true;
    for (DWORD unit = 0; unit < kGlStages; ++unit)
    {
        m_stageDirty[unit] = true;
        m_textureTransformDirty[unit] = true;
    }
    ++m_stateSerial;
}

bool Device::Reserve(size_t bytes)
{
    if (!m_keeping)
        return false;
    if (m_frame.size() + bytes <= kFrameBudget)
        return true;
    DrawHeldBack();
    m_keeping = false;
    m_frame.clear();
    m_held.clear();
    return false;
}

void Device::Append(const void* data, size_t bytes)
{
    const size_t at = m_frame.size();
    m_frame.resize(at + Aligned(bytes), 0);
    if (bytes)
        std::memcpy(m_frame.data() + at, data, bytes);
}

void Device::RecordState()
{
    if (m_recordedSerial == m_stateSerial)
        return;
    if (!Reserve(sizeof(DWORD) + Aligned(sizeof(DrawState))))
        return;
    const DWORD tag = static_cast<DWORD>(Tag::State);
    Append(&tag, sizeof tag);
    DrawState state;
    CaptureState(state);
    m_recordedState = m_frame.size();
    Append(&state, sizeof state);
    m_recordedSerial = m_stateSerial;
}

void Device::RecordDraw(const DrawCall& c, UINT lo, UINT hi, uint64_t count)
{
    if (!m_keeping || m_replaying)
        return;
    RecordState();
    // Data from the caller's memory is copied from vertex 0, so that it can be drawn from the copy; data in
    // a buffer is drawn in place (a write to the buffer draws what was held back first) and only its part
    // the draw reads is kept for comparing.
    const bool vertexCopy = c.available == UINT_MAX;
    const bool indexCopy = c.indices && c.indexAvailable == UINT_MAX;
    const size_t vertexFrom = vertexCopy ? 0 : lo;
    const size_t vertexBytes = (static_cast<size_t>(hi) - vertexFrom) * c.stride;
    const size_t indexBytes = c.indices ? static_cast<size_t>(count) * (c.index32 ? 4 : 2) : 0;
    if (!Reserve(Aligned(sizeof(DrawScalars)) + Aligned(vertexBytes) + Aligned(indexBytes)))
        return;
    const DrawScalars scalars{static_cast<DWORD>(Tag::Draw),
                              static_cast<DWORD>(c.type),
                              c.primitives,
                              c.stride,
                              c.first,
                              c.minIndex,
                              c.numVertices,
                              lo,
                              hi,
                              static_cast<UINT>(count),
                              c.index32 ? 1u : 0u,
                              (vertexCopy ? 0u : 1u) | (c.indices && !indexCopy ? 2u : 0u)};
    Append(&scalars, sizeof scalars);
    HeldCall held;
    held.state = m_recordedState;
    held.call = c;
    if (vertexCopy)
        held.vertexCopy = m_frame.size();
    else
        held.buffers[0] = m_stream;
    Append(c.vertices + vertexFrom * c.stride, vertexBytes);
    if (c.indices)
    {
        if (indexCopy)
            held.indexCopy = m_frame.size();
        else
            held.buffers[1] = c.indexBuffer;
        Append(c.indices, indexBytes);
    }
    m_held.push_back(held);
}

void Device::RecordClear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                         DWORD stencil)
{
    if (!m_keeping || m_replaying)
        return;
    RecordState();
    const size_t rectBytes = static_cast<size_t>(count) * sizeof(D3DRECT);
    if (!Reserve(Aligned(sizeof(ClearScalars)) + Aligned(rectBytes)))
        return;
    const ClearScalars scalars{static_cast<DWORD>(Tag::Clear), count, flags, color, z, stencil};
    Append(&scalars, sizeof scalars);
    HeldCall held;
    held.clear = true;
    held.state = m_recordedState;
    held.count = count;
    held.rects = m_frame.size();
    held.flags = flags;
    held.color = color;
    held.z = z;
    held.stencil = stencil;
    Append(rects, rectBytes);
    m_held.push_back(held);
}

void Device::DrawHeldBack()
{
    if (!m_deferring)
        return;
    m_deferring = false;
    if (m_held.empty())
        return;
    DrawState current;
    CaptureState(current);
    m_replaying = true;
    for (const HeldCall& held : m_held)
    {
        DrawState state;
        std::memcpy(&state, m_frame.data() + held.state, sizeof state);
        RestoreState(state);
        if (held.clear)
        {
            const D3DRECT* rects =
                held.count ? reinterpret_cast<const D3DRECT*>(m_frame.data() + held.rects) : nullptr;
            ClearTarget(held.count, rects, held.flags, held.color, held.z, held.stencil);
            continue;
        }
        DrawCall call = held.call;
        if (held.vertexCopy != SIZE_MAX)
            call.vertices = m_frame.data() + held.vertexCopy;
        if (held.indexCopy != SIZE_MAX)
            call.indices = m_frame.data() + held.indexCopy;
        Draw(call);
    }
    m_replaying = false;
    RestoreState(current);
}

void Device::ContentChanging()
{
    DrawHeldBack();
    m_changed = true;
}

void Device::BufferWriting(const void* buffer)
{
    if (!m_deferring)
        return;
    for (const HeldCall& held : m_held)
        if (held.buffers[0] == buffer || held.buffers[1] == buffer)
        {
            DrawHeldBack();
            return;
        }
}

bool Device::EndFrame()
{
    const uint64_t losses = window::PictureLossCount();
    const bool same = m_keeping && m_lastKept && !m_changed && losses == m_pictureLosses &&
                      m_frame.size() == m_lastFrame.size() &&
                      std::memcmp(m_frame.data(), m_lastFrame.data(), m_frame.size()) == 0;
    m_pictureLosses = losses;
    if (m_deferring && same)
        return true;
    DrawHeldBack();
    m_stillFrames = same ? m_stillFrames + 1 : 0;
    m_lastFrame.swap(m_frame);
    m_lastKept = m_keeping;
    return false;
}

void Device::StartFrame()
{
    m_frame.clear();
    m_held.clear();
    m_keeping = true;
    m_changed = false;
    m_recordedSerial = ~0ull;
    m_deferring = m_stillFrames >= kStillBeforeHolding;
}

void Device::ForgetFrames()
{
    // What was held back belongs to a picture that is gone.
    m_deferring = false;
    m_frame.clear();
    m_held.clear();
    m_lastFrame.clear();
    m_lastKept = false;
    m_stillFrames = 0;
    m_changed = true;
}

} // namespace platform::d3d
