// The whole sample game as a player plays it, offscreen in a child program (GameChild --whole, --lose): a new
// game through the first chapter's story, its choice, the eyecatch and the map, the two places whose scenes
// lead to the sortie, the battle loaded with its progress bar, its opening cut-in skipped with Escape, and
// then either the battle won by the player's units, its result screen, the last scene's parameter screen, the
// second chapter's title, the ending with its movie, the title again and the album the ending unlocked; or
// the fighters held back and the flagship sent alone into the enemy (the distance beside the cursor while it
// aims), the corner marks round it with the camera set back, the battle lost, the game-over screen and the
// title. Each screen on the way is checked against a golden frame; the battle runs on the virtual clock a
// fixed step per frame, so its frames are the same on every run.
#include "GameRun.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace gametest;

// The child ends well within this even on a loaded machine under the sanitizers; the test's own time-out is
// above it.
constexpr int kWholeBoundSeconds = 290;

int Number(const std::string& text)
{
    return text.empty() ? -1 : std::stoi(text);
}

struct Played
{
    TempDir dir{"vq-whole"};
    ChildResult run;
    std::vector<Stage> stages;
};

void Play(const char* script, Played& played)
{
    ASSERT_FALSE(played.dir.Path().empty());
    fs::path program;
    ASSERT_TRUE(MakeGameFolder(played.dir.Path(), program));
    played.run = RunGameChild(program.string(), {script, played.dir.File("frame.ppm")}, kWholeBoundSeconds);
    played.stages = Stages(played.run.output);
}

// The frames the script wrote, each against its golden image.
void ExpectFrames(const Played& played, const std::vector<const char*>& names)
{
    // The battle's frames repeat only while its clock moved with the frames alone.
    EXPECT_NE(LineAfter(played.run.output, "measure battle ").find(" kicks=0"), std::string::npos)
        << LineAfter(played.run.output, "measure battle ");
    for (const char* name : names)
    {
        Image frame;
        ASSERT_TRUE(ReadPpm(played.dir.File(std::string(name) + ".ppm"), frame)) << name;
        EXPECT_EQ(frame.width, 640) << name;
        EXPECT_EQ(frame.height, 480) << name;
        EXPECT_TRUE(MatchesGolden(std::string("whole_") + name, frame, {}, kGoldenTolerance)) << name;
    }
}

// The way into the battle both runs share: the story's first scene, its choice, the eyecatch, the map twice
// (the first place's scene brings the map back, the second's leads to the sortie's scene), the battle loaded
// from the map code the scene hands over, its opening cut-in skipped.
void ExpectWayIntoTheBattle(const Played& played)
{
    const std::vector<Stage>& stages = played.stages;
    EXPECT_EQ(Detail(stages, "chapter-title", "param"), "1");
    EXPECT_EQ(Detail(stages, "choice", "count"), "2");
    EXPECT_EQ(Detail(stages, "eyecatch", "param"), "1");
    // Two scenes on the map, each three hours long, from 9:00; the second sends the game to the battle.
    EXPECT_EQ(Detail(stages, "map-idle", "hour"), "9");
    EXPECT_EQ(Detail(stages, "map-again", "hour"), "12");
    EXPECT_NE(Number(Detail(stages, "map-idle", "place-event")), 0);
    // The scene before the battle hands over map code 0x0101; the bar runs from its left end to its right.
    EXPECT_EQ(Detail(stages, "battle-task", "param"), "0x101");
    EXPECT_EQ(Detail(stages, "battle-task", "hour"), "15");
    EXPECT_GT(Number(Detail(stages, "battle-loading", "frames")), 1);
    EXPECT_LT(Number(Detail(stages, "battle-loading", "bar-from")), 300);
    EXPECT_GE(Number(Detail(stages, "battle-loading", "bar-to")), 600);
    EXPECT_EQ(Detail(stages, "cut-in", "skipped"), "1");
    EXPECT_GE(Number(Detail(stages, "battle-hud", "player-units")), 5);
}

