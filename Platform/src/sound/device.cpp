/*
 * Mixes the attached sound buffers into 16-bit interleaved stereo, driven one of three ways. With
 * working hardware, an SDL callback pulls blocks. With no device, a silent thread advances the
 * buffers in wall time. Under a virtual clock, each clock advance renders into a queue that tests
 * drain with Pull. Every path mixes through RenderLocked while holding m_mutex, and it signals the
 * gathered notification events only after it has released that mutex. A registry of weak pointers
 * lets the testing hooks and the silent-reason query find every open device without keeping any of
 * them alive.
 */
#include "sound/device.h"

#include "kernel/clock.h"
#include "kernel/log.h"
#include "platform/kernel.h"
#include "platform/testing.h"
#include "sound/buffer.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

namespace platform::sound {
namespace {

// Frames mixed at a time: bounds the scratch buffer, not the size of a request.
constexpr size_t kChunkFrames = 1024;
// Frames the SDL device asks for at a time (about 12 ms at 44.1 kHz).
constexpr Uint16 kOutputFrames = 512;
// A virtual device keeps at most this much output that nobody pulled; older output is dropped, as a
// device would have played it.
constexpr size_t kMaxQueuedFrames = size_t(1) << 20;

// Holds weak pointers, so registration never extends a device's life. Expired entries are pruned
// whenever a device registers or unregisters.
struct Registry
{
    std::mutex lock;
    std::vector<std::weak_ptr<Device>> devices;
};

Registry& Devices()
{
    static Registry* registry = new Registry; // never destroyed: devices may close during exit
    return *registry;
}

void Register(const std::shared_ptr<Device>& device)
{
    Registry& r = Devices();
    std::lock_guard<std::mutex> guard(r.lock);
    std::erase_if(r.devices, [](const std::weak_ptr<Device>& d) { return d.expired(); });
    r.devices.push_back(device);
}

// Runs from Close, so it also runs from the destructor. There the device's own weak pointer has
// already expired, so it is removed as an expired entry rather than by the address match.
void Unregister(const Device* device)
{
    Registry& r = Devices();
    std::lock_guard<std::mutex> guard(r.lock);
    std::erase_if(r.devices, [&](const std::weak_ptr<Device>& d) {
        std::shared_ptr<Device> live = d.lock();
        return !live || live.get() == device;
    });
}

// Worked values: 0.5 becomes 16384; 1.0 scales to 32768 and clamps to 32767; -1.0 fails the first
// test and gives -32768; NaN gives 0.
int16_t ToSample(float v)
{
    float scaled = v * 32768.0f;
    if (!(scaled > -32768.0f)) // NaN included
        return scaled != scaled ? 0 : -32768;
    if (scaled >= 32767.0f)
        return 32767;
    return static_cast<int16_t>(std::lrintf(scaled));
}

} // namespace

// Each caller in this file calls this only after it has released the device's mutex.
void SignalEvents(const EventList& events)
{
    for (HANDLE event : events)
        SetEvent(event);
}

// Returns strong references, so callers can use the devices after the registry lock has been
// released.
std::vector<std::shared_ptr<Device>> OpenDevices()
{
    Registry& r = Devices();
    std::lock_guard<std::mutex> guard(r.lock);
    std::vector<std::shared_ptr<Device>> result;
    for (auto& weak : r.devices)
        if (std::shared_ptr<Device> device = weak.lock())
            result.push_back(std::move(device));
    return result;
}

namespace {

std::mutex g_silentReasonLock;
std::string g_silentReason;
// Read without the lock; only the reason text needs g_silentReasonLock.
std::atomic<bool> g_silent{false};

} // namespace

// Always sets DS_OK. A device that cannot open its output falls back to silent running instead of
// failing.
std::shared_ptr<Device> Device::Open(HRESULT* result)
{
    std::shared_ptr<Device> device(new Device);
    if (clock::IsVirtual())
    {
        device->m_virtual = true;
        device->m_originNs = clock::NowNs();
        std::weak_ptr<Device> weak = device;
        // Captures a weak pointer so that the clock's listener neither keeps the device alive nor
        // calls into a destroyed one.
        device->m_clockListener = clock::AddAdvanceListener([weak] {
            if (std::shared_ptr<Device> d = weak.lock())
                d->OnClockMoved();
        });
    }
    else
    {
        std::string why;
        if (!device->OpenOutput(kDefaultRate, &why))
        {
            LogError("DirectSoundCreate8: no audio device (%s); sound runs silently", why.c_str());
            std::lock_guard<std::mutex> hold(g_silentReasonLock);
            g_silentReason = "no audio device (" + why + ")";
            g_silent = true;
            device->StartSilent();
        }
        else
            g_silent = false;
    }
    Register(device);
    *result = DS_OK;
    return device;
}

Device::~Device()
{
    Close();
}

// The order matters. Setting m_closed under the lock stops both the silent thread and the callback
// from rendering. The thread is then woken and joined. The output is closed last, without m_mutex
// held. A second call returns at the first check.
void Device::Close()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_closed)
            return;
        m_closed = true;
        m_queue.clear();
        m_queueHead = 0;
    }
    m_silentWake.notify_all();
    if (m_silentThread.joinable())
        m_silentThread.join();
    CloseOutput();
    if (m_clockListener)
        clock::RemoveAdvanceListener(m_clockListener);
    Unregister(this);
}

