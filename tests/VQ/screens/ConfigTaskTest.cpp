// The settings screen: what it shows for the stored settings, the volumes heard at once, OK and its change
// mask, Cancel, the restricted and voiceless layouts, a display without 32-bit textures, its tables, and the
// screen going with the stack.
#include "screens/ConfigTask.h"
#include "ScreenFixture.h"

#include "Orn2DGrp/CGMan.h"
#include "Orn2DGrp/CGRatObj.h"
#include "OrnSnd/OrnSndTesting.h"
#include "TempDir.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

[[maybe_unused]] const bool kConfigRegistered = ScreenTaskTest::RegisterScreen(
    TASK_ID_CONFIG, [](IScreenFrame* screen) -> CTask* { return new CConfigTask(nullptr, screen); });

constexpr int32_t kConfirmed = CConfigTask::CONFIG_CONFIRMED;

std::vector<int32_t> Head(const SettingsRecord& s)
{
    return std::vector<int32_t>(s.anValue, s.anValue + SETTING_HEAD_COUNT);
}

class ConfigTaskTest : public ScreenTaskTest
{
protected:
    void SetUp() override
    {
        ScreenTaskTest::SetUp();
        Real({TASK_ID_CONFIG});
        // As the game frame makes them.
        m_state->settings[SETTING_BGM_VOLUME] = 700;
        m_state->settings[SETTING_VOICE_VOLUME] = 179;
        m_state->settings[SETTING_SE_VOLUME] = 658;
        m_defaults = m_state->settings;
    }

    void TearDown() override
    {
        PlatformTesting::SetSupportedTextureFormats({});
        ScreenTaskTest::TearDown();
    }

    CConfigTask* Config() const { return Active<CConfigTask>(); }

    // A stand-in alone on the stack. A settings screen still open goes with the stack and hands its entry
    // copy to the game state, so a test sets the settings it wants after this.
    void Base() { ASSERT_EQ(Start(TASK_ID_PARAM, TASK_MODE_REPLACE, 0), 0); }

    // The screen pushed over the stand-in with the param, its in part played to the idle frame.
    void Open(int32_t param = 0)
    {
        delivered.clear();
        if (m_stack->GetCount() != 1 || Entry()->id != TASK_ID_PARAM)
        {
            ASSERT_NO_FATAL_FAILURE(Base());
        }
        ASSERT_EQ(Start(TASK_ID_CONFIG, TASK_MODE_CALL, param), 0);
        ASSERT_NE(Config(), nullptr);
        const HGOBJ rat = Config()->GetButtons();
        ASSERT_TRUE(Config()->GetManager()->IsRatExclusive(rat));
        ASSERT_TRUE(RunUntil([&] { return Delivered(WM_GOBJ_NOTIFY, WPARAM(rat)); }, 2.0));
        delivered.clear();
        calls.clear();
        screenModes.clear();
    }

    void Press(LONG id) { Deliver(WM_RAT_BUTTON, WPARAM(id), LPARAM(Config()->GetButtons())); }

    // OK or Cancel, then the out part until the screen pops.
    void Close(LONG id)
    {
        Press(id);
        ASSERT_TRUE(RunUntil([&] { return m_stack->GetCount() == 1; }, 3.0));
    }

    CRatButtonGroup& Buttons() const
    {
        return static_cast<CGRatObj*>(static_cast<CGObj*>(Config()->GetButtons()))->Buttons();
    }

    std::set<LONG> With(DWORD bit) const
    {
        std::set<LONG> ids;
        for (const auto& [id, button] : Buttons().Buttons())
            if (button.dwState & bit)
                ids.insert(id);
        return ids;
    }
    std::set<LONG> Locked() const { return With(RATBTN_LOCKED); }
    std::set<LONG> Disabled() const { return With(RATBTN_DISABLED); }

    LONG Volume(HDSWAVE wave) const
    {
        LONG volume = 1;
        EXPECT_TRUE(m_ds->GetVolume(wave, &volume));
        return volume;
    }

    // The sound worker runs for the virtual time.
    static void RunSound(double seconds)
    {
        for (double t = 0; t < seconds; t += 0.008)
        {
            const uint64_t before = OrnSndTesting::WorkerPasses();
            PlatformTesting::AdvanceVirtualClock(0.008);
            ASSERT_TRUE(OrnSndTesting::WaitForWorkerPass(before, 10000));
        }
    }