TEST(GameWhole, TheWonBattleLeadsThroughTheLastScenesAndTheEndingToTheTitleAndItsAlbum)
{
    Played played;
    Play("--whole", played);
    if (HasFatalFailure())
        return;
    const ChildResult& run = played.run;
    SCOPED_TRACE("game output:\n" + run.output);
    RecordProperty("seconds", std::to_string(run.seconds));

    const std::vector<std::string> expected = {
        "frame-running",  "title-idle",  "chapter-title", "first-page",  "choice",      "eyecatch",
        "map-idle",       "place-focus", "map-again",     "map-idle",    "place-focus", "battle-task",
        "battle-loading", "cut-in",      "battle-hud",    "map-view",    "battle-end",  "result",
        "parameters",     "chapter-two", "ending",        "title-again", "album",       "album-picture"};
    EXPECT_EQ(StageNames(played.stages), expected);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(LineAfter(run.output, "result="), "0");
    ExpectWayIntoTheBattle(played);

    // The group sent at the enemy destroyed every enemy, the two that arrive late too, before the stage's
    // time ran out (end code 1), the flagship still there.
    const std::vector<Stage>& stages = played.stages;
    EXPECT_EQ(Detail(stages, "map-view", "on"), "1");
    EXPECT_EQ(Detail(stages, "battle-end", "won"), "1");
    EXPECT_EQ(Detail(stages, "battle-end", "end-code"), "1");
    EXPECT_GT(Number(Detail(stages, "battle-end", "remaining")), 10);
    EXPECT_GT(Number(Detail(stages, "battle-end", "group-attacks")), 0);
    EXPECT_GT(Number(Detail(stages, "battle-end", "flagship")), 0);
    // The ending's pictures and movie are unlocked for the album; pictures it never showed stay locked; the
    // ending is recorded.
    // Movie 1, which a click may skip (0x10000).
    EXPECT_EQ(Detail(stages, "ending", "movie"), "65537");
    EXPECT_EQ(Detail(stages, "title-again", "picture500"), "1");
    EXPECT_EQ(Detail(stages, "title-again", "picture501"), "1");
    EXPECT_EQ(Detail(stages, "title-again", "picture502"), "0");
    EXPECT_EQ(Detail(stages, "title-again", "movie1"), "1");
    EXPECT_NE(Detail(stages, "title-again", "ending"), "0");

    // The map (5) asked for the adventure (1) twice; the second scene asked for the battle (2, map code
    // 0x101), the battle for its result (3), the result for the adventure, whose scene showed the parameter
    // screen (10) and the second chapter's title (7, param 2), the ending played its movie (9) and went to
    // the title (8), whose album button opened the album (15).
    EXPECT_TRUE(InOrder(LineAfter(run.output, "tasks "), {"8", "11", "7", "6", "4", "1", "5", "1", "5", "1",
                                                          "2", "3", "1", "10", "7", "9", "8", "15"}))
        << LineAfter(run.output, "tasks ");
    EXPECT_TRUE(InOrder(LineAfter(run.output, "requests "),
                        {"2:1:257", "3:1:0", "1:1:0", "10:2:0", "7:2:2", "15:1:0"}))
        << LineAfter(run.output, "requests ");

    // The first page's telop lies over the place plate; the parameter bars are the values the story gave.
    EXPECT_EQ(Detail(stages, "first-page", "kind"), "0");
    ExpectFrames(played, {"chapter1", "page1", "eyecatch", "battle", "mapview", "result", "parameters",
                          "chapter2", "ending", "album", "album_picture"});
}

TEST(GameWhole, TheFlagshipLostInTheEnemyEndsTheBattleInTheGameOverScreenAndTheTitle)
{
    Played played;
    Play("--lose", played);
    if (HasFatalFailure())
        return;
    const ChildResult& run = played.run;
    SCOPED_TRACE("game output:\n" + run.output);
    RecordProperty("seconds", std::to_string(run.seconds));

    const std::vector<std::string> expected = {
        "frame-running",  "title-idle",  "chapter-title", "first-page", "choice",      "eyecatch",
        "map-idle",       "place-focus", "map-again",     "map-idle",   "place-focus", "battle-task",
        "battle-loading", "cut-in",      "battle-hud",    "ring-menu",  "aim",         "command",
        "marks",          "battle-end",  "game-over",     "title-again"};
    EXPECT_EQ(StageNames(played.stages), expected);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0);
    ExpectWayIntoTheBattle(played);

    // The flagship took the attack order on an enemy through its ring menu and was destroyed before the time
    // ran out: the battle is lost, and the game-over screen leads to the title.
    const std::vector<Stage>& stages = played.stages;
    // While the attack order asked for its target, the distance from the flagship to the point under the
    // cursor showed beside it.
    EXPECT_EQ(Detail(stages, "aim", "shown"), "1");
    EXPECT_GT(Number(Detail(stages, "aim", "distance")), 0);
    EXPECT_EQ(Detail(stages, "command", "order"), "attack");
    // Held on the flagship with the camera set back, the mouse brought the corner marks in around it.
    EXPECT_EQ(Detail(stages, "marks", "placed"), "1");
    EXPECT_EQ(Detail(stages, "marks", "under-flagship"), "1");
    EXPECT_EQ(Detail(stages, "battle-end", "won"), "0");
    EXPECT_EQ(Detail(stages, "battle-end", "end-code"), "0");
    EXPECT_EQ(Detail(stages, "battle-end", "flagship"), "-1");
    EXPECT_GT(Number(Detail(stages, "battle-end", "remaining")), 0);
    EXPECT_TRUE(InOrder(LineAfter(run.output, "tasks "), {"2", "17", "8"}))
        << LineAfter(run.output, "tasks ");

    EXPECT_EQ(Detail(stages, "ring-menu", "open"), "1");
    ExpectFrames(played, {"battle", "ringmenu", "aim", "marks", "gameover"});
}

} // namespace
