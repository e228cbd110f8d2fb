// Runs the game program with a scripted player (GameChild) from a folder of its own, and reads what it left:
// its stage lines and the frames it captured, compared with golden images.
#pragma once

#include "ChildProgram.h"
#include "GameLayout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace gametest {

// Channel difference allowed against a golden frame: the software renderer gives the same pixels on every
// run, so this only absorbs rounding.
inline constexpr int kGoldenTolerance = 2;

// The child's own waits end well before `boundSeconds`; the bound only stops a child that hangs outright.
ChildResult RunGameChild(const std::string& program, const std::vector<std::string>& args,
                         int boundSeconds = 115);

// The program folder: the child, the generated folder's top-level files copied and its folders linked,
// except the save folder, which the game makes afresh (so it starts with the default settings).
::testing::AssertionResult MakeGameFolder(const std::filesystem::path& dir, std::filesystem::path& program);

struct Image
{
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

bool ReadPpm(const std::string& path, Image& out);

// Compared channel by channel outside `skip` with the golden PNG `name` of tests/Game/golden;
// ORN_UPDATE_GOLDEN=1 rewrites the golden file instead.
::testing::AssertionResult MatchesGolden(const std::string& name, const Image& actual,
                                         const std::vector<Box>& skip, int tolerance);

// "stage <name> <details>" lines in order, and the value of a "key=value" detail.
struct Stage
{
    std::string name;
    std::string details;
};

std::vector<Stage> Stages(const std::string& output);
std::vector<std::string> StageNames(const std::vector<Stage>& stages);
std::string Detail(const std::vector<Stage>& stages, const std::string& stage, const std::string& key);
// The rest of the first line that starts with `prefix`.
std::string LineAfter(const std::string& output, const std::string& prefix);
// Whether `wanted` occurs in `words` in order, other words allowed between.
bool InOrder(const std::string& words, const std::vector<std::string>& wanted);

} // namespace gametest
