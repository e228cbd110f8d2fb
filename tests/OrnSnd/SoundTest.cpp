/*
 * Exercises the CDS sound manager end to end on a virtual clock. Each test initialises it with a
 * message target, writes wave files to a temporary folder, opens and plays them, and advances the
 * worker in 8 ms passes. It then checks two things: the WM_DS_WAVEEND messages, stamped with the
 * virtual time at which they were collected, and the stereo frames pulled from the platform's
 * mixer since Init. The CDSTest fixture records the step count at Init, so Now and Output share
 * that origin. Step waits for the worker's pass counter to move, which keeps each run repeatable.
 * The last test plays through SDL's disk driver in real time instead.
 */
#include "OrnSnd/CDS.h"
#include "OrnSnd/CMusic.h"
#include "OrnSnd/OrnSndTesting.h"
#include "SoundFixtures.h"

#include "datakit/PackWriter.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <thread>
#include <unistd.h>

namespace {

// One worker pass in seconds. Step advances the virtual clock by this much, and end-time bounds
// allow a slack of up to two passes.
constexpr double kPass = 0.008;
// Codes compared with GetLastError: calls made before Init report kNotInitialised; unknown or
// closed handles and an unknown volume mode report kBadHandle; a full wave table reports
// kNoMemory.
constexpr DWORD kNotInitialised = 0xF1FFFFFC;
constexpr DWORD kBadHandle = 0xF1FFFFFF;
constexpr DWORD kNoMemory = 0x31FFFFFE;

double Gain(LONG hundredthsDb)
{
    return hundredthsDb <= DSBVOLUME_MIN ? 0.0 : std::pow(10.0, hundredthsDb / 2000.0);
}

// Picks every channels-th sample starting at index which; with channels 2 and which 1 it takes
// indices 1, 3, 5 and so on.
std::vector<int16_t> Channel(const std::vector<int16_t>& interleaved, size_t channels, size_t which)
{
    std::vector<int16_t> out;
    for (size_t i = which; i < interleaved.size(); i += channels)
        out.push_back(interleaved[i]);
    return out;
}

// The manager on the virtual clock: every step is one 8 ms tick of the worker, and the output is the mixer's
// from Init on.
class CDSTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The virtual clock is switched on before the CDS exists, and the target is created for
        // Init to post wave ends to.
        PlatformTesting::UseVirtualClock(true);
        hWnd = PlatformTesting::CreateMessageTarget();
        ds = std::make_unique<CDS>();
    }

    void TearDown() override
    {
        // The CDS goes first, while the message target and the virtual clock it was made with
        // still exist.
        ds.reset();
        PlatformTesting::DestroyMessageTarget(hWnd);
        PlatformTesting::UseVirtualClock(false);
    }

    void Init(DWORD rate, DWORD maxWaves = 8)
    {
        // maxWaves sizes the wave table; the tests show it holds twice this many waves.
        ASSERT_TRUE(ds->Init(hWnd, rate, maxWaves)) << std::hex << ds->GetLastError();
        m_rate = rate;
        // Now and Output both measure from this step.
        m_initStep = m_steps;
    }

    // Passes of the worker: 8 ms of virtual time each and the pass it causes. The ends posted meanwhile
    // are collected with their times.
    [[nodiscard]] bool Step(int passes = 1)
    {
        for (int i = 0; i < passes; ++i)
        {
            // The count is read before the clock moves, so the wait sees the pass this advance
            // caused rather than an earlier one.
            const uint64_t before = OrnSndTesting::WorkerPasses();
            PlatformTesting::AdvanceVirtualClock(kPass);
            ++m_steps;
            if (!OrnSndTesting::WaitForWorkerPass(before, 10000))
                return false;
            MSG msg;
            // Ends are drained after each pass and stamped with the current virtual time; wParam
            // carries the wave handle.
            while (PeekMessageA(&msg, hWnd, WM_DS_WAVEEND, WM_DS_WAVEEND, PM_REMOVE))
                ends.push_back({reinterpret_cast<HDSWAVE>(msg.wParam), Now()});
        }
        return true;
    }
    // Rounds to whole passes: 1.2 s / 0.008 gives 150 steps.
    [[nodiscard]] bool Run(double seconds) { return Step(static_cast<int>(std::lround(seconds / kPass))); }
    // Steps until the n-th end has come, at most `seconds` long.
    [[nodiscard]] bool RunUntilEnds(size_t n, double seconds)
    {
        // Virtual time is counted in kPass, so at most seconds/kPass steps run. The result is true
        // even if fewer ends came, so callers check ends.size() themselves.
        for (double t = 0; ends.size() < n && t < seconds; t += kPass)
            if (!Step())
                return false;
        return true;
    }

    // Virtual seconds since Init.
    double Now() const { return (m_steps - m_initStep) * kPass; }

    // Every output frame rendered since Init (stereo, interleaved).
    const std::vector<short>& Output()
    {
        // The frames due are steps since Init × 8 ms × rate / 1000; for example 10 steps at 44100
        // Hz gives 3528 frames. m_output holds two shorts per frame, so only the missing frames
        // are pulled, and repeated calls extend the same buffer.
        const size_t due = static_cast<size_t>(uint64_t(m_steps - m_initStep) * 8 * m_rate / 1000);
        if (due > m_output.size() / 2)
        {
            const size_t frames = due - m_output.size() / 2;
            std::vector<short> more(frames * 2);
            EXPECT_EQ(PlatformTesting::PullSoundOutput(more.data(), frames), frames);
            m_output.insert(m_output.end(), more.begin(), more.end());
        }
        return m_output;
    }

    HDSWAVE Open(const std::vector<uint8_t>& file, DWORD flags = CDSOPEN_NORMAL)
    {
        // Files are named wave0.wav, wave1.wav and so on in opening order, which lets tests reopen
        // wave0.wav by name.
        const std::string path = dir.Write("wave" + std::to_string(m_files++) + ".wav", file);
        HDSWAVE h = ds->OpenWave(path.c_str(), flags);
        EXPECT_NE(h, nullptr) << std::hex << ds->GetLastError();
        return h;
    }

    LONG Volume(HDSWAVE h)
    {
        LONG volume = 1;
        EXPECT_TRUE(ds->GetVolume(h, &volume));
        return volume;
    }

    // A collected end: the handle taken from wParam and the virtual seconds since Init.
    struct End
    {
        HDSWAVE wave;
        double at;
    };

    TempDir dir;
    HWND hWnd = nullptr;
    std::unique_ptr<CDS> ds;
    std::vector<End> ends;

