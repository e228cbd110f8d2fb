/*
 * Tests the platform's Win32 file calls against a real Linux file system. Each test gets its own
 * temporary folder; paths go in through Ansi as backslash-separated code-page-932 text, and the
 * results are checked through std::filesystem on the UTF-8 names actually on disk. The first group
 * tests how names are resolved: case-insensitive matching, splitting of multibyte names, dots, the
 * current folder and stdio. The second tests handles, creation dispositions, seeking, attributes,
 * moves, deletes, folders, file times and the module path.
 */
#include "platform/files.h"
#include "platform/kernel.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A folder of its own under /tmp per test, removed at the end. Ansi() gives a native path in the form the
// engine writes: "\" separators.
class FilesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.Path().empty());
        m_root = m_dir.Path().string();
    }

    // The plain Linux path, spelled exactly as given, with no resolving.
    std::string Native(const std::string& relative) const { return m_root + "/" + relative; }
    // Only the root's "/" become "\"; the relative part is left byte for byte, so a trail byte
    // 0x5C or a literal "/" in it reaches the resolver unchanged. E.g. root "/tmp/x" and "a\b"
    // give "\tmp\x\a\b".
    std::string Ansi(const std::string& relative) const
    {
        std::string path = m_root + "\\" + relative;
        for (size_t i = 0; i < m_root.size(); ++i)
            if (path[i] == '/')
                path[i] = '\\';
        return path;
    }
    // Creates parent folders and writes the raw bytes under the exact spelling given, bypassing
    // the resolver.
    void Put(const std::string& relative, const std::string& content) const
    {
        fs::create_directories(fs::path(Native(relative)).parent_path());
        std::ofstream(Native(relative), std::ios::binary) << content;
    }
    std::string Get(const std::string& relative) const
    {
        std::ifstream in(Native(relative), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // symlink_status counts a dangling link too; the spelling is exact, so "Old.Sav" and "old.sav"
    // are different names here.
    bool Exists(const std::string& relative) const
    {
        return fs::exists(fs::symlink_status(Native(relative)));
    }

    TempDir m_dir{"platform-files"};
    std::string m_root;
};

// Opens, reads the whole file through the handle and closes; nullopt when the open fails.
std::optional<std::string> ReadThrough(const std::string& ansiPath)
{
    HANDLE h = CreateFileA(ansiPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::string content;
    char buffer[64];
    DWORD got = 0;
    // 64-byte chunks until ReadFile fails or returns nothing at the end; a failure mid-way keeps
    // what was read so far.
    while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0)
        content.append(buffer, got);
    CloseHandle(h);
    return content;
}

// Exclusive write handle with the given disposition; TRUE only if the open succeeded and every
// byte was written.
BOOL WriteThrough(const std::string& ansiPath, DWORD disposition, const std::string& content)
{
    HANDLE h =
        CreateFileA(ansiPath.c_str(), GENERIC_WRITE, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return FALSE;
    DWORD written = 0;
    BOOL ok = WriteFile(h, content.data(), DWORD(content.size()), &written, nullptr);
    CloseHandle(h);
    return ok && written == content.size();
}

// ---------------------------------------------------------------------------------------------------------
// The path resolver, seen through the calls that use it

TEST_F(FilesTest, NamesMatchCaseInsensitivelyWithEitherSeparator)
{
    Put("Dat/Title.RAT", "title");
    Put("Save/a.txt", "upper");
    Put("save/a.txt", "lower");
    // Two on-disk folders differ only in case. When neither spelling is exact, "Save" wins because
    // 'S' (0x53) sorts before 's' (0x73).
    struct Case
    {
        const char* path;
        const char* content;
    } cases[] = {
        {"Dat\\Title.RAT", "title"}, {"dat\\TITLE.rat", "title"},
        {"DAT/title.Rat", "title"},  {"dat\\\\title.rat", "title"}, // doubled separators collapse
        {"save\\a.txt", "lower"},                                   // the exact spelling wins
        {"Save\\A.TXT", "upper"},    {"SAVE\\a.txt", "upper"}, // no exact match: the smallest name in byte
                                                               // order, every time
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadThrough(Ansi(c.path)), std::optional<std::string>(c.content)) << c.path;
}

TEST_F(FilesTest, TrailByte5CIsNeverASeparator)
{
    // "表" is 0x95 0x5C in code page 932; on disk the names are UTF-8.
    Put("\xE8\xA1\xA8/x.txt", "in folder");
    Put("\xE8\xA1\xA8.txt", "file");
    // The 0x5C inside the two-byte character stays part of the name, so the only separator is the
    // "\" after it.
    EXPECT_EQ(ReadThrough(Ansi("\x95\x5C\\X.TXT")), std::optional<std::string>("in folder"));
    EXPECT_EQ(ReadThrough(Ansi("\x95\x5C.txt")), std::optional<std::string>("file"));
}

TEST_F(FilesTest, ComponentsSplitByTheSteppingRule)
{
    // The resolver splits where CharNextExA steps: 0x5C after a lead byte is its trail byte, "/" after one is
    // a separator, and a lead byte at the end is a name of its own (kept raw on disk: it has no UTF-8 form).
    struct Case
    {
        const char* ansi;
        const char* native;
    } const cases[] = {
        {"\x95\x5C\\x.txt", "\xE8\xA1\xA8/x.txt"}, // 表 \ x.txt
        {"a\x81\\x.txt", "a\xE2\x80\x95x.txt"},    // 0x81 0x5C is one character: one name
        {"\x81/x.txt", "\x81/x.txt"},              // a lone lead byte, then a separator
        {"d\\\x81", "d/\x81"},                     // a lead byte at the end
        {"e\\\x81\x7F.txt", "e/\x81\x7F.txt"},     // a byte that cannot be a trail byte
    };
    // Each native file holds its own name as content, so the text read back shows which file on
    // disk the resolver chose.
    for (const Case& c : cases)
    {
        Put(c.native, c.native);
        EXPECT_EQ(ReadThrough(Ansi(c.ansi)), std::optional<std::string>(c.native)) << c.native;
    }
}

TEST_F(FilesTest, ShiftJisNamesFindUtf8AndRawNames)
{
    // "アb.txt" as UTF-8 and "テスト.txt" stored as raw code-page-932 bytes.
    Put("\xE3\x82\xA2"
        "b.txt",
        "utf8");
    Put("\x83\x65\x83\x58\x83\x67.TXT", "raw");
    EXPECT_EQ(ReadThrough(Ansi("\x83\x41"
                               "B.TXT")),
              std::optional<std::string>("utf8"));
    EXPECT_EQ(ReadThrough(Ansi("\x83\x65\x83\x58\x83\x67.txt")), std::optional<std::string>("raw"));

    // The trail byte 0x41 looks like "A" but is not a letter: "ア" (83 41) and "ヂ" (83 61) stay apart.
    Put("\x83\x41z.dat", "a");
    // ASCII letters fold case, but a trail byte that looks like a letter does not; the second
    // lookup fails with ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(ReadThrough(Ansi("\x83\x41Z.DAT")), std::optional<std::string>("a"));
    EXPECT_EQ(ReadThrough(Ansi("\x83\x61z.dat")), std::nullopt);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST_F(FilesTest, NewNamesAreCreatedInUtf8InTheMatchingFolder)
{
    fs::create_directories(Native("save"));
    // "セーブ.dat" in code page 932, created through a folder spelled in another case.
    ASSERT_TRUE(WriteThrough(Ansi("SAVE\\\x83\x5A\x81\x5B\x83\x75.dat"), CREATE_NEW, "data"));
    EXPECT_EQ(Get("save/\xE3\x82\xBB\xE3\x83\xBC\xE3\x83\x96.dat"), "data");
    EXPECT_FALSE(Exists("SAVE"));
}

TEST_F(FilesTest, MissingFoldersAndBadNamesFailClearly)
{
    Put("Dat/a.txt", "a");
    struct Case
    {
        std::string path;
        DWORD disposition;
        DWORD error;
    } cases[] = {
        {Ansi("nodir\\f.txt"), CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
        {Ansi("nodir\\f.txt"), OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {Ansi("Dat\\missing.txt"), OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {Ansi("Dat\\a.txt\\x"), OPEN_EXISTING, ERROR_PATH_NOT_FOUND}, // a file used as a folder
        {"C:\\Dat\\a.txt", OPEN_EXISTING, ERROR_INVALID_NAME},
        {"", OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {Ansi("Dat\\\x81"), CREATE_NEW, ERROR_INVALID_NAME}, // a lone lead byte cannot become a name
        {Ansi("Dat"), OPEN_EXISTING, ERROR_ACCESS_DENIED},   // folders are not files
    };
    for (const Case& c : cases)
    {
        // Cleared first so a code left by an earlier call cannot pass.
        SetLastError(0);
        HANDLE h = CreateFileA(c.path.c_str(), GENERIC_READ, 0, nullptr, c.disposition, 0, nullptr);
        EXPECT_EQ(h, INVALID_HANDLE_VALUE) << c.path;
        EXPECT_EQ(GetLastError(), c.error) << c.path;
    }
}

TEST_F(FilesTest, DotsWorkOnTheText)
{
    Put("Dat/title.rat", "t");
    // "." and ".." are applied to the text before lookup, so "missing" and "sub" need not exist.
    EXPECT_EQ(ReadThrough(Ansi("dat\\..\\Dat\\.\\title.rat")), std::optional<std::string>("t"));
    EXPECT_EQ(ReadThrough(Ansi("missing\\..\\DAT\\title.rat")), std::optional<std::string>("t"));
    EXPECT_EQ(ReadThrough(Ansi("Dat\\sub\\..\\..\\Dat\\title.rat")), std::optional<std::string>("t"));
}

TEST_F(FilesTest, RelativePathsFollowTheCurrentFolder)
{
    Put("Dat/title.rat", "t");
    // Saved and restored at the end so later tests keep their current folder.
    std::string saved = fs::current_path();
    ASSERT_TRUE(SetCurrentDirectoryA(Ansi("DAT").c_str()));
    EXPECT_EQ(ReadThrough("TITLE.RAT"), std::optional<std::string>("t"));
    EXPECT_EQ(ReadThrough("..\\dat\\title.rat"), std::optional<std::string>("t"));

    char buffer[MAX_PATH];
    // With no buffer the call returns the size including the terminator; a successful call returns
    // the length without it, one less.
    DWORD needed = GetCurrentDirectoryA(0, nullptr);
    EXPECT_EQ(GetCurrentDirectoryA(sizeof buffer, buffer), needed - 1);
    // The current folder is reported in the on-disk spelling "Dat", though it was set as "DAT".
    EXPECT_EQ(std::string(buffer), Ansi("Dat"));
    EXPECT_EQ(GetCurrentDirectoryA(needed - 1, buffer), needed); // too small: the size, buffer untouched

    EXPECT_FALSE(SetCurrentDirectoryA("title.rat"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DIRECTORY));
    EXPECT_FALSE(SetCurrentDirectoryA("nowhere"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    fs::current_path(saved);
}

TEST_F(FilesTest, StdioOpensThroughTheResolver)
{
    Put("Dat/table.tbl", "[BASE]\n");
    // PlatformOpenFile resolves the path the same way before handing the mode to stdio.
    FILE* f = PlatformOpenFile(Ansi("dat\\TABLE.TBL").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char line[16] = {};
    EXPECT_NE(fgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "[BASE]\n");
    fclose(f);

    // "wb" creates a new file in the existing Dat folder, under its UTF-8 name.
    f = PlatformOpenFile(Ansi("DAT\\\x95\x5C.bin").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("x", f);
    fclose(f);
    EXPECT_EQ(Get("Dat/\xE8\xA1\xA8.bin"), "x");

    // Clears every write bit, so opening for writing fails with EACCES and the "wb" open truncates
    // nothing.
    chmod(Native("Dat/table.tbl").c_str(), 0444);
    errno = 0;
    EXPECT_EQ(PlatformOpenFile(Ansi("Dat\\table.tbl").c_str(), "wb"), nullptr);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(Get("Dat/table.tbl"), "[BASE]\n");
    EXPECT_EQ(PlatformOpenFile(Ansi("nodir\\x").c_str(), "rb"), nullptr);
}

// ---------------------------------------------------------------------------------------------------------
// Files

TEST_F(FilesTest, CreationDispositions)
{
    struct Case
    {
        DWORD disposition;
        bool existsBefore;
        bool opens;
        DWORD error;
        const char* contentAfter; // nullptr: no file
    } cases[] = {
        {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
        {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
        {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
    };
    // A fresh file name per case, f0, f1 and so on, so cases do not see each other's files.
    int n = 0;
    for (const Case& c : cases)
    {
        std::string name = "f" + std::to_string(n++);
        if (c.existsBefore)
            Put(name, "old");
        // A junk code, so every case has to set the error itself, success included; e.g.
        // CREATE_ALWAYS on an existing file opens it, truncates it to empty and reports
        // ERROR_ALREADY_EXISTS.
        SetLastError(12345);
        HANDLE h = CreateFileA(Ansi(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, c.disposition,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens) << "disposition " << c.disposition;
        EXPECT_EQ(GetLastError(), c.error) << "disposition " << c.disposition;
        if (h != INVALID_HANDLE_VALUE)
        {
            EXPECT_TRUE(CloseHandle(h));
        }
        if (c.contentAfter)
        {
            EXPECT_EQ(Get(name), c.contentAfter) << "disposition " << c.disposition;
        }
        else
        {
            EXPECT_FALSE(Exists(name));
        }
    }
}

TEST_F(FilesTest, ReadWriteSeekAndSize)
{
    HANDLE h = CreateFileA(Ansi("data.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_FLAG_RANDOM_ACCESS, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "hello world", 11, &n, nullptr));
    EXPECT_EQ(n, 11u);
    DWORD high = 99;
    EXPECT_EQ(GetFileSize(h, &high), 11u);
    EXPECT_EQ(high, 0u);

    char buffer[32] = {};
    // Five bytes back from the end of 11 is position 6, where "world" starts.
    EXPECT_EQ(SetFilePointer(h, -5, nullptr, FILE_END), 6u);
    ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &n, nullptr));
    EXPECT_EQ(std::string(buffer, n), "world");
    // At the end a read succeeds with nothing.
    ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &n, nullptr));
    EXPECT_EQ(n, 0u);

    EXPECT_EQ(SetFilePointer(h, 2, nullptr, FILE_BEGIN), 2u);
    // 2 from the start, then 2 further, gives 4; three bytes from there are "o w".
    EXPECT_EQ(SetFilePointer(h, 2, nullptr, FILE_CURRENT), 4u);
    ASSERT_TRUE(ReadFile(h, buffer, 3, &n, nullptr));
    EXPECT_EQ(std::string(buffer, n), "o w");

    // Before the start: refused, position kept.
    EXPECT_EQ(SetFilePointer(h, -100, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NEGATIVE_SEEK));
    // 4 plus the 3 bytes read gives 7.
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 7u);

    // Writing past the end fills the gap with zeros.
    EXPECT_EQ(SetFilePointer(h, 2, nullptr, FILE_END), 13u);
    ASSERT_TRUE(WriteFile(h, "!", 1, &n, nullptr));
    EXPECT_EQ(GetFileSize(h, nullptr), 14u);

    // 64-bit positions through the high part; without it a position beyond 32 bits fails.
    LONG moveHigh = 1;
    EXPECT_EQ(SetFilePointer(h, 16, &moveHigh, FILE_BEGIN), 16u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(moveHigh, 1);
    // Without the high pointer the current position does not fit in 32 bits, so the call fails
    // with ERROR_INVALID_PARAMETER.
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // High and low form one 64-bit distance: 0xFFFFFFFE then 0xFFFFFFF0 is -(2^32 + 16), which
    // lands exactly on 0.
    moveHigh = -2;
    EXPECT_EQ(SetFilePointer(h, -16, &moveHigh, FILE_CURRENT), 0u); // back by 2^32 + 16
    EXPECT_EQ(moveHigh, 0);
    // A move method that is not BEGIN, CURRENT or END is refused.
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, 7), INVALID_SET_FILE_POINTER);
    EXPECT_TRUE(FlushFileBuffers(h));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(Get("data.bin"), std::string("hello world\0\0!", 14));

    // A closed handle is gone.
    EXPECT_FALSE(ReadFile(h, buffer, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GetFileSize(h, nullptr), INVALID_FILE_SIZE);
}

TEST_F(FilesTest, AccessModesAndUnsupportedRequests)
{
    Put("a.txt", "abc");
    char buffer[4];
    DWORD n = 0;
    HANDLE reader = CreateFileA(Ansi("a.txt").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // A read-only handle refuses writes and flushing; an OVERLAPPED argument is refused with
    // ERROR_INVALID_PARAMETER.
    EXPECT_FALSE(WriteFile(reader, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(FlushFileBuffers(reader));
    OVERLAPPED overlapped = {};
    EXPECT_FALSE(ReadFile(reader, buffer, 1, &n, &overlapped));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    CloseHandle(reader);

    HANDLE writer = CreateFileA(Ansi("a.txt").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(ReadFile(writer, buffer, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    CloseHandle(writer);

    // Asynchronous or write-through opens, hidden files and truncation without write access are refused.
    const DWORD refusedFlags[] = {0x40000000 /* overlapped */, 0x80000000 /* write through */,
                                  FILE_ATTRIBUTE_HIDDEN};
    for (DWORD flags : refusedFlags)
    {
        EXPECT_EQ(CreateFileA(Ansi("a.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, flags, nullptr),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    }
    // Truncation with only read access is refused, and the file keeps "abc".
    EXPECT_EQ(CreateFileA(Ansi("a.txt").c_str(), GENERIC_READ, 0, nullptr, TRUNCATE_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(Get("a.txt"), "abc");
    EXPECT_FALSE(ReadFile(nullptr, buffer, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST_F(FilesTest, ReadOnlyAttributeProtectsTheFile)
{
    Put("r.txt", "keep");
    fs::create_directories(Native("folder"));
    // A plain file reports FILE_ATTRIBUTE_NORMAL and a folder FILE_ATTRIBUTE_DIRECTORY, both
    // looked up case-insensitively.
    EXPECT_EQ(GetFileAttributesA(Ansi("r.txt").c_str()), DWORD(FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesA(Ansi("FOLDER").c_str()), DWORD(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(GetFileAttributesA(Ansi("none").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));

    // The archive bit is dropped, so only READONLY reads back, and on disk every write permission
    // bit is cleared.
    ASSERT_TRUE(SetFileAttributesA(Ansi("R.TXT").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(GetFileAttributesA(Ansi("r.txt").c_str()), DWORD(FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(fs::status(Native("r.txt")).permissions() & fs::perms::all &
                  (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write),
              fs::perms::none);

    // Refused whoever runs the test, root included.
    for (DWORD disposition : {OPEN_EXISTING, CREATE_ALWAYS, TRUNCATE_EXISTING, OPEN_ALWAYS})
    {
        EXPECT_EQ(CreateFileA(Ansi("r.txt").c_str(), GENERIC_WRITE, 0, nullptr, disposition, 0, nullptr),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    }
    EXPECT_FALSE(DeleteFileA(Ansi("r.txt").c_str()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    Put("other.txt", "other");
    EXPECT_FALSE(MoveFileExA(Ansi("other.txt").c_str(), Ansi("r.txt").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(Get("r.txt"), "keep");
    EXPECT_EQ(ReadThrough(Ansi("r.txt")), std::optional<std::string>("keep")); // reading is fine

    // Clearing read-only makes the file writable again through the resolver.
    ASSERT_TRUE(SetFileAttributesA(Ansi("r.txt").c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesA(Ansi("r.txt").c_str()), DWORD(FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(WriteThrough(Ansi("r.txt"), TRUNCATE_EXISTING, "new"));
    EXPECT_EQ(Get("r.txt"), "new");

    // A folder's read-only attribute changes nothing; attributes we do not keep are refused.
    EXPECT_TRUE(SetFileAttributesA(Ansi("folder").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(WriteThrough(Ansi("folder\\inside.txt"), CREATE_NEW, "x"));
    EXPECT_FALSE(SetFileAttributesA(Ansi("r.txt").c_str(), FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

    // Created read-only: writable through the creating handle, read-only afterwards.
    EXPECT_TRUE([&] {
        HANDLE h = CreateFileA(Ansi("ro.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_READONLY, nullptr);
        DWORD n = 0;
        BOOL ok = h != INVALID_HANDLE_VALUE && WriteFile(h, "r", 1, &n, nullptr);
        CloseHandle(h);
        return ok;
    }());
    EXPECT_EQ(GetFileAttributesA(Ansi("ro.txt").c_str()), DWORD(FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(Get("ro.txt"), "r");
}

TEST_F(FilesTest, MoveDeleteAndCreateDirectory)
{
    Put("new.sav", "new");
    Put("old.sav", "old");
    // Without REPLACE_EXISTING, a target existing under another case counts as existing.
    EXPECT_FALSE(MoveFileExA(Ansi("new.sav").c_str(), Ansi("OLD.SAV").c_str(), 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(Get("old.sav"), "old");

    // Replacing writes over the existing "old.sav" and does not create "Old.Sav".
    ASSERT_TRUE(MoveFileExA(Ansi("NEW.sav").c_str(), Ansi("Old.Sav").c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    EXPECT_EQ(Get("old.sav"), "new");
    EXPECT_FALSE(Exists("new.sav"));
    EXPECT_FALSE(Exists("Old.Sav"));

    EXPECT_FALSE(MoveFileExA(Ansi("new.sav").c_str(), Ansi("x.sav").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(MoveFileExA(Ansi("old.sav").c_str(), Ansi("x.sav").c_str(), 4 /* delay until reboot */));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    ASSERT_TRUE(MoveFileExA(Ansi("old.sav").c_str(), Ansi("x.sav").c_str(), 0));
    EXPECT_EQ(Get("x.sav"), "new");

    EXPECT_TRUE(DeleteFileA(Ansi("X.SAV").c_str()));
    EXPECT_FALSE(Exists("x.sav"));
    EXPECT_FALSE(DeleteFileA(Ansi("x.sav").c_str()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));

    // Folder names collide case-insensitively, and only one new level is made at a time.
    EXPECT_TRUE(CreateDirectoryA(Ansi("Save").c_str(), nullptr));
    EXPECT_FALSE(CreateDirectoryA(Ansi("SAVE").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(CreateDirectoryA(Ansi("a\\b").c_str(), nullptr)); // one level only
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
    // A trailing "\" is accepted, and the parent "save" resolves to the existing "Save".
    EXPECT_TRUE(CreateDirectoryA(Ansi("save\\slot\\").c_str(), nullptr));
    EXPECT_TRUE(fs::is_directory(Native("Save/slot")));
    // A folder is not a file, so DeleteFileA refuses it.
    EXPECT_FALSE(DeleteFileA(Ansi("save").c_str()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
}

TEST_F(FilesTest, MoveAcrossFileSystemsCopiesWhenAllowed)
{
    struct stat tmp, shm;
    // Runs only when /dev/shm is writable and on a different device from the temporary folder.
    if (stat("/dev/shm", &shm) != 0 || stat(m_root.c_str(), &tmp) != 0 || tmp.st_dev == shm.st_dev ||
        access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second file system to move to";
    char pattern[] = "/dev/shm/platform-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string other = pattern;
    Put("a.sav", "moved");
    std::string target = other + "/a.sav";
    std::string ansiTarget = target;
    std::replace(ansiTarget.begin(), ansiTarget.end(), '/', '\\');

    // Without COPY_ALLOWED the move fails with ERROR_NOT_SAME_DEVICE; with it the content is
    // copied and the source removed.
    EXPECT_FALSE(MoveFileExA(Ansi("a.sav").c_str(), ansiTarget.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SAME_DEVICE));
    EXPECT_TRUE(MoveFileExA(Ansi("a.sav").c_str(), ansiTarget.c_str(),
                            MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH));
    EXPECT_FALSE(Exists("a.sav"));
    std::ifstream in(target, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "moved");
    // Exactly one entry remains, so the copy leaves no temporary file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(other), fs::directory_iterator()), 1); // no leftovers
    fs::remove_all(other);
}

TEST_F(FilesTest, FileTimesIn100NanosecondsSince1601)
{
    Put("t.dat", "t");
    HANDLE h = CreateFileA(Ansi("t.dat").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // 2001-02-03 04:05:06.1234567 UTC = 981173106 s after 1970.
    const uint64_t ticks = (981173106ULL + 11644473600ULL) * 10000000ULL + 1234567ULL;
    const FILETIME written = {DWORD(ticks), DWORD(ticks >> 32)};
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &written));
    FILETIME creation, access, write;
    ASSERT_TRUE(GetFileTime(h, &creation, &access, &write));
    EXPECT_EQ(write.dwLowDateTime, written.dwLowDateTime);
    EXPECT_EQ(write.dwHighDateTime, written.dwHighDateTime);
    struct stat st;
    ASSERT_EQ(stat(Native("t.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 981173106);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456700);

    // The creation time it already has passes; another one cannot be set here.
    EXPECT_TRUE(SetFileTime(h, &creation, &access, &write));
    FILETIME other = creation;
    // Flipping one bit of the high part makes a creation time different from the current one.
    other.dwHighDateTime ^= 1;
    EXPECT_FALSE(SetFileTime(h, &other, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    CloseHandle(h);

    // Writing needs a handle that may write.
    h = CreateFileA(Ansi("t.dat").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_FALSE(SetFileTime(h, nullptr, nullptr, &written));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    CloseHandle(h);
}

TEST(ModuleFileName, ProgramPathWithBackslashes)
{
    char path[4096];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    ASSERT_GT(length, 0u);
    std::string text(path, length);
    // The Linux path starts with "/", so the converted path starts with "\".
    EXPECT_EQ(text.front(), '\\');
    EXPECT_EQ(text.find('/'), std::string::npos);
    std::string expected = fs::read_symlink("/proc/self/exe");
    std::replace(expected.begin(), expected.end(), '/', '\\');
    EXPECT_EQ(text, expected); // the tree's build path is ASCII

    // The folder, cut after the last "\", is usable as a path.
    std::string folder = text.substr(0, text.rfind('\\') + 1);
    EXPECT_EQ(GetFileAttributesA(folder.c_str()), DWORD(FILE_ATTRIBUTE_DIRECTORY));

    char small[5];
    SetLastError(0);
    // A 5-byte buffer returns 5 with ERROR_INSUFFICIENT_BUFFER and holds the first 4 characters
    // plus the terminator.
    EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), DWORD(sizeof small));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::string(small), text.substr(0, 4));
    // A non-null module handle yields 0 rather than the program's path.
    EXPECT_EQ(GetModuleFileNameA(reinterpret_cast<HMODULE>(0x1000), path, sizeof path), 0u);
}

} // namespace