// Moves the origin to now and to the frames already rendered, so that time spent before the
// fallback is not rendered a second time.
void Device::StartSilent()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_silent = true;
        m_originNs = clock::NowNs();
        m_originFrames = m_rendered;
    }
    m_silentThread = std::thread(&Device::RunSilent, this);
}

void Device::RunSilent()
{
    // About as often as a device would ask for its next block.
    constexpr auto kPeriod = std::chrono::milliseconds(10);
    EventList events;
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_closed)
    {
        m_silentWake.wait_for(lock, kPeriod);
        if (m_closed)
            break;
        // At 44100 Hz, 25 ms after the origin, elapsed is 1102.5, so 1102 frames past
        // m_originFrames are due. The max guards against a clock reading earlier than the origin.
        long double elapsed = static_cast<long double>(clock::NowNs() - m_originNs) * m_rate / 1e9L;
        uint64_t due = m_originFrames + static_cast<uint64_t>(std::floor(std::max(elapsed, 0.0L)));
        if (due <= m_rendered)
            continue;
        size_t frames = static_cast<size_t>(due - m_rendered);
        m_rendered = due;
        // A null output only advances the buffers and gathers their notifications.
        RenderLocked(nullptr, frames, events);
        if (events.empty())
            continue;
        lock.unlock();
        SignalEvents(events);
        events.clear();
        lock.lock();
    }
}

// m_outputMutex keeps open and close of the SDL device in order. The rate is stored before the
// device starts, so the first callback already mixes at it.
bool Device::OpenOutput(uint32_t rate, std::string* why)
{
    std::lock_guard<std::mutex> output(m_outputMutex);
    if (!m_audioInitialised)
    {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        {
            *why = std::string("no audio driver: ") + SDL_GetError();
            return false;
        }
        m_audioInitialised = true;
    }
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_rate = rate;
    }
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(rate);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = kOutputFrames;
    want.callback = &Device::OutputCallback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the hardware takes.
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (id == 0)
    {
        *why = SDL_GetError();
        // Shuts the audio subsystem down only when no output remains open. SetOutputRate clears
        // m_output before it reopens, so a failure there shuts it down too, and the next
        // OpenOutput initialises it again.
        if (m_output == 0)
        {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            m_audioInitialised = false;
        }
        return false;
    }
    m_output = id;
    SDL_PauseAudioDevice(id, 0);
    return true;
}

void Device::CloseOutput()
{
    std::lock_guard<std::mutex> output(m_outputMutex);
    if (m_output)
    {
        // Waits for a running callback, which takes m_mutex: never called with it held.
        SDL_CloseAudioDevice(m_output);
        m_output = 0;
    }
    if (m_audioInitialised)
    {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        m_audioInitialised = false;
    }
}

// Virtual and silent devices only rebase their frame count. A real device is closed and reopened
// at the new rate. If that fails it tries the old rate, and if that also fails it runs silently;
// in both cases the result is DSERR_GENERIC.
HRESULT Device::SetOutputRate(uint32_t rate)
{
    if (m_virtual || m_silent)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (rate == m_rate)
            return DS_OK;
        // Frames due from now on are counted at the new rate.
        m_originNs = clock::NowNs();
        m_originFrames = m_rendered;
        m_rate = rate;
        return DS_OK;
    }
    uint32_t old;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_closed)
            return DSERR_NODRIVER;
        if (rate == m_rate)
            return DS_OK;
        old = m_rate;
    }
    {
        std::lock_guard<std::mutex> output(m_outputMutex);
        if (m_output)
        {
            // Closed under m_outputMutex alone, because closing waits for a callback that takes
            // m_mutex.
            SDL_CloseAudioDevice(m_output);
            m_output = 0;
        }
    }
    std::string why;
    if (OpenOutput(rate, &why))
        return DS_OK;
    LogError("SetFormat: the output cannot run at %u Hz (%s); it stays at %u Hz", rate, why.c_str(), old);
    if (!OpenOutput(old, &why))
    {
        LogError("SetFormat: the audio device is gone (%s); sound runs silently", why.c_str());
        StartSilent();
    }
    return DSERR_GENERIC;
}