private:
    int m_steps = 0;
    int m_initStep = 0;
    DWORD m_rate = 44100;
    int m_files = 0;
    std::vector<short> m_output;
};

// ---------------------------------------------------------------------------------------------------------
// Streaming

struct StreamCase
{
    // Expected output per channel. Mono sources give the same vector for both sides, because the
    // output is stereo.
    const char* name;
    uint32_t rate;
    std::vector<uint8_t> file;
    // When set, the file is opened as a member of a pak archive instead of a loose file.
    bool inArchive;
    std::vector<int16_t> left;
    std::vector<int16_t> right;
};

// Builds the three cases; the Range at instantiation must match this count.
std::vector<StreamCase> StreamCases()
{
    std::vector<StreamCase> cases;
    const std::vector<int16_t> stereo = StereoTone(3 * 44100, 44100);
    cases.push_back({"three seconds of 16-bit stereo", 44100, PcmWave(2, 44100, stereo), false,
                     Channel(stereo, 2, 0), Channel(stereo, 2, 1)});
    // Half a second of mono 11025 Hz is 11025 bytes: sections must still hold whole frames.
    const std::vector<int16_t> wide = Widen8(Ramp8(25357));
    cases.push_back({"8-bit mono at 11025 Hz", 11025,
                     datakit::WaveFile(datakit::PcmFormat(1, 11025, 8), Ramp8(25357)), false, wide, wide});
    // Blocks of 512 bytes, with a fact count of ima.frames; the expected samples are the encoder's
    // own decoding.
    const datakit::ImaAdpcm ima =
        datakit::EncodeImaAdpcm(datakit::Sine(37000, 1, 22050, 700.0, 14000.0), 1, 22050, 512);
    cases.push_back({"IMA ADPCM archive member", 22050,
                     datakit::WaveFile(ima.format, ima.data, datakit::WaveOptions{ima.frames, std::nullopt}),
                     true, ima.decoded, ima.decoded});
    return cases;
}

class CDSStream : public CDSTest, public testing::WithParamInterface<size_t>
{};