    SettingsRecord m_defaults;
};

TEST_F(ConfigTaskTest, OpensOnTheStoredSettings)
{
    const struct
    {
        const char* name;
        std::vector<std::pair<int, int32_t>> stored;
        std::set<LONG> locked;
        std::vector<std::pair<int, int32_t>> working;
    } cases[] = {
        {"new settings", {}, {11, 14, 17, 19, 22, 29, 35, 41}, {}},
        {"other choices",
         {{0, 2}, {1, 0}, {2, 0}, {4, 1}, {5, 879}, {7, 2520}, {9, 1327}},
         {10, 15, 16, 19, 21, 28, 31, 39},
         {}},
        // Volumes no step stands for show and take the loudest step.
        {"volumes off the tables",
         {{5, 500}, {7, 1000}, {9, 4700}},
         {11, 14, 17, 19, 22, 29, 35, 41},
         {{5, 700}, {7, 179}, {9, 658}}},
        // An option value no button stands for shows no choice and is kept.
        {"option off the table", {{0, 7}}, {14, 17, 19, 22, 29, 35, 41}, {{0, 7}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Base());
        m_state->settings = m_defaults;
        for (const auto& [i, v] : c.stored)
            m_state->settings[i] = v;
        ASSERT_NO_FATAL_FAILURE(Open());
        EXPECT_EQ(Entry()->command, TASK_CMD_RUN);
        EXPECT_EQ(Entry()->param, 0);
        EXPECT_EQ(Locked(), c.locked);
        EXPECT_TRUE(Disabled().empty());
        std::vector<int32_t> expected = Head(m_state->settings);
        for (const auto& [i, v] : c.working)
            expected[i] = v;
        EXPECT_EQ(std::vector<int32_t>(Config()->GetWorkingCopy(), Config()->GetWorkingCopy() + 14),
                  expected);
        // No music runs: the screen's own sample plays it at the music volume.
        ASSERT_NE(Config()->GetBgmSample(), nullptr);
        EXPECT_TRUE(m_ds->IsPlaying(Config()->GetBgmSample()));
        EXPECT_EQ(Volume(Config()->GetBgmSample()), -expected[SETTING_BGM_VOLUME]);
        EXPECT_NE(Config()->GetSeSample(), nullptr);
        EXPECT_NE(Config()->GetVoiceSample(), nullptr);
        EXPECT_TRUE(calls.empty());
    }
}

TEST_F(ConfigTaskTest, MusicOffOpensMutedAndUnmutingLocksTheStoredStep)
{
    const struct
    {
        int32_t stored;
        LONG step;
        int32_t volume;
    } cases[] = {{1389, 27, 1389}, {1234, 29, 700}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stored);
        ASSERT_NO_FATAL_FAILURE(Base());
        m_state->settings = m_defaults;
        m_state->settings[SETTING_BGM_OFF] = 1;
        m_state->settings[SETTING_BGM_VOLUME] = c.stored;
        ASSERT_NO_FATAL_FAILURE(Open());
        const HDSWAVE music = Config()->GetBgmSample();
        ASSERT_NE(music, nullptr);
        EXPECT_FALSE(m_ds->IsPlaying(music));
        EXPECT_TRUE(Locked().count(CConfigTask::CONFIG_BGM_MUTE));
        EXPECT_EQ(Disabled(), (std::set<LONG>{25, 26, 27, 28, 29}));
        for (LONG id = 25; id <= 29; ++id)
            EXPECT_FALSE(Locked().count(id)) << id;
        EXPECT_EQ(Config()->GetWorkingCopy()[SETTING_BGM_OFF], 1);
        EXPECT_EQ(Config()->GetWorkingCopy()[SETTING_BGM_VOLUME], c.stored);

        // A disabled step that fires anyway (the pointer rests on its picture) changes nothing.
        Press(26);
        EXPECT_TRUE(calls.empty());
        EXPECT_FALSE(Locked().count(26));
        EXPECT_EQ(Config()->GetWorkingCopy()[SETTING_BGM_VOLUME], c.stored);

        Press(CConfigTask::CONFIG_BGM_MUTE);
        EXPECT_FALSE(Locked().count(CConfigTask::CONFIG_BGM_MUTE));
        EXPECT_TRUE(Disabled().empty());
        EXPECT_TRUE(Locked().count(c.step));
        EXPECT_EQ(Config()->GetWorkingCopy()[SETTING_BGM_OFF], 0);
        EXPECT_EQ(Config()->GetWorkingCopy()[SETTING_BGM_VOLUME], c.volume);
        EXPECT_EQ(calls, std::vector<std::string>{"screen mode"});
        ASSERT_EQ(screenModes.size(), 1u);
        EXPECT_EQ(screenModes[0][SETTING_BGM_OFF], 0);
        EXPECT_EQ(screenModes[0][SETTING_BGM_VOLUME], c.volume);
        EXPECT_TRUE(m_ds->IsPlaying(music));
        EXPECT_EQ(Volume(music), -c.volume);

        // Muted again, the step is let go and the music stops.
        Press(CConfigTask::CONFIG_BGM_MUTE);
        EXPECT_TRUE(Locked().count(CConfigTask::CONFIG_BGM_MUTE));
        EXPECT_FALSE(Locked().count(c.step));
        EXPECT_EQ(Disabled().size(), 5u);
        // It falls silent at once and stops at the end of the buffer's part that plays.
        for (int i = 0; i < 15 && m_ds->IsPlaying(music); ++i)
            ASSERT_NO_FATAL_FAILURE(RunSound(0.1));
        EXPECT_FALSE(m_ds->IsPlaying(music));
    }
}

