/*
 * Tests the battle sound manager: loading the "SoundElements" table, choosing which requests sound
 * when there are more than the voice limit, handle lifetimes, voices, music cross-fades, fading
 * and clearing. The fixture writes an idx table and two sine waves into a temporary folder and
 * runs a CDS device on the virtual clock. Each Run step advances the clock, waits for one
 * sound-worker pass, forwards that pass's WM_DS_WAVEEND messages to OnWaveEnd and only then calls
 * Update. Play only queues a request; it sounds after a later Update, so tests call Run before
 * checking it. IsPlaying returns 0 while sounding, E_FAIL while the request is valid but silent,
 * and E_HANDLE for ended or unknown handles.
 */
#include "battle/world/sound/SlgSoundMan.h"

#include "OrnSnd/OrnSndTesting.h"
#include "TempDir.h"
#include "datakit/IdxWriter.h"
#include "datakit/WaveWriter.h"
#include "platform/testing.h"

#include "SlgKeys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Length of one Run step in seconds, matching the 8 ms per step that NewOutput assumes; Run(0.03)
// takes lround(3.75) = 4 steps, which is 32 ms.
constexpr double kPass = 0.008;
// Sample rate of the generated test waves, which is half the 44100 Hz the device is opened with.
constexpr DWORD kRate = 22050;

// Places a point on the z axis so that one number sets how far away a request is.
D3DVECTOR At(float z)
{
    D3DVECTOR v = {0.0f, 0.0f, z};
    return v;
}

// kZero serves as a zero position or velocity, and kForward as the facing vector passed last to
// Play and SetMotion.
const D3DVECTOR kZero = {0.0f, 0.0f, 0.0f};
const D3DVECTOR kForward = {0.0f, 0.0f, 1.0f};

// One table row: the wave file name and its numeric columns, starting with the voice count.
struct Row
{
    std::string file;
    std::vector<std::string> columns; // columns 1 to 9, as far as given
};

// The manager over a CDS on the virtual clock: every pass is 8 ms of the sound worker, one frame of the
// manager, and the wave ends of that pass forwarded as the battle task does.
class SlgSoundManTest : public testing::Test
{
protected:
    // The temp folder needs its "se" subfolder before the waves are written there, and the manager
    // is built last on the already initialised device.
    void SetUp() override
    {
        PlatformTesting::UseVirtualClock(true);
        hWnd = PlatformTesting::CreateMessageTarget();
        ds = std::make_unique<CDS>();
        // On failure the device's last error is printed in hex.
        ASSERT_TRUE(ds->Init(hWnd, 44100, 64)) << std::hex << ds->GetLastError();
        std::filesystem::create_directories(dir.Path() / "se");
        dir.Write("se/long.wav", Tone(3.0, 440.0));
        dir.Write("se/short.wav", Tone(0.2, 660.0));
        man = std::make_unique<CSlgSoundMan>(ds.get(), 0);
    }

    void TearDown() override
    {
        // The manager holds a raw pointer to the device, so it must be destroyed before the
        // device.
        man.reset();
        ds.reset();
        PlatformTesting::DestroyMessageTarget(hWnd);
        PlatformTesting::UseVirtualClock(false);
    }

    // The frame count is seconds times 22050, so 0.2 s gives 4410 frames of a mono 16-bit sine
    // with amplitude 8000, wrapped as a WAV file.
    static std::vector<uint8_t> Tone(double seconds, double hz)
    {
        const size_t frames = static_cast<size_t>(seconds * kRate);
        return datakit::WaveFile(datakit::PcmFormat(1, kRate, 16),
                                 datakit::Pcm16Bytes(datakit::Sine(frames, 1, kRate, hz, 8000.0)));
    }