TEST_P(CDSStream, EndsOnceAndSoundsLikeItsSource)
{
    // GetParam is an index into StreamCases.
    const StreamCase c = StreamCases()[GetParam()];
    SCOPED_TRACE(c.name);
    Init(c.rate);
    HDSWAVE h;
    if (c.inArchive)
    {
        datakit::PackWriter pack;
        // The member is stored as Theme.wav and opened as theme.wav after the '+', so the test
        // requires the member name to match regardless of case.
        pack.Add("bgm\\Theme.wav", c.file);
        ASSERT_TRUE(pack.Write(dir.File("music.pak")));
        h = ds->OpenWave((dir.File("music.pak") + "+bgm\\theme.wav").c_str(), CDSOPEN_NORMAL);
        ASSERT_NE(h, nullptr) << std::hex << ds->GetLastError();
    }
    else
    {
        h = Open(c.file);
    }
    ASSERT_TRUE(ds->PlayWave(h, 0, 0));
    EXPECT_TRUE(ds->IsPlaying(h));

    // In seconds; for example 3×44100 frames at 44100 Hz gives 3.0. Run adds a second so the end
    // has time to arrive.
    const double duration = static_cast<double>(c.left.size()) / c.rate;
    ASSERT_TRUE(Run(duration + 1.0));
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].wave, h);
    // After the section that holds the last data has played.
    EXPECT_GE(ends[0].at, duration);
    // The bound allows one half-second section after the data runs out, plus two passes.
    EXPECT_LE(ends[0].at, duration + 0.5 + 2 * kPass);
    EXPECT_FALSE(ds->IsPlaying(h));

    const std::vector<short>& out = Output();
    // The output must run past the source so that the trailing silence is checked too.
    ASSERT_GT(out.size() / 2, c.left.size());
    for (size_t i = 0; i < out.size() / 2; ++i)
    {
        // Past the end of the source, both channels must be zero.
        const int left = i < c.left.size() ? c.left[i] : 0;
        const int right = i < c.right.size() ? c.right[i] : 0;
        ASSERT_EQ(out[2 * i], left) << "frame " << i;
        ASSERT_EQ(out[2 * i + 1], right) << "frame " << i;
    }

    // Rewound: it plays again from the start.
    ASSERT_TRUE(ds->PlayWave(h, 0, 0));
    EXPECT_TRUE(ds->IsPlaying(h));
}

INSTANTIATE_TEST_SUITE_P(Cases, CDSStream, testing::Range<size_t>(0, 3));

// The mixer renders ahead of the clock up to the last frame of each section, and the worker refills that
// section before another frame plays: a section boundary inside a frame would lose half a sample there.
TEST_F(CDSTest, SectionsEndOnWholeFramesWhenRefilledAtOnce)
{
    Init(11025);
    const std::vector<int16_t> tone = datakit::Sine(25000, 1, 11025, 300.0, 20000.0);
    HDSWAVE h = Open(PcmWave(1, 11025, tone));
    ASSERT_TRUE(ds->PlayWave(h, 0, 0));
    // 5512 × 2 = 11024 bytes, one byte short of half a second of 11025 Hz 16-bit mono.
    const size_t sectionFrames = 11025 / 2; // 5512 frames of 2 bytes: half a second, rounded down
    std::vector<short> out;
    // 25000 frames take about 4.54 sections, so five sections are always enough to reach the end.
    while (ends.empty() && out.size() / 2 < 5 * sectionFrames)
    {
        std::vector<short> part(sectionFrames * 2);
        // A whole section is pulled per step, more than 8 ms renders, so the mixer runs up to the
        // section's end before the worker gets its pass.
        ASSERT_EQ(PlatformTesting::PullSoundOutput(part.data(), sectionFrames), sectionFrames);
        out.insert(out.end(), part.begin(), part.end());
        ASSERT_TRUE(Step());
    }
    ASSERT_EQ(ends.size(), 1u);
    for (size_t i = 0; i < out.size() / 2; ++i)
        ASSERT_EQ(out[2 * i], i < tone.size() ? tone[i] : 0) << "frame " << i;
}

TEST_F(CDSTest, FadeInFollowsAQuarterSine)
{
    Init(44100);
    const std::vector<int16_t> tone = datakit::Sine(2 * 44100, 1, 44100, 441.0, 16000.0);
    HDSWAVE h = Open(PcmWave(1, 44100, tone));
    ASSERT_TRUE(ds->PlayWave(h, CDSPLAY_LOOP | CDSPLAY_FADEIN, 1000));
    std::vector<LONG> volumes = {Volume(h)};
    // A fade-in starts from -4700.
    EXPECT_EQ(volumes[0], -4700);
    for (int k = 1; k <= 140; ++k)
    {
        ASSERT_TRUE(Step());
        volumes.push_back(Volume(h));
        const double t = k * kPass;
        // For example at t = 0.5: sin(π/4) ≈ 0.7071, so -4700 + 3323.4 = -1376.6, truncated to
        // -1376.
        const double expected =
            t >= 1.0 ? 0.0 : std::trunc(-4700 + 4700 * std::sin(std::numbers::pi / 2 * t));
        EXPECT_NEAR(volumes[k], expected, 2.0) << "at " << t << " s";
    }

    // Each step's output is at the volume of the pass before it or of its own pass.
    const std::vector<short>& out = Output();
    for (int k = 2; k <= 140; ++k)
    {
        // The frames rendered during step k; for k = 2 at 44100 Hz that is 352 up to 705, with
        // integer division.
        const size_t from = size_t(k - 1) * 8 * 44100 / 1000, to = size_t(k) * 8 * 44100 / 1000;
        int peak = 0;
        for (size_t i = from; i < to; ++i)
            peak = std::max(peak, std::abs(int(out[2 * i])));
        // The peaks of the 16000 tone at the two neighbouring volumes; the measured peak must lie
        // between them, with 1% and two units of slack.
        const double a = 16000 * Gain(volumes[k - 1]), b = 16000 * Gain(volumes[k]);
        EXPECT_LE(peak, std::max(a, b) + 2) << "step " << k;
        EXPECT_GE(peak, std::min(a, b) * 0.99 - 2) << "step " << k;
    }

    // A fade-in of 0 ms reaches the volume at the next pass.
    HDSWAVE quick = Open(PcmWave(1, 44100, tone));
    // A zero fade time still starts from the bottom and reaches 0 after one pass.
    ASSERT_TRUE(ds->PlayWave(quick, CDSPLAY_LOOP | CDSPLAY_FADEIN, 0));
    ASSERT_TRUE(Step());
    EXPECT_EQ(Volume(quick), 0);
}

