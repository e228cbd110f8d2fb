// Generated texts against their code page 932 bytes, written out here byte by byte on purpose.
#include "TempDir.h"
#include "TestTexts.h"
#include "VQTexts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

// One row of the table check: the name printed when the row fails, the string built from the
// generated constant, and the expected bytes. Both strings are built up to the first NUL, so no
// row can expect an embedded zero byte.
struct Expected
{
    const char* name;
    std::string generated;
    std::string bytes;
};

TEST(GeneratedTexts, MatchCodePage932Bytes)
{
    // Adjacent literals such as "\x83" "C" are split on purpose: written as one literal, \x83C
    // would be read as a single hex escape, because C is a hex digit, and the expected bytes would
    // change.
    const Expected cases[] = {
        {"kTable", sample::kTable, "\x95\x5C"},
        {"kSoftware", sample::kSoftware, "\x83\x5C\x83t\x83g"},
        {"kAbility", sample::kAbility, "\x94\x5C\x97\xCD"},
        // Plain Shift-JIS would give 0x8160 to U+301C and no byte at all to these two.
        {"kWaveDash", sample::kWaveDash, "\x81\x60"},
        {"kFullMinus", sample::kFullMinus, "\x81\x7C"},
        {"kYen", sample::kYen, "\x81\x8F"},
        {"kBackslash", sample::kBackslash, "C:\\VQ\\"},
        {"kQuoted", sample::kQuoted, "\x81u\"\x81v"},
        {"kFormat", sample::kFormat,
         "%d \x8C\x8F\x82\xCC\x95\x5C\x8E\xA6\r\n\x83t\x83@\x83"
         "C\x83\x8B: %s\t(%#08x)"},
        // The game's own: titles and texts of its boxes.
        {"kFinalTitle", vq::kFinalTitle,
         "Merrow Ferin - \x91\xB1\x8Ds\x95s\x94\x5C\x82\xC8\x83G\x83\x89\x81["},
        {"kFileLabel", vq::kFileLabel,
         "\x83t\x83@\x83"
         "C\x83\x8B: "},
        {"kInternalFormat", vq::kInternalFormat,
         "\x91\xB1\x8Ds\x95s\x94\x5C\x82\xC8\x93\xE0\x95\x94\x83G\x83\x89\x81["
         "\x82\xC9\x82\xE6\x82\xE8MerrowFerin"
         "\x82\xCD\x8FI\x97\xB9\x82\xB5\x82\xDC\x82\xB7\x81"
         "B\r\n\x83G\x83\x89\x81[\x83R\x81[\x83h = %#08x"},
        {"kFaceGothic", vq::kFaceGothic, "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E"},
    };
    // Comparing std::string values checks length and every byte, so one missing or extra byte
    // fails the row, and the row's name is streamed into the message.
    for (const Expected& c : cases)
        EXPECT_EQ(c.generated, c.bytes) << c.name;
    // The array holds the bytes and one terminator, nothing more.
    EXPECT_EQ(sizeof sample::kTable, 3u);
}

// Outcome of one run of the text generator. A status of -1 means popen failed or the child did not
// exit normally. The output holds stdout and stderr together.
struct ToolRun
{
    int status = -1;
    std::string output;
};

// Runs the tool named by the TEXTGEN macro on one table and one output header, and waits for it to
// finish. The result comes back whether the tool succeeded or not, so callers can check failing
// runs too.
ToolRun RunTextgen(const std::string& table, const std::string& header)
{
    ToolRun run;
    // Both paths go through the shell inside single quotes so a temporary path with spaces stays
    // one argument. 2>&1 sends the tool's error messages into the same pipe, so the tests can
    // search them.
    const std::string command = std::string(TEXTGEN) + " '" + table + "' '" + header + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[256];
    size_t n;
    // Reads in 256-byte pieces until fread returns 0, at end of output or on a read error.
    // Appending with an explicit length keeps any byte, NUL included.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, n);
    // pclose waits for the child and returns a wait status, not the exit code. WIFEXITED and
    // WEXITSTATUS turn it into the code, and a child ended by a signal is recorded as -1.
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Each malformed table must make the tool exit with status 1. Its output must contain the message
// with the failing line number in front, such as 2: for a fault on the second line, and no header
// may be left behind.
TEST(Textgen, RejectsBadTablesWithTheLine)
{
    // what labels the failure, table is the whole table file, and message is a substring that must
    // appear somewhere in the tool's output.
    struct Case
    {
        const char* what;
        const char* table;
        const char* message;
    };
    // The first two tables use raw bytes to give a character with no code page 932 form and a
    // cut-off UTF-8 sequence, as their labels say. The third holds a literal backslash-x escape,
    // which the table format rejects.
    const Case cases[] = {
        {"no code page 932 form", "kOk = \"表\"\nkSmile = \"\xF0\x9F\x98\x80\"\n",
         "2: kSmile: no code page 932 form"},
        {"broken UTF-8", "kBroken = \"\xE8\xA1\"\n", "1: kBroken: broken UTF-8"},
        {"unknown escape", "kHex = \"\\x95\\x5C\"\n", "1: unknown escape \\x"},
        {"open quote", "kOpen = \"text\n", "1: text not closed by a quote"},
        {"name twice", "kTwice = \"a\"\nkTwice = \"b\"\n", "2: name kTwice given twice"},
        {"no name", "\"orphan\"\n", "1: a carried-on text with no name above it"},
        {"no equals", "kBare \"text\"\n", "1: expected '=' after kBare"},
        {"no text", "kEmpty =\n", "1: expected a quoted text"},
    };
    TempDir dir("textgen");
    ASSERT_FALSE(dir.Path().empty());
    for (const Case& c : cases)
    {
        // Every case reuses the same two paths inside the one temporary directory.
        const std::string table = (dir.Path() / "table.txt").string();
        const std::string header = (dir.Path() / "out.h").string();
        // The header is deleted first so the emptiness check further down judges only this run,
        // not a file left by an earlier case. A failed remove when no file exists is ignored.
        std::remove(header.c_str());
        WriteText(table, c.table);
        const ToolRun run = RunTextgen(table, header);
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.what << ": " << run.output;
        // A failed run leaves no header that a later build could take for a good one.
        EXPECT_TRUE(ReadText(header).empty()) << c.what;
    }
}

// A good table must give exit status 0 and a header. The header repeats each text in its UTF-8
// form as a comment and then defines it as code page 932 bytes.
TEST(Textgen, WritesEscapedBytesAndRemarks)
{
    TempDir dir("textgen");
    ASSERT_FALSE(dir.Path().empty());
    const std::string table = (dir.Path() / "table.txt").string();
    const std::string header = (dir.Path() / "out.h").string();
    // A remark line, a carried-on line and a hex digit right after a double-byte character.
    WriteText(table, "# remark\nkOne = \"表A\"\n       \"\\\\\"\n");
    const ToolRun run = RunTextgen(table, header);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string text = ReadText(header);
    // The comment keeps the joined source text, with the backslash escaped, so the header stays
    // valid C++.
    EXPECT_NE(text.find("// \"表A\\\\\""), std::string::npos) << text;
    // The expected definition closes the literal after the last escape and opens a new one before
    // A. Without that break, the A would be read as part of the hex escape.
    EXPECT_NE(text.find("constexpr char kOne[] = \"\\x95\\x5C\" \"A\\\\\";"), std::string::npos) << text;
}

} // namespace
