// Where the generated game folder's button sets put things on the screen: a button's rectangle at the
// layout's idle frame, and the areas that keep moving while a layout idles. Read with the checked RAT and
// picture readers, so the test follows the data instead of repeating its numbers.
#pragma once

#include "GRatFormat.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace gametest {

struct Box
{
    int left = 0, top = 0, right = 0, bottom = 0; // right and bottom exclusive

    int CenterX() const { return (left + right) / 2; }
    int CenterY() const { return (top + bottom) / 2; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// Reads a whole file named as the game names it (backslash folders, relative to the program folder).
using FileReader = std::function<bool(const std::string& gamePath, std::vector<uint8_t>& bytes)>;

// The files of the game folder `folder` (a native folder ending with '/') as the game's loader gives them:
// the large pictures are stored as Z0 containers and come expanded.
FileReader FolderReader(const std::string& folder);

struct Layout
{
    std::string path; // as the game names it
    gfile::Rat rat;
};

bool LoadLayout(const FileReader& read, const std::string& ratPath, Layout& out, std::string& why);

// The rectangle of the picture of button `buttonId` at the idle frame: its pose there and its file's size.
bool ButtonBox(const FileReader& read, const Layout& layout, int buttonId, Box& out, std::string& why);

// Pictures on cyclic tracks go on moving after the idle frame: for each, a box around every key's pivot wide
// enough for the picture turned and scaled to its largest key.
bool MovingAreas(const FileReader& read, const Layout& layout, std::vector<Box>& out, std::string& why);

// Windows-shaped game path to a path under `folder` (a native folder ending with '/').
std::string NativePath(const std::string& folder, const std::string& gamePath);

} // namespace gametest
