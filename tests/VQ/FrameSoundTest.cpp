// The BGM channel and the system sounds over a sound object on the virtual clock.
#include "TempDir.h"
#include "TestWindow.h"

#include "OrnSnd/CDS.h"
#include "OrnSnd/OrnSndTesting.h"
#include "datakit/IdxWriter.h"
#include "datakit/PackWriter.h"
#include "datakit/WaveWriter.h"
#include "frame/sound/BgmChannel.h"
#include "frame/sound/SystemSound.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <vector>

namespace {

// One pass of the sound worker in virtual seconds. Output() hard-codes the same 8 ms per step, so
// the two must change together.
constexpr double kPass = 0.008;
// Both the output rate given to CDS::Init and the rate of every test tone, so one pass renders
// 0.008 × 22050 = 176.4 frames.
constexpr DWORD kRate = 22050;
// Peak sample of every tone. The system-sound test checks its output against this value scaled by
// the effect volume.
constexpr double kAmplitude = 16000.0;

// Cleared in SetUp. Only WM_BGM_END is appended, so a test can compare the whole vector with the
// messages it expects.
std::vector<UINT> g_received; // messages the test window's procedure saw, other than the window system's

// Records WM_BGM_END and requires both its parameters to be zero. Every other message goes to the
// default procedure unrecorded.
LRESULT CALLBACK RecordingProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_BGM_END)
    {
        EXPECT_EQ(wParam, WPARAM(0));
        EXPECT_EQ(lParam, LPARAM(0));
        g_received.push_back(msg);
        return 0;
    }
    return DefWindowProcA(hWnd, msg, wParam, lParam);
}

// Builds a mono 16-bit 441 Hz sine as WAV bytes. The frame count is truncated, so 0.1 s gives 2205
// frames.
std::vector<uint8_t> Tone(double seconds)
{
    const size_t frames = static_cast<size_t>(seconds * kRate);
    return datakit::WaveFile(datakit::PcmFormat(1, kRate, 16),
                             datakit::Pcm16Bytes(datakit::Sine(frames, 1, kRate, 441.0, kAmplitude)));
}

// A window and a sound object on the virtual clock; every step is one 8 ms pass of the sound worker, and the
// wave ends posted meanwhile are collected.
class FrameSoundTest : public testing::Test
{
protected:
    // The virtual clock is switched on before the window and the sound object exist, so the worker
    // started by Init runs on it from its first pass. SETTING_BGM_VOLUME 700 shows up as a wave
    // volume of -700, and SETTING_SE_VOLUME 658 is the attenuation the peak check uses.
    void SetUp() override
    {
        ASSERT_FALSE(dir.Path().empty());
        PlatformTesting::UseVirtualClock(true);
        hWnd = CreateTestWindow("VQFrameSoundTest", "test", 64, 64, RecordingProc);
        ASSERT_NE(hWnd, nullptr);
        g_received.clear();
        ds = std::make_unique<CDS>();
        ASSERT_TRUE(ds->Init(hWnd, kRate, 8)) << std::hex << ds->GetLastError();
        settings[SETTING_BGM_VOLUME] = 700;
        settings[SETTING_BGM_OFF] = 0;
        settings[SETTING_SE_VOLUME] = 658;
    }

    void TearDown() override
    {
        // The sound object was bound to hWnd in Init, so it is released before that window is
        // destroyed; the clock goes back last.
        ds.reset();
        if (hWnd)
            DestroyWindow(hWnd);
        PlatformTesting::UseVirtualClock(false);
    }