TEST_F(CDSTest, StoppedLoopingStreamedWaveFadesAndEnds)
{
    Init(44100);
    HDSWAVE h = Open(PcmWave(2, 44100, StereoTone(3 * 44100, 44100)));
    ASSERT_TRUE(ds->PlayWave(h, CDSPLAY_LOOP, 0));
    ASSERT_TRUE(Run(1.2));
    ASSERT_TRUE(ds->StopWave(h));
    // The reference point for the fade and end bounds below.
    const double stopAt = Now();
    // A stopping wave still counts as playing until its stop completes.
    EXPECT_TRUE(ds->IsPlaying(h));
    ASSERT_TRUE(Step());
    EXPECT_TRUE(ds->StopWave(h)); // under way: nothing changes
    // The bounds below show that this later fade-out time does not lengthen the stop already under
    // way: silence still comes within 0.1 s.
    EXPECT_TRUE(ds->SetFadeOut(h, 5000));

    double silentAt = -1;
    while (ends.empty() && Now() < stopAt + 2)
    {
        ASSERT_TRUE(Step());
        if (silentAt < 0 && Volume(h) == DSBVOLUME_MIN)
            silentAt = Now();
    }
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].wave, h);
    EXPECT_GT(silentAt, stopAt);
    EXPECT_LE(silentAt, stopAt + 0.1 + kPass);
    // The fade, then at most one section.
    EXPECT_LE(ends[0].at, stopAt + 0.1 + 0.5 + 2 * kPass);
    EXPECT_FALSE(ds->IsPlaying(h));

    const std::vector<short>& out = Output();
    // Silence is required from one pass after the silent volume was seen; for example silentAt 1.3
    // gives frame 57682.
    const size_t silentFrom = static_cast<size_t>((silentAt + kPass) * 44100);
    for (size_t i = silentFrom; i < out.size() / 2; ++i)
        ASSERT_EQ(out[2 * i], 0) << "frame " << i;
}

TEST_F(CDSTest, StoppedShortLoopingWavesFinishAndFreeTheirPlaces)
{
    // A maxWaves of 1 allows two waves, so the third open below is refused.
    Init(22050, 1); // room for two waves
    const std::vector<uint8_t> shortTone = PcmWave(1, 22050, datakit::Sine(4410, 1, 22050, 441.0, 9000.0));
    HDSWAVE a = Open(shortTone);
    HDSWAVE b = Open(shortTone);
    EXPECT_EQ(ds->OpenWave(dir.File("wave0.wav").c_str(), CDSOPEN_NORMAL), nullptr);
    EXPECT_EQ(ds->GetLastError(), kNoMemory);

    ASSERT_TRUE(ds->PlayWave(a, CDSPLAY_LOOP, 0));
    ASSERT_TRUE(ds->PlayWave(b, CDSPLAY_LOOP, 0));
    ASSERT_TRUE(Run(0.5));
    EXPECT_TRUE(ends.empty());
    // One wave is closed and the other stopped, both while looping; each must end within the 0.1 s
    // fade plus two passes.
    ASSERT_TRUE(ds->CloseWave(a));
    ASSERT_TRUE(ds->StopWave(b));
    const double stopAt = Now();
    ASSERT_TRUE(RunUntilEnds(2, 1.0));
    ASSERT_EQ(ends.size(), 2u);
    for (const End& end : ends)
        EXPECT_LE(end.at, stopAt + 0.1 + 2 * kPass);
    EXPECT_TRUE((ends[0].wave == a && ends[1].wave == b) || (ends[0].wave == b && ends[1].wave == a));
    // The closed wave leaves the table at this pass.
    ASSERT_TRUE(Step());

    // The closed wave left the table; the stopped one stays, idle, and plays again.
    EXPECT_FALSE(ds->PlayWave(a, 0, 0));
    EXPECT_EQ(ds->GetLastError(), kBadHandle);
    EXPECT_FALSE(ds->IsPlaying(b));
    EXPECT_TRUE(ds->PlayWave(b, CDSPLAY_LOOP, 0));
    // The closed wave's place is free again.
    EXPECT_NE(Open(shortTone), nullptr);
}

