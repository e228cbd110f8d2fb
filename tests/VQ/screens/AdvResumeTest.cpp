// The menu over the adventure and a saved game's return to its scene: what the screen keeps in the progress
// record, how it rebuilds itself from it, and how it refuses a record that does not fit.
#include "AdvFixture.h"

#include "adventure/state/EskSavedState.h"

#include "OrnBase/CMem.h"

#include <cstring>
#include <memory>

namespace {

class AdvResumeTest : public AdvScreenFixture
{
protected:
    void SetUp() override
    {
        m_bWindows = true;
        AdvScreenFixture::SetUp();
        // Pages are shown whole at once and wait for the click.
        m_state->settings[SETTING_TEXT_WAIT] = 0;
    }

    // The story in the game's own window, active and shown, with the mouse away from every button.
    void Play(const std::vector<std::string>& lines)
    {
        ASSERT_NO_FATAL_FAILURE(Begin(lines));
        ShowWindow(m_hwnd, SW_SHOW);
        SetActiveWindow(m_hwnd);
        ASSERT_EQ(GetActiveWindow(), m_hwnd);
        ASSERT_NO_FATAL_FAILURE(MoveMouse(10, 10));
    }
    ProgressRecord& Record() { return m_state->story.progress; }
    unsigned BlobSize(int blob) { return Record().cBlob[blob].GetSize(); }

    bool Waiting() const { return Draw().GetMode() == ESK_MODE_TALK && Draw().GetSubState() == 3; }
    std::string Line(int i) const { return Draw().GetDrawState().line[i].text; }

