// Still frames: a frame that clears and draws exactly as the frame on screen did, with the same states,
// vertices and texture contents, gives the same picture; it is neither drawn nor presented, so a still
// screen costs next to nothing. Each clear and draw is recorded; while the frame may still repeat the one
// shown, the OpenGL work waits, and it is replayed from the record as soon as the frame is known to differ
// (at Present), or when something it reads is about to change (a texture or buffer written or released, a
// read-back).
#include "d3d/device.h"

#include "d3d/resources.h"
#include "kernel/clock.h"
#include "window/window_system.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace platform::d3d {
namespace {

static_assert(sizeof(StillState) ==
                  sizeof(Texture*) * kGlStages + sizeof(uint64_t) * kGlStages +
                      sizeof(DWORD) * kRenderStateCount + sizeof(DWORD) * kGlStages * kStageStateCount +
                      sizeof(D3DMATRIX) * kTransformCount + sizeof(D3DVIEWPORT8) + sizeof(D3DMATERIAL8) +
                      sizeof(D3DLIGHT8) * kLightCount + 2 * kLightCount + sizeof(DWORD),
              "states are compared as bytes: no padding");

std::atomic<uint64_t> g_stamps{0};

// A program that draws without presenting would grow the record for ever: past this it is dropped, and the
// frame draws.
constexpr size_t kMaxRecordedOps = 65536;

// Changed frames in a row after which frames are drawn as they come (see FramePresented).
constexpr int kChangedRun = 3;

// How long after a change of a window's size or screen mode every frame is drawn and presented. The window
// manager applies such a change a while after SDL reports it, and the driver may go on drawing at the size
// it saw last: a frame drawn in between shows a part of the picture in a corner, and only a frame drawn
// after it shows the picture whole, though it repeats the one before.
constexpr int64_t kSettleNs = 500'000'000;

int64_t SteadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool SameRect(bool hasA, const RECT& a, const RECT* b)
{
    if (hasA != (b != nullptr))
        return false;
    return !b || (a.left == b->left && a.top == b->top && a.right == b->right && a.bottom == b->bottom);
}

uint64_t Mix(uint64_t h, uint64_t v)
{
    h ^= v * 0x9E3779B97F4A7C15ull;
    h = (h << 31) | (h >> 33);
    return h * 0xC2B2AE3D27D4EB4Full;
}

} // namespace

uint64_t NextContentStamp()
{
    return ++g_stamps;
}