    // "SoundElements" with the rows given and the named keys given (empty value: key left out).
    std::string Table(const std::vector<Row>& rows, const std::vector<datakit::IdxLine>& keys,
                      const std::string& name = "se.tbl")
    {
        // Row n takes a block of kStride numbered keys starting at kStride * n. The file is at
        // offset kFile and column c is at kMaxVoices + c, so row 1's voice count goes under "#" +
        // (kStride + kMaxVoices).
        datakit::IdxTable table;
        datakit::IdxSection& section = table.Section("SoundElements");
        // The named keys come first and the row keys follow. The returned string is the written
        // table's path, which is passed to Load.
        section.lines = keys;
        for (size_t n = 0; n < rows.size(); ++n)
        {
            const int column = slgkey::sound::kStride * static_cast<int>(n);
            section.lines.push_back({"#" + std::to_string(column + slgkey::sound::kFile), rows[n].file});
            // The columns in field order from the voice count on.
            for (size_t c = 0; c < rows[n].columns.size(); ++c)
                if (!rows[n].columns[c].empty())
                    section.lines.push_back(
                        {"#" + std::to_string(column + slgkey::sound::kMaxVoices + static_cast<int>(c)),
                         rows[n].columns[c]});
        }
        const std::string text = datakit::WriteIdxText(table);
        return dir.Write(name, std::vector<uint8_t>(text.begin(), text.end()));
    }

    // Num is the declared row count, Path is the wave subfolder joined to the load folder, and
    // VOICE is the number of voice slots (Keys(2, 3) gives GetVoiceSlotCount 3).
    static std::vector<datakit::IdxLine> Keys(int num, int voices)
    {
        return {{"Num", std::to_string(num)}, {"Path", "se\\"}, {"VOICE", std::to_string(voices)}};
    }

    // One element of long waves: voices, re-trigger interval, maximum distance 1000.
    void LoadOne(int voices, const std::string& retrigger, const std::string& file = "long.wav")
    {
        // Column order: voices, inside cone 360, outside cone 360, cone outside volume 0, minimum
        // distance 10, maximum distance 1000, then the re-trigger interval. Keys(1, 2) declares
        // one row and two voice slots.
        ASSERT_EQ(
            man->Load(dir.Folder().c_str(),
                      Table({{file, {std::to_string(voices), "360", "360", "0", "10", "1000", retrigger}}},
                            Keys(1, 2))
                          .c_str()),
            0);
        // The 20 ms interval is shorter than the 32 ms of Run(0.03), which the tests rely on
        // before checking newly played requests.
        man->SetInterval(0.02f);
    }

    // Returns false when the worker misses a pass, so callers must assert the result rather than
    // read state from a stalled device.
    [[nodiscard]] bool Run(double seconds)
    {
        for (int i = 0; i < static_cast<int>(std::lround(seconds / kPass)); ++i)
        {
            // The pass count is read before the clock moves, so a pass that finishes at once is
            // still seen as new.
            const uint64_t before = OrnSndTesting::WorkerPasses();
            PlatformTesting::AdvanceVirtualClock(kPass);
            ++m_steps;
            if (!OrnSndTesting::WaitForWorkerPass(before, 10000))
                return false;
            MSG msg;
            // Only wave-end messages for this window are drained, and each must be accepted with
            // 0. Doing this before Update lets the frame see the waves that ended during the pass.
            while (PeekMessageA(&msg, hWnd, WM_DS_WAVEEND, WM_DS_WAVEEND, PM_REMOVE))
                EXPECT_EQ(man->OnWaveEnd(msg.message, msg.wParam), 0);
            man->Update(static_cast<float>(kPass));
        }
        return true;
    }

    // Output frames rendered since the last call, stereo interleaved.
    std::vector<short> NewOutput()
    {
        // The frames due are steps * 8 ms * 44100 Hz, computed in 64 bits. For example, 4 steps
        // give 1411200 / 1000 = 1411 frames. Each frame is two shorts, and the vector is empty
        // when nothing new is due.
        const size_t due = static_cast<size_t>(uint64_t(m_steps) * 8 * 44100 / 1000);
        std::vector<short> out((due - m_pulled) * 2);
        if (due > m_pulled)
        {
            EXPECT_EQ(PlatformTesting::PullSoundOutput(out.data(), due - m_pulled), due - m_pulled);
        }
        m_pulled = due;
        return out;
    }

    // Only a result of 0 counts as playing. Valid also accepts E_FAIL, so a request that is queued
    // or silenced still counts as valid.
    bool Playing(SoundHandle h) const { return man->IsPlaying(h) == 0; }
    bool Valid(SoundHandle h) const { return man->IsPlaying(h) != E_HANDLE; }

    TempDir dir;
    HWND hWnd = nullptr;
    std::unique_ptr<CDS> ds;
    std::unique_ptr<CSlgSoundMan> man;

private:
    // m_steps counts every pass across all Run calls, and m_pulled counts the output frames
    // already pulled, so NewOutput returns only the difference.
    int m_steps = 0;
    size_t m_pulled = 0;
};

