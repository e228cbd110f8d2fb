/*
 * Checks the base library's path helpers. OrnGetProgramFolder must give the running executable's
 * folder in backslash form with a trailing separator. JoinProgramFolder must prepend the folder to
 * relative names only, as the table of cases sets out.
 */
#include "OrnBase/OrnPath.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

TEST(ProgramFolder, IsTheFolderOfTheProgramFileWithItsSeparator)
{
    std::string folder = OrnGetProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '\\');
    // Backslashes become slashes so the folder can be compared with the kernel's own path of this
    // executable, which canonical resolves through /proc/self/exe.
    for (char& c : folder)
        c = c == '\\' ? '/' : c;
    EXPECT_EQ(folder, std::filesystem::canonical("/proc/self/exe").parent_path().string() + "/");
}

TEST(JoinProgramFolder, RelativeNamesGoUnderTheFolderAbsoluteOnesStay)
{
    struct Case
    {
        const char* folder;
        const char* name;
        const char* joined;
    } const cases[] = {
        {"\\game\\", "sys.idx", "\\game\\sys.idx"},
        {"\\game\\", "data.pak+sys.idx", "\\game\\data.pak+sys.idx"},
        {"\\game\\", "\\data\\sys.idx", "\\data\\sys.idx"},
        {"\\game\\", "/data/sys.idx", "/data/sys.idx"},
        {"\\game\\", "C:\\data\\sys.idx", "C:\\data\\sys.idx"},
        {"\\game\\", "", "\\game\\"},
        {"\\game\\", "a", "\\game\\a"},
        {nullptr, "sys.idx", "sys.idx"},
        {"\\game\\", nullptr, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JoinProgramFolder(c.folder, c.name), c.joined) << (c.name ? c.name : "(null)");
}

} // namespace