TEST_F(ConfigTaskTest, OkKeepsTheChangesAndPopsWithTheirMask)
{
    const struct
    {
        const char* name;
        std::vector<LONG> presses;
        int32_t mask;
        std::vector<std::pair<int, int32_t>> changed;
    } cases[] = {
        {"nothing", {}, 0, {}},
        {"text wait", {10}, 0x01, {{0, 2}}},
        {"auto speed", {15}, 0x02, {{1, 0}}},
        {"effects", {16}, 0x04, {{2, 0}}},
        {"colour depth", {18}, 0x08, {{3, 16}}},
        {"detail", {20}, 0x10, {{4, 2}}},
        {"music step", {27}, 0x20, {{5, 1389}}},
        {"music off", {24}, 0x20, {{6, 1}}},
        {"voice step", {31}, 0x40, {{7, 2520}}},
        {"effects off", {36}, 0x80, {{10, 1}}},
        {"there and back", {10, 11, 25, 29}, 0, {}},
        {"several", {12, 25, 40}, 0x01 | 0x20 | 0x80, {{0, 0}, {5, 3050}, {9, 837}}},
        {"ids of no table", {9, 23, 44, 63, 64, -1}, 0, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Base());
        m_state->settings = m_defaults;
        ASSERT_NO_FATAL_FAILURE(Open());
        for (LONG id : c.presses)
            Press(id);
        ASSERT_NO_FATAL_FAILURE(Close(CConfigTask::CONFIG_OK));
        EXPECT_EQ(Entry()->id, TASK_ID_PARAM);
        EXPECT_EQ(Entry()->param, kConfirmed | c.mask);
        std::vector<int32_t> expected = Head(m_defaults);
        for (const auto& [i, v] : c.changed)
            expected[i] = v;
        // The confirmed image goes to the frame last, which applies and saves it.
        ASSERT_FALSE(screenModes.empty());
        EXPECT_EQ(screenModes.back(), expected);
        EXPECT_EQ(Head(m_state->settings), expected);
        EXPECT_EQ(calls.back(), "screen mode");
    }
}