    // Notes the worker's pass count, advances the clock by one pass and waits for a newer pass,
    // giving up with false at the 10000 limit. It then drains only this window's WM_DS_WAVEEND
    // messages, whose wParam is the ended wave's handle, into ends in arrival order.
    [[nodiscard]] bool Step(int passes = 1)
    {
        for (int i = 0; i < passes; ++i)
        {
            const uint64_t before = OrnSndTesting::WorkerPasses();
            PlatformTesting::AdvanceVirtualClock(kPass);
            ++m_steps;
            if (!OrnSndTesting::WaitForWorkerPass(before, 10000))
                return false;
            MSG msg;
            while (PeekMessageA(&msg, hWnd, WM_DS_WAVEEND, WM_DS_WAVEEND, PM_REMOVE))
                ends.push_back(reinterpret_cast<HDSWAVE>(msg.wParam));
        }
        return true;
    }
    // Steps until n ends have been collected or the given virtual time has passed. For example,
    // 2.0 s allows 250 passes. Ends gathered earlier count towards n.
    [[nodiscard]] bool RunUntilEnds(size_t n, double seconds)
    {
        for (double t = 0; ends.size() < n && t < seconds; t += kPass)
            if (!Step())
                return false;
        return ends.size() >= n;
    }

    // Every output frame rendered so far (stereo, interleaved).
    const std::vector<short>& Output()
    {
        // Frames due after m_steps passes, truncated. For example, 13 steps give 13 × 8 × 22050 /
        // 1000 = 2293 frames. m_output is interleaved stereo, so it holds size/2 frames.
        const size_t due = static_cast<size_t>(uint64_t(m_steps) * 8 * kRate / 1000);
        if (due > m_output.size() / 2)
        {
            const size_t frames = due - m_output.size() / 2;
            std::vector<short> more(frames * 2);
            // Pulls only the frames not yet taken, so repeated calls extend the same buffer
            // instead of re-reading output.
            EXPECT_EQ(PlatformTesting::PullSoundOutput(more.data(), frames), frames);
            m_output.insert(m_output.end(), more.begin(), more.end());
        }
        return m_output;
    }

    LONG Volume(HDSWAVE h)
    {
        // Starts at 1, above any volume these tests produce, so a failed GetVolume yields a value
        // no check accepts.
        LONG volume = 1;
        EXPECT_TRUE(ds->GetVolume(h, &volume));
        return volume;
    }

    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        // Creates parent folders first, so names such as "se/focus.wav" or "Game %s%n%d/dat/…" can
        // be written directly.
        std::filesystem::create_directories(std::filesystem::path(dir.File(name)).parent_path());
        return dir.Write(name, bytes);
    }

    TempDir dir;
    HWND hWnd = nullptr;
    std::unique_ptr<CDS> ds;
    SettingsRecord settings;
    // Wave handles from WM_DS_WAVEEND, in arrival order, across every Step of a test.
    std::vector<HDSWAVE> ends;

private:
    // Counts every pass attempted, including one whose wait failed. Output() derives the due frame
    // count from it.
    int m_steps = 0;
    std::vector<short> m_output;
};

// ---------------------------------------------------------------------------------------------------------
// BGM channel

TEST_F(FrameSoundTest, MusicOffOpensNothingAndKeepsTheOpenMusic)
{
    const std::string first = Write("bgm1.wav", Tone(0.5));
    const std::string second = Write("bgm2.wav", Tone(0.5));
    CBgmChannel bgm(ds.get(), &settings);
    // With nothing open, every channel call fails.
    EXPECT_FALSE(bgm.Play(0, 0));
    EXPECT_FALSE(bgm.Stop());
    EXPECT_FALSE(bgm.Close());
    EXPECT_FALSE(bgm.IsPlaying());

    ASSERT_TRUE(bgm.Open(first.c_str()));
    const HDSWAVE music = bgm.GetMusic();
    // With music switched off, Open is refused and the music already open stays.
    settings[SETTING_BGM_OFF] = 1;
    EXPECT_FALSE(bgm.Open(second.c_str()));
    EXPECT_EQ(bgm.GetMusic(), music);
    EXPECT_FALSE(bgm.Play(0, 0));
    EXPECT_FALSE(bgm.SetVolume(0, CDS_VOLUME_ATTENUATION, 0));

    // Switching the music off in the settings closes it; on again, only the next Open brings music.
    bgm.ApplySettings();
    EXPECT_EQ(bgm.GetMusic(), nullptr);
    // A few passes let the worker act on the close; after that the old handle no longer answers
    // GetVolume.
    ASSERT_TRUE(Step(5));
    LONG volume = 0;
    EXPECT_FALSE(ds->GetVolume(music, &volume));
    settings[SETTING_BGM_OFF] = 0;
    bgm.ApplySettings();
    EXPECT_EQ(bgm.GetMusic(), nullptr);
    ASSERT_TRUE(bgm.Open(second.c_str()));
    // A setting of 2000 becomes the wave volume -2000 once applied.
    settings[SETTING_BGM_VOLUME] = 2000;
    bgm.ApplySettings();
    EXPECT_EQ(Volume(bgm.GetMusic()), -2000);

    // A failed open leaves the channel without music.
    EXPECT_FALSE(bgm.Open(dir.File("missing.wav").c_str()));
    // A failed Open also drops the music that was open before it.
    EXPECT_EQ(bgm.GetMusic(), nullptr);
}