void Device::OutputCallback(void* self, uint8_t* stream, int bytes)
{
    auto* device = static_cast<Device*>(self);
    EventList events;
    {
        std::lock_guard<std::mutex> guard(device->m_mutex);
        // Four bytes per frame: two channels of 16 bits each. For example, 2048 bytes make 512
        // frames.
        size_t frames = static_cast<size_t>(bytes) / 4;
        int16_t* out = reinterpret_cast<int16_t*>(stream);
        if (device->m_closed)
            std::memset(stream, 0, static_cast<size_t>(bytes));
        else
            device->RenderLocked(out, frames, events);
    }
    SignalEvents(events);
}

// When the clock leaves virtual time, this only notes the change. The next virtual tick then
// rebases instead of rendering the whole real-time gap.
void Device::OnClockMoved()
{
    EventList events;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_closed)
            return;
        if (!clock::IsVirtual())
        {
            m_clockWasVirtual = false;
            return;
        }
        int64_t now = clock::NowNs();
        if (!m_clockWasVirtual)
        {
            // Back on virtual time after a spell of real time: count from here.
            m_clockWasVirtual = true;
            m_originNs = now;
            m_originFrames = m_rendered;
            return;
        }
        long double elapsed = static_cast<long double>(now - m_originNs) * m_rate / 1e9L;
        uint64_t due = m_originFrames + static_cast<uint64_t>(std::floor(std::max(elapsed, 0.0L)));
        if (due > m_rendered)
            QueueLocked(static_cast<size_t>(due - m_rendered), events);
    }
    SignalEvents(events);
}

// m_rendered counts every frame, including the dropped ones. Asking for 1,100,000 frames renders
// 51,424 frames to nowhere and queues 1,048,576. The queue holds interleaved samples, so head and
// size are counted as frames times 2.
void Device::QueueLocked(size_t frames, EventList& events)
{
    m_rendered += frames;
    if (frames > kMaxQueuedFrames)
    {
        // Only the newest output can stay queued; the rest still moves the buffers.
        RenderLocked(nullptr, frames - kMaxQueuedFrames, events);
        frames = kMaxQueuedFrames;
    }
    // Compacts only once the consumed part is at least half the vector, which keeps the cost of
    // moving spread out.
    if (m_queueHead > 0 && m_queueHead * 2 >= m_queue.size())
    {
        m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<ptrdiff_t>(m_queueHead));
        m_queueHead = 0;
    }
    size_t start = m_queue.size();
    m_queue.resize(start + frames * 2);
    RenderLocked(m_queue.data() + start, frames, events);
    size_t queued = (m_queue.size() - m_queueHead) / 2;
    if (queued > kMaxQueuedFrames)
        m_queueHead += (queued - kMaxQueuedFrames) * 2;
}

// Returns false only once the device is closed. If the queue holds 100 frames and 512 are asked
// for, 100 are copied, 412 are rendered now, and m_rendered grows by 412, so the clock does not
// render those frames again.
bool Device::Pull(int16_t* stereo, size_t frames)
{
    EventList events;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_closed)
            return false;
        size_t queued = (m_queue.size() - m_queueHead) / 2;
        size_t take = std::min(queued, frames);
        if (take > 0)
            std::memcpy(stereo, m_queue.data() + m_queueHead, take * 2 * sizeof(int16_t));
        m_queueHead += take * 2;
        if (m_queueHead == m_queue.size())
        {
            m_queue.clear();
            m_queueHead = 0;
        }
        if (take < frames)
        {
            // Ahead of the clock: the clock catches up before it renders again.
            RenderLocked(stereo + take * 2, frames - take, events);
            m_rendered += frames - take;
        }
    }
    SignalEvents(events);
    return true;
}

