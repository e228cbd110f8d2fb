// The confirmation dialog: its answers, the return to the title, and its tables.
#include "screens/DialogTask.h"
#include "ScreenFixture.h"

#include "Orn2DGrp/CGMan.h"
#include "OrnSnd/OrnSndTesting.h"
#include "TempDir.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

[[maybe_unused]] const bool kDialogRegistered = ScreenTaskTest::RegisterScreen(
    TASK_ID_DIALOG, [](IScreenFrame* screen) -> CTask* { return new CDialogTask(nullptr, screen); });

class DialogTaskTest : public ScreenTaskTest
{
protected:
    void SetUp() override
    {
        ScreenTaskTest::SetUp();
        Real({TASK_ID_DIALOG});
    }

    // The dialog of the kind over a stand-in screen, its in part played to the idle frame.
    void Ask(int32_t kind)
    {
        ASSERT_EQ(Start(TASK_ID_PARAM, TASK_MODE_REPLACE, 0), 0);
        ASSERT_EQ(Start(TASK_ID_DIALOG, TASK_MODE_MODAL, kind), 0);
        ASSERT_NE(Active<CDialogTask>(), nullptr);
        const HGOBJ rat = Active<CDialogTask>()->GetButtons();
        ASSERT_TRUE(Active<CDialogTask>()->GetManager()->IsRatExclusive(rat));
        ASSERT_TRUE(RunUntil([&] { return Delivered(WM_GOBJ_NOTIFY, WPARAM(rat)); }, 2.0));
        delivered.clear();
    }

    void Press(WPARAM id) { Deliver(WM_RAT_BUTTON, id, LPARAM(Active<CDialogTask>()->GetButtons())); }
};

TEST_F(DialogTaskTest, AnswersPopWithTheirParam)
{
    const struct
    {
        int32_t kind;
        WPARAM button;
        int32_t param;
    } cases[] = {
        {CDialogTask::DIALOG_OVERWRITE, 111, 2},
        {CDialogTask::DIALOG_SAVE, 110, 1},
        {CDialogTask::DIALOG_LOAD, 112, 1},
        {CDialogTask::DIALOG_GO_TITLE, 111, 2},
        // A button the layout should not have is a no, whatever the kind's own number says.
        {CDialogTask::DIALOG_EXIT, 120, 2},
        {CDialogTask::DIALOG_GO_NEXT, 120, 2},
        {CDialogTask::DIALOG_GO_NEXT, 110, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.button);
        Ask(c.kind);
        Press(c.button);
        // The out part plays first.
        EXPECT_EQ(Entry()->command, TASK_CMD_RUN);
        ASSERT_TRUE(RunUntil([&] { return m_stack->GetCount() == 1; }, 2.0));
        EXPECT_EQ(Entry()->id, TASK_ID_PARAM);
        EXPECT_EQ(Entry()->param, c.param);
        EXPECT_EQ(Pending(), TaskRequest{});
    }
}

TEST_F(DialogTaskTest, GoTitleYesReplacesTheStackWithoutPopping)
{
    ASSERT_NE(m_bgm->Open((std::string(GAME_DIR) + "snd/bgm/title.wav").c_str()), FALSE);
    ASSERT_TRUE(m_bgm->Play(CDSPLAY_LOOP, 0));
    Ask(CDialogTask::DIALOG_GO_TITLE);
    CDialogTask* dialog = Active<CDialogTask>();

    // A button of another layout is not this dialog's.
    Deliver(WM_RAT_BUTTON, 110, LPARAM(0x1234));
    EXPECT_EQ(Pending(), TaskRequest{});

    Press(110);
    EXPECT_EQ(Pending(), (TaskRequest{TASK_ID_TITLE, TASK_MODE_REPLACE, TASK_CMD_INIT, 1}));
    // The music fades out and stops.
    for (int i = 0; i < 40 && m_bgm->IsPlaying(); ++i)
    {
        const uint64_t before = OrnSndTesting::WorkerPasses();
        PlatformTesting::AdvanceVirtualClock(0.008);
        ASSERT_TRUE(OrnSndTesting::WaitForWorkerPass(before, 10000));
    }
    EXPECT_FALSE(m_bgm->IsPlaying());
    // The dialog itself stays as it is until the request replaces it.
    for (int i = 0; i < 30; ++i)
    {
        PlatformTesting::AdvanceVirtualClock(kFrame);
        ASSERT_EQ(dialog->OnUpdateFrame(kFrame), 0);
        Pump();
    }
    EXPECT_EQ(Entry()->command, TASK_CMD_RUN);
    EXPECT_EQ(Entry()->param, CDialogTask::DIALOG_GO_TITLE);
    EXPECT_TRUE(dialog->GetManager()->IsShow(dialog->GetButtons()));
    EXPECT_EQ(m_stack->GetCount(), 2u);
}