TEST_F(FrameSoundTest, FadeInRisesToTheMusicVolume)
{
    CBgmChannel bgm(ds.get(), &settings);
    ASSERT_TRUE(bgm.Open(Write("bgm.wav", Tone(3.0)).c_str()));
    ASSERT_TRUE(bgm.Play(CDSPLAY_LOOP, 2000));
    const HDSWAVE music = bgm.GetMusic();
    // The fade starts 4000 below the target -700.
    EXPECT_EQ(Volume(music), -4700);
    LONG previous = -4700;
    for (int k = 1; k <= 275; ++k)
    {
        ASSERT_TRUE(Step());
        const LONG volume = Volume(music);
        EXPECT_GE(volume, previous) << "step " << k;
        previous = volume;
        // Fraction of the 2000 ms fade elapsed after k passes. At k = 125, t = 0.5, so the
        // expected volume is -4700 + 4000 · sin(π/4) ≈ -1872. At k = 250 the fade is complete, and
        // the last 25 passes must hold at -700.
        const double t = k * kPass / 2.0;
        const double expected = t >= 1.0 ? -700.0 : -4700.0 + 4000.0 * std::sin(std::numbers::pi / 2 * t);
        EXPECT_NEAR(volume, expected, 3.0) << "at " << k * kPass << " s";
    }
    EXPECT_TRUE(bgm.IsPlaying());
}

TEST_F(FrameSoundTest, OnlyTheMusicsEndBecomesBgmEnd)
{
    CBgmChannel bgm(ds.get(), &settings);
    ASSERT_TRUE(bgm.Open(Write("bgm.wav", Tone(0.3)).c_str()));
    const HDSWAVE music = bgm.GetMusic();
    const HDSWAVE other = ds->OpenWave(Write("voice.wav", Tone(0.1)).c_str(), CDSOPEN_NORMAL);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(ds->PlayWave(other, 0, 0));
    ASSERT_TRUE(bgm.Play(0, 0));
    // The 0.1 s voice ends before the 0.3 s music, which fixes the order of the two ends.
    ASSERT_TRUE(RunUntilEnds(2, 2.0));
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0], other);
    EXPECT_EQ(ends[1], music);

    // A foreign wave or a different message is refused and sends nothing.
    EXPECT_FALSE(bgm.OnWaveEnd(hWnd, WM_DS_WAVEEND, reinterpret_cast<WPARAM>(other)));
    EXPECT_FALSE(bgm.OnWaveEnd(hWnd, WM_USER + 1, reinterpret_cast<WPARAM>(music)));
    EXPECT_TRUE(g_received.empty());
    // WM_BGM_END reaches the window procedure before OnWaveEnd returns, with no message loop run
    // in between.
    EXPECT_TRUE(bgm.OnWaveEnd(hWnd, WM_DS_WAVEEND, reinterpret_cast<WPARAM>(music)));
    EXPECT_EQ(g_received, std::vector<UINT>{WM_BGM_END});

    // Ended by itself, the music stays open and plays again; stopped, it ends the same way.
    EXPECT_EQ(bgm.GetMusic(), music);
    ASSERT_TRUE(bgm.Play(CDSPLAY_LOOP, 0));
    ASSERT_TRUE(Step(5));
    ASSERT_TRUE(bgm.Stop());
    // The stop's end arrives as the third collected end.
    ASSERT_TRUE(RunUntilEnds(3, 2.0));
    EXPECT_EQ(ends[2], music);
    EXPECT_TRUE(bgm.OnWaveEnd(hWnd, WM_DS_WAVEEND, reinterpret_cast<WPARAM>(music)));
    EXPECT_EQ(g_received.size(), 2u);

    // Without music nothing is taken, not even a message for no wave.
    ASSERT_TRUE(bgm.Close());
    EXPECT_FALSE(bgm.OnWaveEnd(hWnd, WM_DS_WAVEEND, 0));
    EXPECT_FALSE(bgm.OnWaveEnd(hWnd, WM_DS_WAVEEND, reinterpret_cast<WPARAM>(music)));
}

