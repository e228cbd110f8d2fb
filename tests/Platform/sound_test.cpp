/*
 * Checks the DirectSound layer by playing test signals and comparing the mixed stereo output
 * sample by sample. The SoundTest fixture switches the library to a virtual clock, then creates
 * the DirectSound object, a 3D primary buffer and its listener. Make fills secondary buffers
 * through Lock and Unlock and keeps them for TearDown to release. Pull takes rendered frames from
 * PlatformTesting::PullSoundOutput, and ExpectOutput compares them with values from Scaled or
 * built by hand. The SoundDevice tests instead run on the real clock, with the SDL audio driver
 * chosen through environment variables.
 */
#include "platform/dsound.h"
#include "platform/kernel.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// This is the output rate and the default buffer rate. At an unchanged frequency, one buffer frame
// therefore becomes exactly one output frame.
constexpr uint32_t kRate = 22050;

WAVEFORMATEX Pcm(uint16_t channels, uint16_t bits, uint32_t rate = kRate)
{
    // Block align is bytes per frame: 2 channels of 16 bits give 4, and the byte rate at 22050 Hz
    // is then 88200.
    uint16_t align = static_cast<uint16_t>(channels * bits / 8);
    return WAVEFORMATEX{WAVE_FORMAT_PCM, channels, rate, rate * align, align, bits, 0};
}

// Distinct, smooth, non-repeating mono samples.
std::vector<int16_t> Tone(size_t frames, double hz = 441, double amplitude = 12000)
{
    std::vector<int16_t> out(frames);
    // 441 Hz at 22050 Hz repeats every 50 frames. Adding i % 7 (0 to 6) stretches the repeat to
    // 350 frames, so frames one loop apart differ. A peak of 12000 + 6 stays inside int16_t.
    for (size_t i = 0; i < frames; ++i)
        out[i] = static_cast<int16_t>(
            std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * i / kRate) + i % 7));
    return out;
}

// Release skips null pointers and nulls the pointer afterwards, so releasing twice does no harm.
template <typename T>
void Release(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

// The event is auto-reset and starts unsignalled. Signalled waits with zero timeout, which
// consumes the signal, so a second check is false unless the event was set again.
struct Event
{
    HANDLE handle = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ~Event() { CloseHandle(handle); }
    bool Signalled() const { return WaitForSingleObject(handle, 0) == WAIT_OBJECT_0; }
};

// A DirectSound object on the virtual clock, output at 22050 Hz, with a 3D primary buffer and its listener.
class SoundTest : public testing::Test
{
protected:
    // The virtual clock is switched on before anything is created, so sound renders only when
    // pulled or when the clock is advanced. The listener is obtained from the primary buffer and
    // holds a reference on it, which ReferenceCountsAreExact counts.
    void SetUp() override
    {
        PlatformTesting::UseVirtualClock(true);
        ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
        ASSERT_EQ(ds->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
        DSBUFFERDESC desc{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D, 0, 0, nullptr, {}};
        ASSERT_EQ(ds->CreateSoundBuffer(&desc, &primary, nullptr), DS_OK);
        WAVEFORMATEX monoFormat = Pcm(1, 16); // the primary format asks for mono: the output stays stereo
        ASSERT_EQ(primary->SetFormat(&monoFormat), DS_OK);
        ASSERT_EQ(primary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&listener)),
                  S_OK);
    }

    void TearDown() override
    {
        // Buffers are released first, then the listener, the primary buffer and the DirectSound
        // object, in the reverse order of creation. The real clock comes back last.
        for (IDirectSoundBuffer8*& b : buffers)
            Release(b);
        Release(listener);
        Release(primary);
        Release(ds);
        PlatformTesting::UseVirtualClock(false);
    }

    // A secondary buffer holding the samples (16-bit unless said, one channel unless the format says).
    IDirectSoundBuffer8* Make(const std::vector<int16_t>& samples, DWORD flags,
                              WAVEFORMATEX format = Pcm(1, 16))
    {
        // The size is two bytes per element, whatever the format. With Pcm(2, 8), 50 elements give
        // 100 bytes, which is 50 stereo frames of 8 bits.
        DWORD bytes = static_cast<DWORD>(samples.size() * 2);
        DSBUFFERDESC desc{sizeof(DSBUFFERDESC), flags, bytes, 0, &format, {}};
        IDirectSoundBuffer* first = nullptr;
        EXPECT_EQ(ds->CreateSoundBuffer(&desc, &first, nullptr), DS_OK);
        if (!first)
            return nullptr;
        IDirectSoundBuffer8* buffer = nullptr;
        // After the QueryInterface, releasing first leaves a single reference, and that reference
        // belongs to the buffers list. Tests must keep their own AddRef and Release calls
        // balanced.
        EXPECT_EQ(first->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&buffer)), S_OK);
        first->Release();
        void* p = nullptr;
        DWORD n = 0;
        // DSBLOCK_ENTIREBUFFER ignores offset and size, so the lock has to report the whole
        // buffer.
        EXPECT_EQ(buffer->Lock(0, 0, &p, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
        EXPECT_EQ(n, bytes);
        std::memcpy(p, samples.data(), bytes);
        EXPECT_EQ(buffer->Unlock(p, n, nullptr, 0), DS_OK);
        buffers.push_back(buffer);
        return buffer;
    }

    static std::vector<short> Pull(size_t frames)
    {
        // Output is interleaved stereo, left then right, two shorts per frame. The pull must
        // deliver exactly the frames asked for.
        std::vector<short> out(frames * 2);
        EXPECT_EQ(PlatformTesting::PullSoundOutput(out.data(), frames), frames);
        return out;
    }

    // The play cursor is a byte offset: frame 50 of a 16-bit mono buffer is 100.
    static DWORD PlayCursor(IDirectSoundBuffer8* b)
    {
        DWORD play = 0, write = 0;
        EXPECT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
        return play;
    }

    static DWORD Status(IDirectSoundBuffer8* b)
    {
        DWORD status = 0;
        EXPECT_EQ(b->GetStatus(&status), DS_OK);
        return status;
    }

    // Each stereo output frame against the expected left and right values, within one step of rounding.
    static void ExpectOutput(const std::vector<short>& out, const std::vector<double>& left,
                             const std::vector<double>& right, double tolerance = 1.0)
    {
        ASSERT_EQ(out.size(), left.size() * 2);
        // ASSERT_NEAR stops at the first frame out of tolerance, so a mismatch reports one frame
        // instead of hundreds.
        for (size_t i = 0; i < left.size(); ++i)
        {
            ASSERT_NEAR(out[2 * i], left[i], tolerance) << "left, frame " << i;
            ASSERT_NEAR(out[2 * i + 1], right[i], tolerance) << "right, frame " << i;
        }
    }

    static std::vector<double> Scaled(const std::vector<int16_t>& samples, double gain, size_t frames)
    {
        // Frames past the end of the samples stay 0.0, so a pull longer than the buffer expects
        // silence at its end.
        std::vector<double> out(frames, 0.0);
        for (size_t i = 0; i < frames && i < samples.size(); ++i)
            out[i] = samples[i] * gain;
        return out;
    }

    IDirectSound8* ds = nullptr;
    IDirectSoundBuffer* primary = nullptr;
    IDirectSound3DListener* listener = nullptr;
    std::vector<IDirectSoundBuffer8*> buffers;
};