// Byte-equal records; an empty vector may hold no storage at all, which memcmp must not be handed.
template <class T>
bool SameContents(const std::vector<T>& a, const std::vector<T>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

uint64_t HashBytes(const void* data, size_t bytes)
{
    const BYTE* p = static_cast<const BYTE*>(data);
    uint64_t h = bytes;
    size_t i = 0;
    for (; i + 8 <= bytes; i += 8)
    {
        uint64_t v;
        std::memcpy(&v, p + i, 8);
        h = Mix(h, v);
    }
    uint64_t tail = 0;
    if (bytes > i)
        std::memcpy(&tail, p + i, bytes - i);
    h = Mix(h, tail);
    return h ^ (h >> 29);
}

void StillFrame::Clear()
{
    ops.clear();
    states.clear();
    bytes.clear();
    colorCovered = depthCovered = stencilCovered = false;
    selfContained = true;
    sourceRect = destRect = false;
    drawableWidth = drawableHeight = 0;
}

void Device::CaptureStill(StillState& s) const
{
    for (DWORD unit = 0; unit < kGlStages; ++unit)
    {
        s.textures[unit] = m_textures[unit];
        s.textureStamps[unit] = m_textures[unit] ? m_textures[unit]->stamp : 0;
    }
    std::memcpy(s.rs, m_rs, sizeof s.rs);
    std::memcpy(s.tss, m_tss, sizeof s.tss);
    std::memcpy(s.transforms, m_transforms, sizeof s.transforms);
    s.viewport = m_viewport;
    s.material = m_material;
    std::memcpy(s.lights, m_lights, sizeof s.lights);
    std::memcpy(s.lightDefined, m_lightDefined, sizeof s.lightDefined);
    std::memcpy(s.lightEnabled, m_lightEnabled, sizeof s.lightEnabled);
    s.fvf = m_fvf;
}

// Sets the device's states to a recorded one, marking for OpenGL only what differs. Textures are not held:
// a recorded texture is alive while its calls wait (it draws them before it goes).
void Device::ApplyStill(const StillState& s)
{
    for (DWORD unit = 0; unit < kGlStages; ++unit)
        m_textures[unit] = s.textures[unit];
    for (DWORD state = 0; state < kRenderStateCount; ++state)
        if (m_rs[state] != s.rs[state])
        {
            m_rs[state] = s.rs[state];
            m_dirtyStates.set(state);
        }
    for (DWORD stage = 0; stage < kGlStages; ++stage)
        for (DWORD type = 0; type < kStageStateCount; ++type)
            if (m_tss[stage][type] != s.tss[stage][type])
                DoSetStageState(stage, type, s.tss[stage][type]);
    for (int slot = 0; slot < kTransformCount; ++slot)
        if (std::memcmp(&m_transforms[slot], &s.transforms[slot], sizeof(D3DMATRIX)) != 0)
            DoSetTransform(slot, s.transforms[slot]);
    if (std::memcmp(&m_viewport, &s.viewport, sizeof m_viewport) != 0)
        DoSetViewport(s.viewport);
    if (std::memcmp(&m_material, &s.material, sizeof m_material) != 0)
        DoSetMaterial(s.material);
    if (std::memcmp(m_lights, s.lights, sizeof m_lights) != 0 ||
        std::memcmp(m_lightEnabled, s.lightEnabled, sizeof m_lightEnabled) != 0)
    {
        std::memcpy(m_lights, s.lights, sizeof m_lights);
        std::memcpy(m_lightEnabled, s.lightEnabled, sizeof m_lightEnabled);
        m_lightsDirty = true;
    }
    std::memcpy(m_lightDefined, s.lightDefined, sizeof m_lightDefined);
    if (m_fvf != s.fvf)
        DoSetFvf(s.fvf);
    m_stateChanged = true;
}

uint32_t Device::RecordState()
{
    std::vector<StillState>& states = m_frame.states;
    if (!states.empty() && !m_stateChanged)
    {
        // A texture written since keeps its binding but not its content.
        const StillState& last = states.back();
        bool same = true;
        for (DWORD unit = 0; unit < kGlStages; ++unit)
            if (m_textures[unit] && m_textures[unit]->stamp != last.textureStamps[unit])
                same = false;
        if (same)
            return static_cast<uint32_t>(states.size() - 1);
    }
    m_stateChanged = false;
    StillState& next = states.emplace_back();
    CaptureStill(next);
    if (states.size() > 1 && std::memcmp(&next, &states[states.size() - 2], sizeof next) == 0)
        states.pop_back();
    return static_cast<uint32_t>(states.size() - 1);
}

void Device::DropLongRecord()
{
    ReplayDeferred();
    m_frame.Clear();
    m_frame.selfContained = false;
    m_replayed = 0;
}

bool Device::RecordClear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                         DWORD stencil)
{
    if (m_replaying)
        return false;
    if (m_frame.ops.size() >= kMaxRecordedOps)
        DropLongRecord();
    StillOp op;
    op.viewport = m_viewport;
    op.flags = flags;
    op.color = color;
    op.z = z;
    op.stencil = stencil;
    op.dataOffset = m_frame.bytes.size();
    op.vertexBytes = count * sizeof(D3DRECT);
    if (count)
        m_frame.bytes.insert(m_frame.bytes.end(), reinterpret_cast<const BYTE*>(rects),
                             reinterpret_cast<const BYTE*>(rects + count));
    m_frame.ops.push_back(op);

    // Whether the clear covers the whole back buffer: the viewport it is limited to, and the rectangles.
    const bool viewportWhole = m_viewport.X == 0 && m_viewport.Y == 0 &&
                               m_viewport.X + m_viewport.Width >= m_width &&
                               m_viewport.Y + m_viewport.Height >= m_height;
    bool whole = viewportWhole && count == 0;
    for (DWORD i = 0; viewportWhole && i < count; ++i)
        whole = whole || (rects[i].x1 <= 0 && rects[i].y1 <= 0 && rects[i].x2 >= LONG(m_width) &&
                          rects[i].y2 >= LONG(m_height));
    if (whole)
    {
        m_frame.colorCovered = m_frame.colorCovered || (flags & D3DCLEAR_TARGET);
        m_frame.depthCovered = m_frame.depthCovered || (flags & D3DCLEAR_ZBUFFER);
        m_frame.stencilCovered = m_frame.stencilCovered || (flags & D3DCLEAR_STENCIL);
    }
    return m_deferring;
}