// ---------------------------------------------------------------------------------------------------------
// System sounds

datakit::IdxTable BaseTable(const std::string& sysSnd)
{
    datakit::IdxTable table;
    // The BASE section SYS_SND value is the table name that CSystemSound::Load resolves.
    table.Section("BASE").lines = {{"SAVEDATA", "save\\vq%02d.sav"}, {"SYS_SND", sysSnd}};
    return table;
}

datakit::IdxTable SoundTable()
{
    datakit::IdxTable table;
    // Sounds #0 to #3 live under PATH. No test writes gone.wav, so #3 is always a missing file.
    table.Section("VQ_SYSSOUND").lines = {{"PATH", "se\\"},
                                          {"#0", "focus.wav"},
                                          {"#1", "decide.wav"},
                                          {"#2", "cancel.wav"},
                                          {"#3", "gone.wav"}};
    return table;
}

std::string Text(const datakit::IdxTable& table)
{
    return datakit::WriteIdxText(table);
}

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

TEST_F(FrameSoundTest, SystemSoundTableNamesAreReadUnderTheProgramFolder)
{
    // The program folder is not the current folder, and it holds characters that mean something to printf.
    const std::string folder = dir.Folder() + "Game %s%n%d\\";
    // The same table is written as text, as .aidx and inside a pack, so each name form in the loop
    // below has a file to find.
    Write("Game %s%n%d/dat/sys_snd.tbl", Bytes(Text(SoundTable())));
    Write("Game %s%n%d/dat/sys_snd.aidx", datakit::WriteAidx(SoundTable()));
    datakit::PackWriter pack;
    pack.Add("sys_snd.tbl", Bytes(Text(SoundTable())));
    std::filesystem::create_directories(dir.File("Game %s%n%d/dat"));
    ASSERT_TRUE(pack.Write(dir.File("Game %s%n%d/dat/vqdat000.pak")));
    // Tables end a value at "/": an absolute name is written with backslashes.
    std::string absolute = Write("elsewhere/sys_snd.tbl", Bytes(Text(SoundTable())));
    // Backslashes keep the absolute name from being cut at its first "/".
    std::replace(absolute.begin(), absolute.end(), '/', '\\');

    // A plain table, an .aidx, a pack entry written as "archive+name", and an absolute path must
    // each load. Each must give the program folder followed by the table's PATH.
    for (const std::string& name : {std::string("dat\\sys_snd.tbl"), std::string("dat\\sys_snd.aidx"),
                                    std::string("dat\\vqdat000.pak+sys_snd.tbl"), absolute})
    {
        CIdxRead base;
        ASSERT_NE(base.Open(Write("base.tbl", Bytes(Text(BaseTable(name)))).c_str()), 0);
        CSystemSound sound(&base, folder.c_str(), ds.get(), &settings);
        EXPECT_EQ(sound.Load(), 0) << name;
        EXPECT_EQ(sound.GetFolder(), folder + "se\\") << name;
    }
}