constexpr DWORD kPlain = 0x18180 | DSBCAPS_LOCSOFTWARE;  // volume, notify, global focus, position 2
constexpr DWORD kThreeD = 0x381B0 | DSBCAPS_LOCSOFTWARE; // and 3D, frequency, mute at max distance

// 1000 frames are pulled as 1200, so the last 200 must be exact zeros. At full volume both
// channels equal the samples with tolerance 0. After the end, the buffer is stopped and its cursor
// is back at 0.
TEST_F(SoundTest, PlaysTheSamplesOnceOnBothChannels)
{
    std::vector<int16_t> tone = Tone(1000);
    IDirectSoundBuffer8* b = Make(tone, kPlain);
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    EXPECT_EQ(Status(b), DWORD(DSBSTATUS_PLAYING));
    std::vector<short> out = Pull(1200);
    std::vector<double> expected = Scaled(tone, 1.0, 1200);
    ExpectOutput(out, expected, expected, 0.0);
    EXPECT_EQ(Status(b), 0u);
    EXPECT_EQ(PlayCursor(b), 0u);
}

TEST_F(SoundTest, EightBitStereoAndClipping)
{
    std::vector<int16_t> packed(50); // 100 bytes: 50 stereo frames of 8 bits
    auto* bytes = reinterpret_cast<uint8_t*>(packed.data());
    // 8-bit samples are unsigned around 128. Left 128 + i maps to i * 256, and right 127 - i maps
    // to (-1 - i) * 256. At i = 0 that is 0 and -256.
    for (size_t i = 0; i < 50; ++i)
    {
        bytes[2 * i] = static_cast<uint8_t>(128 + i);
        bytes[2 * i + 1] = static_cast<uint8_t>(127 - i);
    }
    IDirectSoundBuffer8* b = Make(packed, kPlain, Pcm(2, 8));
    // Two loud buffers add up past full scale and clip.
    IDirectSoundBuffer8* loud1 = Make(std::vector<int16_t>(50, 30000), kPlain);
    IDirectSoundBuffer8* loud2 = Make(std::vector<int16_t>(50, -30000), kPlain);
    IDirectSoundBuffer8* loud3 = Make(std::vector<int16_t>(50, -30000), kPlain);
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    std::vector<short> out = Pull(50);
    for (size_t i = 0; i < 50; ++i)
    {
        EXPECT_EQ(out[2 * i], int(i) * 256);
        EXPECT_EQ(out[2 * i + 1], -int(i + 1) * 256);
    }
    ASSERT_EQ(loud1->Play(0, 0, 0), DS_OK);
    ASSERT_EQ(loud2->Play(0, 0, 0), DS_OK);
    ASSERT_EQ(loud3->Play(0, 0, 0), DS_OK);
    // The three loud buffers sum to 30000 - 30000 - 30000 = -30000. With loud1 stopped, -60000
    // clips to -32768.
    out = Pull(10);
    EXPECT_EQ(out[0], -30000);
    loud1->Stop();
    out = Pull(10);
    EXPECT_EQ(out[0], -32768);
}

TEST_F(SoundTest, VolumeIsInHundredthsOfADecibel)
{
    std::vector<int16_t> tone = Tone(400);
    IDirectSoundBuffer8* b = Make(tone, kPlain);
    for (LONG volume : {0, -600, -2000, -4700, DSBVOLUME_MIN})
    {
        SCOPED_TRACE(volume);
        ASSERT_EQ(b->SetVolume(volume), DS_OK);
        LONG read = 1;
        EXPECT_EQ(b->GetVolume(&read), DS_OK);
        EXPECT_EQ(read, volume);
        ASSERT_EQ(b->SetCurrentPosition(0), DS_OK);
        ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
        // Volume is in hundredths of a decibel, so amplitude is 10^(v / 2000): -600 gives 10^-0.3,
        // about 0.501, and -2000 gives 0.1. DSBVOLUME_MIN is silent.
        double gain = volume == DSBVOLUME_MIN ? 0.0 : std::pow(10.0, volume / 2000.0);
        std::vector<double> expected = Scaled(tone, gain, 400);
        ExpectOutput(Pull(400), expected, expected);
    }
    // Volumes above 0 or below DSBVOLUME_MIN are refused. kPlain has no pan control, so SetPan is
    // unavailable.
    EXPECT_EQ(b->SetVolume(1), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetVolume(-10001), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetPan(-600), DSERR_CONTROLUNAVAIL);

    // Pan attenuates the other side.
    IDirectSoundBuffer8* panned = Make(tone, DSBCAPS_CTRLPAN);
    ASSERT_EQ(panned->SetPan(-600), DS_OK);
    ASSERT_EQ(panned->Play(0, 0, 0), DS_OK);
    // A pan of -600 leaves the left side at full level and scales the right side by 10^-0.3. The
    // panned buffer asked only for pan, so SetVolume is refused.
    ExpectOutput(Pull(400), Scaled(tone, 1.0, 400), Scaled(tone, std::pow(10.0, -0.3), 400));
    EXPECT_EQ(panned->SetVolume(0), DSERR_CONTROLUNAVAIL);
}