TEST_F(CDSTest, VolumeScalesTheOutput)
{
    Init(22050);
    const std::vector<int16_t> tone = datakit::Sine(11025, 1, 22050, 441.0, 20000.0);
    HDSWAVE h = Open(PcmWave(1, 22050, tone));
    // An attenuation of 600 becomes volume -600, whose gain 10^-0.3 ≈ 0.501 is used below.
    ASSERT_TRUE(ds->SetVolume(h, 600, CDS_VOLUME_ATTENUATION, 0));
    EXPECT_EQ(Volume(h), -600);
    ASSERT_TRUE(ds->PlayWave(h, 0, 0));
    ASSERT_TRUE(Run(0.6));
    ASSERT_EQ(ends.size(), 1u);
    const std::vector<short>& out = Output();
    const double gain = std::pow(10.0, -0.3);
    for (size_t i = 0; i < tone.size(); ++i)
    {
        ASSERT_NEAR(out[2 * i], tone[i] * gain, 1.0) << "frame " << i;
        ASSERT_NEAR(out[2 * i + 1], tone[i] * gain, 1.0) << "frame " << i;
    }

    struct Case
    {
        LONG start;
        LONG value;
        int mode;
        LONG expected;
    };
    // Traced: -5000 clamps to -4700; relative -50+100 clamps to 0; level 4000 counts up from -4700
    // to give -700; relative -100-9000 clamps to -4700; attenuation 200 is absolute, giving -200;
    // a negative attenuation of -5 clamps to 0.
    const Case cases[] = {
        {0, 5000, CDS_VOLUME_ATTENUATION, -4700},  {-50, 100, CDS_VOLUME_RELATIVE, 0},
        {0, 4000, CDS_VOLUME_LEVEL, -700},         {-100, -9000, CDS_VOLUME_RELATIVE, -4700},
        {-300, 200, CDS_VOLUME_ATTENUATION, -200}, {0, -5, CDS_VOLUME_ATTENUATION, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        // Sets each starting volume as an attenuation of -start; for example start -300 becomes
        // attenuation 300.
        ASSERT_TRUE(ds->SetVolume(h, -c.start, CDS_VOLUME_ATTENUATION, 0));
        EXPECT_TRUE(ds->SetVolume(h, c.value, c.mode, 0));
        EXPECT_EQ(Volume(h), c.expected);
    }
    // Mode 7 is refused with the kBadHandle code.
    EXPECT_FALSE(ds->SetVolume(h, 0, 7, 0));
    EXPECT_EQ(ds->GetLastError(), kBadHandle);

    // With a time the volume fades there.
    ASSERT_TRUE(ds->PlayWave(h, CDSPLAY_LOOP, 0));
    ASSERT_TRUE(ds->SetVolume(h, 4700, CDS_VOLUME_ATTENUATION, 0));
    // Fades from -4700 to 0 over 200 ms. After five passes (40 ms) the volume lies strictly
    // between, and after a further 0.2 s it has arrived.
    ASSERT_TRUE(ds->SetVolume(h, 0, CDS_VOLUME_ATTENUATION, 200));
    ASSERT_TRUE(Step(5));
    EXPECT_GT(Volume(h), -4700);
    EXPECT_LT(Volume(h), 0);
    ASSERT_TRUE(Run(0.2));
    EXPECT_EQ(Volume(h), 0);
}

TEST_F(CDSTest, ThreeDVoiceLeftOfTheListener)
{
    Init(22050);
    const std::vector<int16_t> tone = datakit::Sine(4000, 1, 22050, 441.0, 20000.0);
    HDSWAVE h = Open(PcmWave(1, 22050, tone), CDSOPEN_3D);
    // The listener stands at the origin facing +z with +y up, and every factor is 1.
    DS3DLISTENER listener{sizeof(DS3DLISTENER), {0, 0, 0}, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 1.0f, 1.0f, 1.0f};
    ASSERT_TRUE(ds->SetListenerParams(&listener, DS3D_IMMEDIATE));
    // The source is 2 units to the left; the minimum distance is 1 and the maximum 100.
    DS3DBUFFER params{sizeof(DS3DBUFFER), {-2, 0, 0}, {0, 0, 0}, 360,    360,
                      {0, 0, 1},          0,          1.0f,      100.0f, DS3DMODE_NORMAL};
    // A deferred setting takes effect at CommitDeferredSettings, and the read-backs below show it
    // was applied.
    ASSERT_TRUE(ds->SetBufferParams(h, &params, DS3D_DEFERRED));
    ASSERT_TRUE(ds->CommitDeferredSettings());
    DS3DBUFFER read{};
    read.dwSize = sizeof(DS3DBUFFER);
    ASSERT_TRUE(ds->GetBufferParams(h, &read));
    EXPECT_EQ(read.vPosition.x, -2.0f);
    DS3DLISTENER readListener{};
    readListener.dwSize = sizeof(DS3DLISTENER);
    ASSERT_TRUE(ds->GetListenerParams(&readListener));
    EXPECT_EQ(readListener.flRolloffFactor, 1.0f);

    ASSERT_TRUE(ds->PlayWave(h, 0, 0));
    ASSERT_TRUE(Run(0.3));
    // Twice the minimum distance halves the level; straight to the left the right side is 12 dB down.
    const std::vector<short>& out = Output();
    for (size_t i = 0; i < tone.size(); ++i)
    {
        // 0.5 for twice the minimum distance; the right side is a further quarter, 0.5 × 0.25 =
        // 0.125.
        ASSERT_NEAR(out[2 * i], tone[i] * 0.5, 1.0) << "frame " << i;
        ASSERT_NEAR(out[2 * i + 1], tone[i] * 0.125, 1.0) << "frame " << i;
    }

    DWORD frequency = 0;
    ASSERT_TRUE(ds->GetFrequency(h, &frequency));
    EXPECT_EQ(frequency, 22050u);
    // A 3D voice reports and accepts a new frequency.
    ASSERT_TRUE(ds->SetFrequency(h, 11025));
    ASSERT_TRUE(ds->GetFrequency(h, &frequency));
    EXPECT_EQ(frequency, 11025u);

    // A plain voice has neither 3D parameters nor frequency control.
    HDSWAVE plain = Open(PcmWave(1, 22050, tone));
    EXPECT_FALSE(ds->SetBufferParams(plain, &params, DS3D_IMMEDIATE));
    EXPECT_EQ(ds->GetLastError(), 0xF1FFFFFBu);
    EXPECT_FALSE(ds->SetFrequency(plain, 11025));
    EXPECT_EQ(ds->GetLastError(), 0xF1FFFFFAu);
}

TEST_F(CDSTest, NothingWorksBeforeInitAndASecondInitChangesNothing)
{
    const std::string path =
        dir.Write("a.wav", PcmWave(1, 22050, datakit::Sine(500, 1, 22050, 441.0, 9000.0)));
    EXPECT_EQ(ds->OpenWave(path.c_str(), CDSOPEN_NORMAL), nullptr);
    EXPECT_EQ(ds->GetLastError(), kNotInitialised);
    // A made-up handle before Init still reports kNotInitialised, not kBadHandle.
    EXPECT_FALSE(ds->PlayWave(reinterpret_cast<HDSWAVE>(1), 0, 0));
    EXPECT_EQ(ds->GetLastError(), kNotInitialised);
    DS3DLISTENER listener{};
    EXPECT_FALSE(ds->GetListenerParams(&listener));
    EXPECT_EQ(ds->GetLastError(), kNotInitialised);
    EXPECT_EQ(ds->GetDefaultFrequency(), 0u);
    EXPECT_FALSE(ds->IsPlaying(reinterpret_cast<HDSWAVE>(1)));

    Init(22050);
    // A second Init returns TRUE but keeps the first rate and settings.
    EXPECT_TRUE(ds->Init(nullptr, 44100, 1));
    EXPECT_EQ(ds->GetDefaultFrequency(), 22050u);

    // Every CDS and CMusic reaches the same waves; ids count from 1.
    CMusic music;
    // A separate CMusic object opens into the same table, so its first id is 1 and the copy's is
    // 2.
    HDSWAVE h = music.OpenWave(path.c_str(), CDSOPEN_NORMAL);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(h), 1u);
    HDSWAVE copy = ds->CopyWave(h);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(copy), 2u);
    ASSERT_TRUE(ds->PlayWave(h, 0, 0));
    EXPECT_TRUE(music.IsPlaying(h));
    // The copy has its own play state.
    EXPECT_FALSE(music.IsPlaying(copy));
    EXPECT_FALSE(ds->IsPlaying(reinterpret_cast<HDSWAVE>(99)));
    EXPECT_FALSE(ds->CloseWave(reinterpret_cast<HDSWAVE>(99)));
    EXPECT_EQ(ds->GetLastError(), kBadHandle);
    EXPECT_TRUE(ds->CloseWave(copy));
    ASSERT_TRUE(Step());
    // The closed copy's id 2 is not reused; the next wave gets 3.
    EXPECT_EQ(
        reinterpret_cast<uintptr_t>(Open(PcmWave(1, 22050, datakit::Sine(500, 1, 22050, 441.0, 9000.0)))),
        3u);
}