// The save question as the player sees it, at the game's size, once its in part has played.
TEST_F(DialogTaskTest, TheSaveQuestionMatchesItsGolden)
{
    ASSERT_NO_FATAL_FAILURE(UseGameSize());
    Ask(CDialogTask::DIALOG_SAVE);
    // The cursor away from the buttons, so that none shows its focus.
    MoveMouse(2, 2);
    ASSERT_EQ(Frame(), 0);
    ASSERT_NO_FATAL_FAILURE(Render());
    EXPECT_TRUE(MatchesGolden("dialog_save"));
}

TEST_F(DialogTaskTest, BadKindsAndTablesFailInit)
{
    TempDir dir("vqdialog");
    ASSERT_FALSE(dir.Path().empty());
    std::filesystem::create_directories(dir.Path() / "dat");
    std::filesystem::copy(std::string(GAME_DIR) + "grp32/dialog", dir.Path() / "grp",
                          std::filesystem::copy_options::recursive);
    // The tables are found under the program folder, wherever the game was started from.
    ASSERT_FALSE(std::filesystem::exists("dat/d.tbl"));
    const std::string base = "[TEX32]\r\nDIALOG=dat\\d.tbl\r\n";
    const std::string table = "[DIALOG]\r\nFN_BASE=grp\\\r\nexit=exit.rat\r\nsave=none.rat\r\n";
    const struct
    {
        const char* name;
        std::string base;
        std::string table;
        int32_t kind;
        LONG result;
    } cases[] = {
        {"complete", base, table, CDialogTask::DIALOG_EXIT, 0},
        {"kind 7", base, table, 7, kBadData},
        {"kind 0", base, table, 0, kBadData},
        {"kind without a file", base, table, CDialogTask::DIALOG_LOAD, kBadData},
        {"no TEX32", "[TEX16]\r\nDIALOG=dat\\d.tbl\r\n", table, CDialogTask::DIALOG_EXIT, kBadData},
        {"no DIALOG key", "[TEX32]\r\nTITLE=dat\\d.tbl\r\n", table, CDialogTask::DIALOG_EXIT, kBadData},
        {"no dialog table", "[TEX32]\r\nDIALOG=dat\\none.tbl\r\n", table, CDialogTask::DIALOG_EXIT, kNoFile},
        {"no DIALOG section", base, "[OTHER]\r\nFN_BASE=grp\\\r\n", CDialogTask::DIALOG_EXIT, kBadData},
        {"no FN_BASE", base, "[DIALOG]\r\nexit=exit.rat\r\n", CDialogTask::DIALOG_EXIT, kBadData},
        {"no button set", base, table, CDialogTask::DIALOG_SAVE, kNoFile},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        WriteText(dir.File("dat/vq_base.tbl"), c.base);
        WriteText(dir.File("dat/d.tbl"), c.table);
        m_base.Close();
        UseFolder(dir.Folder());
        ASSERT_EQ(Start(TASK_ID_PARAM, TASK_MODE_REPLACE, 0), 0);
        EXPECT_EQ(Start(TASK_ID_DIALOG, TASK_MODE_MODAL, c.kind), c.result);
        EXPECT_EQ(m_stack->GetCount(), c.result == 0 ? 2u : 1u);
    }
}

} // namespace