// ---------------------------------------------------------------------------------------------------------
// The table

TEST_F(SlgSoundManTest, LoadReadsRowsListenerAndDefaults)
{
    std::vector<datakit::IdxLine> keys = Keys(2, 3);
    keys.push_back({"Distance", "2.5"});
    keys.push_back({"Doppler", "0.5"});
    // Row 0 gives all nine columns. Row 1 gives only the voice count and a maximum distance of
    // 300; its empty strings leave those keys out, so the defaults checked below apply.
    const std::string table = Table({{"long.wav", {"4", "90", "180", "-600", "5", "800", "0.25", "99", "99"}},
                                     {"short.wav", {"1", "", "", "", "", "300"}}},
                                    keys);
    ASSERT_EQ(man->Load(dir.Folder().c_str(), table.c_str()), 0);

    ASSERT_EQ(man->GetElementCount(), 2);
    EXPECT_EQ(man->GetVoiceSlotCount(), 3);
    const SoundElement* e0 = man->GetElement(0);
    ASSERT_NE(e0, nullptr);
    EXPECT_EQ(e0->strFile, dir.Folder() + "se\\long.wav");
    EXPECT_EQ(e0->nMaxVoices, 4);
    EXPECT_EQ(e0->nInsideConeAngle, 90);
    EXPECT_EQ(e0->nOutsideConeAngle, 180);
    EXPECT_EQ(e0->nConeOutsideVolume, -600);
    EXPECT_FLOAT_EQ(e0->fMinDistance, 5.0f);
    EXPECT_FLOAT_EQ(e0->fMaxDistance, 800.0f);
    // The squared maximum distance is stored as well: 800 * 800 = 640000.
    EXPECT_FLOAT_EQ(e0->fMaxDistance2, 640000.0f);
    EXPECT_FLOAT_EQ(e0->fRetrigger, 0.25f);
    const SoundElement* e1 = man->GetElement(1);
    ASSERT_NE(e1, nullptr);
    EXPECT_EQ(e1->strFile, dir.Folder() + "se\\short.wav");
    EXPECT_EQ(e1->nInsideConeAngle, 0);
    // A re-trigger column that is left out defaults to 0.4 s.
    EXPECT_FLOAT_EQ(e1->fRetrigger, 0.4f);
    EXPECT_EQ(man->GetElement(2), nullptr);
    EXPECT_EQ(man->GetElement(-1), nullptr);

    const DS3DLISTENER& l = man->GetListener();
    EXPECT_EQ(l.dwSize, 64u);
    EXPECT_FLOAT_EQ(l.flDistanceFactor, 2.5f);
    // No Rolloff key is given, so the rolloff stays 1.
    EXPECT_FLOAT_EQ(l.flRolloffFactor, 1.0f);
    EXPECT_FLOAT_EQ(l.flDopplerFactor, 0.5f);
    EXPECT_FLOAT_EQ(l.vOrientFront.z, 1.0f);
    EXPECT_FLOAT_EQ(l.vOrientTop.y, 1.0f);
    // Reading the listener back from the device shows that Load applied it and did not only store
    // it.
    DS3DLISTENER applied = {};
    applied.dwSize = sizeof(applied);
    ASSERT_TRUE(ds->GetListenerParams(&applied));
    EXPECT_FLOAT_EQ(applied.flDistanceFactor, 2.5f);
}