TEST_F(CDSTest, WaveLimitIsTwiceMaxSounds)
{
    // Four waves fit; the fifth is refused until a closed one leaves at the next pass.
    Init(22050, 2);
    const std::vector<uint8_t> file = PcmWave(1, 22050, datakit::Sine(500, 1, 22050, 441.0, 9000.0));
    std::vector<HDSWAVE> waves;
    for (int i = 0; i < 4; ++i)
        waves.push_back(Open(file));
    EXPECT_EQ(ds->OpenWave(dir.File("wave0.wav").c_str(), CDSOPEN_NORMAL), nullptr);
    EXPECT_EQ(ds->GetLastError(), kNoMemory);
    ASSERT_TRUE(ds->CloseWave(waves[1]));
    ASSERT_TRUE(Step()); // the closed wave leaves at the worker's next pass
    EXPECT_NE(Open(file), nullptr);
}

TEST_F(CDSTest, HugeMaxSoundsDoesNotWrapTheLimit)
{
    // Doubling 0x80000000 in 32 bits would give 0; the open must still succeed.
    Init(22050, 0x80000000u);
    EXPECT_NE(Open(PcmWave(1, 22050, datakit::Sine(500, 1, 22050, 441.0, 9000.0))), nullptr);
}

TEST_F(CDSTest, PausedShortWaveIsNotTakenForEnded)
{
    Init(22050);
    // Pausing after 0.1 s leaves 0.2 s to play.
    HDSWAVE h = Open(PcmWave(1, 22050, datakit::Sine(6615, 1, 22050, 441.0, 9000.0))); // 0.3 s
    ASSERT_TRUE(ds->PlayWave(h, 0, 0));
    ASSERT_TRUE(Run(0.1));
    ASSERT_TRUE(ds->PauseWave(h));
    EXPECT_FALSE(ds->IsPlaying(h));
    ASSERT_TRUE(Run(0.5));
    EXPECT_TRUE(ends.empty());
    ASSERT_TRUE(ds->PlayWave(h, 0, 0));
    EXPECT_TRUE(ds->IsPlaying(h));
    const double resumedAt = Now();
    ASSERT_TRUE(Run(0.5));
    ASSERT_EQ(ends.size(), 1u);
    // The end comes about 0.2 s after resuming, so the paused half second was not counted.
    EXPECT_GE(ends[0].at, resumedAt + 0.2 - kPass);
    EXPECT_LE(ends[0].at, resumedAt + 0.2 + 2 * kPass);

    // Stopping a paused wave completes at once and reports its end.
    ASSERT_TRUE(ds->PlayWave(h, CDSPLAY_LOOP, 0));
    ASSERT_TRUE(Step());
    ASSERT_TRUE(ds->PauseWave(h));
    // Closing a paused wave posts its end at the next pass and removes the handle.
    ASSERT_TRUE(ds->CloseWave(h));
    ASSERT_TRUE(Step());
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[1].wave, h);
    EXPECT_FALSE(ds->PlayWave(h, 0, 0));
    EXPECT_EQ(ds->GetLastError(), kBadHandle);
}