TEST_F(ConfigTaskTest, CancelRestoresTheOldSettingsAndTheRunningMusic)
{
    ASSERT_NE(m_bgm->Open((std::string(GAME_DIR) + "snd/bgm/title.wav").c_str()), FALSE);
    ASSERT_TRUE(m_bgm->Play(CDSPLAY_LOOP, 0));
    ASSERT_NO_FATAL_FAILURE(Open());
    // The running music is the one to hear: no sample of its own.
    EXPECT_EQ(Config()->GetBgmSample(), nullptr);
    EXPECT_EQ(Volume(m_bgm->GetMusic()), -700);

    Press(25);
    EXPECT_EQ(m_state->settings[SETTING_BGM_VOLUME], 3050);
    EXPECT_EQ(Volume(m_bgm->GetMusic()), -3050);
    Press(10);
    Press(18);
    Press(31);
    ASSERT_NO_FATAL_FAILURE(Close(CConfigTask::CONFIG_CANCEL));
    EXPECT_EQ(Entry()->param, 0);
    EXPECT_EQ(Head(m_state->settings), Head(m_defaults));
    EXPECT_EQ(screenModes.back(), Head(m_defaults));
    EXPECT_TRUE(m_bgm->IsPlaying());
    EXPECT_EQ(Volume(m_bgm->GetMusic()), -700);
}

TEST_F(ConfigTaskTest, VolumeStepsReplayTheirSampleFromTheStartAtTheNewVolume)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    const HDSWAVE voice = Config()->GetVoiceSample();
    ASSERT_NE(voice, nullptr);
    Press(33);
    EXPECT_TRUE(m_ds->IsPlaying(voice));
    EXPECT_EQ(Volume(voice), -868);

    // The sample lasts 0.9 s; pressed again near its end it starts over.
    ASSERT_NO_FATAL_FAILURE(RunSound(0.6));
    ASSERT_TRUE(m_ds->IsPlaying(voice));
    Press(35);
    EXPECT_EQ(Volume(voice), -179);
    ASSERT_NO_FATAL_FAILURE(RunSound(0.5));
    EXPECT_TRUE(m_ds->IsPlaying(voice)) << "the sample was not started again";
    ASSERT_NO_FATAL_FAILURE(RunSound(0.6));
    EXPECT_FALSE(m_ds->IsPlaying(voice));

    // Muting stops it, and nothing plays it while muted.
    Press(34);
    ASSERT_TRUE(m_ds->IsPlaying(voice));
    Press(CConfigTask::CONFIG_VOICE_MUTE);
    EXPECT_FALSE(m_ds->IsPlaying(voice));
    Press(33);
    EXPECT_FALSE(m_ds->IsPlaying(voice));

    // The sound-effect steps play theirs.
    const HDSWAVE se = Config()->GetSeSample();
    ASSERT_NE(se, nullptr);
    Press(37);
    EXPECT_TRUE(m_ds->IsPlaying(se));
    EXPECT_EQ(Volume(se), -3008);
}

TEST_F(ConfigTaskTest, RestrictedScreenDisablesTheDepthAndDetailButtons)
{
    ASSERT_NO_FATAL_FAILURE(Open(1));
    EXPECT_TRUE(Config()->GetState() & CConfigTask::CONFIG_RESTRICTED);
    EXPECT_EQ(Entry()->param, 0);
    EXPECT_EQ(Disabled(), (std::set<LONG>{18, 19, 20, 21, 22}));
    Press(18);
    Press(20);
    EXPECT_EQ(Config()->GetWorkingCopy()[SETTING_COLOR_DEPTH], 32);
    EXPECT_EQ(Config()->GetWorkingCopy()[SETTING_DETAIL], 0);
    Press(12);
    ASSERT_NO_FATAL_FAILURE(Close(CConfigTask::CONFIG_OK));
    EXPECT_EQ(Entry()->param, kConfirmed | 0x01);
}

TEST_F(ConfigTaskTest, WithoutThirtyTwoBitTexturesTheDepthIsSixteen)
{
    // The frame found no 32-bit textures at its start and took the 16-bit set.
    PlatformTesting::SetSupportedTextureFormats({D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5, D3DFMT_R5G6B5});
    m_state->settings[SETTING_COLOR_DEPTH] = 16;
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_EQ(Disabled(), std::set<LONG>{19});
    EXPECT_TRUE(Locked().count(18));
    EXPECT_FALSE(Locked().count(19));
    EXPECT_EQ(Config()->GetWorkingCopy()[SETTING_COLOR_DEPTH], 16);
    Press(19);
    EXPECT_EQ(Config()->GetWorkingCopy()[SETTING_COLOR_DEPTH], 16);
    ASSERT_NO_FATAL_FAILURE(Close(CConfigTask::CONFIG_OK));
    EXPECT_EQ(Entry()->param, kConfirmed);
    EXPECT_EQ(m_state->settings[SETTING_COLOR_DEPTH], 16);
}