TEST_F(SoundTest, FrequencyResamplesLinearly)
{
    std::vector<int16_t> tone = Tone(600);
    IDirectSoundBuffer8* b = Make(tone, kThreeD);
    IDirectSound3DBuffer* b3 = nullptr;
    ASSERT_EQ(b->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&b3)), S_OK);
    ASSERT_EQ(b3->SetMode(DS3DMODE_DISABLE, DS3D_IMMEDIATE), DS_OK); // only the frequency matters here
    b3->Release();

    for (DWORD frequency : {DWORD(33075), DWORD(15435), DWORD(22050)})
    {
        SCOPED_TRACE(frequency);
        ASSERT_EQ(b->SetFrequency(frequency), DS_OK);
        DWORD read = 0;
        EXPECT_EQ(b->GetFrequency(&read), DS_OK);
        EXPECT_EQ(read, frequency);
        ASSERT_EQ(b->SetCurrentPosition(0), DS_OK);
        ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
        // step is buffer frames per output frame. 33075 gives 1.5 and needs ceil(400) + 20 = 420
        // frames; 15435 gives 0.7 and needs 858 + 20 = 878. The extra 20 frames must be silent.
        double step = double(frequency) / kRate;
        size_t frames = static_cast<size_t>(std::ceil(600 / step)) + 20;
        std::vector<double> expected(frames, 0.0);
        for (size_t k = 0; k < frames; ++k)
        {
            double pos = k * step;
            size_t i = static_cast<size_t>(pos);
            if (i >= 600)
                break;
            double next = i + 1 < 600 ? tone[i + 1] : tone[i];
            // Linear interpolation: at step 1.5, output frame 1 lies at 1.5, halfway between
            // tone[1] and tone[2]. The last sample has no neighbour and is held.
            expected[k] = tone[i] + (next - tone[i]) * (pos - i);
        }
        ExpectOutput(Pull(frames), expected, expected);
        EXPECT_EQ(Status(b), 0u);
    }
    // DSBFREQUENCY_ORIGINAL returns to the buffer's own rate, 22050. 99 and 100001, just outside
    // the accepted range, are refused.
    EXPECT_EQ(b->SetFrequency(DSBFREQUENCY_ORIGINAL), DS_OK);
    DWORD original = 0;
    EXPECT_EQ(b->GetFrequency(&original), DS_OK);
    EXPECT_EQ(original, kRate);
    EXPECT_EQ(b->SetFrequency(99), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetFrequency(100001), DSERR_INVALIDPARAM);

    // Plain buffers have no frequency control.
    IDirectSoundBuffer8* plain = Make(tone, kPlain);
    DWORD f = 0;
    EXPECT_EQ(plain->SetFrequency(11025), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(plain->GetFrequency(&f), DSERR_CONTROLUNAVAIL);
}

TEST_F(SoundTest, LoopingWrapsAndStopHoldsThePosition)
{
    std::vector<int16_t> tone = Tone(100);
    IDirectSoundBuffer8* b = Make(tone, kPlain);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_EQ(Status(b), DWORD(DSBSTATUS_PLAYING | DSBSTATUS_LOOPING));
    // 250 frames from a 100-frame looping buffer play it two and a half times, which leaves the
    // cursor at frame 50, byte 100.
    std::vector<short> out = Pull(250);
    for (size_t i = 0; i < 250; ++i)
        ASSERT_EQ(out[2 * i], tone[i % 100]) << i;
    EXPECT_EQ(PlayCursor(b), 100u);
    // Play on a playing buffer only changes the looping choice.
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    EXPECT_EQ(Status(b), DWORD(DSBSTATUS_PLAYING));
    ASSERT_EQ(b->Stop(), DS_OK);
    EXPECT_EQ(Status(b), 0u);
    out = Pull(10);
    // A stopped buffer adds only silence, and its cursor does not move.
    EXPECT_EQ(out, std::vector<short>(20, 0));
    EXPECT_EQ(PlayCursor(b), 100u);
    // Resumes where it stood and plays to the end once.
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    out = Pull(60);
    for (size_t i = 0; i < 60; ++i)
        ASSERT_EQ(out[2 * i], i < 50 ? tone[50 + i] : 0) << i;
    EXPECT_EQ(Status(b), 0u);
}