bool Device::RecordDraw(const DrawCall& c, GLenum mode, uint64_t count, UINT lo, UINT hi)
{
    if (m_replaying)
        return false;
    if (m_frame.ops.size() >= kMaxRecordedOps)
        DropLongRecord();
    // What the draw reads and does not itself cover must have been cleared in this frame.
    if (!m_frame.colorCovered ||
        (m_depthFormat != D3DFMT_UNKNOWN && m_rs[D3DRS_ZENABLE] != D3DZB_FALSE && !m_frame.depthCovered) ||
        (m_rs[D3DRS_STENCILENABLE] && !m_frame.stencilCovered))
        m_frame.selfContained = false;

    StillOp op;
    op.draw = true;
    op.state = RecordState();
    op.type = c.type;
    op.primitives = c.primitives;
    op.mode = mode;
    op.count = count;
    op.lo = lo;
    op.hi = hi;
    op.stride = c.stride;
    op.first = c.first;
    op.indexed = c.indices != nullptr;
    op.index32 = c.index32;
    op.indexBuffer = c.indexBuffer;
    op.startIndex = c.startIndex;
    const size_t indexSize = c.index32 ? 4 : 2;
    // The vertices read: from the first drawn to the last one's elements.
    const size_t readFrom = static_cast<size_t>(lo) * c.stride;
    const size_t readBytes = static_cast<size_t>(hi - 1) * c.stride + m_layout.size - readFrom;
    const bool callerMemory = c.available == UINT_MAX;
    if (callerMemory)
    {
        // The caller's memory is gone after the call: the record keeps a copy, from vertex 0 of the call.
        op.dataOffset = m_frame.bytes.size();
        op.vertexBytes = readFrom + readBytes;
        op.indexBytes = op.indexed ? count * indexSize : 0;
        m_frame.bytes.insert(m_frame.bytes.end(), c.vertices, c.vertices + op.vertexBytes);
        if (op.indexed)
        {
            const BYTE* indices = static_cast<const BYTE*>(c.indices);
            m_frame.bytes.insert(m_frame.bytes.end(), indices, indices + op.indexBytes);
        }
    }
    else
    {
        op.vertices = c.vertices;
        op.indices = c.indices;
        VertexBuffer* stream = m_stream;
        stream->deferMark = m_deferMark;
        op.hash = Mix(stream->RangeHash(c.vertices + readFrom, readBytes), readFrom);
        if (c.indexBuffer)
        {
            c.indexBuffer->deferMark = m_deferMark;
            op.hash = Mix(op.hash,
                          c.indexBuffer->RangeHash(static_cast<const BYTE*>(c.indices), count * indexSize));
        }
    }
    for (DWORD unit = 0; unit < kGlStages; ++unit)
        if (m_textures[unit])
            m_textures[unit]->deferMark = m_deferMark;
    m_frame.ops.push_back(op);
    return m_deferring;
}

void Device::ReplayDeferred()
{
    if (!m_deferring)
        return;
    m_deferring = false;
    ++m_deferMark;
    if (m_replayed >= m_frame.ops.size() || !MakeCurrent())
    {
        m_replayed = m_frame.ops.size();
        return;
    }
    StillState live{};
    CaptureStill(live);
    m_replaying = true;
    uint32_t applied = UINT32_MAX;
    for (; m_replayed < m_frame.ops.size(); ++m_replayed)
    {
        const StillOp& op = m_frame.ops[m_replayed];
        const BYTE* data = m_frame.bytes.data() + op.dataOffset;
        if (!op.draw)
        {
            if (std::memcmp(&m_viewport, &op.viewport, sizeof m_viewport) != 0)
            {
                DoSetViewport(op.viewport);
                applied = UINT32_MAX;
            }
            ClearNow(static_cast<DWORD>(op.vertexBytes / sizeof(D3DRECT)),
                     op.vertexBytes ? reinterpret_cast<const D3DRECT*>(data) : nullptr, op.flags, op.color,
                     op.z, op.stencil);
            continue;
        }
        if (op.state != applied)
        {
            ApplyStill(m_frame.states[op.state]);
            applied = op.state;
        }
        DrawCall call{};
        call.type = op.type;
        call.primitives = op.primitives;
        call.stride = op.stride;
        call.first = op.first;
        call.index32 = op.index32;
        call.indexBuffer = op.indexBuffer;
        call.startIndex = op.startIndex;
        call.vertices = op.vertices ? op.vertices : data;
        call.indices = op.vertices ? op.indices : (op.indexed ? data + op.vertexBytes : nullptr);
        Render(call, op.mode, op.count, op.lo, op.hi);
    }
    ApplyStill(live);
    m_replaying = false;
}