// The frame deletes every task when it goes (or its device does): the screen, still open, keeps or undoes the
// choice and saves it, but changes no screen mode while the tasks are being deleted.
TEST_F(ConfigTaskTest, GoingWithTheStackKeepsOrUndoesTheChoiceWithoutChangingTheScreenMode)
{
    for (bool ok : {false, true})
    {
        SCOPED_TRACE(ok ? "OK pressed" : "open");
        ASSERT_NO_FATAL_FAILURE(Base());
        m_state->settings = m_defaults;
        ASSERT_NO_FATAL_FAILURE(Open());
        Press(25);
        Press(18);
        if (ok)
        {
            Press(CConfigTask::CONFIG_OK);
            // The choice stands once made.
            Press(29);
            Press(CConfigTask::CONFIG_CANCEL);
            EXPECT_EQ(Config()->GetWorkingCopy()[SETTING_BGM_VOLUME], 3050);
        }
        calls.clear();
        screenModes.clear();
        ASSERT_EQ(m_stack->OnDeleteDevice(), 0);
        EXPECT_EQ(m_stack->GetCount(), 0u);
        EXPECT_EQ(calls, std::vector<std::string>{"save settings"});
        EXPECT_TRUE(screenModes.empty());
        EXPECT_EQ(m_state->settings[SETTING_BGM_VOLUME], ok ? 3050 : 700);
        EXPECT_EQ(m_state->settings[SETTING_COLOR_DEPTH], ok ? 16 : 32);
    }
}

