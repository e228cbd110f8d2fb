// The game program from its start to its end as a player meets it, offscreen: the logo movie, the title with
// its buttons (against a golden frame), the exit button's question and its yes. The game runs in a child
// program (GameChild) from a folder of its own that shows the generated game folder, so the settings and
// saves it writes stay out of the shared one.
#include "GameRun.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace gametest;

TEST(GameTitle, LogoThenTitleThenExitQuestionAnsweredYesEndsTheGame)
{
    TempDir dir("vq-game");
    ASSERT_FALSE(dir.Path().empty());
    fs::path program;
    ASSERT_TRUE(MakeGameFolder(dir.Path(), program));
    const std::string frameFile = dir.File("title_idle.ppm");

    const ChildResult run = RunGameChild(program.string(), {frameFile});
    SCOPED_TRACE("game output:\n" + run.output);
    RecordProperty("seconds", std::to_string(run.seconds));
    // The start-up and frame-rate figures of the title, for the record; timings are never asserted here.
    for (const char* figure : {"title-frame", "title-rate"})
    {
        const std::string tag = std::string("measure ") + figure + " ";
        const size_t at = run.output.find(tag);
        if (at != std::string::npos)
            RecordProperty(figure,
                           run.output.substr(at + tag.size(), run.output.find('\n', at) - at - tag.size()));
    }

    // Every step, in the player's order: the frame starts the title, which pushes the logo movie (number 0,
    // skippable); its frames reach the window; it pops at its end; the title settles; the exit button takes
    // the focus and opens the exit question (the dialog, kind 1) over the title; its yes button takes the
    // focus and ends it; the title fades out and the game closes.
    const std::vector<Stage> stages = Stages(run.output);
    const std::vector<std::string> names = StageNames(stages);
    const std::vector<std::string> expected = {
        "frame-running", "movie-task",  "movie-frame", "movie-popped",  "title-idle", "exit-focus",
        "dialog-task",   "dialog-idle", "yes-focus",   "dialog-popped", "closed"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(Detail(stages, "movie-task", "param"), "0x10000");
    EXPECT_EQ(Detail(stages, "dialog-task", "kind"), "1");
    const std::string faded = Detail(stages, "closed", "faded"), idle = Detail(stages, "closed", "idle");
    if (!faded.empty() && !idle.empty())
    {
        EXPECT_LT(std::stod(faded), std::stod(idle) / 2)
            << "the title did not fade out before the game closed";
    }

    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(LineAfter(run.output, "result="), "0");

    // The idle title, buttons and all, outside the twinkles that go on moving.
    const std::string titleLayout = LineAfter(run.output, "layout title ");
    ASSERT_FALSE(titleLayout.empty());
    const std::string folder = dir.Folder();
    const gametest::FileReader read = gametest::FolderReader(folder);
    gametest::Layout layout;
    std::vector<gametest::Box> moving;
    std::string why;
    ASSERT_TRUE(gametest::LoadLayout(read, titleLayout, layout, why) &&
                gametest::MovingAreas(read, layout, moving, why))
        << why;
    Image frame;
    ASSERT_TRUE(ReadPpm(frameFile, frame)) << "no title frame in " << frameFile;
    EXPECT_EQ(frame.width, 640);
    EXPECT_EQ(frame.height, 480);
    EXPECT_TRUE(MatchesGolden("title_idle", frame, moving, kGoldenTolerance));
    // The exit question over it, the cursor on the exit button that opened it.
    Image question;
    ASSERT_TRUE(ReadPpm(dir.File("exit_dialog.ppm"), question)) << "no frame of the exit question";
    EXPECT_TRUE(MatchesGolden("title_exit", question, moving, kGoldenTolerance));
}

} // namespace