TEST_F(CDSTest, PlayDuringAStopFadeGetsAFreshWave)
{
    Init(22050);
    HDSWAVE h = Open(PcmWave(1, 22050, datakit::Sine(2 * 22050, 1, 22050, 441.0, 9000.0)));
    ASSERT_TRUE(ds->PlayWave(h, CDSPLAY_LOOP, 0));
    ASSERT_TRUE(Run(0.3));
    ASSERT_TRUE(ds->StopWave(h));
    // Replaying during the stop fade gives the handle a fresh sound at full volume; the stopping
    // sound finishes under another id.
    ASSERT_TRUE(ds->PlayWave(h, CDSPLAY_LOOP, 0));
    EXPECT_TRUE(ds->IsPlaying(h));
    EXPECT_EQ(Volume(h), 0);
    ASSERT_TRUE(Run(1.0));
    // The old sound finished its stop under another id and left; the handle plays on.
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_NE(ends[0].wave, h);
    EXPECT_TRUE(ds->IsPlaying(h));
    EXPECT_FALSE(ds->IsPlaying(ends[0].wave));
}

TEST_F(CDSTest, AutoClosedWaveLeavesAfterItsEnd)
{
    Init(22050);
    HDSWAVE h = Open(PcmWave(1, 22050, datakit::Sine(33075, 1, 22050, 441.0, 9000.0))); // 1.5 s
    // With CDSPLAY_AUTOCLOSE the handle is removed one pass after its end is posted.
    ASSERT_TRUE(ds->PlayWave(h, CDSPLAY_AUTOCLOSE, 0));
    ASSERT_TRUE(RunUntilEnds(1, 3.0));
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].wave, h);
    ASSERT_TRUE(Step());
    EXPECT_FALSE(ds->PlayWave(h, 0, 0));
    EXPECT_EQ(ds->GetLastError(), kBadHandle);
}

