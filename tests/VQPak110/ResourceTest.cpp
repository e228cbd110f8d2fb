// Resources compiled into the test program (see CMakeLists.txt).
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Copies exactly SizeofResource bytes, so embedded zeros survive. Returns empty when the resource
// cannot be loaded.
std::string Text(HRSRC found)
{
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(nullptr, found)));
    return bytes ? std::string(bytes, SizeofResource(nullptr, found)) : std::string();
}

TEST(Resources, FoundByTypeAndNameWhateverTheirCase)
{
    // Type and name both ignore letter case, so all nine spellings must find the same handle.
    for (const char* type : {"Sample", "SAMPLE", "sample"})
    {
        for (const char* name : {"Greeting", "GREETING", "greeting"})
        {
            SCOPED_TRACE(std::string(type) + "/" + name);
            HRSRC found = FindResourceA(nullptr, name, type);
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(Text(found), "Hello from a resource.\n");
            // The program's own module handle finds the same resource.
            EXPECT_EQ(FindResourceA(GetModuleHandleA(nullptr), name, type), found);
        }
    }
}

TEST(Resources, NumbersAndTheirTextForm)
{
    // Numeric ids go through MAKEINTRESOURCEA, and the text forms "#7" and "#10" name the same
    // resource. Its bytes 0 to 3 include a zero, which Text keeps.
    HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(7), MAKEINTRESOURCEA(10));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(SizeofResource(nullptr, found), 4u);
    EXPECT_EQ(Text(found), std::string("\0\1\2\3", 4));
    EXPECT_EQ(FindResourceA(nullptr, "#7", "#10"), found);
    // The payload's tables are numbered resources of a named type.
    EXPECT_NE(FindResourceA(nullptr, MAKEINTRESOURCEA(133), "tbl"), nullptr);
}

TEST(Resources, MissingOnesReportWhatIsMissing)
{
    // Each kind of miss sets its own last error: a missing type, then a missing name under an
    // existing type.
    EXPECT_EQ(FindResourceA(nullptr, "greeting", "nosuchtype"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_TYPE_NOT_FOUND));
    EXPECT_EQ(FindResourceA(nullptr, "farewell", "sample"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(8), MAKEINTRESOURCEA(10)), nullptr);
    // Another module has none of the program's resources.
    EXPECT_EQ(FindResourceA(reinterpret_cast<HMODULE>(0x1000), "greeting", "sample"), nullptr);
    // Made-up module and resource handles find nothing. A null resource gives size 0, and
    // FreeResource on null returns FALSE.
    EXPECT_EQ(LoadResource(nullptr, reinterpret_cast<HRSRC>(0x1234)), nullptr);
    EXPECT_EQ(SizeofResource(nullptr, nullptr), 0u);
    EXPECT_EQ(FreeResource(nullptr), FALSE);
}

} // namespace
