// The save and load screen over a copy of the sample game whose save folder belongs to the test: saving,
// loading, the slot lines, the focused slot, failures, and its tables.
#include "screens/SaveLoadTask.h"
#include "ScreenFixture.h"

#include "Orn2DGrp/CGMan.h"
#include "Orn2DGrp/CGRatObj.h"
#include "Orn2DGrp/CGTextObj.h"
#include "TempDir.h"
#include "datakit/SaveWriter.h"
#include "datakit/Z0Writer.h"
#include "frame/state/SaveData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

[[maybe_unused]] const bool kSaveRegistered = ScreenTaskTest::RegisterScreen(
    TASK_ID_SAVE, [](IScreenFrame* screen) -> CTask* { return new CSaveLoadTask(nullptr, screen); });
[[maybe_unused]] const bool kLoadRegistered = ScreenTaskTest::RegisterScreen(
    TASK_ID_LOAD, [](IScreenFrame* screen) -> CTask* { return new CSaveLoadTask(nullptr, screen); });

// "第", "章", "─", "３"
const std::string kDai = "\x91\xE6";
const std::string kShou = "\x8F\xCD";
const std::string kBar = "\x84\x9F";
const std::string kWide3 = "\x82\x52";

SYSTEMTIME Time(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second = 0)
{
    SYSTEMTIME t{};
    t.wYear = year;
    t.wMonth = month;
    t.wDay = day;
    t.wHour = hour;
    t.wMinute = minute;
    t.wSecond = second;
    return t;
}

