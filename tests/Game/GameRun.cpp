/*
 * Runs the game child from a folder built for it and turns what it leaves behind into test
 * results. MakeGameFolder builds that folder. RunGameChild starts the child with its own runtime
 * folder and a time bound, then keeps any round-trip screenshots as PNG files. ReadPpm loads the
 * captured frames, and MatchesGolden compares them with stored PNGs or rewrites those PNGs on
 * request. Stages, Detail, LineAfter, InOrder and StageNames pick apart the child's text output.
 */
#include "GameRun.h"

#include "TempDir.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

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

namespace gametest {
namespace {

namespace fs = std::filesystem;

} // namespace

ChildResult RunGameChild(const std::string& program, const std::vector<std::string>& args, int boundSeconds)
{
    ChildOptions options;
    std::string asan = "ASAN_OPTIONS=detect_leaks=0"; // the renderer's driver keeps allocations to exit
    // Any options the caller's environment already sets are kept, with leak detection turned off
    // after them.
    if (const char* given = std::getenv("ASAN_OPTIONS"))
        asan = std::string("ASAN_OPTIONS=") + given + ":detect_leaks=0";
    // The single-instance lock lives in the runtime folder: a folder of its own keeps a player's game,
    // another test or a second run on this machine from turning this one away.
    TempDir runtime("vqruntime");
    // The runtime folder object lives until this function returns, so it covers the whole child
    // run.
    options.env = {asan, "XDG_RUNTIME_DIR=" + runtime.Path().string()};
    options.totalSeconds = boundSeconds;
    ChildResult result = RunChild(program, args, options);
    // What the screen-mode round trips read where they found a mismatch, kept beside the test's output.
    if (!args.empty())
    {
        std::error_code ec;
        const fs::path folder = fs::path(args.back()).parent_path();
        for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec))
        {
            const std::string name = entry.path().filename().string();
            Image shot;
            // Only readable PPM files whose names contain "_full" or "_window" are kept.
            if (entry.path().extension() != ".ppm" ||
                (name.find("_full") == std::string::npos && name.find("_window") == std::string::npos) ||
                !ReadPpm(entry.path().string(), shot))
                continue;
            const std::string kept =
                (fs::path(::testing::TempDir()) / ("roundtrip_" + entry.path().stem().string() + ".png"))
                    .string();
            // The row stride is width times 3 for packed RGB. A "kept" line is appended to the
            // output only when the write succeeds.
            if (stbi_write_png(kept.c_str(), shot.width, shot.height, 3, shot.rgb.data(), shot.width * 3))
                result.output += "kept " + kept + "\n";
        }
    }
    return result;
}

::testing::AssertionResult MakeGameFolder(const fs::path& dir, fs::path& program)
{
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(VQ_GAME_DIR, ec))
    {
        const fs::path name = entry.path().filename();
        if (entry.is_directory())
        {
            // The save folder is not linked, so the child makes its own and writes nothing into
            // the shared game folder.
            if (name == "save")
                continue;
            // Folders are linked and non-executable files are copied; executable files are
            // skipped. The error code is checked after every entry.
            fs::create_directory_symlink(entry.path(), dir / name, ec);
        }
        else if (entry.is_regular_file() &&
                 (entry.status().permissions() & fs::perms::owner_exec) == fs::perms::none)
            fs::copy_file(entry.path(), dir / name, ec);
        if (ec)
            return ::testing::AssertionFailure() << entry.path() << ": " << ec.message();
    }
    // Catches a failure to open or iterate the game folder itself.
    if (ec)
        return ::testing::AssertionFailure() << VQ_GAME_DIR << ": " << ec.message();
    program = dir / fs::path(VQ_GAME_CHILD).filename();
    // A hard link is tried first; copying is the fallback when linking fails.
    fs::create_hard_link(VQ_GAME_CHILD, program, ec);
    if (ec)
        fs::copy_file(VQ_GAME_CHILD, program, ec);
    if (ec)
        return ::testing::AssertionFailure() << VQ_GAME_CHILD << ": " << ec.message();
    return ::testing::AssertionSuccess();
}

bool ReadPpm(const std::string& path, Image& out)
{
    const std::vector<uint8_t> bytes = ReadAll(path);
    // The header is read from the first 32 bytes only. "P6\n640 480\n255\n" leaves tellg at 14, so
    // the pixels start at 15, and the file must then be exactly 15 + 640 * 480 * 3 = 921615 bytes.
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

::testing::AssertionResult MatchesGolden(const std::string& name, const Image& actual,
                                         const std::vector<Box>& skip, int tolerance)
{
    const std::string path = std::string(VQ_GOLDEN_DIR) + "/" + name + ".png";
    const char* update = std::getenv("ORN_UPDATE_GOLDEN");
    // In update mode the frame is written as the new golden image and the check passes without
    // comparing.
    if (update && std::strcmp(update, "1") == 0)
    {
        stbi_write_png_compression_level = 9;
        if (!stbi_write_png(path.c_str(), actual.width, actual.height, 3, actual.rgb.data(),
                            actual.width * 3))
            return ::testing::AssertionFailure() << "cannot write " << path;
        return ::testing::AssertionSuccess();
    }
    int w = 0, h = 0, channels = 0;
    // Always decoded to 3 channels so the index math matches the RGB frame.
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
            for (const Box& b : skip)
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
    // The failing frame is saved in gtest's temp folder so it can be inspected or copied over the
    // golden file.
    const std::string saved = (fs::path(::testing::TempDir()) / (name + "_actual.png")).string();
    stbi_write_png(saved.c_str(), actual.width, actual.height, 3, actual.rgb.data(), actual.width * 3);
    return ::testing::AssertionFailure()
           << differing << " channel values differ from " << path << ", first at (" << firstX << ", "
           << firstY << "); the frame is in " << saved;
}

std::vector<Stage> Stages(const std::string& output)
{
    std::vector<Stage> stages;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
    {
        if (line.rfind("stage ", 0) != 0)
            continue;
        // "stage map-task block=0 hour=9" gives name "map-task" and details "block=0 hour=9"; a
        // bare "stage closed" gives empty details.
        const size_t space = line.find(' ', 6);
        stages.push_back({line.substr(6, space == std::string::npos ? std::string::npos : space - 6),
                          space == std::string::npos ? "" : line.substr(space + 1)});
    }
    return stages;
}

std::string Detail(const std::vector<Stage>& stages, const std::string& stage, const std::string& key)
{
    // Every stage with the name is searched in order and the first matching key wins. A missing
    // key and an empty value both return "".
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

bool InOrder(const std::string& words, const std::vector<std::string>& wanted)
{
    std::istringstream in(words);
    size_t next = 0;
    // Matching is greedy and in order, so "8 11 7 11" holds {"11", "11"} but not {"7", "8"}.
    for (std::string word; next < wanted.size() && in >> word;)
        if (word == wanted[next])
            ++next;
    return next == wanted.size();
}

std::vector<std::string> StageNames(const std::vector<Stage>& stages)
{
    std::vector<std::string> names;
    for (const Stage& s : stages)
        names.push_back(s.name);
    return names;
}

} // namespace gametest