TEST_F(SoundTest, NotificationsAtOffsetsAndAtStop)
{
    // A streaming buffer of two 500-frame sections, notified one frame before each section's end.
    std::vector<int16_t> tone = Tone(1000);
    IDirectSoundBuffer8* b = Make(tone, kPlain);
    IDirectSoundNotify* notify = nullptr;
    ASSERT_EQ(b->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)), S_OK);
    Event first, second, stop;
    DSBPOSITIONNOTIFY positions[3] = {
        {998, first.handle}, {1998, second.handle}, {DSBPN_OFFSETSTOP, stop.handle}};
    ASSERT_EQ(notify->SetNotificationPositions(3, positions), DS_OK);

    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // Notification positions cannot be changed while the buffer plays.
    EXPECT_EQ(notify->SetNotificationPositions(3, positions), DSERR_INVALIDCALL);
    Pull(499); // frames 0..498 have played
    EXPECT_FALSE(first.Signalled());
    Pull(1); // frame 499, at offset 998
    EXPECT_TRUE(first.Signalled());
    Pull(499);
    EXPECT_FALSE(second.Signalled());
    Pull(1);
    EXPECT_TRUE(second.Signalled());
    EXPECT_FALSE(stop.Signalled());
    // Around the loop again, in one pull.
    Pull(1000);
    EXPECT_TRUE(first.Signalled());
    EXPECT_TRUE(second.Signalled());

    ASSERT_EQ(b->Stop(), DS_OK);
    EXPECT_TRUE(stop.Signalled());
    // Stopping a stopped buffer is no stop.
    ASSERT_EQ(b->Stop(), DS_OK);
    EXPECT_FALSE(stop.Signalled());

    // Played without looping it ends by itself: last offset, then stop, position back to 0.
    ASSERT_EQ(b->SetCurrentPosition(1200), DS_OK);
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    Pull(399);
    EXPECT_FALSE(second.Signalled());
    EXPECT_FALSE(stop.Signalled());
    Pull(1);
    EXPECT_TRUE(second.Signalled());
    EXPECT_TRUE(stop.Signalled());
    EXPECT_FALSE(first.Signalled());
    EXPECT_EQ(Status(b), 0u);
    EXPECT_EQ(PlayCursor(b), 0u);

    // Offset 2000 equals the buffer's size in bytes, so it is out of range.
    DSBPOSITIONNOTIFY beyond = {2000, first.handle};
    EXPECT_EQ(notify->SetNotificationPositions(1, &beyond), DSERR_INVALIDPARAM);
    notify->Release();
}

TEST_F(SoundTest, VirtualTimeMovesThePlayback)
{
    std::vector<int16_t> tone = Tone(2000);
    IDirectSoundBuffer8* b = Make(tone, kPlain);
    IDirectSoundNotify* notify = nullptr;
    ASSERT_EQ(b->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)), S_OK);
    Event stop;
    DSBPOSITIONNOTIFY atStop = {DSBPN_OFFSETSTOP, stop.handle};
    ASSERT_EQ(notify->SetNotificationPositions(1, &atStop), DS_OK);
    notify->Release();

    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    PlatformTesting::AdvanceVirtualClock(0.01); // 220.5 frames due
    // 220.5 frames are due, and 220 whole frames are played, which is 440 bytes. The half frame
    // carries over to the next advance.
    EXPECT_EQ(PlayCursor(b), 440u);
    // What was rendered on the clock comes out first; a pull beyond it renders ahead of the clock.
    std::vector<short> out = Pull(300);
    for (size_t i = 0; i < 300; ++i)
        ASSERT_EQ(out[2 * i], tone[i]) << i;
    // The pull of 300 frames first returns the 220 frames already rendered, then renders 80 more
    // ahead of the clock, so the cursor reaches frame 300.
    EXPECT_EQ(PlayCursor(b), 600u);
    PlatformTesting::AdvanceVirtualClock(0.01); // 441 due, 300 rendered
    // 441 frames are due in total and 300 are already rendered, so 141 more play: frame 441 is
    // byte 882.
    EXPECT_EQ(PlayCursor(b), 882u);
    EXPECT_FALSE(stop.Signalled());
    PlatformTesting::AdvanceVirtualClock(1.0);
    EXPECT_TRUE(stop.Signalled());
    EXPECT_EQ(Status(b), 0u);

    // A long stretch of virtual time keeps only its newest 2^20 frames of output; the rest still moves the
    // buffers. 100 s is 2205000 frames, so the oldest frame kept is frame 1156424 of the stretch.
    std::vector<int16_t> odd = Tone(1001);
    IDirectSoundBuffer8* looping = Make(odd, kPlain);
    ASSERT_EQ(looping->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    PlatformTesting::AdvanceVirtualClock(100.0);
    // 2205000 mod 1001 is 798, since 1001 * 2202 = 2204202, so the cursor is at byte 1596.
    EXPECT_EQ(PlayCursor(looping), 2205000u % 1001 * 2);
    out = Pull(3);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(out[2 * i], odd[(1156424 + i) % 1001]) << i;
}

