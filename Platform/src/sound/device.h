// The sound device behind one DirectSound object: its buffers, its listener, the mixer and the output.
//
// One lock per device guards the state of the device and of all its buffers; the mixer holds it while it
// renders. Events that a render or a call must set are gathered under the lock and set after it is
// released, so no kernel lock is ever taken inside it.
//
// The output is an SDL audio device (stereo 16-bit at the output rate, pulling from the mixer on SDL's
// thread), or, for a device opened on the virtual clock, none: the mixer then renders when virtual time
// advances (the frames due since the device opened) and when a test pulls output ahead of that time.
// When no audio device can be opened, the device runs silent: a thread of its own consumes the buffers on
// the real clock as the hardware would, so positions, notifications and stops behave and nothing is heard.
#pragma once

#include "platform/dsound.h"
#include "sound/spatial.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform::sound {

class SoundBuffer;
class PrimaryBuffer;

using EventList = std::vector<HANDLE>;
// Sets the events, in order; a handle closed meanwhile is skipped.
void SignalEvents(const EventList& events);

struct MixContext
{
    uint32_t outputRate;
    const DS3DLISTENER* listener;
};

class Device : public std::enable_shared_from_this<Device>
{
public:
    static constexpr uint32_t kDefaultRate = 44100;

    // A device on the virtual clock when it is on, else on the audio device, else silent.
    static std::shared_ptr<Device> Open(HRESULT* result);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // The last release of the DirectSound object: the output closes and the buffers are no longer mixed.
    void Close();

    std::mutex& Mutex() { return m_mutex; }

    // ---- under Mutex()
    void AttachLocked(SoundBuffer* buffer);
    void DetachLocked(SoundBuffer* buffer);
    uint32_t OutputRateLocked() const { return m_rate; }
    void CommitDeferredLocked();
    void LoseBuffersLocked();

    DWORD cooperativeLevel = 0;
    PrimaryBuffer* primary = nullptr; // the live primary object, if any
    bool primaryPlaying = false;
    DS3DLISTENER listener = DefaultListener();
    std::optional<DS3DLISTENER> pendingListener;
    LONG masterVolume = 0;
    LONG masterPan = 0;
    // ----

    // Reopens the output at another rate (the lock must not be held).
    HRESULT SetOutputRate(uint32_t rate);
    bool IsVirtual() const { return m_virtual; }
    bool IsSilent() const { return m_silent; }

    // Virtual devices: the next frames of output (stereo, interleaved); false once closed.
    bool Pull(int16_t* stereo, size_t frames);

private:
    Device() = default;

    bool OpenOutput(uint32_t rate, std::string* why);
    void CloseOutput();
    static void OutputCallback(void* self, uint8_t* stream, int bytes);
    void OnClockMoved();
    void StartSilent();
    void RunSilent();

    // Renders frames into out (null: discarded) and advances every playing buffer.
    void RenderLocked(int16_t* out, size_t frames, EventList& events);
    void QueueLocked(size_t frames, EventList& events);

    std::mutex m_mutex;
    std::vector<SoundBuffer*> m_buffers;
    uint32_t m_rate = kDefaultRate;
    bool m_closed = false;
    std::vector<float> m_mix; // scratch of one render chunk

    std::mutex m_outputMutex; // opening and closing the audio device
    uint32_t m_output = 0;    // SDL device id, 0 when none
    bool m_audioInitialised = false;

    bool m_virtual = false;
    bool m_silent = false;
    std::thread m_silentThread;
    std::condition_variable m_silentWake; // with m_mutex, on close
    uint64_t m_clockListener = 0;
    bool m_clockWasVirtual = true;
    int64_t m_originNs = 0; // clock reading at which m_originFrames were due
    uint64_t m_originFrames = 0;
    uint64_t m_rendered = 0;      // frames rendered so far (queued or pulled)
    std::vector<int16_t> m_queue; // rendered on the clock, not yet pulled
    size_t m_queueHead = 0;       // in samples
};

// Every device that is open; the virtual ones among them.
std::vector<std::shared_ptr<Device>> OpenDevices();

} // namespace platform::sound