TEST_F(FrameSoundTest, SystemSoundLoadErrors)
{
    datakit::IdxTable noSysSnd;
    noSysSnd.Section("BASE").lines = {{"SAVEDATA", "x"}};
    datakit::IdxTable noBase;
    noBase.Section("TEX32").lines = {{"SYS_SND", "dat\\sys_snd.tbl"}};
    datakit::IdxTable noSection;
    noSection.Section("OTHER").lines = {{"PATH", "se\\"}};
    datakit::IdxTable noPath;
    noPath.Section("VQ_SYSSOUND").lines = {{"#0", "focus.wav"}};
    Write("dat/no_section.tbl", Bytes(Text(noSection)));
    Write("dat/no_path.tbl", Bytes(Text(noPath)));
    // A zero-byte table, which must fail like a missing one.
    Write("dat/empty.tbl", {});

    const struct
    {
        const char* what;
        datakit::IdxTable base;
    } cases[] = {
        {"no BASE section", noBase},
        {"no SYS_SND key", noSysSnd},
        {"missing table", BaseTable("dat\\missing.tbl")},
        {"empty table file", BaseTable("dat\\empty.tbl")},
        {"missing archive", BaseTable("dat\\none.pak+sys_snd.tbl")},
        {"no VQ_SYSSOUND section", BaseTable("dat\\no_section.tbl")},
        {"no PATH key", BaseTable("dat\\no_path.tbl")},
    };
    for (const auto& c : cases)
    {
        CIdxRead base;
        ASSERT_NE(base.Open(Write("base.tbl", Bytes(Text(c.base))).c_str()), 0);
        CSystemSound sound(&base, dir.Folder().c_str(), ds.get(), &settings);
        // Every failing case returns the same code and leaves the folder empty.
        EXPECT_EQ(sound.Load(), 0x411FFFFC) << c.what;
        EXPECT_EQ(sound.GetFolder(), "") << c.what;
    }
    // A null base table fails the same way.
    CSystemSound unbound(nullptr, dir.Folder().c_str(), ds.get(), &settings);
    EXPECT_EQ(unbound.Load(), 0x411FFFFC);
}

TEST_F(FrameSoundTest, SystemSoundsPlayOnceEachOnTheirOwnWaves)
{
    Write("dat/sys_snd.tbl", Bytes(Text(SoundTable())));
    Write("se/focus.wav", Tone(0.1));
    Write("se/decide.wav", Tone(0.2));
    Write("se/cancel.wav", Tone(0.3));
    CIdxRead base;
    ASSERT_NE(base.Open(Write("base.tbl", Bytes(Text(BaseTable("dat\\sys_snd.tbl")))).c_str()), 0);
    CSystemSound sound(&base, dir.Folder().c_str(), ds.get(), &settings);
    sound.Play(0); // before Load: nothing
    ASSERT_EQ(sound.Load(), 0);

    // Alone, at the sound-effect volume.
    sound.Play(1);
    // Thirteen passes (104 ms) fall inside the 0.2 s decide tone, so the peak is taken while it
    // sounds.
    ASSERT_TRUE(Step(13));
    const std::vector<short>& out = Output();
    int peak = 0;
    for (size_t i = 0; i < out.size(); i += 2)
        peak = std::max(peak, std::abs(int(out[i])));
    // 658 gives 10^(-0.329) ≈ 0.469, so the expected peak is about 7500.
    EXPECT_NEAR(peak, kAmplitude * std::pow(10.0, -658 / 2000.0), 40.0);
    // Waits for that end, so ends holds exactly one handle before the next part starts.
    ASSERT_TRUE(RunUntilEnds(1, 1.0));

    // Three in quick succession each end on a wave of their own; a missing file or number is dropped.
    sound.Play(2);
    sound.Play(0);
    sound.Play(1);
    // gone.wav was never written, and 9 and -1 are not in the table. Only three of these six plays
    // can end.
    sound.Play(3);
    sound.Play(9);
    sound.Play(-1);
    ASSERT_TRUE(RunUntilEnds(4, 2.0));
    // Thirty more passes show that no further ends arrive.
    ASSERT_TRUE(Step(30));
    ASSERT_EQ(ends.size(), 4u);
    // Shortest first; every one closed itself after its end.
    std::vector<HDSWAVE> waves(ends.begin() + 1, ends.end());
    EXPECT_NE(waves[0], waves[1]);
    EXPECT_NE(waves[1], waves[2]);
    EXPECT_NE(waves[0], waves[2]);
    for (HDSWAVE wave : ends)
    {
        LONG volume = 0;
        // Every handle that ended, the first part's included, no longer answers GetVolume.
        EXPECT_FALSE(ds->GetVolume(wave, &volume));
    }
}

} // namespace