TEST_F(SoundTest, ThreeDAttenuatesByDistanceAndPansByDirection)
{
    std::vector<int16_t> tone = Tone(300);
    IDirectSoundBuffer8* b = Make(tone, kThreeD);
    IDirectSound3DBuffer* b3 = nullptr;
    ASSERT_EQ(b->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&b3)), S_OK);

    struct Case
    {
        const char* name;
        DS3DLISTENER listener;
        DS3DBUFFER source;
        double left, right;
    };
    DS3DLISTENER facingZ{sizeof(DS3DLISTENER), {0, 0, 0}, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 1, 1, 1};
    DS3DLISTENER facingX = facingZ;
    facingX.vOrientFront = {1, 0, 0};
    DS3DLISTENER rolloff2 = facingZ;
    rolloff2.flRolloffFactor = 2;
    DS3DLISTENER moved = facingZ;
    moved.vPosition = {10, 0, 10};
    // Each source gets minimum distance 1, maximum distance 100 and cone angles of 360, so the
    // cone has no effect unless a case changes it.
    auto at = [](float x, float y, float z, DWORD mode = DS3DMODE_NORMAL) {
        return DS3DBUFFER{sizeof(DS3DBUFFER), {x, y, z}, {0, 0, 0}, 360,    360,
                          {0, 0, 1},          0,         1.0f,      100.0f, mode};
    };
    DS3DBUFFER coneAway = at(0, 0, 4);
    coneAway.dwInsideConeAngle = 90;
    coneAway.dwOutsideConeAngle = 180;
    coneAway.lConeOutsideVolume = -1200;
    DS3DBUFFER coneTowards = coneAway;
    coneTowards.vConeOrientation = {0, 0, -1};
    const double quarter = 0.25, far = 0.25; // (min / d) at d = 4; the far ear at a hard side
    // Level is (1 / d) for d past the minimum distance: d = 4 gives 0.25. A rolloff factor of 2
    // squares it to 0.0625. Sideways, the far ear gets a further 0.25, and at 45 degrees it gets 1
    // - 0.75 * 0.7071, about 0.47, so about 0.117 in all. A cone turned away applies its outside
    // volume of -1200, which is 10^-0.6, about 0.251.
    std::vector<Case> cases = {
        {"within the minimum distance", facingZ, at(0, 0, 0.5f), 1, 1},
        {"ahead at 4", facingZ, at(0, 0, 4), quarter, quarter},
        {"behind at 4", facingZ, at(0, 0, -4), quarter, quarter},
        {"right at 4", facingZ, at(4, 0, 0), quarter * far, quarter},
        {"left at 4", facingZ, at(-4, 0, 0), quarter, quarter * far},
        {"ahead-right at 4: halfway", facingZ, at(2.8284271f, 0, 2.8284271f),
         quarter * (1 - 0.75 * std::sqrt(0.5)), quarter},
        {"+z heard on the left by a listener facing +x", facingX, at(0, 0, 4), quarter, quarter * far},
        {"rolloff 2", rolloff2, at(0, 0, 4), quarter * quarter, quarter * quarter},
        {"listener moved", moved, at(10, 0, 14), quarter, quarter},
        {"head-relative ignores the listener's place", moved, at(4, 0, 0, DS3DMODE_HEADRELATIVE),
         quarter * far, quarter},
        {"beyond the maximum distance: muted", facingZ, at(0, 0, 101), 0, 0},
        {"3D disabled", facingZ, at(40, 0, 0, DS3DMODE_DISABLE), 1, 1},
        {"cone turned away", facingZ, coneAway, quarter * std::pow(10.0, -0.6),
         quarter * std::pow(10.0, -0.6)},
        {"cone turned towards", facingZ, coneTowards, quarter, quarter},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(listener->SetAllParameters(&c.listener, DS3D_IMMEDIATE), DS_OK);
        ASSERT_EQ(b3->SetAllParameters(&c.source, DS3D_IMMEDIATE), DS_OK);
        // Each case rewinds the buffer and plays it once, because the previous case's play ended
        // with the cursor at the end.
        ASSERT_EQ(b->SetCurrentPosition(0), DS_OK);
        ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
        ExpectOutput(Pull(300), Scaled(tone, c.left, 300), Scaled(tone, c.right, 300));
    }

    // Without DSBCAPS_MUTE3DATMAXDISTANCE a far source keeps its level at the maximum distance.
    IDirectSoundBuffer8* unmuted = Make(tone, DSBCAPS_CTRL3D);
    IDirectSound3DBuffer* u3 = nullptr;
    ASSERT_EQ(unmuted->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&u3)), S_OK);
    ASSERT_EQ(listener->SetAllParameters(&facingZ, DS3D_IMMEDIATE), DS_OK);
    DS3DBUFFER far400 = at(0, 0, 400);
    ASSERT_EQ(u3->SetAllParameters(&far400, DS3D_IMMEDIATE), DS_OK);
    ASSERT_EQ(unmuted->Play(0, 0, 0), DS_OK);
    ExpectOutput(Pull(300), Scaled(tone, 0.01, 300), Scaled(tone, 0.01, 300));
    u3->Release();
    b3->Release();
}