void Device::ContentChanging(uint64_t mark)
{
    if (m_deferring && mark == m_deferMark)
        ReplayDeferred();
}

bool Device::FrameIsStill(const RECT* source, const RECT* dest, int drawableWidth, int drawableHeight)
{
    StillFrame& f = m_frame;
    f.sourceRect = source != nullptr;
    f.destRect = dest != nullptr;
    if (source)
        f.source = *source;
    if (dest)
        f.dest = *dest;
    f.drawableWidth = drawableWidth;
    f.drawableHeight = drawableHeight;
    const StillFrame& shown = m_shownFrame;
    bool still = m_stillFrames && !m_mustDraw && !Settling() && f.selfContained && f.colorCovered &&
                 m_shownLost == window::ShownPixelsLostCount() && f.drawableWidth == shown.drawableWidth &&
                 f.drawableHeight == shown.drawableHeight &&
                 SameRect(shown.sourceRect, shown.source, source) &&
                 SameRect(shown.destRect, shown.dest, dest) && f.ops.size() == shown.ops.size() &&
                 f.states.size() == shown.states.size() && f.bytes.size() == shown.bytes.size();
    still = still && SameContents(f.states, shown.states) && SameContents(f.bytes, shown.bytes);
    for (size_t i = 0; still && i < f.ops.size(); ++i)
    {
        const StillOp& a = f.ops[i];
        const StillOp& b = shown.ops[i];
        still = a.draw == b.draw && a.state == b.state && a.dataOffset == b.dataOffset &&
                a.vertexBytes == b.vertexBytes && a.indexBytes == b.indexBytes;
        if (!still)
            break;
        if (!a.draw)
            still = a.flags == b.flags && a.color == b.color && std::memcmp(&a.z, &b.z, sizeof a.z) == 0 &&
                    a.stencil == b.stencil && std::memcmp(&a.viewport, &b.viewport, sizeof a.viewport) == 0;
        else
            still = a.type == b.type && a.primitives == b.primitives && a.count == b.count && a.lo == b.lo &&
                    a.hi == b.hi && a.stride == b.stride && a.first == b.first && a.indexed == b.indexed &&
                    a.index32 == b.index32 && a.hash == b.hash &&
                    (a.vertices == nullptr) == (b.vertices == nullptr);
    }
    if (still)
    {
        // Kept back, nothing was drawn; drawn as it came, the back buffer holds the picture shown already.
        f.Clear();
        m_replayed = 0;
        ++m_deferMark;
        m_deferring = true;
        m_changedRun = 0;
        return true;
    }
    ReplayDeferred();
    return false;
}

bool Device::Settling() const
{
    return m_display && SteadyNs() - window::GeometryChangedNs() < kSettleNs;
}

void Device::FramePresented()
{
    ++m_shownFrames;
    std::swap(m_frame, m_shownFrame);
    m_frame.Clear();
    m_replayed = 0;
    ++m_deferMark;
    m_mustDraw = false;
    m_shownLost = window::ShownPixelsLostCount();
    // A frame that did not cover what it read cannot be matched: the next one draws at once.
    // Keeping the work back and replaying it costs a little in every call: a scene that has changed frame
    // after frame is drawn as it comes, and only compared, until a frame repeats.
    m_changedRun = std::min(m_changedRun + 1, kChangedRun);
    m_deferring = m_stillFrames && m_changedRun < kChangedRun;
}

void Device::ForgetFrames()
{
    m_frame.Clear();
    m_shownFrame.Clear();
    m_deferring = false;
    m_replayed = 0;
    ++m_deferMark;
    m_mustDraw = true;
    m_stateChanged = true;
}

void Device::NotePresentTime()
{
    m_lastPresentNs = SteadyNs();
}

void Device::PaceStillFrame()
{
    // A frame shown again takes the time a drawn frame takes: programs time their animations by the frame.
    // Virtual time never passes by itself, so tests on it do not wait.
    if (clock::IsVirtual())
        return;
    const int64_t due = m_lastPresentNs + m_framePeriodNs;
    const int64_t now = SteadyNs();
    if (now < due)
        std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(due)));
    m_lastPresentNs = std::max(now, due);
    // Drawn frames keep to the schedule from here.
    if (m_pace)
        m_nextPresentNs = m_lastPresentNs + m_framePeriodNs;
}

} // namespace platform::d3d