TEST_F(CDSTest, OneSecondIsHeldWholeAndOneFrameMoreStreams)
{
    Init(22050);
    // 22050 frames is exactly one second at 22050 Hz; the second wave is one frame longer.
    HDSWAVE whole = Open(PcmWave(1, 22050, datakit::Sine(22050, 1, 22050, 441.0, 9000.0)));
    HDSWAVE streamed = Open(PcmWave(1, 22050, datakit::Sine(22051, 1, 22050, 441.0, 9000.0)));
    // No block of this wave fits the reader's two seconds of output: it ends instead of hanging the worker.
    const datakit::ImaAdpcm huge =
        datakit::EncodeImaAdpcm(datakit::Sine(9000, 1, 1000, 50.0, 9000.0), 1, 1000, 2048);
    HDSWAVE stuck = Open(datakit::WaveFile(huge.format, huge.data));
    for (HDSWAVE h : {whole, streamed, stuck})
        ASSERT_TRUE(ds->PlayWave(h, 0, 0));
    ASSERT_TRUE(Run(2.2));
    ASSERT_EQ(ends.size(), 3u);
    for (const End& end : ends)
    {
        if (end.wave == whole)
        {
            // A static one-shot ends when its buffer stands still.
            EXPECT_GE(end.at, 1.0);
            EXPECT_LE(end.at, 1.0 + 2 * kPass);
        }
        else if (end.wave == streamed)
        {
            // The frame past one second went into the third section.
            EXPECT_GE(end.at, 1.5);
            EXPECT_LE(end.at, 1.5 + 2 * kPass);
        }
        else
        {
            EXPECT_EQ(end.wave, stuck);
        }
    }
    // Played twice, the short one ends again without being refilled.
    ASSERT_TRUE(ds->PlayWave(whole, 0, 0));
    const double again = Now();
    // The whole wave replays; its end must come within a second plus two passes of the replay.
    ASSERT_TRUE(RunUntilEnds(4, 2.0));
    ASSERT_EQ(ends.size(), 4u);
    EXPECT_LE(ends[3].at, again + 1.0 + 2 * kPass);
}

// ---------------------------------------------------------------------------------------------------------
// A real device: SDL's disk driver writes the output to a file as it plays, in real time.

TEST(CDSDevice, PlaysThroughTheDiskDriver)
{
    TempDir dir;
    const std::string raw = dir.File("out.raw");
    // The driver choice is saved so it can be put back as soon as Init has opened the device.
    const std::string saved = getenv("SDL_AUDIODRIVER") ? getenv("SDL_AUDIODRIVER") : "";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    // The disk driver writes its output to this file.
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    HWND hWnd = PlatformTesting::CreateMessageTarget();
    const std::vector<int16_t> tone = StereoTone(11025, 44100);
    {
        CDS ds;
        const BOOL initialised = ds.Init(hWnd, 44100, 4);
        setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
        ASSERT_TRUE(initialised) << std::hex << ds.GetLastError();
        HDSWAVE h = ds.OpenWave(dir.Write("tone.wav", PcmWave(2, 44100, tone)).c_str(), CDSOPEN_NORMAL);
        ASSERT_NE(h, nullptr);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(ds.PlayWave(h, 0, 0));
        MSG msg{};
        bool ended = false;
        // Polls in real time, for at most 10 s, sleeping 5 ms between checks.
        while (!ended && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
        {
            if (PeekMessageA(&msg, hWnd, WM_DS_WAVEEND, WM_DS_WAVEEND, PM_REMOVE))
                ended = true;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(ended);
        EXPECT_EQ(reinterpret_cast<HDSWAVE>(msg.wParam), h);
        // The tone is 11025 frames at 44100 Hz, 0.25 s, so an end before 200 ms would mean it did
        // not play in real time.
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    }
    PlatformTesting::DestroyMessageTarget(hWnd);

    std::ifstream file(raw, std::ios::binary);
    // The raw file holds interleaved 16-bit samples.
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    // The tone's first frame is silent too: its second one is the first to show.
    size_t first = 0;
    while (first < out.size() && out[first] == 0)
        ++first;
    // The first nonzero sample must sit at an even index, the start of a frame, so the comparison
    // below lines up with the tone's frames.
    ASSERT_EQ(first % 2, 0u);
    ASSERT_GE(out.size(), first + tone.size() - 2);
    for (size_t i = 2; i < tone.size(); ++i)
        ASSERT_EQ(out[first + i - 2], tone[i]) << "sample " << i;
}

} // namespace