TEST_F(ConfigTaskTest, TablesChooseTheLayoutAndBadOnesFailInit)
{
    TempDir dir("vqconfig");
    ASSERT_FALSE(dir.Path().empty());
    const std::filesystem::path game(GAME_DIR);
    std::filesystem::create_directories(dir.Path() / "dat");
    std::filesystem::create_directories(dir.Path() / "snd");
    std::filesystem::copy(game / "grp32" / "config", dir.Path() / "grp",
                          std::filesystem::copy_options::recursive);
    std::filesystem::copy_file(game / "snd" / "sample" / "voice.wav", dir.Path() / "snd" / "voice.wav");
    const std::string base = "[BASE]\r\nCONFIG=dat\\c.tbl\r\n";
    const std::string voice = "[SOUND]\r\nVOICE=snd\\voice.wav\r\n";
    const std::string noVoice = "[SOUND]\r\nVOICE=snd\\none.wav\r\n";
    const auto layout = [](const char* key, const char* file = "grp\\config.rat") {
        return std::string("[TEX32]\r\n") + key + "=" + file + "\r\n";
    };
    const struct
    {
        const char* name;
        std::string base;
        std::string table;
        int32_t param;
        LONG result;
        DWORD state;
    } cases[] = {
        {"voice", base, voice + layout("CONFIG"), 0, 0, 0},
        {"no voice", base, noVoice + layout("DISABLE_A"), 0, 0, CConfigTask::CONFIG_NO_VOICE},
        {"restricted", base, voice + layout("DISABLE_V"), 2, 0, CConfigTask::CONFIG_RESTRICTED},
        {"restricted, no voice", base, noVoice + layout("DISABLE_AV"), 1, 0,
         CConfigTask::CONFIG_NO_VOICE | CConfigTask::CONFIG_RESTRICTED},
        {"no voice, only CONFIG", base, noVoice + layout("CONFIG"), 0, kBadData, 0},
        {"no CONFIG key", "[BASE]\r\nTITLE=dat\\c.tbl\r\n", voice + layout("CONFIG"), 0, kBadData, 0},
        {"no BASE", "[TEX32]\r\nCONFIG=dat\\c.tbl\r\n", voice + layout("CONFIG"), 0, kBadData, 0},
        {"no settings table", "[BASE]\r\nCONFIG=dat\\none.tbl\r\n", "", 0, kBadData, 0},
        {"no TEX32", base, voice + "[TEX16]\r\nCONFIG=grp\\config.rat\r\n", 0, kBadData, 0},
        {"no button set", base, voice + layout("CONFIG", "grp\\none.rat"), 0, kNoFile, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        WriteText(dir.File("dat/vq_base.tbl"), c.base);
        WriteText(dir.File("dat/c.tbl"), c.table);
        m_base.Close();
        UseFolder(dir.Folder());
        ASSERT_NO_FATAL_FAILURE(Base());
        m_state->settings = m_defaults;
        m_state->settings[SETTING_BGM_VOLUME] = 879;
        calls.clear();
        EXPECT_EQ(Start(TASK_ID_CONFIG, TASK_MODE_CALL, c.param), c.result);
        ASSERT_EQ(m_stack->GetCount(), c.result == 0 ? 2u : 1u);
        if (c.result != 0)
        {
            // A screen that never opened has no choice to keep or undo.
            EXPECT_TRUE(calls.empty());
            EXPECT_EQ(m_state->settings[SETTING_BGM_VOLUME], 879);
            EXPECT_EQ(m_state->settings[SETTING_COLOR_DEPTH], 32);
            continue;
        }
        EXPECT_EQ(Config()->GetState(), c.state);
        EXPECT_EQ(Entry()->param, 0);
        const bool noVoiceButtons = (c.state & CConfigTask::CONFIG_NO_VOICE) != 0;
        const bool restricted = (c.state & CConfigTask::CONFIG_RESTRICTED) != 0;
        for (LONG id = 10; id <= 43; ++id)
        {
            const bool disabled =
                (noVoiceButtons && id >= 30 && id <= 35) || (restricted && id >= 18 && id <= 22);
            EXPECT_EQ(Config()->IsDisabled(id), disabled) << id;
            EXPECT_EQ(Disabled().count(id) != 0, disabled) << id;
        }
        // Without samples the buttons still work, silently.
        Press(28);
        EXPECT_EQ(m_state->settings[SETTING_BGM_VOLUME], 879);
        EXPECT_EQ(Config()->GetWorkingCopy()[SETTING_BGM_VOLUME], 879);
        Press(27);
        EXPECT_EQ(Config()->GetWorkingCopy()[SETTING_BGM_VOLUME], 1389);
    }
}

// The screen as the player sees it, drawn at the game's size; ORN_CONFIG_SNAPSHOTS names a folder to keep the
// frames in, for looking at them.
TEST_F(ConfigTaskTest, DrawsItsChoices)
{
    UseClientSize(640, 480);
    gametest::Box chosen, other, disabled;
    for (int depth : {32, 16})
    {
        SCOPED_TRACE(depth);
        ASSERT_NO_FATAL_FAILURE(Base());
        m_state->settings = m_defaults;
        m_state->settings[SETTING_COLOR_DEPTH] = depth;
        m_state->settings[SETTING_VOICE_OFF] = 1;
        const std::string rat = depth == 32 ? "grp32\\config\\config.rat" : "grp16\\config\\config.rat";
        ASSERT_TRUE(LayoutButton(rat, 11, chosen));
        ASSERT_TRUE(LayoutButton(rat, 10, other));
        ASSERT_TRUE(LayoutButton(rat, 33, disabled));
        ASSERT_NO_FATAL_FAILURE(Open());
        MoveMouse(2, 2);
        ASSERT_NO_FATAL_FAILURE(Render());
        const auto at = [this](const gametest::Box& box) {
            const POINT p = ToClient(box.CenterX(), box.CenterY());
            return Pixel(p.x, p.y) & 0xFFFFFF;
        };
        // The chosen option, another one and a step of the muted voice all look different.
        EXPECT_NE(at(chosen), at(other));
        EXPECT_NE(at(disabled), at(other));
        EXPECT_NE(at(chosen), at(disabled));
        Snapshot("ORN_CONFIG_SNAPSHOTS", "config_" + std::to_string(depth));
        Close(CConfigTask::CONFIG_CANCEL);
    }
}

// The stored settings as the game frame makes them, shown once the screen has played in.
TEST_F(ConfigTaskTest, TheIdleScreenMatchesItsGolden)
{
    ASSERT_NO_FATAL_FAILURE(UseGameSize());
    ASSERT_NO_FATAL_FAILURE(Open());
    MoveMouse(2, 2);
    ASSERT_EQ(Frame(), 0);
    ASSERT_NO_FATAL_FAILURE(Render());
    EXPECT_TRUE(MatchesGolden("config_idle"));
}

} // namespace