bool SameTime(const SYSTEMTIME& a, const SYSTEMTIME& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The text a text object shows, as code-page-932 bytes.
std::string TextOf(HGOBJ handle)
{
    auto* text = static_cast<CGTextObj*>(CGTexObj::FromHandle(handle));
    if (!text || text->GetType() != GOBJ_TYPE_TEXT)
        return "<no text>";
    std::string out;
    for (int i = 0; i < text->GetCharCount(); ++i)
    {
        const WORD code = text->GetCharCode(i);
        if (code > 0xFF)
            out += static_cast<char>(code >> 8);
        out += static_cast<char>(code & 0xFF);
    }
    return out;
}

class SaveLoadTaskTest : public ScreenTaskTest
{
protected:
    // The sample game linked into a folder of the test's own, so that saves never reach the shared game
    // folder; dat\ holds links to each table, so that a test may replace one.
    void SetUp() override
    {
        ScreenTaskTest::SetUp();
        Real({TASK_ID_SAVE, TASK_ID_LOAD});
        ASSERT_FALSE(m_dir.Path().empty());
        const fs::path game(GAME_DIR);
        for (const auto& entry : fs::directory_iterator(game))
        {
            const std::string name = entry.path().filename().string();
            if (name == "save" || name == "dat")
                continue;
            fs::create_directory_symlink(entry.path(), m_dir.Path() / name);
        }
        fs::create_directories(m_dir.Path() / "dat");
        for (const auto& entry : fs::directory_iterator(game / "dat"))
            fs::create_symlink(entry.path(), m_dir.Path() / "dat" / entry.path().filename());
        fs::create_directories(m_dir.Path() / "save");
        m_base.Close();
        UseFolder(m_dir.Folder());
    }

    // The links go before the folder is removed: its clean-up would change the modes of what they point to.
    void TearDown() override
    {
        ScreenTaskTest::TearDown();
        std::error_code ignored;
        std::vector<fs::path> links;
        for (const fs::path& folder : {m_dir.Path(), m_dir.Path() / "dat"})
            for (const auto& entry : fs::directory_iterator(folder, ignored))
                if (entry.is_symlink(ignored))
                    links.push_back(entry.path());
        for (const fs::path& link : links)
            fs::remove(link, ignored);
    }

    std::string SavePath(int slot) const
    {
        char name[32];
        std::snprintf(name, sizeof name, "save/vq%02d.sav", slot + 1);
        return m_dir.File(name);
    }

    void WriteSave(int slot, const SYSTEMTIME& time, int32_t chapter = 1, int32_t title = 1)
    {
        StoryData data;
        data.state.nChapter = chapter;
        data.state.nChapterTitle = title;
        data.SetHeroineCount(3);
        data.heroines[0].anValue[0] = 100 + slot;
        ASSERT_EQ(SaveGameFile(SavePath(slot).c_str(), &data, time), 0);
    }

    // The screen over a stand-in, its in part played until it takes input.
    void Open(int id)
    {
        ASSERT_EQ(Start(TASK_ID_PARAM, TASK_MODE_REPLACE, 0), 0);
        ASSERT_EQ(Start(id, TASK_MODE_MODAL, 0), 0);
        ASSERT_NE(Screen(), nullptr);
        EXPECT_TRUE(Screen()->GetManager()->IsRatExclusive(Screen()->GetButtons()));
        EXPECT_EQ(Screen()->GetFlags() & CSaveLoadTask::SAVELOAD_INTERACTIVE, 0u);
        ASSERT_TRUE(
            RunUntil([&] { return (Screen()->GetFlags() & CSaveLoadTask::SAVELOAD_INTERACTIVE) != 0; }, 2.0));
        delivered.clear();
    }

    CSaveLoadTask* Screen() const { return Active<CSaveLoadTask>(); }

    void Press(LONG id) { Deliver(WM_RAT_BUTTON, WPARAM(id), LPARAM(Screen()->GetButtons())); }

    // A slot button, the dialog it asks (a stand-in answering `answer`), and the frames until it popped.
    void Answer(LONG id, int32_t kind, int32_t answer)
    {
        popParam[TASK_ID_DIALOG] = answer;
        Press(id);
        EXPECT_EQ(Pending(), (TaskRequest{TASK_ID_DIALOG, TASK_MODE_MODAL, TASK_CMD_INIT, kind}));
        CSaveLoadTask* screen = Screen();
        ASSERT_TRUE(RunUntil(
            [&] {
                return m_stack->GetCount() == 2 && Active<CSaveLoadTask>() == screen &&
                       (screen->GetFlags() & CSaveLoadTask::SAVELOAD_ANSWER) == 0;
            },
            1.0));
    }

    DWORD ButtonState(LONG id) const
    {
        auto* rat = static_cast<CGRatObj*>(CGTexObj::FromHandle(Screen()->GetButtons()));
        tagRatButton* button = rat ? rat->Buttons().Find(id) : nullptr;
        return button ? button->dwState : 0xFFFFFFFF;
    }

    // The buttons of the slots that are locked and disabled.
    void ExpectButtons(LONG first, int locked, const std::vector<int>& disabled)
    {
        for (int i = 0; i < CSaveLoadTask::kSlotCount; ++i)
        {
            SCOPED_TRACE(testing::Message() << "slot " << i);
            const DWORD state = ButtonState(first + i);
            ASSERT_NE(state, 0xFFFFFFFFu);
            EXPECT_EQ((state & RATBTN_LOCKED) != 0, i == locked);
            EXPECT_EQ((state & RATBTN_DISABLED) != 0,
                      std::find(disabled.begin(), disabled.end(), i) != disabled.end());
        }
    }

    TempDir m_dir{"vqsaveload"};
};

// ---------------------------------------------------------------------------------------------------------
// Saving and loading

TEST_F(SaveLoadTaskTest, SavesIntoASlotAndLoadsItBack)
{
    StoryData& story = m_state->story;
    story.state.nChapter = 2;
    story.state.nChapterTitle = 2;
    story.state.nEvent = 77;
    story.progress.flg[3] = 0x5A;
    story.progress.anRow[0][6] = 4;
    std::memcpy(story.progress.cBlob[PROGRESS_BLOB_SCRIPT].Alloc(6), "resume", 6);
    story.progress.nResumeTask = TASK_ID_MAP;
    story.progress.nMapBlock = 2;
    story.byDay = 3;
    story.byHour = 14;
    story.result.anValue[5] = 9;
    story.SetHeroineCount(7);
    story.heroines[6].anValue[11] = 1234;

    Open(TASK_ID_SAVE);
    Answer(CSaveLoadTask::SAVELOAD_SAVE_FIRST + 2, 6, 1);
    const SaveSlot& saved = Screen()->GetSlot(2);
    EXPECT_EQ(saved.nHasSave, 1);
    EXPECT_TRUE(fs::exists(SavePath(2)));
    EXPECT_FALSE(fs::exists(m_dir.File("save/vq03.tmp")));
    // Shown at once, with today's date and the chapter's title.
    EXPECT_TRUE(Screen()->GetManager()->IsShow(saved.hDate));
    EXPECT_TRUE(Screen()->GetManager()->IsShow(saved.hTitle));
    SYSTEMTIME now;
    GetLocalTime(&now);
    char year[8];
    std::snprintf(year, sizeof year, "%4d/", now.wYear);
    EXPECT_EQ(TextOf(saved.hDate).substr(0, 5), year);
    EXPECT_EQ(TextOf(saved.hNumber), "\x82\x51");
    EXPECT_EQ(TextOf(saved.hTitle), kShou + " " + "\x91\x93\x82\xA2\x8D\x71\x90\xD5");
    EXPECT_EQ(Entry()->command, TASK_CMD_RUN);
    EXPECT_EQ(Screen()->GetFailureNote(), nullptr);

    // The close button pops the screen after its out part.
    Press(CSaveLoadTask::SAVELOAD_SAVE_CLOSE);
    EXPECT_EQ(Screen()->GetFlags() & CSaveLoadTask::SAVELOAD_INTERACTIVE, 0u);
    ASSERT_TRUE(RunUntil([&] { return m_stack->GetCount() == 1; }, 2.0));
    EXPECT_EQ(Entry()->param, 0);
    EXPECT_EQ(Pending(), TaskRequest{});

    // The running game differs in everything, with more heroines than the save holds.
    story.Reset();
    story.SetHeroineCount(9);
    story.heroines[8].anValue[0] = 55;
    m_state->nAutoMode = 1;
    m_state->advImage.nWrite = 42;
    m_state->advImage.line[3].szText[0] = 'x';

    Open(TASK_ID_LOAD);
    // The only save is the oldest; the empty slots cannot be chosen.
    ExpectButtons(CSaveLoadTask::SAVELOAD_LOAD_FIRST, 2, {0, 1, 3, 4, 5, 6, 7, 8, 9, 10});
    Answer(CSaveLoadTask::SAVELOAD_LOAD_FIRST + 2, 2, 1);
    EXPECT_NE(Screen()->GetFlags() & CSaveLoadTask::SAVELOAD_LOADED, 0u);
    EXPECT_EQ(story.state.nChapter, 2);
    EXPECT_EQ(story.state.nEvent, 77);
    EXPECT_EQ(story.progress.flg[3], 0x5A);
    EXPECT_EQ(story.progress.anRow[0][6], 4);
    ASSERT_EQ(story.progress.cBlob[PROGRESS_BLOB_SCRIPT].GetSize(), 6u);
    EXPECT_EQ(std::memcmp(story.progress.cBlob[PROGRESS_BLOB_SCRIPT].GetPtr(), "resume", 6), 0);
    EXPECT_EQ(story.progress.nMapBlock, 2);
    EXPECT_EQ(story.byDay, 3);
    EXPECT_EQ(story.byHour, 14);
    EXPECT_EQ(story.result.anValue[5], 9);
    // The save's own heroine list, not the running game's mixed in.
    ASSERT_EQ(story.heroines.size(), 7u);
    EXPECT_EQ(story.heroines[6].anValue[11], 1234);
    // The adventure image is emptied; the flag word before it stays.
    EXPECT_EQ(m_state->advImage.nWrite, 0);
    EXPECT_EQ(m_state->advImage.line[3].szText[0], 0);
    EXPECT_EQ(m_state->nAutoMode, 1);

    // After the out part the resume task replaces every task.
    EXPECT_EQ(Pending(), TaskRequest{});
    ASSERT_TRUE(RunUntil([&] { return Pending().id != 0; }, 2.0));
    EXPECT_EQ(Pending(), (TaskRequest{TASK_ID_MAP, TASK_MODE_REPLACE, TASK_CMD_INIT, 1}));
}

TEST_F(SaveLoadTaskTest, AFailedSaveKeepsTheSlotAndItsFile)
{
    const SYSTEMTIME old = Time(2024, 5, 6, 7, 8);
    WriteSave(3, old, 1, 1);
    const std::vector<uint8_t> before = ReadAll(SavePath(3));
    // A folder where the temporary files go: neither save can be written.
    fs::create_directories(m_dir.Path() / "save" / "vq04.tmp");
    fs::create_directories(m_dir.Path() / "save" / "vq05.tmp");
    m_state->story.state.nChapter = 5;

    Open(TASK_ID_SAVE);
    const std::string oldDate = TextOf(Screen()->GetSlot(3).hDate);
    Answer(CSaveLoadTask::SAVELOAD_SAVE_FIRST + 3, 3, 1);
    const SaveSlot& slot = Screen()->GetSlot(3);
    EXPECT_EQ(slot.nHasSave, 1);
    EXPECT_TRUE(SameTime(slot.time, old));
    EXPECT_EQ(slot.data.state.nChapter, 1);
    EXPECT_EQ(TextOf(slot.hDate), oldDate);
    EXPECT_EQ(ReadAll(SavePath(3)), before);
    // The player is told: the cancel sound and a line under the slots.
    EXPECT_EQ(calls, std::vector<std::string>{"system sound 2"});
    ASSERT_NE(Screen()->GetFailureNote(), nullptr);
    EXPECT_TRUE(Screen()->GetManager()->IsShow(Screen()->GetFailureNote()));
    EXPECT_EQ(TextOf(Screen()->GetFailureNote()),
              "\x83\x5A\x81\x5B\x83\x75\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD");

    // An empty slot stays empty.
    Answer(CSaveLoadTask::SAVELOAD_SAVE_FIRST + 4, 6, 1);
    EXPECT_EQ(Screen()->GetSlot(4).nHasSave, 0);
    EXPECT_FALSE(fs::exists(SavePath(4)));
    EXPECT_EQ(TextOf(Screen()->GetSlot(4).hDate), "----/--/-- --:-- " + kDai);

    // A save that works takes the line away again.
    Answer(CSaveLoadTask::SAVELOAD_SAVE_FIRST + 0, 6, 1);
    EXPECT_EQ(Screen()->GetSlot(0).nHasSave, 1);
    EXPECT_FALSE(Screen()->GetManager()->IsShow(Screen()->GetFailureNote()));
}

TEST_F(SaveLoadTaskTest, DecliningTheDialogChangesNothing)
{
    WriteSave(1, Time(2024, 1, 1, 0, 0));
    const std::vector<uint8_t> before = ReadAll(SavePath(1));
    m_state->story.state.nChapter = 4;
    for (int32_t answer : {2, 0, 6})
    {
        SCOPED_TRACE(answer);
        Open(TASK_ID_SAVE);
        Answer(CSaveLoadTask::SAVELOAD_SAVE_FIRST + 0, 6, answer);
        Answer(CSaveLoadTask::SAVELOAD_SAVE_FIRST + 1, 3, answer);
        EXPECT_EQ(Screen()->GetSlot(0).nHasSave, 0);
        EXPECT_FALSE(fs::exists(SavePath(0)));
        EXPECT_EQ(ReadAll(SavePath(1)), before);
        EXPECT_EQ(Screen()->GetSlot(1).data.state.nChapter, 1);
        EXPECT_NE(Screen()->GetFlags() & CSaveLoadTask::SAVELOAD_INTERACTIVE, 0u);
        EXPECT_EQ(Entry()->command, TASK_CMD_RUN);

        // Loading declined leaves the game as it is.
        Open(TASK_ID_LOAD);
        Answer(CSaveLoadTask::SAVELOAD_LOAD_FIRST + 1, 2, answer);
        EXPECT_EQ(m_state->story.state.nChapter, 4);
        EXPECT_EQ(Screen()->GetFlags() & CSaveLoadTask::SAVELOAD_LOADED, 0u);
        EXPECT_NE(Screen()->GetFlags() & CSaveLoadTask::SAVELOAD_INTERACTIVE, 0u);
        EXPECT_EQ(Pending(), TaskRequest{});
    }
    EXPECT_TRUE(calls.empty());
}

TEST_F(SaveLoadTaskTest, EscapeAndOtherButtons)
{
    WriteSave(0, Time(2024, 1, 1, 0, 0));
    Open(TASK_ID_LOAD);
    // Empty slots, ids of the other screen and unknown ids do nothing.
    for (LONG id : {211L, 221L, 223L, 230L, 241L, 242L, 300L})
    {
        Press(id);
        EXPECT_EQ(Pending(), TaskRequest{}) << id;
    }
    EXPECT_NE(Screen()->GetFlags() & CSaveLoadTask::SAVELOAD_INTERACTIVE, 0u);
    // A button of another layout is not this screen's.
    Deliver(WM_RAT_BUTTON, 210, LPARAM(0x1234));
    EXPECT_EQ(Pending(), TaskRequest{});

    Key(VK_ESCAPE);
    EXPECT_EQ(calls, std::vector<std::string>{"system sound 2"});
    EXPECT_EQ(Screen()->GetFlags() & CSaveLoadTask::SAVELOAD_INTERACTIVE, 0u);
    // Closing: neither Escape nor the buttons act again.
    Key(VK_ESCAPE);
    Press(210);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(Pending(), TaskRequest{});
    ASSERT_TRUE(RunUntil([&] { return m_stack->GetCount() == 1; }, 2.0));
    EXPECT_EQ(Entry()->param, 0);
}

// ---------------------------------------------------------------------------------------------------------
// Slots

TEST_F(SaveLoadTaskTest, NoSavesAtAll)
{
    // The button sets of both colour depths.
    for (int32_t depth : {32, 16})
    {
        SCOPED_TRACE(depth);
        m_state->settings[SETTING_COLOR_DEPTH] = depth;
        Open(TASK_ID_LOAD);
        ExpectButtons(CSaveLoadTask::SAVELOAD_LOAD_FIRST, -1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
        const SaveSlot& slot = Screen()->GetSlot(10);
        EXPECT_EQ(TextOf(slot.hDate), "----/--/-- --:-- " + kDai);
        EXPECT_EQ(TextOf(slot.hNumber), kBar);
        EXPECT_EQ(TextOf(slot.hTitle), kShou + " ------------------------");
        Press(CSaveLoadTask::SAVELOAD_LOAD_CLOSE);
        ASSERT_TRUE(RunUntil([&] { return m_stack->GetCount() == 1; }, 2.0));

        Open(TASK_ID_SAVE);
        ExpectButtons(CSaveLoadTask::SAVELOAD_SAVE_FIRST, 0, {});
    }
}

TEST_F(SaveLoadTaskTest, TheFocusedSlot)
{
    const struct
    {
        const char* name;
        std::vector<std::pair<int, SYSTEMTIME>> saves;
        int saveLocked;
        int loadLocked;
    } cases[] = {
        {"two saves", {{0, Time(2025, 3, 1, 10, 0)}, {2, Time(2024, 3, 1, 10, 0)}}, 1, 2},
        {"all eleven, slot 7 oldest",
         {{0, Time(2025, 1, 1, 0, 0)},
          {1, Time(2025, 1, 2, 0, 0)},
          {2, Time(2025, 1, 3, 0, 0)},
          {3, Time(2025, 1, 4, 0, 0)},
          {4, Time(2025, 1, 5, 0, 0)},
          {5, Time(2025, 1, 6, 0, 0)},
          {6, Time(2025, 1, 7, 0, 0)},
          {7, Time(2024, 12, 31, 23, 59, 59)},
          {8, Time(2025, 1, 9, 0, 0)},
          {9, Time(2025, 1, 10, 0, 0)},
          {10, Time(2025, 1, 11, 0, 0)}},
         7,
         7},
        {"all eleven, equal times: the lower slot",
         {{0, Time(2025, 1, 1, 0, 0)},
          {1, Time(2025, 1, 2, 0, 0)},
          {2, Time(2020, 6, 1, 12, 0)},
          {3, Time(2025, 1, 4, 0, 0)},
          {4, Time(2025, 1, 5, 0, 0)},
          {5, Time(2020, 6, 1, 12, 0)},
          {6, Time(2025, 1, 7, 0, 0)},
          {7, Time(2025, 1, 8, 0, 0)},
          {8, Time(2025, 1, 9, 0, 0)},
          {9, Time(2025, 1, 10, 0, 0)},
          {10, Time(2025, 1, 11, 0, 0)}},
         2,
         2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < CSaveLoadTask::kSlotCount; ++i)
            fs::remove(SavePath(i));
        std::vector<int> empty;
        for (int i = 0; i < CSaveLoadTask::kSlotCount; ++i)
            empty.push_back(i);
        for (const auto& [slot, time] : c.saves)
        {
            WriteSave(slot, time);
            empty.erase(std::find(empty.begin(), empty.end(), slot));
        }
        Open(TASK_ID_SAVE);
        ExpectButtons(CSaveLoadTask::SAVELOAD_SAVE_FIRST, c.saveLocked, {});
        EXPECT_EQ(Screen()->FindOldestSlot(), c.loadLocked);
        Open(TASK_ID_LOAD);
        ExpectButtons(CSaveLoadTask::SAVELOAD_LOAD_FIRST, c.loadLocked, empty);
    }
}

TEST_F(SaveLoadTaskTest, SlotLines)
{
    const struct
    {
        int32_t chapter;
        int32_t title;
        std::string number;
        std::string name;
    } cases[] = {
        {12, 1, "12", "\x90\xAF\x8C\xA9\x83\x96\x8B\x75\x82\xCC\x89\xC4"},
        {3, 2, kWide3, "\x91\x93\x82\xA2\x8D\x71\x90\xD5"},
        // An empty text is drawn as one blank.
        {0, 1, " ", "\x90\xAF\x8C\xA9\x83\x96\x8B\x75\x82\xCC\x89\xC4"},
        {9, 1, "\x82\x58", "\x90\xAF\x8C\xA9\x83\x96\x8B\x75\x82\xCC\x89\xC4"},
        {10, 7, "10", " "}, // a title the table lacks: "%1.24s" pads it to one blank
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        WriteSave(static_cast<int>(i), Time(2026, 3, 4, 5, 6), cases[i].chapter, cases[i].title);
    Open(TASK_ID_SAVE);
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(cases[i].chapter);
        const SaveSlot& slot = Screen()->GetSlot(static_cast<int>(i));
        EXPECT_EQ(TextOf(slot.hDate), "2026/03/04 05:06 " + kDai);
        EXPECT_EQ(TextOf(slot.hNumber), cases[i].number);
        EXPECT_EQ(TextOf(slot.hTitle), kShou + " " + cases[i].name);
        // Every line fades in with the screen.
        EXPECT_TRUE(Screen()->GetManager()->IsShow(slot.hDate));
        // The number follows the date, on its line (its glyphs' own bearing added).
        RECT date{}, number{};
        ASSERT_TRUE(Screen()->GetManager()->GetRect(slot.hDate, &date));
        ASSERT_TRUE(Screen()->GetManager()->GetRect(slot.hNumber, &number));
        EXPECT_GE(number.left, date.right + 2);
        EXPECT_LT(number.left, date.right + 8);
        const LONG line = 78 + 30 * static_cast<LONG>(i);
        EXPECT_GE(number.top, line);
        EXPECT_LE(number.bottom, line + 30);
        EXPECT_GE(date.left, 80);
        EXPECT_LT(date.left, 84);
    }
}

TEST_F(SaveLoadTaskTest, RefusedSaveFilesLeaveTheirSlotsEmpty)
{
    // Garbage, and a save refused at its last check (the heroine record size) after its earlier parts.
    WriteAll(SavePath(0), {'V', 'Q', 'P', '0', 1, 2, 3});
    datakit::SaveImage image;
    image.time = {2030, 1, 0, 1, 0, 0, 0, 0};
    image.story = {6, 2, 9, 1, 1, 1, 1};
    image.heroines.resize(4);
    image.heroineSize = 44;
    WriteAll(SavePath(1), datakit::MakeZ0(datakit::SaveFile(image)));
    WriteSave(2, Time(2024, 1, 1, 0, 0), 2, 2);

    Open(TASK_ID_LOAD);
    for (int i : {0, 1})
    {
        SCOPED_TRACE(i);
        const SaveSlot& slot = Screen()->GetSlot(i);
        EXPECT_EQ(slot.nHasSave, 0);
        EXPECT_EQ(slot.data.state.nChapter, 1);
        EXPECT_TRUE(slot.data.heroines.empty());
        EXPECT_EQ(slot.time.wYear, 0);
        EXPECT_EQ(TextOf(slot.hNumber), kBar);
    }
    ExpectButtons(CSaveLoadTask::SAVELOAD_LOAD_FIRST, 2, {0, 1, 3, 4, 5, 6, 7, 8, 9, 10});
}

TEST(SaveLoadTitleTest, CutAtACharacterBoundary)
{
    // "星" is two bytes; the sample title "星見ヶ丘の夏" is twelve.
    const std::string star = "\x90\xAF";
    std::string twelveStars;
    for (int i = 0; i < 12; ++i)
        twelveStars += star;
    const struct
    {
        std::string title;
        std::string cut;
    } cases[] = {
        {"", ""},
        {"short", "short"},
        {std::string(30, 'a'), std::string(24, 'a')},
        {twelveStars, twelveStars},
        {twelveStars + "b", twelveStars},
        // The 24th byte would be a lead byte: the character goes whole.
        {"a" + twelveStars, "a" + twelveStars.substr(0, 22)},
        {"abc" + star + "\xB1" + star, "abc" + star + "\xB1" + star}, // a half-width kana is one byte
        {"ab\x90", "ab"},                                             // a lead byte at the end
    };
    for (const auto& c : cases)
        EXPECT_EQ(CutChapterTitle(c.title.c_str()), c.cut) << c.title;
    EXPECT_EQ(CutChapterTitle(nullptr), "");
    EXPECT_EQ(CutChapterTitle("abcdef", 3), "abc");
}

TEST_F(SaveLoadTaskTest, ALongTitleIsCutWhole)
{
    // After "x" eleven of thirteen double-byte characters fit in 24 bytes; the twelfth would end at byte 25.
    std::string stars;
    for (int i = 0; i < 13; ++i)
        stars += "\x90\xAF";
    const std::string table = "[TEX32]\r\nSAVE=grp32\\save\\save.rat\r\nLOAD=grp32\\save\\load.rat\r\n"
                              "[SAVELOAD]\r\n#1=x";
    fs::remove(m_dir.Path() / "dat" / "vq_saveload.tbl");
    WriteText(m_dir.File("dat/vq_saveload.tbl"), table + stars + "\r\n");
    WriteSave(0, Time(2026, 1, 1, 0, 0), 1, 1);
    Open(TASK_ID_LOAD);
    EXPECT_EQ(TextOf(Screen()->GetSlot(0).hTitle), kShou + " x" + stars.substr(0, 22));
}

// ---------------------------------------------------------------------------------------------------------
// Tables

TEST_F(SaveLoadTaskTest, MissingTablesAndButtonsFailInit)
{
    const std::string table =
        "[TEX32]\r\nSAVE=grp32\\save\\save.rat\r\nLOAD=grp32\\save\\none.rat\r\n[SAVELOAD]\r\n#1=a\r\n";
    const std::string base = "[BASE]\r\nSAVEDATA=save\\vq%02d.sav\r\nSAVELOAD=dat\\sl.tbl\r\n";
    const struct
    {
        const char* name;
        std::string base;
        std::string table;
        int id;
        LONG result;
    } cases[] = {
        {"complete", base, table, TASK_ID_SAVE, 0},
        {"no SAVEDATA", "[BASE]\r\nSAVELOAD=dat\\sl.tbl\r\n", table, TASK_ID_SAVE, kBadData},
        {"no SAVELOAD", "[BASE]\r\nSAVEDATA=save\\vq%02d.sav\r\n", table, TASK_ID_SAVE, kBadData},
        {"no BASE", "[OTHER]\r\nSAVEDATA=save\\vq%02d.sav\r\n", table, TASK_ID_SAVE, kBadData},
        {"a pattern of a string", "[BASE]\r\nSAVEDATA=save\\%s.sav\r\nSAVELOAD=dat\\sl.tbl\r\n", table,
         TASK_ID_SAVE, kBadData},
        {"no table file", "[BASE]\r\nSAVEDATA=save\\vq%02d.sav\r\nSAVELOAD=dat\\none.tbl\r\n", table,
         TASK_ID_SAVE, kBadData},
        {"no TEX32", base, "[TEX16]\r\nSAVE=grp16\\save\\save.rat\r\n", TASK_ID_SAVE, kBadData},
        {"no LOAD key", base, "[TEX32]\r\nSAVE=grp32\\save\\save.rat\r\n", TASK_ID_LOAD, kBadData},
        {"no button set", base, table, TASK_ID_LOAD, kNoFile},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        fs::remove(m_dir.Path() / "dat" / "vq_base.tbl");
        WriteText(m_dir.File("dat/vq_base.tbl"), c.base);
        WriteText(m_dir.File("dat/sl.tbl"), c.table);
        m_base.Close();
        UseFolder(m_dir.Folder());
        ASSERT_EQ(Start(TASK_ID_PARAM, TASK_MODE_REPLACE, 0), 0);
        EXPECT_EQ(Start(c.id, TASK_MODE_MODAL, 0), c.result);
        EXPECT_EQ(m_stack->GetCount(), c.result == 0 ? 2u : 1u);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Drawing

TEST_F(SaveLoadTaskTest, DrawsTheSlotLinesOverTheRows)
{
    ASSERT_NO_FATAL_FAILURE(UseClientSize(640, 480));
    WriteSave(0, Time(2026, 7, 8, 21, 30), 1, 1);
    WriteSave(1, Time(2026, 8, 1, 9, 5), 2, 2);
    WriteSave(4, Time(2026, 8, 2, 18, 45), 12, 2);
    // The texts are light grey on the dark rows: their ink along the date of a slot line.
    const auto dateInk = [&](int slot) {
        size_t light = 0;
        for (int y = 78 + 30 * slot; y < 98 + 30 * slot; ++y)
            for (int x = 80; x < 270; ++x)
            {
                const DWORD c = Pixel(x, y);
                light += ((c >> 16) & 0xFF) > 0x90 && ((c >> 8) & 0xFF) > 0x90 && (c & 0xFF) > 0x90;
            }
        return light;
    };
    for (int id : {TASK_ID_SAVE, TASK_ID_LOAD})
    {
        SCOPED_TRACE(id);
        Open(id);
        // The texts finish fading in.
        RunUntil([] { return false; }, 0.5);
        Render();
        EXPECT_GT(dateInk(0), 100u);
        // The dashes of an empty row have less ink than a date.
        EXPECT_LT(dateInk(3), dateInk(0));
        // ORN_SAVELOAD_SNAPSHOTS names a folder to keep the frames in, for looking at them.
        Snapshot("ORN_SAVELOAD_SNAPSHOTS", id == TASK_ID_SAVE ? "save" : "load");
    }

    // A save that cannot be written is told under the slots.
    fs::create_directories(m_dir.Path() / "save" / "vq03.tmp");
    Open(TASK_ID_SAVE);
    const auto noteInk = [&] {
        size_t light = 0;
        for (int y = 414; y < 436; ++y)
            for (int x = 80; x < 300; ++x)
                light += ((Pixel(x, y) >> 8) & 0xFF) > 0x90;
        return light;
    };
    RunUntil([] { return false; }, 0.5);
    Render();
    EXPECT_EQ(noteInk(), 0u);
    Answer(CSaveLoadTask::SAVELOAD_SAVE_FIRST + 2, 6, 1);
    Render();
    EXPECT_GT(noteInk(), 100u);
    Snapshot("ORN_SAVELOAD_SNAPSHOTS", "save_failed");
}

// Both screens over three saves (two chapters, a chapter number of two digits), their texts faded in.
TEST_F(SaveLoadTaskTest, TheIdleScreensMatchTheirGoldens)
{
    ASSERT_NO_FATAL_FAILURE(UseGameSize());
    WriteSave(0, Time(2026, 7, 8, 21, 30), 1, 1);
    WriteSave(1, Time(2026, 8, 1, 9, 5), 2, 2);
    WriteSave(4, Time(2026, 8, 2, 18, 45), 12, 2);
    for (int id : {TASK_ID_SAVE, TASK_ID_LOAD})
    {
        SCOPED_TRACE(id);
        Open(id);
        MoveMouse(2, 2);
        RunUntil([] { return false; }, 0.5);
        ASSERT_NO_FATAL_FAILURE(Render());
        EXPECT_TRUE(MatchesGolden(id == TASK_ID_SAVE ? "saveload_save" : "saveload_load"));
    }
}

} // namespace
