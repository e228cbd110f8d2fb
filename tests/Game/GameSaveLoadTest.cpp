// A game saved and loaded as a player does it, offscreen, in two runs of the game from the same folder: the
// first starts a new game, shows block 2 of the map, saves into slot 3 from the map's menu and ends; the
// second loads slot 3 from the title and must come back to block 2 of the map with the story it saved.
#include "GameRun.h"
#include "TempDir.h"
#include "frame/state/SaveData.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace gametest;

// The story details the scripts print of a game state or a save.
const char* const kStoryKeys[] = {"event", "story-block", "place",  "day",
                                  "hour",  "minute",      "resume", "resume-block"};

void ExpectSameStory(const std::vector<Stage>& a, const std::string& stageA, const std::vector<Stage>& b,
                     const std::string& stageB)
{
    for (const char* key : kStoryKeys)
    {
        EXPECT_FALSE(Detail(a, stageA, key).empty()) << stageA << " " << key;
        EXPECT_EQ(Detail(a, stageA, key), Detail(b, stageB, key)) << stageA << " / " << stageB << " " << key;
    }
}

TEST(GameSaveLoad, SavedFromTheMapsMenuAndLoadedFromTheTitle)
{
    TempDir dir("vq-save");
    ASSERT_FALSE(dir.Path().empty());
    fs::path program;
    ASSERT_TRUE(MakeGameFolder(dir.Path(), program));

    // Run 1: new game, block 2, Escape, save, slot 3, yes, close, close, end.
    const ChildResult saving = RunGameChild(program.string(), {"--save", dir.File("unused.ppm")});
    std::vector<Stage> saved;
    {
        SCOPED_TRACE("saving run output:\n" + saving.output);
        saved = Stages(saving.output);
        const std::vector<std::string> expected = {
            "frame-running", "title-idle", "map-task",   "map-idle",    "block-chosen",
            "block-idle",    "menu-task",  "menu-idle",  "config-task", "config-idle",
            "config-closed", "save-task",  "save-idle",  "save-dialog", "save-dialog-idle",
            "saved",         "menu-again", "menu-closed"};
        ASSERT_EQ(StageNames(saved), expected);
        EXPECT_TRUE(saving.exited);
        EXPECT_EQ(saving.exitCode, 0);
        EXPECT_EQ(LineAfter(saving.output, "result="), "0");
        // New game, its eyecatch gone on from, the menu over the map with everything enabled, the save
        // screen, the save question.
        EXPECT_TRUE(InOrder(LineAfter(saving.output, "requests "),
                            {"11:1:0", "6:1:1", "4:3:5", "1:1:0", "16:3:7", "13:3:0", "4:3:6"}))
            << LineAfter(saving.output, "requests ");

        // A new game begins on block 0 at 9:00 of day 1 and resumes the adventure; opening the menu on
        // block 2 made the map the resume task on that block, and that is what slot 3 got.
        EXPECT_EQ(Detail(saved, "map-task", "block"), "0");
        EXPECT_EQ(Detail(saved, "map-task", "resume"), "1");
        EXPECT_EQ(Detail(saved, "block-chosen", "block"), "2");
        EXPECT_EQ(Detail(saved, "menu-task", "param"), "7");
        EXPECT_EQ(Detail(saved, "menu-task", "resume"), "5");
        EXPECT_EQ(Detail(saved, "menu-task", "resume-block"), "2");
        EXPECT_EQ(Detail(saved, "save-idle", "first-empty"), "0");
        ExpectSameStory(saved, "menu-task", saved, "saved");
        EXPECT_EQ(Detail(saved, "menu-closed", "block"), "2");
        ExpectSameStory(saved, "menu-task", saved, "menu-closed");

        // The menu over the map, its settings screen, and its save screen with every slot still empty.
        for (const char* name : {"menu", "settings", "save"})
        {
            Image frame;
            ASSERT_TRUE(ReadPpm(dir.File(std::string(name) + ".ppm"), frame)) << name;
            EXPECT_TRUE(MatchesGolden(std::string("saving_") + name, frame, {}, kGoldenTolerance)) << name;
        }
    }

    // The save as the game stores it, and as the game reads it back.
    const fs::path file = dir.Path() / "save" / "vq03.sav";
    const std::vector<uint8_t> stored = ReadAll(file.string());
    ASSERT_GE(stored.size(), 2u) << file;
    EXPECT_EQ(std::string(stored.begin(), stored.begin() + 2), "Z0");
    EXPECT_EQ(Detail(saved, "saved", "file-bytes"), std::to_string(stored.size()));
    StoryData story;
    SYSTEMTIME time{};
    ASSERT_EQ(LoadGameFile(file.string().c_str(), &story, &time), 0);
    EXPECT_EQ(story.progress.nResumeTask, 5);
    EXPECT_EQ(story.progress.nMapBlock, 2);
    EXPECT_EQ(std::to_string(story.byHour), Detail(saved, "saved", "hour"));
    EXPECT_EQ(std::to_string(time.wYear), Detail(saved, "saved", "year"));
    EXPECT_FALSE(fs::exists(dir.Path() / "save" / "vq01.sav"));

    // Run 2 from the same folder: the title's load, slot 3 (the only save, so the oldest), yes, the map.
    const ChildResult loading = RunGameChild(program.string(), {"--load", dir.File("unused.ppm")});
    SCOPED_TRACE("loading run output:\n" + loading.output);
    const std::vector<Stage> loaded = Stages(loading.output);
    const std::vector<std::string> expected = {"frame-running", "title-idle",     "load-task",
                                               "load-idle",     "load-dialog",    "load-dialog-idle",
                                               "loaded-map",    "loaded-map-idle"};
    ASSERT_EQ(StageNames(loaded), expected);
    EXPECT_TRUE(loading.exited);
    EXPECT_EQ(loading.exitCode, 0);
    EXPECT_EQ(LineAfter(loading.output, "result="), "0");
    // The load screen, the load question, then the map with the stack replaced and the saved block asked for.
    EXPECT_TRUE(InOrder(LineAfter(loading.output, "requests "), {"12:3:0", "4:3:2", "5:1:1"}))
        << LineAfter(loading.output, "requests ");

    EXPECT_EQ(Detail(loaded, "load-idle", "oldest"), "2");
    EXPECT_EQ(Detail(loaded, "load-idle", "has-save"), "1");
    ExpectSameStory(loaded, "load-idle", saved, "saved");
    ExpectSameStory(loaded, "loaded-map", saved, "saved");
    EXPECT_EQ(Detail(loaded, "loaded-map-idle", "block"), "2");
}

} // namespace