// A null output advances every buffer in one MixLocked call. Otherwise the mix runs in chunks of
// kChunkFrames through the float scratch buffer, and the master gains are computed once per call.
// When no buffer is playing, the chunks are zero-filled and MixLocked is not called at all.
void Device::RenderLocked(int16_t* out, size_t frames, EventList& events)
{
    MixContext context{m_rate, &listener};
    if (!out)
    {
        // Output nobody will hear: the buffers only move on, in one step.
        for (SoundBuffer* buffer : m_buffers)
            buffer->MixLocked(nullptr, frames, context, events);
        return;
    }
    m_mix.resize(kChunkFrames * 2);
    StereoGain pan = PanGain(masterPan);
    float master = AmplitudeOf(masterVolume);
    float gainLeft = master * pan.left;
    float gainRight = master * pan.right;
    bool anyPlaying = std::any_of(m_buffers.begin(), m_buffers.end(),
                                  [](const SoundBuffer* b) { return b->IsPlayingLocked(); });
    while (frames > 0)
    {
        size_t n = std::min(frames, kChunkFrames);
        if (!anyPlaying)
        {
            std::memset(out, 0, n * 2 * sizeof(int16_t));
        }
        else
        {
            std::fill(m_mix.begin(), m_mix.begin() + static_cast<ptrdiff_t>(n * 2), 0.0f);
            for (SoundBuffer* buffer : m_buffers)
                buffer->MixLocked(m_mix.data(), n, context, events);
            for (size_t i = 0; i < n; ++i)
            {
                out[2 * i] = ToSample(m_mix[2 * i] * gainLeft);
                out[2 * i + 1] = ToSample(m_mix[2 * i + 1] * gainRight);
            }
        }
        out += n * 2;
        frames -= n;
    }
}

// The list holds raw pointers. Callers hold m_mutex, as they do for DetachLocked.
void Device::AttachLocked(SoundBuffer* buffer)
{
    m_buffers.push_back(buffer);
}

void Device::DetachLocked(SoundBuffer* buffer)
{
    std::erase(m_buffers, buffer);
}

// The listener's pending batch is applied first, then each buffer's.
void Device::CommitDeferredLocked()
{
    if (pendingListener)
    {
        listener = *pendingListener;
        pendingListener.reset();
    }
    for (SoundBuffer* buffer : m_buffers)
        buffer->CommitLocked();
}

void Device::LoseBuffersLocked()
{
    for (SoundBuffer* buffer : m_buffers)
        buffer->LoseLocked();
}

} // namespace platform::sound

namespace PlatformTesting {

using namespace platform::sound;

// Only virtual devices are pulled. The output is zeroed first, so a result of 0 still leaves
// silence in it. When several devices are summed, each sample is clamped: 30000 plus 10000 gives
// 32767.
size_t PullSoundOutput(short* stereoFrames, size_t frames)
{
    if (frames == 0)
        return 0;
    std::memset(stereoFrames, 0, frames * 2 * sizeof(short));
    std::vector<std::shared_ptr<Device>> devices;
    for (auto& device : OpenDevices())
        if (device->IsVirtual())
            devices.push_back(std::move(device));
    if (devices.empty())
        return 0;
    if (devices.size() == 1)
        return devices[0]->Pull(stereoFrames, frames) ? frames : 0;
    // Several devices play at once, as several programs would: their outputs add up.
    std::vector<int16_t> part(frames * 2);
    bool any = false;
    for (auto& device : devices)
    {
        if (!device->Pull(part.data(), frames))
            continue;
        any = true;
        for (size_t i = 0; i < frames * 2; ++i)
            stereoFrames[i] = static_cast<short>(std::clamp(stereoFrames[i] + part[i], -32768, 32767));
    }
    return any ? frames : 0;
}

// Takes each device's lock in turn, never two at once.
void LoseSoundBuffers()
{
    for (auto& device : OpenDevices())
    {
        std::lock_guard<std::mutex> guard(device->Mutex());
        device->LoseBuffersLocked();
    }
}

} // namespace PlatformTesting

// Returns null when the most recent real open found its output. The pointer stays valid until a
// later failure rewrites the text.
const char* WINAPI PlatformSoundSilentReason(void)
{
    using namespace platform::sound;
    if (!g_silent.load())
        return nullptr;
    // The text stays put until the next device replaces it; the program reads it right after creation.
    std::lock_guard<std::mutex> hold(g_silentReasonLock);
    return g_silentReason.c_str();
}