TEST_F(SoundTest, DeferredSettingsWaitForCommit)
{
    std::vector<int16_t> tone = Tone(300);
    IDirectSoundBuffer8* b = Make(tone, kThreeD);
    IDirectSound3DBuffer* b3 = nullptr;
    ASSERT_EQ(b->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&b3)), S_OK);
    ASSERT_EQ(b3->SetPosition(0, 0, 2, DS3D_DEFERRED), DS_OK);
    ASSERT_EQ(listener->SetRolloffFactor(2, DS3D_DEFERRED), DS_OK);
    D3DVECTOR position{};
    EXPECT_EQ(b3->GetPosition(&position), DS_OK);
    // The stored position is already z = 2, but it is not used for rendering until the commit.
    EXPECT_EQ(position.z, 2.0f); // the latest value set is reported
    // Still at the origin, within the minimum distance: full level.
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    ExpectOutput(Pull(100), Scaled(tone, 1, 100), Scaled(tone, 1, 100));
    ASSERT_EQ(listener->CommitDeferredSettings(), DS_OK);
    std::vector<int16_t> rest(tone.begin() + 100, tone.end());
    // After the commit the source is at d = 2 with rolloff 2, giving (1 / 2)^2 = 0.25 for the rest
    // of the looping buffer, frames 100 to 299.
    ExpectOutput(Pull(200), Scaled(rest, 0.25, 200), Scaled(rest, 0.25, 200));

    // An immediate setting survives a deferred batch committed after it.
    ASSERT_EQ(b3->SetMinDistance(2, DS3D_DEFERRED), DS_OK);
    ASSERT_EQ(b3->SetPosition(0, 0, 4, DS3D_IMMEDIATE), DS_OK);
    ASSERT_EQ(listener->CommitDeferredSettings(), DS_OK);
    DS3DBUFFER all{};
    all.dwSize = sizeof(all);
    ASSERT_EQ(b3->GetAllParameters(&all), DS_OK);
    EXPECT_EQ(all.vPosition.z, 4.0f);
    EXPECT_EQ(all.flMinDistance, 2.0f);

    // Each call breaks one rule: 2 is not an accepted apply flag, a minimum distance of 0, an
    // outside cone angle of 400, a rolloff of 11, and a dwSize of 60 are all refused.
    EXPECT_EQ(b3->SetPosition(0, 0, 1, 2), DSERR_INVALIDPARAM);
    EXPECT_EQ(b3->SetMinDistance(0, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
    EXPECT_EQ(b3->SetConeAngles(10, 400, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
    EXPECT_EQ(listener->SetRolloffFactor(11, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
    DS3DBUFFER wrongSize = all;
    wrongSize.dwSize = 60;
    EXPECT_EQ(b3->SetAllParameters(&wrongSize, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
    b3->Release();
}

TEST_F(SoundTest, ReferenceCountsAreExact)
{
    // The fixture holds the only reference, so AddRef reports 2 and Release reports 1.
    EXPECT_EQ(ds->AddRef(), 2u);
    EXPECT_EQ(ds->Release(), 1u);

    IDirectSoundBuffer8* plain = Make(Tone(10), kPlain);
    IDirectSoundNotify* notify = nullptr;
    ASSERT_EQ(plain->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)), S_OK);
    void* none = reinterpret_cast<void*>(1);
    // A failed QueryInterface sets the out pointer to null, so none is preset to 1 to show the
    // write.
    EXPECT_EQ(plain->QueryInterface(IID_IDirectSound3DBuffer, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(notify->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    // Asking the notify interface for IUnknown must give the buffer's identity, so both interfaces
    // belong to one object.
    EXPECT_EQ(unknown, static_cast<IUnknown*>(plain));
    // References so far: Make's, notify's and unknown's, so AddRef gives 4. The releases bring it
    // back to the 1 that TearDown releases.
    EXPECT_EQ(plain->AddRef(), 4u);
    EXPECT_EQ(unknown->Release(), 3u);
    EXPECT_EQ(notify->Release(), 2u);
    EXPECT_EQ(plain->Release(), 1u);

    // The primary buffer is one object: asked for again, it comes back with one more reference.
    DSBUFFERDESC desc{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D, 0, 0, nullptr, {}};
    IDirectSoundBuffer* again = nullptr;
    ASSERT_EQ(ds->CreateSoundBuffer(&desc, &again, nullptr), DS_OK);
    EXPECT_EQ(again, primary);
    // The three references were the fixture's, the listener's and this call's. The primary buffer
    // offers no IDirectSoundBuffer8.
    EXPECT_EQ(again->Release(), 2u); // the fixture's reference and the listener's
    EXPECT_EQ(primary->QueryInterface(IID_IDirectSoundBuffer8, &none), E_NOINTERFACE);

    // Buffers outlive their DirectSound object harmlessly; it is gone from the output.
    IDirectSound8* second = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &second, nullptr), DS_OK);
    WAVEFORMATEX format = Pcm(1, 16);
    DSBUFFERDESC secondaryDesc{sizeof(DSBUFFERDESC), kPlain, 200, 0, &format, {}};
    IDirectSoundBuffer* orphan = nullptr;
    ASSERT_EQ(second->CreateSoundBuffer(&secondaryDesc, &orphan, nullptr), DS_OK);
    // Releasing the DirectSound object reports 0 while the orphan still exists. The orphan can
    // still play, and its own release reports 0 too.
    EXPECT_EQ(second->Release(), 0u);
    EXPECT_EQ(orphan->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_EQ(orphan->Release(), 0u);
}

TEST_F(SoundTest, LockAndUnlock)
{
    std::vector<int16_t> zeros(1000, 0);
    IDirectSoundBuffer8* b = Make(zeros, kPlain);
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    // A region across the end comes in two parts.
    ASSERT_EQ(b->Lock(1800, 400, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(n1, 200u);
    EXPECT_EQ(n2, 200u);
    std::vector<int16_t> ones(100, 1000), twos(100, 2000);
    std::memcpy(p1, ones.data(), n1);
    std::memcpy(p2, twos.data(), n2);
    // Nothing reaches the buffer before Unlock.
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    EXPECT_EQ(Pull(10), std::vector<short>(20, 0));
    ASSERT_EQ(b->Stop(), DS_OK);
    // Unlock must be given the sizes the lock returned; 2 bytes more is refused. Once unlocked, a
    // second Unlock is refused as well.
    EXPECT_EQ(b->Unlock(p1, n1 + 2, p2, n2), DSERR_INVALIDPARAM);
    ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DSERR_INVALIDPARAM); // not locked any more

    ASSERT_EQ(b->SetCurrentPosition(0), DS_OK);
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    std::vector<short> out = Pull(1000);
    // The second part, holding 2000, covers frames 0 to 99 and the first part, holding 1000,
    // covers frames 900 to 999. Frames in between stay zero.
    EXPECT_EQ(out[0], 2000);
    EXPECT_EQ(out[2 * 99], 2000);
    EXPECT_EQ(out[2 * 100], 0);
    EXPECT_EQ(out[2 * 900], 1000);
    EXPECT_EQ(out[2 * 999], 1000);

    // Without a second pointer the region ends at the buffer's end; unlocking 0 bytes keeps the contents.
    ASSERT_EQ(b->Lock(1990, 100, &p1, &n1, nullptr, nullptr, 0), DS_OK);
    // From 1990 with no second pointer, only the 10 bytes up to the end are given.
    EXPECT_EQ(n1, 10u);
    std::memset(p1, 0x7F, n1);
    ASSERT_EQ(b->Unlock(p1, 0, nullptr, 0), DS_OK);
    // From the write cursor, which is the play cursor.
    ASSERT_EQ(b->SetCurrentPosition(600), DS_OK);
    ASSERT_EQ(b->Lock(0, 20, &p1, &n1, &p2, &n2, DSBLOCK_FROMWRITECURSOR), DS_OK);
    EXPECT_EQ(n1, 20u);
    EXPECT_EQ(n2, 0u);
    EXPECT_EQ(p2, nullptr);
    EXPECT_EQ(static_cast<int16_t*>(p1)[0], 0); // the lock shows the current contents
    ASSERT_EQ(b->Unlock(p1, n1, nullptr, 0), DS_OK);

    // Offset 2000 is the buffer size, 2001 bytes exceed it, and a size of 0 is refused unless
    // DSBLOCK_ENTIREBUFFER is given.
    EXPECT_EQ(b->Lock(2000, 10, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(0, 2001, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
}

TEST_F(SoundTest, CreationChecksItsDescription)
{
    WAVEFORMATEX stereo = Pcm(2, 16);
    WAVEFORMATEX twentyFour = Pcm(1, 24);
    WAVEFORMATEX mono = Pcm(1, 16);
    struct Case
    {
        const char* name;
        DSBUFFERDESC desc;
        HRESULT expected;
    };
    std::vector<Case> cases = {
        {"stereo 3D", {sizeof(DSBUFFERDESC), DSBCAPS_CTRL3D, 400, 0, &stereo, {}}, DSERR_INVALIDPARAM},
        {"24-bit", {sizeof(DSBUFFERDESC), 0, 300, 0, &twentyFour, {}}, DSERR_BADFORMAT},
        {"hardware", {sizeof(DSBUFFERDESC), DSBCAPS_LOCHARDWARE, 400, 0, &mono, {}}, DSERR_UNSUPPORTED},
        {"no format", {sizeof(DSBUFFERDESC), 0, 400, 0, nullptr, {}}, DSERR_INVALIDPARAM},
        {"too small", {sizeof(DSBUFFERDESC), 0, 2, 0, &mono, {}}, DSERR_INVALIDPARAM},
        {"wrong size field", {12, 0, 400, 0, &mono, {}}, DSERR_INVALIDPARAM},
        {"primary with a size",
         {sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 400, 0, nullptr, {}},
         DSERR_INVALIDPARAM},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // b is preset to a non-null value to prove that every refused creation writes null.
        IDirectSoundBuffer* b = reinterpret_cast<IDirectSoundBuffer*>(1);
        EXPECT_EQ(ds->CreateSoundBuffer(&c.desc, &b, nullptr), c.expected);
        EXPECT_EQ(b, nullptr);
    }
    // The 4-byte keep-alive buffer in the primary's format.
    DSBUFFERDESC keepAlive{sizeof(DSBUFFERDESC), DSBCAPS_LOCSOFTWARE, 4, 0, &mono, {}};
    IDirectSoundBuffer* b = nullptr;
    ASSERT_EQ(ds->CreateSoundBuffer(&keepAlive, &b, nullptr), DS_OK);
    // Two mono 16-bit frames loop without error, and a pull of 100 frames runs over them many
    // times. With no volume control flag, SetVolume is unavailable.
    EXPECT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    Pull(100);
    EXPECT_EQ(b->SetVolume(0), DSERR_CONTROLUNAVAIL);
    b->Release();

    WAVEFORMATEX output{};
    ASSERT_EQ(primary->GetFormat(&output, sizeof(output), nullptr), DS_OK);
    // The primary buffer asked for mono in SetUp, yet the output reports 2 channels at kRate.
    EXPECT_EQ(output.nChannels, 2);
    EXPECT_EQ(output.nSamplesPerSec, kRate);
    DWORD frequency = 0;
    EXPECT_EQ(primary->GetFrequency(&frequency), DS_OK);
    EXPECT_EQ(frequency, kRate);
}

TEST_F(SoundTest, LostBuffersComeBackWithRestore)
{
    std::vector<int16_t> tone = Tone(200);
    IDirectSoundBuffer8* b = Make(tone, kPlain);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    PlatformTesting::LoseSoundBuffers();
    // A lost buffer reports only DSBSTATUS_BUFFERLOST, without the playing flag. Lock and Play are
    // refused until Restore.
    EXPECT_EQ(Status(b), DWORD(DSBSTATUS_BUFFERLOST));
    void* p = nullptr;
    DWORD n = 0;
    EXPECT_EQ(b->Lock(0, 0, &p, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DSERR_BUFFERLOST);
    EXPECT_EQ(b->Play(0, 0, 0), DSERR_BUFFERLOST);
    ASSERT_EQ(b->Restore(), DS_OK);
    ASSERT_EQ(b->SetCurrentPosition(0), DS_OK);
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    std::vector<short> out = Pull(200);
    // Frame 150 still matches, so the samples written before the loss survive Restore.
    EXPECT_EQ(out[2 * 150], tone[150]);
}

TEST(SoundDevice, OnlyTheDefaultDeviceExists)
{
    IDirectSound8* ds = reinterpret_cast<IDirectSound8*>(1);
    GUID other = DSDEVID_DefaultPlayback;
    // Flipping one bit of the default device id gives an id that is not the default.
    other.Data1 ^= 1;
    EXPECT_EQ(DirectSoundCreate8(&other, &ds, nullptr), DSERR_NODRIVER);
    EXPECT_EQ(ds, nullptr);
}

// No audio device at all, on the real clock: the mixer still consumes the buffers as a device would.
TEST(SoundDevice, RunsSilentlyWithoutADevice)
{
    // The variable is restored right after the create and before any ASSERT can return, so later
    // tests see the driver as it was.
    std::string saved = getenv("SDL_AUDIODRIVER") ? getenv("SDL_AUDIODRIVER") : "";
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    IDirectSound8* ds = nullptr;
    HRESULT created = DirectSoundCreate8(nullptr, &ds, nullptr);
    setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    ASSERT_EQ(created, DS_OK);
    ASSERT_NE(ds, nullptr);

    // What the sound manager does at start-up works as well.
    ASSERT_EQ(ds->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
    DSBUFFERDESC primaryDesc{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D, 0, 0, nullptr, {}};
    IDirectSoundBuffer* primary = nullptr;
    ASSERT_EQ(ds->CreateSoundBuffer(&primaryDesc, &primary, nullptr), DS_OK);
    WAVEFORMATEX stereo = Pcm(2, 16, 44100);
    EXPECT_EQ(primary->SetFormat(&stereo), DS_OK);

    WAVEFORMATEX format = Pcm(1, 16);
    // 2 * 22050 / 5 = 8820 bytes, which is 4410 mono 16-bit frames. The wait allows 150 ms against
    // the 200 ms of sound.
    DSBUFFERDESC desc{sizeof(DSBUFFERDESC), kPlain, 2 * kRate / 5, 0, &format, {}}; // 0.2 s
    IDirectSoundBuffer* b = nullptr;
    ASSERT_EQ(ds->CreateSoundBuffer(&desc, &b, nullptr), DS_OK);
    IDirectSoundNotify* notify = nullptr;
    ASSERT_EQ(b->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)), S_OK);
    Event stop;
    DSBPOSITIONNOTIFY atStop = {DSBPN_OFFSETSTOP, stop.handle};
    ASSERT_EQ(notify->SetNotificationPositions(1, &atStop), DS_OK);

    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    DWORD status = 0;
    ASSERT_EQ(b->GetStatus(&status), DS_OK);
    EXPECT_TRUE(status & DSBSTATUS_PLAYING);
    EXPECT_EQ(WaitForSingleObject(stop.handle, 10000), WAIT_OBJECT_0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    ASSERT_EQ(b->GetStatus(&status), DS_OK);
    EXPECT_FALSE(status & DSBSTATUS_PLAYING);

    // Nothing to pull: a silent device is no test device.
    short frames[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    // With no device, PullSoundOutput delivers no frames, so the preset ones stay unread.
    EXPECT_EQ(PlatformTesting::PullSoundOutput(frames, 4), 0u);

    notify->Release();
    b->Release();
    primary->Release();
    EXPECT_EQ(ds->Release(), 0u);
}

// Real time on SDL's dummy driver: the mixer runs on the device's thread and ends the sound by itself.
TEST(SoundDevice, PlaysInRealTime)
{
    IDirectSound8* ds = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
    ASSERT_EQ(ds->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
    DSBUFFERDESC primaryDesc{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr, {}};
    IDirectSoundBuffer* primary = nullptr;
    ASSERT_EQ(ds->CreateSoundBuffer(&primaryDesc, &primary, nullptr), DS_OK);
    WAVEFORMATEX format = Pcm(1, 16);
    ASSERT_EQ(primary->SetFormat(&format), DS_OK); // the device reopens at 22050 Hz
    // 2 * 22050 / 10 = 4410 bytes, which is 2205 frames. Stopping takes at least 50 ms of the 100
    // ms of sound.
    DSBUFFERDESC desc{sizeof(DSBUFFERDESC), kPlain, 2 * kRate / 10, 0, &format, {}}; // 0.1 s
    IDirectSoundBuffer* b = nullptr;
    ASSERT_EQ(ds->CreateSoundBuffer(&desc, &b, nullptr), DS_OK);
    IDirectSoundNotify* notify = nullptr;
    ASSERT_EQ(b->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)), S_OK);
    Event stop;
    DSBPOSITIONNOTIFY atStop = {DSBPN_OFFSETSTOP, stop.handle};
    ASSERT_EQ(notify->SetNotificationPositions(1, &atStop), DS_OK);
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    EXPECT_EQ(WaitForSingleObject(stop.handle, 10000), WAIT_OBJECT_0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    notify->Release();
    b->Release();
    primary->Release();
    EXPECT_EQ(ds->Release(), 0u);
}

// Through SDL's disk driver, which writes the device's output to a file.
TEST(SoundDevice, DiskDriverReceivesTheSound)
{
    // The process id keeps the output file apart from other test runs.
    std::string path =
        (std::filesystem::temp_directory_path() / ("sound_disk_" + std::to_string(getpid()) + ".raw"))
            .string();
    std::string saved = getenv("SDL_AUDIODRIVER") ? getenv("SDL_AUDIODRIVER") : "";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);

    IDirectSound8* ds = nullptr;
    HRESULT created = DirectSoundCreate8(nullptr, &ds, nullptr);
    setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    ASSERT_EQ(created, DS_OK);
    // 4410 frames give 0.2 s of tone at amplitude 12000. It loops for the 300 ms sleep before the
    // buffer and device are released.
    std::vector<int16_t> tone = Tone(kRate / 5);
    WAVEFORMATEX format = Pcm(1, 16);
    DSBUFFERDESC desc{sizeof(DSBUFFERDESC), kPlain, static_cast<DWORD>(tone.size() * 2), 0, &format, {}};
    IDirectSoundBuffer* b = nullptr;
    ASSERT_EQ(ds->CreateSoundBuffer(&desc, &b, nullptr), DS_OK);
    void* p = nullptr;
    DWORD n = 0;
    ASSERT_EQ(b->Lock(0, 0, &p, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
    std::memcpy(p, tone.data(), n);
    ASSERT_EQ(b->Unlock(p, n, nullptr, 0), DS_OK);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    b->Release();
    ds->Release();

    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    int peak = 0;
    // Each byte pair is read as a little-endian signed 16-bit sample, and its largest magnitude
    // must pass 6000.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        peak = std::max(peak, std::abs(int(int16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8))));
    EXPECT_GT(bytes.size(), 1000u);
    EXPECT_GT(peak, 6000);
}

} // namespace