TEST_F(SlgSoundManTest, BadTablesAreRefusedAndTheOldRowsStay)
{
    LoadOne(2, "0.4");
    // A request playing from the first load lets each refused load show that existing handles
    // survive.
    const SoundHandle kept = man->Play(0, CDSOPEN_3D, 1, At(10), kZero, kForward);
    ASSERT_NE(kept, 0u);

    const std::string good = "long.wav";
    const std::vector<std::string> cols = {"2", "0", "0", "0", "1", "100"};
    struct Case
    {
        const char* name;
        std::vector<Row> rows;
        std::vector<datakit::IdxLine> keys;
    };
    const std::vector<Case> cases = {
        {"no Num", {{good, cols}}, {{"Path", "se\\"}}},
        {"no Path", {{good, cols}}, {{"Num", "1"}}},
        {"negative count", {{good, cols}}, Keys(-1, 2)},
        {"huge count", {{good, cols}}, Keys(100000, 2)},
        {"count beyond the rows", {{good, cols}}, Keys(2, 2)},
        {"negative voices", {{good, {"-1", "0", "0", "0", "1", "100"}}}, Keys(1, 2)},
        {"negative distance", {{good, {"2", "0", "0", "0", "1", "-100"}}}, Keys(1, 2)},
        {"re-trigger not a number", {{good, {"2", "0", "0", "0", "1", "100", "nan"}}}, Keys(1, 2)},
        {"negative voice slots", {{good, cols}}, Keys(1, -3)},
        {"path too long", {{std::string(300, 'a') + ".wav", cols}}, Keys(1, 2)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Every refused table must return a negative value and leave the one row, the two voice
        // slots and the kept handle as they were.
        EXPECT_LT(man->Load(dir.Folder().c_str(), Table(c.rows, c.keys, "bad.tbl").c_str()), 0);
        EXPECT_EQ(man->GetElementCount(), 1);
        EXPECT_EQ(man->GetVoiceSlotCount(), 2);
        EXPECT_TRUE(Valid(kept));
    }
    EXPECT_LT(man->Load(dir.Folder().c_str(), dir.File("missing.tbl").c_str()), 0);
    // This file has a section, but not "SoundElements".
    const std::string other = dir.Write("other.tbl", {'[', 'X', ']', '\r', '\n'});
    EXPECT_LT(man->Load(dir.Folder().c_str(), other.c_str()), 0);
    EXPECT_EQ(man->GetElementCount(), 1);
}

TEST_F(SlgSoundManTest, ReloadReplacesRowsAndEndsEarlierRequests)
{
    LoadOne(2, "0.4");
    const SoundHandle before = man->Play(0, CDSOPEN_3D, 1, At(10), kZero, kForward);
    ASSERT_TRUE(Run(0.05));
    ASSERT_TRUE(Playing(before));

    // A second load must not leave rows without channels behind.
    ASSERT_EQ(man->Load(dir.Folder().c_str(),
                        Table({{"short.wav", {"1"}}, {"short.wav", {"1"}}, {"long.wav", {"1"}}}, Keys(3, 1),
                              "three.tbl")
                            .c_str()),
              0);
    EXPECT_EQ(man->GetElementCount(), 3);
    // Reloading ends requests made under the previous table.
    EXPECT_EQ(man->IsPlaying(before), E_HANDLE);
    EXPECT_NE(man->Play(2, CDSOPEN_NORMAL, 0, kZero, kZero, kForward), 0u);
    // With three rows, element index 3 is out of range, so Play returns the zero handle.
    EXPECT_EQ(man->Play(3, CDSOPEN_NORMAL, 0, kZero, kZero, kForward), 0u);
}

// ---------------------------------------------------------------------------------------------------------
// Selection at the re-evaluation

TEST_F(SlgSoundManTest, OverTheVoiceLimitTheNearestPlay)
{
    // Two voices are shared by five one-shot requests.
    LoadOne(2, "0.4");
    std::vector<SoundHandle> h;
    for (float z : {50.0f, 10.0f, 30.0f, 20.0f, 40.0f})
        h.push_back(man->Play(0, CDSOPEN_3D, 0, At(z), kZero, kForward));
    for (SoundHandle x : h)
        EXPECT_EQ(man->IsPlaying(x), E_FAIL) << "nothing plays before the re-evaluation";
    ASSERT_TRUE(Run(0.03));
    // The two nearest requests, at z = 10 (h[1]) and z = 20 (h[3]), get the voices. The other
    // one-shots are not queued again; they end.
    EXPECT_TRUE(Playing(h[1]));
    EXPECT_TRUE(Playing(h[3]));
    for (size_t i : {0u, 2u, 4u})
        EXPECT_EQ(man->IsPlaying(h[i]), E_HANDLE) << i;
}

TEST_F(SlgSoundManTest, ARecentlyStartedFarRequestIsKeptOverTheLimit)
{
    LoadOne(2, "0.4");
    // The far request at 500 is within the maximum distance of 1000 and plays alone for 0.1 s,
    // which is inside its 0.4 s re-trigger interval.
    const SoundHandle far = man->Play(0, CDSOPEN_3D, 0, At(500), kZero, kForward);
    ASSERT_TRUE(Run(0.1));
    ASSERT_TRUE(Playing(far));
    std::vector<SoundHandle> near;
    for (float z : {10.0f, 20.0f, 30.0f, 40.0f, 50.0f})
        near.push_back(man->Play(0, CDSOPEN_3D, 0, At(z), kZero, kForward));
    ASSERT_TRUE(Run(0.03));

    // The far request keeps its voice, near[0] takes the other, and the rest end.
    EXPECT_TRUE(Playing(far));
    EXPECT_TRUE(Playing(near[0]));
    EXPECT_EQ(man->IsPlaying(near[1]), E_FAIL) << "kept, but the far one still takes a voice";
    for (size_t i = 2; i < near.size(); ++i)
        EXPECT_EQ(man->IsPlaying(near[i]), E_HANDLE) << i;

    // Once its re-trigger interval has passed, the far one gives way.
    ASSERT_TRUE(Run(0.4));
    EXPECT_EQ(man->IsPlaying(far), E_HANDLE);
    EXPECT_TRUE(Playing(near[0]));
    EXPECT_TRUE(Playing(near[1]));
}

TEST_F(SlgSoundManTest, AtEqualDistanceTheMoreRecentlyStartedWins)
{
    // One voice, with a re-trigger interval of 0.1 s, which the older request's 0.2 s run exceeds.
    LoadOne(1, "0.1");
    const SoundHandle older = man->Play(0, CDSOPEN_3D, 0, At(10), kZero, kForward);
    ASSERT_TRUE(Run(0.2));
    ASSERT_TRUE(Playing(older));
    // The new request's timer is the re-trigger interval, below the older one's time since its start.
    const SoundHandle newer = man->Play(0, CDSOPEN_3D, 0, At(10), kZero, kForward);
    ASSERT_TRUE(Run(0.03));
    // At equal distance with one voice, the older request ends and the newer one plays.
    EXPECT_EQ(man->IsPlaying(older), E_HANDLE);
    EXPECT_TRUE(Playing(newer));
}

TEST_F(SlgSoundManTest, OutOfRangeOneShotEndsAndLoopingWaitsForItsReturn)
{
    LoadOne(4, "0.4");
    // A one-shot placed exactly at the row's maximum distance of 1000 is ended rather than played.
    const SoundHandle oneShot = man->Play(0, CDSOPEN_3D, 0, At(1000), kZero, kForward);
    const SoundHandle loop = man->Play(0, CDSOPEN_3D, 1, At(20), kZero, kForward);
    ASSERT_TRUE(Run(0.03));
    EXPECT_EQ(man->IsPlaying(oneShot), E_HANDLE);
    ASSERT_TRUE(Playing(loop));

    // At 1500 the looping request is beyond the maximum distance; it falls silent but its handle
    // stays valid.
    ASSERT_EQ(man->SetMotion(loop, At(-1500), kZero, kForward), 0);
    ASSERT_TRUE(Run(0.03));
    EXPECT_EQ(man->IsPlaying(loop), E_FAIL);
    ASSERT_TRUE(Run(1.0));
    EXPECT_EQ(man->IsPlaying(loop), E_FAIL) << "silent while away";

    // Back in range: it waits out the re-trigger interval counted from when it fell silent.
    ASSERT_EQ(man->SetMotion(loop, At(30), kZero, kForward), 0);
    // After the return it is still silent at 32 ms and at 32 + 304 = 336 ms, and it plays by 456
    // ms; the 0.4 s re-trigger interval falls between those two checks.
    ASSERT_TRUE(Run(0.03));
    EXPECT_EQ(man->IsPlaying(loop), E_FAIL);
    ASSERT_TRUE(Run(0.3));
    EXPECT_EQ(man->IsPlaying(loop), E_FAIL);
    ASSERT_TRUE(Run(0.12));
    EXPECT_TRUE(Playing(loop));
    // 500 passes take 4 s, longer than the 3 s wave.
    EXPECT_TRUE(Run(4.0));
    EXPECT_TRUE(Playing(loop)) << "a looping request outlives its wave";
}

TEST_F(SlgSoundManTest, OneShotEndsWithItsWaveAndFreesItsHandle)
{
    // Uses the 0.2 s wave, so 32 ms plus 63 passes (504 ms) is well past its end.
    LoadOne(4, "0.4", "short.wav");
    const SoundHandle h = man->Play(0, CDSOPEN_NORMAL, 0, kZero, kZero, kForward);
    ASSERT_TRUE(Run(0.03));
    ASSERT_TRUE(Playing(h));
    ASSERT_TRUE(Run(0.5));
    EXPECT_EQ(man->IsPlaying(h), E_HANDLE);
}

TEST_F(SlgSoundManTest, WaveThatDoesNotOpen)
{
    // The row names a wave that is not in the folder.
    LoadOne(4, "0.1", "absent.wav");
    const SoundHandle oneShot = man->Play(0, CDSOPEN_3D, 0, At(5), kZero, kForward);
    const SoundHandle loop = man->Play(0, CDSOPEN_3D, 1, At(5), kZero, kForward);
    ASSERT_TRUE(Run(0.3));
    // An unplayable one-shot ends, while the looping request stays valid and silent.
    EXPECT_EQ(man->IsPlaying(oneShot), E_HANDLE);
    EXPECT_EQ(man->IsPlaying(loop), E_FAIL) << "a looping request keeps trying";
}

// ---------------------------------------------------------------------------------------------------------
// Handles

TEST_F(SlgSoundManTest, HandlesStayValidUntilTheirRequestEnds)
{
    LoadOne(4, "0.4");
    // Only element 0 exists after LoadOne, and index -1 is refused as well; both give the zero
    // handle.
    EXPECT_EQ(man->Play(1, CDSOPEN_3D, 0, kZero, kZero, kForward), 0u);
    EXPECT_EQ(man->Play(-1, CDSOPEN_3D, 0, kZero, kZero, kForward), 0u);
    // The zero handle and arbitrary values are rejected with E_HANDLE by every call.
    EXPECT_EQ(man->IsPlaying(0), E_HANDLE);
    EXPECT_EQ(man->SetMotion(0x12345, kZero, kZero, kForward), E_HANDLE);
    EXPECT_EQ(man->SetFreqShift(0x10000, 5), E_HANDLE);
    EXPECT_EQ(man->Stop(0xFFFF0000u, 0, 0), E_HANDLE);

    const SoundHandle a = man->Play(0, CDSOPEN_3D, 1, At(10), kZero, kForward);
    const SoundHandle b = man->Play(0, CDSOPEN_3D, 1, At(20), kZero, kForward);
    const SoundHandle c = man->Play(0, CDSOPEN_3D, 0, At(30), kZero, kForward);
    ASSERT_TRUE(Run(0.03));
    ASSERT_TRUE(Playing(a) && Playing(b) && Playing(c));
    // Frequency shift and motion both succeed on a sounding request, and it keeps playing after
    // the next frame.
    EXPECT_EQ(man->SetFreqShift(a, 2000), 0);
    EXPECT_EQ(man->SetMotion(a, At(12), kZero, kForward), 0);
    ASSERT_TRUE(Run(0.03));
    EXPECT_TRUE(Playing(a));

    // Without fade: gone at once; freed slots are reused last-freed-first, under a new serial.
    EXPECT_EQ(man->Stop(c, 0, 0), 0);
    EXPECT_EQ(man->Stop(b, 0, 0), 0);
    EXPECT_EQ(man->IsPlaying(b), E_HANDLE);
    EXPECT_EQ(man->Stop(b, 0, 0), E_HANDLE);
    const SoundHandle d = man->Play(0, CDSOPEN_3D, 0, At(40), kZero, kForward);
    const SoundHandle e = man->Play(0, CDSOPEN_3D, 0, At(40), kZero, kForward);
    // The low 16 bits hold the slot. d takes b's slot because b was freed last, and e takes c's
    // slot. The whole handle differs, so the old handles b and c stay invalid.
    EXPECT_EQ(d & 0xFFFF, b & 0xFFFF);
    EXPECT_EQ(e & 0xFFFF, c & 0xFFFF);
    EXPECT_NE(d, b);
    EXPECT_EQ(man->IsPlaying(b), E_HANDLE);
    EXPECT_EQ(man->IsPlaying(c), E_HANDLE);

    // With fade: the looping sound fades and its request ends with the wave.
    EXPECT_EQ(man->Stop(a, 1, 200), 0);
    ASSERT_TRUE(Run(0.1));
    EXPECT_TRUE(Valid(a));
    // The streamed wave still plays out what it had buffered after the fade.
    ASSERT_TRUE(Run(0.8));
    EXPECT_EQ(man->IsPlaying(a), E_HANDLE);

    // A message number other than the wave end is returned unchanged instead of 0.
    EXPECT_EQ(man->OnWaveEnd(0x1234, 0), 0x1234);
}

TEST_F(SlgSoundManTest, StopWithFadeBeforeItEverPlayedEndsAtOnce)
{
    LoadOne(4, "0.4");
    const SoundHandle h = man->Play(0, CDSOPEN_3D, 1, At(10), kZero, kForward);
    // The request has not yet been chosen in an Update, so there is nothing to fade and the
    // request ends at once.
    EXPECT_EQ(man->Stop(h, 1, 500), 0);
    EXPECT_EQ(man->IsPlaying(h), E_HANDLE);
    ASSERT_TRUE(Run(0.1));
    EXPECT_EQ(man->IsPlaying(h), E_HANDLE);
}

// ---------------------------------------------------------------------------------------------------------
// Voices and music

TEST_F(SlgSoundManTest, VoiceReplacesTheVoiceOfItsSlot)
{
    LoadOne(4, "0.4");
    const std::string voice = dir.File("se/long.wav");
    // LoadOne gives two voice slots, so slots 2 and -1 are refused. A file that does not exist is
    // also refused with the zero handle.
    EXPECT_EQ(man->PlayVoice(voice.c_str(), 2), 0u);
    EXPECT_EQ(man->PlayVoice(voice.c_str(), -1), 0u);
    EXPECT_EQ(man->PlayVoice(dir.File("none.wav").c_str(), 0), 0u);

    const SoundHandle first = man->PlayVoice(voice.c_str(), 0);
    ASSERT_NE(first, 0u);
    // Unlike Play, PlayVoice sounds without waiting for Update.
    EXPECT_TRUE(Playing(first)) << "voices start at once";
    const SoundHandle other = man->PlayVoice(voice.c_str(), 1);
    const SoundHandle second = man->PlayVoice(voice.c_str(), 0);
    // A new voice in slot 0 ends the previous one, and the voice in slot 1 is not affected.
    EXPECT_EQ(man->IsPlaying(first), E_HANDLE);
    EXPECT_TRUE(Playing(second));
    EXPECT_TRUE(Playing(other));
}

TEST_F(SlgSoundManTest, MusicCrossFadesInModeTwo)
{
    LoadOne(4, "0.4");
    const SoundHandle effect = man->Play(0, CDSOPEN_NORMAL, 0, kZero, kZero, kForward);
    // StartWave accepts only handles from OpenWave; an effect handle and the zero handle give
    // E_HANDLE.
    EXPECT_EQ(man->StartWave(effect, 1, 0, 0), E_HANDLE) << "an effect is no music";
    EXPECT_EQ(man->StartWave(0, 1, 0, 0), E_HANDLE);
    EXPECT_EQ(man->OpenWave(dir.File("none.wav").c_str()), 0u);

    const SoundHandle first = man->OpenWave(dir.File("se/long.wav").c_str());
    ASSERT_NE(first, 0u);
    // An opened wave stays silent until StartWave.
    EXPECT_EQ(man->IsPlaying(first), E_FAIL);
    ASSERT_EQ(man->StartWave(first, 1, 0, 0), 0);
    EXPECT_TRUE(Playing(first));

    const SoundHandle second = man->OpenWave(dir.File("se/long.wav").c_str());
    // Mode 2 with 400: after 200 ms both waves sound, and after 600 ms only the second remains.
    ASSERT_EQ(man->StartWave(second, 1, 2, 400), 0);
    ASSERT_TRUE(Run(0.2));
    EXPECT_TRUE(Playing(first)) << "fading out";
    EXPECT_TRUE(Playing(second));
    ASSERT_TRUE(Run(0.4));
    EXPECT_EQ(man->IsPlaying(first), E_HANDLE);
    EXPECT_TRUE(Playing(second));

    // Mode 0 replaces the music at once.
    const SoundHandle third = man->OpenWave(dir.File("se/short.wav").c_str());
    ASSERT_EQ(man->StartWave(third, 0, 0, 0), 0);
    EXPECT_EQ(man->IsPlaying(second), E_HANDLE);
    EXPECT_TRUE(Playing(third));
    ASSERT_TRUE(Run(0.4));
    // The 0.2 s wave started with 0 as the second argument ends within 400 ms, and its handle is
    // freed.
    EXPECT_EQ(man->IsPlaying(third), E_HANDLE) << "one-shot music ends with its wave";
}

// ---------------------------------------------------------------------------------------------------------
// Fading everything and the release

TEST_F(SlgSoundManTest, FadeAllSilencesLoopsButNotOneShots)
{
    // Two rows with a 0.1 s re-trigger interval: a long wave for looping and a short one for the
    // one-shot.
    ASSERT_EQ(
        man->Load(dir.Folder().c_str(), Table({{"long.wav", {"4", "0", "0", "0", "10", "1000", "0.1"}},
                                               {"short.wav", {"4", "0", "0", "0", "10", "1000", "0.1"}}},
                                              Keys(2, 1))
                                            .c_str()),
        0);
    man->SetInterval(0.02f);
    const SoundHandle loop = man->Play(0, CDSOPEN_3D, 1, At(10), kZero, kForward);
    ASSERT_TRUE(Run(0.03));
    ASSERT_TRUE(Playing(loop));

    // The one-shot is played after FadeOutAll and still sounds, while the looping request already
    // playing ends up silent but valid.
    man->FadeOutAll(1, 100);
    const SoundHandle oneShot = man->Play(1, CDSOPEN_3D, 0, At(10), kZero, kForward);
    ASSERT_TRUE(Run(0.03));
    EXPECT_TRUE(Playing(oneShot));
    ASSERT_TRUE(Run(0.5));
    EXPECT_EQ(man->IsPlaying(loop), E_FAIL);
    EXPECT_TRUE(Valid(loop));

    // FadeOutAll(0, 0) lets the loop sound again within 19 passes (152 ms), which is past its 0.1
    // s re-trigger interval.
    man->FadeOutAll(0, 0);
    ASSERT_TRUE(Run(0.15));
    EXPECT_TRUE(Playing(loop));
}

TEST_F(SlgSoundManTest, ClearStopsEverything)
{
    LoadOne(4, "0.4");
    const SoundHandle loop = man->Play(0, CDSOPEN_3D, 1, At(10), kZero, kForward);
    const SoundHandle plain = man->Play(0, CDSOPEN_NORMAL, 1, kZero, kZero, kForward);
    const SoundHandle voice = man->PlayVoice(dir.File("se/long.wav").c_str(), 1);
    const SoundHandle music = man->OpenWave(dir.File("se/long.wav").c_str());
    // An opened but never started wave must also be ended by Clear.
    const SoundHandle idle = man->OpenWave(dir.File("se/long.wav").c_str());
    ASSERT_EQ(man->StartWave(music, 1, 0, 0), 0);
    ASSERT_TRUE(Run(0.1));
    ASSERT_TRUE(Playing(loop) && Playing(plain) && Playing(voice) && Playing(music));
    bool sounding = false;
    // Some non-zero sample shows that the device really produced sound before Clear.
    for (short s : NewOutput())
        sounding = sounding || s != 0;
    ASSERT_TRUE(sounding);

    man->Clear();
    for (SoundHandle h : {loop, plain, voice, music, idle})
        EXPECT_EQ(man->IsPlaying(h), E_HANDLE);
    // Clear also drops the rows and voice slots, so Play and PlayVoice then fail with the zero
    // handle.
    EXPECT_EQ(man->GetElementCount(), 0);
    EXPECT_EQ(man->Play(0, CDSOPEN_3D, 0, kZero, kZero, kForward), 0u);
    EXPECT_EQ(man->PlayVoice(dir.File("se/long.wav").c_str(), 0), 0u);

    // The streamed waves fade for 100 ms, then the output falls silent.
    ASSERT_TRUE(Run(0.3));
    // Output from the fade period is pulled and thrown away, so only the final 0.1 s is checked
    // for silence.
    NewOutput();
    ASSERT_TRUE(Run(0.1));
    for (short s : NewOutput())
        ASSERT_EQ(s, 0);
}

} // namespace
