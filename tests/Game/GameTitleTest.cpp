// The game program from its start to its end as a player meets it, offscreen: the logo movie, the title with
// its buttons (against a golden frame), the exit button's question and its yes. The game runs in a child
// program (GameChild) from a folder of its own that shows the generated game folder, so the settings and
// saves it writes stay out of the shared one.
#include "ChildProgram.h"
#include "GameLayout.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

namespace fs = std::filesystem;

// The child's own waits end well before this; it only stops a child that hangs outright.
constexpr int kChildBoundSeconds = 115;
// Channel difference allowed against the golden frame: the software renderer gives the same pixels on every
// run, so this only absorbs rounding.
constexpr int kGoldenTolerance = 2;

ChildResult RunGameChild(const std::string& program, const std::vector<std::string>& args)
{
    ChildOptions options;
    std::string asan = "ASAN_OPTIONS=detect_leaks=0"; // the renderer's driver keeps allocations to exit
    if (const char* given = std::getenv("ASAN_OPTIONS"))
        asan = std::string("ASAN_OPTIONS=") + given + ":detect_leaks=0";
    options.env = {asan};
    options.totalSeconds = kChildBoundSeconds;
    return RunChild(program, args, options);
}

// The program folder: the child, the generated folder's top-level files copied and its folders linked,
// except the save folder, which the game makes afresh (so it starts with the default settings).
::testing::AssertionResult MakeGameFolder(const fs::path& dir, fs::path& program)
{
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(VQ_GAME_DIR, ec))
    {
        const fs::path name = entry.path().filename();
        if (entry.is_directory())
        {
            if (name == "save")
                continue;
            fs::create_directory_symlink(entry.path(), dir / name, ec);
        }
        else if (entry.is_regular_file() &&
                 (entry.status().permissions() & fs::perms::owner_exec) == fs::perms::none)
            fs::copy_file(entry.path(), dir / name, ec);
        if (ec)
            return ::testing::AssertionFailure() << entry.path() << ": " << ec.message();
    }
    if (ec)
        return ::testing::AssertionFailure() << VQ_GAME_DIR << ": " << ec.message();
    program = dir / fs::path(VQ_GAME_CHILD).filename();
    fs::create_hard_link(VQ_GAME_CHILD, program, ec);
    if (ec)
        fs::copy_file(VQ_GAME_CHILD, program, ec);
    if (ec)
        return ::testing::AssertionFailure() << VQ_GAME_CHILD << ": " << ec.message();
    return ::testing::AssertionSuccess();
}

struct Image
{
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

bool ReadPpm(const std::string& path, Image& out)
{
    const std::vector<uint8_t> bytes = ReadAll(path);
    std::istringstream head(std::string(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 32)));
    std::string magic;
    int maxValue = 0;
    head >> magic >> out.width >> out.height >> maxValue;
    if (!head || magic != "P6" || maxValue != 255 || out.width <= 0 || out.height <= 0)
        return false;
    const size_t offset = static_cast<size_t>(head.tellg()) + 1;
    const size_t size = static_cast<size_t>(out.width) * out.height * 3;
    if (bytes.size() != offset + size)
        return false;
    out.rgb.assign(bytes.begin() + static_cast<std::ptrdiff_t>(offset), bytes.end());
    return true;
}

// Compared channel by channel outside `skip`; ORN_UPDATE_GOLDEN=1 rewrites the golden file instead.
::testing::AssertionResult MatchesGolden(const std::string& name, const Image& actual,
                                         const std::vector<gametest::Box>& skip, int tolerance)
{
    const std::string path = std::string(VQ_GOLDEN_DIR) + "/" + name + ".png";
    const char* update = std::getenv("ORN_UPDATE_GOLDEN");
    if (update && std::strcmp(update, "1") == 0)
    {
        stbi_write_png_compression_level = 9;
        if (!stbi_write_png(path.c_str(), actual.width, actual.height, 3, actual.rgb.data(),
                            actual.width * 3))
            return ::testing::AssertionFailure() << "cannot write " << path;
        return ::testing::AssertionSuccess();
    }
    int w = 0, h = 0, channels = 0;
    unsigned char* golden = stbi_load(path.c_str(), &w, &h, &channels, 3);
    if (!golden)
        return ::testing::AssertionFailure()
               << "no golden image " << path << " (run with ORN_UPDATE_GOLDEN=1)";
    if (w != actual.width || h != actual.height)
    {
        stbi_image_free(golden);
        return ::testing::AssertionFailure() << path << " is " << w << " x " << h << ", the frame "
                                             << actual.width << " x " << actual.height;
    }
    size_t differing = 0;
    int firstX = -1, firstY = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            bool skipped = false;
            for (const gametest::Box& b : skip)
                skipped = skipped || b.Contains(x, y);
            if (skipped)
                continue;
            const size_t i = (static_cast<size_t>(y) * w + x) * 3;
            for (size_t c = 0; c < 3; ++c)
                if (std::abs(int(actual.rgb[i + c]) - int(golden[i + c])) > tolerance && differing++ == 0)
                {
                    firstX = x;
                    firstY = y;
                }
        }
    stbi_image_free(golden);
    if (differing == 0)
        return ::testing::AssertionSuccess();
    const std::string saved = (fs::path(::testing::TempDir()) / (name + "_actual.png")).string();
    stbi_write_png(saved.c_str(), actual.width, actual.height, 3, actual.rgb.data(), actual.width * 3);
    return ::testing::AssertionFailure()
           << differing << " channel values differ from " << path << ", first at (" << firstX << ", "
           << firstY << "); the frame is in " << saved;
}

// "stage <name> <details>" lines in order, and the value of a "key=value" detail.
struct Stage
{
    std::string name;
    std::string details;
};

std::vector<Stage> Stages(const std::string& output)
{
    std::vector<Stage> stages;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
    {
        if (line.rfind("stage ", 0) != 0)
            continue;
        const size_t space = line.find(' ', 6);
        stages.push_back({line.substr(6, space == std::string::npos ? std::string::npos : space - 6),
                          space == std::string::npos ? "" : line.substr(space + 1)});
    }
    return stages;
}

std::string Detail(const std::vector<Stage>& stages, const std::string& stage, const std::string& key)
{
    for (const Stage& s : stages)
        if (s.name == stage)
        {
            std::istringstream in(s.details);
            for (std::string word; in >> word;)
                if (word.rfind(key + "=", 0) == 0)
                    return word.substr(key.size() + 1);
        }
    return "";
}

std::string LineAfter(const std::string& output, const std::string& prefix)
{
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0)
            return line.substr(prefix.size());
    return "";
}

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
    std::vector<std::string> names;
    for (const Stage& s : stages)
        names.push_back(s.name);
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
    const gametest::FileReader read = [&](const std::string& path, std::vector<uint8_t>& bytes) {
        bytes = ReadAll(gametest::NativePath(folder, path));
        return !bytes.empty();
    };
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
}

} // namespace