    // What the menu keeps before it opens, without the menu.
    void Store()
    {
        ASSERT_TRUE(Probe()->script.StoreState());
        ASSERT_EQ(Draw().StoreScreen(), 0);
        ASSERT_GT(BlobSize(PROGRESS_BLOB_SCRIPT), 0u);
        ASSERT_EQ(BlobSize(PROGRESS_BLOB_SCREEN), ESK_SCREEN_STATE_SIZE);
    }
    // A loaded game: a new adventure with param 1.
    void Reload()
    {
        m_lFirst = Start(TASK_ID_ADV, TASK_MODE_REPLACE, 1);
        ASSERT_NE(Probe(), nullptr);
    }
    void Release(POINT client = POINT{10, 10})
    {
        Draw().OnLButtonDown(0, client);
        Draw().OnLButtonUp(0, client);
    }
    // A page after a click: the interpreter runs until the next page waits.
    void ClickToNextPage(const std::string& next)
    {
        Release();
        ASSERT_GE(TickUntil([&] { return Waiting() && Line(0) == next; }, 1.0), 0) << "to " << next;
    }
    void SetScreenBlob(const std::vector<uint8_t>& bytes)
    {
        CMem blob;
        void* p = blob.Alloc(static_cast<unsigned>(bytes.size()));
        ASSERT_NE(p, nullptr);
        std::memcpy(p, bytes.data(), bytes.size());
        Record().cBlob[PROGRESS_BLOB_SCREEN] = blob;
    }
};

// Everything the screen blob holds comes back from the record alone: the game state's backlog is emptied
// before the reload, and the old adventure is gone.
TEST_F(AdvResumeTest, TheSceneComesBackFromTheSavedScreen)
{
    AdvScreenImage& image = m_state->advImage;
    image.nWrite = 1;
    std::strcpy(image.line[0].szText, "\\c(0)earlier");
    ASSERT_NO_FATAL_FAILURE(Play({"\\SceneChg(0,1,10,20,1,0,2)", "\\Face(1,1,0,2)", "\\gShakeStart(6,8,2,0)",
                                  "\\RatShow(4,0,1)", "\\Speaker(1)", "Hello there", "@", "after", "@"}));
    ASSERT_GE(TickUntil([&] { return Waiting(); }, 1.0), 0);
    ASSERT_TRUE(Draw().IsShaking());
    ASSERT_NO_FATAL_FAILURE(Store());
    image = AdvScreenImage{};

    ASSERT_NO_FATAL_FAILURE(Reload());
    ASSERT_EQ(m_lFirst, 0);
    Esk_Draw& draw = Draw();
    EXPECT_EQ(draw.GetMode(), ESK_MODE_TALK);
    EXPECT_EQ(draw.GetSubState(), 3);
    EXPECT_EQ(Probe()->running, 0);
    EXPECT_EQ(draw.GetBackgroundNumber(), 1);
    EXPECT_EQ(draw.GetBackgroundBase().x, 10);
    EXPECT_EQ(draw.GetBackgroundBase().y, 20);
    EXPECT_EQ(draw.GetFaceNumber(0), 1);
    EXPECT_EQ(draw.GetFaceNumber(1), 0);
    EXPECT_EQ(draw.GetFaceNumber(2), 2);
    EXPECT_EQ(draw.GetMiniFaceNumber(), 1);
    EXPECT_NE(draw.GetMiniFace(), nullptr);
    EXPECT_TRUE(draw.IsShaking());
    ASSERT_NE(draw.GetRatSlot(4), nullptr);
    EXPECT_EQ(draw.GetRatSlot(4)->nNumber, 1);
    EXPECT_NE(draw.GetRatSlot(4)->hObj, nullptr);
    EXPECT_EQ(draw.GetTalkKind(), 1);
    EXPECT_TRUE(draw.HasWindowContent());
    EXPECT_TRUE(draw.IsSaveEnabled());
    EXPECT_EQ(Line(0), "Hello there");
    EXPECT_STREQ(draw.GetDrawState().szSpeaker, "Rook");
    EXPECT_EQ(draw.GetBacklogImage().nWrite, 1);
    EXPECT_STREQ(draw.GetBacklogImage().line[0].szText, "\\c(0)earlier");
    EXPECT_EQ(BlobSize(PROGRESS_BLOB_SCREEN), 0u);
    EXPECT_EQ(BlobSize(PROGRESS_BLOB_SCRIPT), 0u);

    ASSERT_EQ(Tick(), 0);
    Render();
    EXPECT_TRUE(Near(At(100, 200), kBg1)) << Hex(At(100, 200));
    EXPECT_TRUE(Near(At(kFaceX - 160 + 40, kFaceY + 40), kFace1)) << Hex(At(kFaceX - 120, kFaceY + 40));
    EXPECT_TRUE(Near(At(kFaceX + 160 + 40, kFaceY + 40), kFace2));
    EXPECT_TRUE(draw.GetManager()->IsShow(draw.GetTalkWindow()));
    // The restored page waits for the player, not for the interpreter.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(Tick(), 0);
    EXPECT_TRUE(Waiting());
    EXPECT_EQ(Probe()->running, 0);
    ASSERT_NO_FATAL_FAILURE(ClickToNextPage("after"));
}

// A page of a called file: the same page after loading, and its return goes back to the caller.
TEST_F(AdvResumeTest, APageInsideACallReturnsToItsCallerAfterLoading)
{
    WriteText("scn/SUBR.scn", "ID SUBR\r\n:IN\r\nfirst page\r\n@\r\nsecond page\r\n@\r\n/\r\n");
    ASSERT_NO_FATAL_FAILURE(Play({"\\SceneChg(0,1,0,0,0,0,0)", "<SUBR->IN", "back in main", "@"}));
    ASSERT_GE(TickUntil([&] { return Waiting(); }, 1.0), 0);
    ASSERT_EQ(Line(0), "first page");
    ASSERT_EQ(Probe()->script.GetCallDepth(), 1);
    ASSERT_NO_FATAL_FAILURE(Store());

    ASSERT_NO_FATAL_FAILURE(Reload());
    ASSERT_EQ(m_lFirst, 0);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(Tick(), 0);
    EXPECT_TRUE(Waiting());
    EXPECT_EQ(Probe()->running, 0);
    EXPECT_EQ(Line(0), "first page");
    EXPECT_EQ(Probe()->script.GetCallDepth(), 1);
    EXPECT_STREQ(Probe()->script.GetFileName(), "SUBR.scn");

    ASSERT_NO_FATAL_FAILURE(ClickToNextPage("second page"));
    ASSERT_NO_FATAL_FAILURE(ClickToNextPage("back in main"));
    EXPECT_STREQ(Probe()->script.GetFileName(), "MAIN.scn");
    EXPECT_EQ(Probe()->script.GetCallDepth(), 0);
}

// Saved in a selection: the same choices over the page that preceded them.
TEST_F(AdvResumeTest, ASelectionComesBackWithItsChoices)
{
    ASSERT_NO_FATAL_FAILURE(Play({"\\SceneChg(0,1,0,0,0,0,0)", "Which way?", "@(ss", "\\SelStart", "north",
                                  "south", "@)ss", "after", "@"}));
    ASSERT_GE(TickUntil([&] { return Draw().GetMode() == ESK_MODE_SELECTION; }, 1.0), 0);
    const std::string page = Line(0);
    const bool content = Draw().HasWindowContent();
    ASSERT_NO_FATAL_FAILURE(Store());

    ASSERT_NO_FATAL_FAILURE(Reload());
    ASSERT_EQ(m_lFirst, 0);
    ASSERT_EQ(Tick(), 0);
    Esk_Draw& draw = Draw();
    EXPECT_EQ(draw.GetMode(), ESK_MODE_SELECTION);
    EXPECT_EQ(Probe()->running, 0);
    EXPECT_EQ(draw.GetDrawState().nChoiceCount, 2);
    EXPECT_STREQ(draw.GetDrawState().szChoice[0], "north");
    EXPECT_STREQ(draw.GetDrawState().szChoice[1], "south");
    EXPECT_EQ(Line(0), page);
    EXPECT_NE(draw.GetSelectSet(), nullptr);
    EXPECT_NE(draw.GetChoiceText(1), nullptr);
    EXPECT_EQ(draw.GetChoiceText(2), nullptr);
    Render();
    EXPECT_TRUE(Near(At(128, 150), kSelWin1)) << Hex(At(128, 150));
    EXPECT_EQ(draw.HasWindowContent(), content);
}

// Saved in the item window: it comes back without its two pictures, and the next click goes on.
TEST_F(AdvResumeTest, AnItemWindowComesBackWithoutItsPicturesAndAClickGoesOn)
{
    ASSERT_NO_FATAL_FAILURE(Play({"\\SceneChg(0,1,0,0,0,0,0)", "\\ItemWin(1)", "after", "@"}));
    ASSERT_GE(TickUntil([&] { return Draw().GetMode() == ESK_MODE_ITEM && Draw().GetSubState() == 2; }, 2.0),
              0);
    ASSERT_NO_FATAL_FAILURE(Store());

    ASSERT_NO_FATAL_FAILURE(Reload());
    ASSERT_EQ(m_lFirst, 0);
    ASSERT_EQ(Tick(), 0);
    EXPECT_EQ(Draw().GetMode(), ESK_MODE_ITEM);
    EXPECT_EQ(Draw().GetSubState(), 2);
    EXPECT_EQ(Probe()->running, 0);
    EXPECT_EQ(Draw().GetItemWindow(), nullptr);
    EXPECT_EQ(Draw().GetItemPicture(), nullptr);
    ASSERT_NO_FATAL_FAILURE(ClickToNextPage("after"));
}

// A loaded game resumed over a screen that is already running (the task initialised again): the screen is
// reset but keeps its timer, so the restored shake moves the scene.
TEST_F(AdvResumeTest, AShakeRunsAgainWhenAResumeResetsARunningScreen)
{
    ASSERT_NO_FATAL_FAILURE(Play({"\\SceneChg(0,1,10,20,1,0,0)", "\\gShakeStart(9,9,1,0)", "shaking", "@"}));
    ASSERT_GE(TickUntil([&] { return Waiting(); }, 1.0), 0);
    ASSERT_NO_FATAL_FAILURE(Store());

    TaskEntry* entry = Entry();
    ASSERT_NE(entry, nullptr);
    entry->param = 1;
    ASSERT_EQ(Probe()->Init(entry), 0);
    EXPECT_TRUE(Draw().IsShaking());
    EXPECT_TRUE(Waiting());
    EXPECT_EQ(Probe()->running, 0);
    EXPECT_NE(Draw().GetBackground(), nullptr);
    EXPECT_EQ(Line(0), "shaking");

    int moves = 0;
    for (int i = 0; i < 10; ++i)
    {
        ASSERT_EQ(Tick(0.1f), 0);
        const RECT bg = Rect(Draw().GetBackground());
        const RECT face = Rect(Draw().GetFace(0));
        EXPECT_EQ(bg.left - 10, face.left - (kFaceX - 160)) << "background and faces move together";
        moves += bg.left != 10 || bg.top != 20;
    }
    EXPECT_GE(moves, 3);
}

// A screen blob that does not fit, or names pictures the game does not have, is refused: both blobs go and
// the story starts its scenario again, as it does without a save.
TEST_F(AdvResumeTest, ADamagedScreenBlobIsRefusedAndTheScenarioStartsAgain)
{
    struct Case
    {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    // Each damages a valid blob of a waiting page over background 2 with face 1.
    auto rewrite = [](std::vector<uint8_t>& b, const std::function<void(tagEskScreenState&)>& change) {
        auto s = std::make_unique<tagEskScreenState>();
        ASSERT_EQ(ReadEskScreenState(b.data(), b.size(), s.get()), 0);
        change(*s);
        b = EncodeEskScreenState(*s);
    };
    const Case cases[] = {
        {"cut short", [](std::vector<uint8_t>& b) { b.resize(b.size() - 1); }},
        {"mode 9", [](std::vector<uint8_t>& b) { b[0] = 9, b[9344] = 9; }},
        {"unknown background",
         [&](std::vector<uint8_t>& b) { rewrite(b, [](auto& s) { s.nBackground = 42; }); }},
        {"unknown face", [&](std::vector<uint8_t>& b) { rewrite(b, [](auto& s) { s.anFace[1] = 7; }); }},
        {"unknown mini face", [&](std::vector<uint8_t>& b) { rewrite(b, [](auto& s) { s.nMiniFace = 3; }); }},
        {"selection without choices",
         [&](std::vector<uint8_t>& b) {
             rewrite(b, [](auto& s) { s.nMode = s.nMenuMode = ESK_MODE_SELECTION, s.nSubState = 2; });
         }},
        {"six choices", [](std::vector<uint8_t>& b) { b[8] = 6; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Play({"\\SceneChg(0,1,0,0,0,0,0)", "first page", "@",
                                      "\\SceneChg(0,2,0,0,0,0,0)", "second page", "@"}));
        ASSERT_GE(TickUntil([&] { return Waiting(); }, 1.0), 0);
        ASSERT_NO_FATAL_FAILURE(ClickToNextPage("second page"));
        ASSERT_EQ(Draw().GetBackgroundNumber(), 2);
        ASSERT_TRUE(Probe()->script.StoreState());
        auto saved = std::make_unique<tagEskScreenState>();
        saved->nMode = saved->nMenuMode = ESK_MODE_TALK;
        saved->nSubState = 3;
        saved->nBackground = 2;
        saved->anFace[0] = 1;
        std::vector<uint8_t> bytes = EncodeEskScreenState(*saved);
        ASSERT_NO_FATAL_FAILURE(c.damage(bytes));
        ASSERT_NO_FATAL_FAILURE(SetScreenBlob(bytes));

        ASSERT_NO_FATAL_FAILURE(Reload());
        EXPECT_EQ(m_lFirst, 0);
        EXPECT_EQ(BlobSize(PROGRESS_BLOB_SCREEN), 0u);
        EXPECT_EQ(BlobSize(PROGRESS_BLOB_SCRIPT), 0u);
        EXPECT_EQ(Probe()->script.GetCallDepth(), 0);
        EXPECT_NE(Draw().GetMode(), ESK_MODE_NONE);
        // From its start: the first scene again.
        EXPECT_GE(TickUntil([&] { return Draw().GetBackgroundNumber() == 1; }, 0.5), 0);
        EXPECT_EQ(Draw().GetFaceNumber(0), 0);
    }
}

// A button-set picture the data no longer has is left out; the rest of the screen comes back.
TEST_F(AdvResumeTest, ASavedButtonSetPictureThatDoesNotOpenIsLeftOut)
{
    ASSERT_NO_FATAL_FAILURE(Play({"\\SceneChg(0,1,0,0,0,0,0)", "page", "@"}));
    ASSERT_TRUE(Probe()->script.StoreState());
    auto saved = std::make_unique<tagEskScreenState>();
    saved->nMode = saved->nMenuMode = ESK_MODE_TALK;
    saved->nSubState = 3;
    saved->nBackground = 1;
    saved->bContent = 1;
    std::strcpy(saved->line[0].text, "page");
    saved->anRatEntry[2] = 9; // no such entry
    saved->anRatEntry[5] = 1;
    ASSERT_NO_FATAL_FAILURE(SetScreenBlob(EncodeEskScreenState(*saved)));

    ASSERT_NO_FATAL_FAILURE(Reload());
    ASSERT_EQ(m_lFirst, 0);
    EXPECT_EQ(Draw().GetMode(), ESK_MODE_TALK);
    EXPECT_EQ(Draw().GetBackgroundNumber(), 1);
    EXPECT_EQ(Draw().GetRatSlot(2)->nNumber, 0);
    EXPECT_EQ(Draw().GetRatSlot(2)->hObj, nullptr);
    EXPECT_EQ(Draw().GetRatSlot(5)->nNumber, 1);
    EXPECT_EQ(BlobSize(PROGRESS_BLOB_SCREEN), 0u);
}

// Escape at a waiting page asks for the menu over the adventure (param 7, or 6 while saving is disabled)
// with both blobs written; when the menu has gone, the page waits again and the blobs are emptied.
TEST_F(AdvResumeTest, TheMenuOpensOverAWaitingPageAndLeavesItAsItWas)
{
    struct Case
    {
        const char* name;
        const char* before;
        int32_t param;
    };
    for (const Case& c :
         {Case{"saving enabled", "\\SaveEnable(1)", 7}, Case{"saving disabled", "\\SaveEnable(0)", 6}})
    {
        SCOPED_TRACE(c.name);
        popParam.erase(TASK_ID_MENU);
        ASSERT_NO_FATAL_FAILURE(Play({"\\SceneChg(0,1,0,0,0,0,0)", c.before, "waiting", "@", "next", "@"}));
        ASSERT_GE(TickUntil([&] { return Waiting(); }, 1.0), 0);
        // A frame of the waiting page: its buttons take the input.
        ASSERT_EQ(Tick(), 0);
        Draw().OnKeyUp(VK_ESCAPE, 0);
        ASSERT_EQ(Tick(), 0);
        EXPECT_EQ(Draw().GetMode(), ESK_MODE_MENU);
        EXPECT_EQ(Pending(), (TaskRequest{TASK_ID_MENU, TASK_MODE_MODAL, TASK_CMD_INIT, c.param}));
        EXPECT_FALSE(Draw().IsMenuRequested());
        EXPECT_EQ(BlobSize(PROGRESS_BLOB_SCREEN), ESK_SCREEN_STATE_SIZE);
        EXPECT_GT(BlobSize(PROGRESS_BLOB_SCRIPT), 0u);
        tagEskScreenState stored;
        ASSERT_EQ(ReadEskScreenState(Record().cBlob[PROGRESS_BLOB_SCREEN], &stored), 0);
        EXPECT_EQ(stored.nMode, ESK_MODE_TALK);
        EXPECT_EQ(stored.nSubState, 3);

        ASSERT_EQ(Tick(), 0);
        ASSERT_EQ(Entry()->id, TASK_ID_MENU);
        popParam[TASK_ID_MENU] = 0;
        ASSERT_GE(TickUntil([&] { return Probe() && Draw().GetMode() == ESK_MODE_TALK; }, 1.0, kFrame), 0);
        EXPECT_EQ(Draw().GetSubState(), 3);
        EXPECT_EQ(Probe()->running, 0);
        EXPECT_EQ(BlobSize(PROGRESS_BLOB_SCREEN), 0u);
        EXPECT_EQ(BlobSize(PROGRESS_BLOB_SCRIPT), 0u);
        EXPECT_EQ(Line(0), "waiting");
    }
    popParam.erase(TASK_ID_MENU);
}

} // namespace
