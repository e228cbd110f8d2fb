// A new game as a player starts it, offscreen: the title's first button, chapter 1's title, the first scene
// (its first talk page typed out, the backlog opened over it and closed, its choice; against golden frames),
// the eyecatch gone on from, the map (against a golden frame), a place with an event chosen with the mouse,
// the story state it writes, and the map again after the place's scene. The game runs in a child program
// (GameChild --map) from a folder of its own, at the layout's size and at a larger client size.
#include "GameRun.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace gametest;

// The story's place code of the first three places of each block.
constexpr int kPlaceCodes[4][3] = {{4, 5, 6}, {8, 9, 12}, {18, 19, 17}, {26, 27, 30}};

int Number(const std::string& text)
{
    return text.empty() ? -1 : std::stoi(text);
}

struct MapRun
{
    int width;
    int height;
    const char* golden;
};

void PrintTo(const MapRun& run, std::ostream* os)
{
    *os << run.width << " x " << run.height;
}

class GameMap : public ::testing::TestWithParam<MapRun>
{};

TEST_P(GameMap, NewGameReachesTheMapAndAPlaceLeadsToTheStoryAndBack)
{
    const MapRun& p = GetParam();
    TempDir dir("vq-map");
    ASSERT_FALSE(dir.Path().empty());
    fs::path program;
    ASSERT_TRUE(MakeGameFolder(dir.Path(), program));
    if (p.width != 640 || p.height != 480)
    {
        // The copied start-up settings, with the client size changed.
        std::ifstream in(dir.File("VQ_config.ini"), std::ios::binary);
        std::string config((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        const size_t cx = config.find("CX=640"), cy = config.find("CY=480");
        ASSERT_NE(cx, std::string::npos);
        ASSERT_NE(cy, std::string::npos);
        config.replace(cx, 6, "CX=" + std::to_string(p.width));
        config.replace(config.find("CY=480"), 6, "CY=" + std::to_string(p.height));
        fs::remove(dir.File("VQ_config.ini"));
        WriteText(dir.File("VQ_config.ini"), config);
    }
    const std::string frameFile = dir.File("map_idle.ppm");

    const ChildResult run = RunGameChild(program.string(), {"--map", frameFile});
    SCOPED_TRACE("game output:\n" + run.output);
    RecordProperty("seconds", std::to_string(run.seconds));

    // Every step, in the player's order: the title settles; its first button starts a new game, whose story
    // opens with the chapter title; the first talk page types out, the backlog opens over it and closes, the
    // scene reaches its choice; the story goes on through the eyecatch to the map; the map settles; a place
    // with an event takes the focus and is clicked; its scene runs and sends the game back to the map, which
    // settles again; the script closes the game.
    const std::vector<Stage> stages = Stages(run.output);
    const std::vector<std::string> expected = {"frame-running",  "title-idle", "talk-page",     "backlog",
                                               "backlog-closed", "choice",     "map-task",      "map-idle",
                                               "place-focus",    "map-again",  "map-again-idle"};
    EXPECT_EQ(StageNames(stages), expected);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(LineAfter(run.output, "result="), "0");

    // The title asked for a new game (11), the story for chapter 1's title above it (7, param 1) and then for
    // the first eyecatch (6, param 1), its next button for the go-on question (4, kind 5), its yes for the
    // adventure (1), which sets up the map (5); the place asked for the adventure again, whose scene sent the
    // game back to the map. The frame made the tasks in that order.
    EXPECT_TRUE(InOrder(LineAfter(run.output, "requests "),
                        {"11:1:0", "7:2:1", "6:1:1", "4:3:5", "1:1:0", "5:1:0", "1:1:0", "5:1:0"}))
        << LineAfter(run.output, "requests ");
    EXPECT_TRUE(InOrder(LineAfter(run.output, "tasks "), {"8", "11", "7", "6", "4", "1", "5", "1", "5"}))
        << LineAfter(run.output, "tasks ");

    // The first scene's second page is the first of the talk window; its choice has two answers.
    EXPECT_NE(Detail(stages, "talk-page", "speaker"), "");
    EXPECT_EQ(Detail(stages, "choice", "count"), "2");
    // A new game starts on block 0 at 9:00 of the story's first day.
    EXPECT_EQ(Detail(stages, "map-task", "block"), "0");
    EXPECT_EQ(Detail(stages, "map-task", "hour"), "9");
    // The place chosen wrote the story state: its event, its block, its place code, the old block and place
    // kept as the previous ones; the story's scene took three hours.
    const int block = Number(Detail(stages, "map-idle", "block"));
    const int place = Number(Detail(stages, "map-idle", "place"));
    ASSERT_TRUE(block >= 0 && block < 4 && place >= 0 && place < 3) << block << " " << place;
    EXPECT_EQ(Detail(stages, "place-focus", "button"), std::to_string(4 + place));
    const std::string event = Detail(stages, "map-idle", "event");
    EXPECT_NE(Number(event), 0);
    EXPECT_EQ(Detail(stages, "map-again", "event"), event);
    EXPECT_EQ(Number(Detail(stages, "map-again", "block")), block);
    EXPECT_EQ(Number(Detail(stages, "map-again", "place")), kPlaceCodes[block][place]);
    EXPECT_EQ(Detail(stages, "map-again", "prev-block"), Detail(stages, "map-task", "block"));
    EXPECT_EQ(Detail(stages, "map-again", "prev-place"), Detail(stages, "map-task", "place"));
    EXPECT_EQ(Detail(stages, "map-again", "day"), Detail(stages, "map-task", "day"));
    EXPECT_EQ(Detail(stages, "map-again", "hour"), "12");
    EXPECT_EQ(Detail(stages, "map-again-idle", "block"), std::to_string(block));

    // The settled map, the cursor resting in its corner.
    Image frame;
    ASSERT_TRUE(ReadPpm(frameFile, frame)) << "no map frame in " << frameFile;
    EXPECT_EQ(frame.width, p.width);
    EXPECT_EQ(frame.height, p.height);
    EXPECT_TRUE(MatchesGolden(p.golden, frame, {}, kGoldenTolerance));

    // The story's frames on the way: the talk page typed out, the backlog over it, the first scene's choice.
    for (const char* name : {"talk_page", "backlog", "choice"})
    {
        Image story;
        ASSERT_TRUE(ReadPpm(dir.File(std::string(name) + ".ppm"), story)) << name;
        EXPECT_EQ(story.width, p.width);
        if (p.width == 640 && p.height == 480)
        {
            EXPECT_TRUE(MatchesGolden(name, story, {}, kGoldenTolerance)) << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, GameMap,
                         ::testing::Values(MapRun{640, 480, "map"}, MapRun{800, 600, "map_800x600"}),
                         [](const ::testing::TestParamInfo<MapRun>& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

} // namespace
