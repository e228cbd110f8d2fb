/*
 * Tests the text code: escape scanning and character counting, the font table's palette and
 * external characters, line layout, the type-out timer, the choice of glyph texture format, glyph
 * bitmap conversion and the glyph cache rules. Type-out tests drive gtext::TypeOut through
 * TypeOutRun, which calls BeginUpdate, then BeginStep, then each shown character's fade, then
 * EndStep, in that order on every update. Font table tests write their tables, as text or as
 * binary, into a temporary folder and open them from there. The smooth-glyph test compares a glyph
 * reduced from the double-size font with the same glyph drawn by GDI at its own size.
 */
#include "OrnBase/OrnPath.h"
#include "text/GFontTable.h"
#include "text/GGlyphBitmap.h"
#include "text/GGlyphCacheRules.h"
#include "text/GTextLayout.h"
#include "text/GTextScan.h"
#include "text/GTypeOut.h"

#include "TempDir.h"
#include "datakit/IdxWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using gtext::TextChar;

// ---------------------------------------------------------------------------------------------------------
// Escapes and characters

struct Expected
{
    // A double-byte character arrives as one code, lead byte high and trail byte low: 0x82 then
    // 0xA0 reads as 0x82A0.
    WORD code;
    int colour; // -1: no escape before it
};

// Runs TextScanner until Next returns false and records each character with the colour index of
// the escape before it, or -1 where that optional is empty.
std::vector<Expected> Scan(const char* text)
{
    std::vector<Expected> out;
    gtext::TextScanner scanner(text);
    TextChar c;
    while (scanner.Next(&c))
        out.push_back({c.code, c.colourIndex ? *c.colourIndex : -1});
    return out;
}

TEST(TextEscapes, CountingAndReadingAgreeAndNeverPassTheEnd)
{
    struct Case
    {
        const char* text;
        std::vector<Expected> chars;
    };
    // Only the last of several escapes before a character counts ("\c(1)\c(3)z" gives 3), and an
    // empty index reads as 0. In "\\\\c(4)d" the first backslash is dropped alone and the second
    // opens the escape. In "\x95\x5C" the 0x5C is the trail byte of a double-byte character, so it
    // opens no escape and "c(1)" reads as plain characters.
    const Case cases[] = {
        {"abc", {{'a', -1}, {'b', -1}, {'c', -1}}},
        {"\\c(2)ab\\c(0)c", {{'a', 2}, {'b', -1}, {'c', 0}}},
        {"\\c(1)\\c(3)z", {{'z', 3}}},
        {"z\\c(5)", {{'z', -1}}}, // an escape after the last character does nothing
        {"\\c(5)", {}},
        {"\\c(99)z", {{'z', 99}}},
        {"\\c()z", {{'z', 0}}},
        {"\\c(000000000000007999)z", {{'z', 7}}}, // only 15 bytes of the index count
        // A backslash that opens no escape is dropped alone, in counting as in reading.
        {"a\\", {{'a', -1}}},
        {"\\", {}},
        {"\\c", {{'c', -1}}},
        {"a\\c(", {{'a', -1}, {'c', -1}, {'(', -1}}},
        {"\\c(12", {{'c', -1}, {'(', -1}, {'1', -1}, {'2', -1}}},
        {"a\\xb)c", {{'a', -1}, {'x', -1}, {'b', -1}, {')', -1}, {'c', -1}}},
        {"\\\\c(4)d", {{'d', 4}}},
        // Double-byte characters, one of them with a backslash as its trail byte; a lone lead byte at the
        // end.
        {"\x95\x5C"
         "c(1)",
         {{0x955C, -1}, {'c', -1}, {'(', -1}, {'1', -1}, {')', -1}}},
        {"\x82\xA0\xB1 \x01", {{0x82A0, -1}, {0xB1, -1}, {' ', -1}, {0x01, -1}}},
        {"a\x82", {{'a', -1}, {0x82, -1}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        // An exact-size copy: reading past the NUL is caught by the sanitizer build.
        const size_t size = std::strlen(c.text) + 1;
        std::unique_ptr<char[]> exact(new char[size]);
        std::memcpy(exact.get(), c.text, size);

        const std::vector<Expected> got = Scan(exact.get());
        ASSERT_EQ(got.size(), c.chars.size());
        for (size_t i = 0; i < got.size(); ++i)
        {
            EXPECT_EQ(got[i].code, c.chars[i].code) << i;
            EXPECT_EQ(got[i].colour, c.chars[i].colour) << i;
        }
        // The count must match the number of characters read, so counting skips escapes and lone
        // backslashes exactly as reading does.
        EXPECT_EQ(gtext::CountCharacters(exact.get()), int(c.chars.size()));
    }
}

// The escape "\c(12)" is six bytes long, so a complete one returns a pointer to the 'x' right
// after it. An unclosed escape returns one byte past the backslash and leaves the index empty.
TEST(TextEscapes, ReadEscapeStopsAfterTheEscapeOrTheBackslash)
{
    // The same optional is reused across calls, so the later checks show that a failed read clears
    // it and does not leave 12 behind.
    std::optional<int> index;
    const char full[] = "\\c(12)x";
    EXPECT_EQ(gtext::ReadEscape(full, &index), full + 6);
    EXPECT_EQ(index, 12);
    const char open[] = "\\c(12";
    EXPECT_EQ(gtext::ReadEscape(open, &index), open + 1);
    EXPECT_FALSE(index);
    const char last[] = "\\";
    EXPECT_EQ(gtext::ReadEscape(last, &index), last + 1);
    EXPECT_FALSE(index);
}

TEST(TextEscapes, ReadTextShowsASpaceForNothingAndAtMost32Characters)
{
    TextChar chars[gtext::kMaxTextChars];
    for (const char* text : {static_cast<const char*>(nullptr), ""})
    {
        // Both a null and an empty text read as a single space, while CountCharacters(nullptr)
        // still gives 0.
        ASSERT_EQ(gtext::ReadText(text, chars), 1);
        EXPECT_EQ(chars[0].code, ' ');
    }
    EXPECT_EQ(gtext::CountCharacters(nullptr), 0);

    std::string longText;
    // Each repeat is one double-byte character followed by an escape that colours the next
    // character. Reading stops at 32 characters, and the 32nd carries index 1 from the escape that
    // follows the 31st.
    for (int i = 0; i < 40; ++i)
        longText += "\x82\xA0\\c(1)";
    ASSERT_EQ(gtext::ReadText(longText.c_str(), chars), 32);
    EXPECT_EQ(chars[31].code, 0x82A0);
    EXPECT_EQ(chars[31].colourIndex, 1);
    // Text made only of escapes reads as zero characters, unlike empty text, which reads as a
    // space.
    EXPECT_EQ(gtext::ReadText("\\c(3)", chars), 0);
}

// ---------------------------------------------------------------------------------------------------------
// Font table

class FontTableTest : public testing::Test
{
protected:
    // Each form has a fixed file name in the temporary folder, so writing the same form again
    // replaces the earlier file.
    std::string WriteTable(const datakit::IdxTable& table, bool binary)
    {
        const std::string path = m_dir.File(binary ? "font.aidx" : "font.tbl");
        if (binary)
            WriteAll(path, datakit::WriteAidx(table));
        else
            WriteText(path, datakit::WriteIdxText(table));
        return path;
    }

    // The palette holds three colours; #2 has a top byte of 0x80, which the reader turns into full
    // opacity. FONT_EX maps codes 1 to 4 to sections. HEART is complete, NOFILE lacks "File", GONE
    // has no section at all, and BARE's file name begins with a backslash.
    static datakit::IdxTable FullTable()
    {
        datakit::IdxTable t;
        t.Section("FONT_COLOR").lines = {{"#0", "0x00FF00"}, {"#1", "0xFF0000"}, {"#2", "0x80123456"}};
        t.Section("FONT_EX").lines = {
            {"Folder", "ext\\"}, {"#1", "HEART"}, {"#2", "NOFILE"}, {"#3", "GONE"}, {"#4", "BARE"}};
        t.Section("HEART").lines = {{"File", "heart.t32"}, {"OrgX", "1"}, {"OrgY", "3"}};
        t.Section("NOFILE").lines = {{"OrgX", "2"}};
        t.Section("BARE").lines = {{"File", "\\abs\\star.tan"}};
        return t;
    }

    TempDir m_dir{"fonttable"};
};

TEST_F(FontTableTest, ColoursComeFromThePaletteAndTheDefaultFromColourZero)
{
    for (bool binary : {false, true})
    {
        SCOPED_TRACE(binary);
        gtext::FontTable table;
        // Before any table is opened, the default and every colour read 0xFFFFFFFF, and no default
        // can be chosen.
        EXPECT_EQ(table.GetDefaultColor(), 0xFFFFFFFFu);
        EXPECT_EQ(table.GetColor(2), 0xFFFFFFFFu);
        EXPECT_FALSE(table.SetDefaultColor(1));

        table.Open(WriteTable(FullTable(), binary).c_str());
        // The default comes from colour #0 made opaque: 0x00FF00 becomes 0xFF00FF00.
        EXPECT_EQ(table.GetDefaultColor(), 0xFF00FF00u);
        EXPECT_EQ(table.GetColor(2), 0xFF123456u); // always opaque
        EXPECT_EQ(table.GetColor(99), 0xFF000000u);
        // Choosing #1 as the default works only because the palette has an entry #1.
        EXPECT_TRUE(table.SetDefaultColor(1));
        EXPECT_EQ(table.GetDefaultColor(), 0xFFFF0000u);

        // The escape "\c(99)" selects an index the palette lacks: opaque black.
        TextChar chars[gtext::kMaxTextChars];
        ASSERT_EQ(gtext::ReadText("\\c(99)a", chars), 1);
        EXPECT_EQ(table.GetColor(*chars[0].colourIndex), 0xFF000000u);
    }

    // A table without colours keeps the default; one that does not open is no error.
    datakit::IdxTable plain;
    plain.Section("FONT_EX").lines = {{"#1", "HEART"}};
    gtext::FontTable table;
    table.Open(WriteTable(FullTable(), false).c_str());
    // A second table without FONT_COLOR drops the palette, so colour 1 falls back to the default
    // and SetDefaultColor(1) fails. The default taken from the first table stays.
    table.Open(WriteTable(plain, true).c_str());
    EXPECT_EQ(table.GetDefaultColor(), 0xFF00FF00u);
    EXPECT_EQ(table.GetColor(1), 0xFF00FF00u);
    EXPECT_FALSE(table.SetDefaultColor(1));
    // A missing file and a null path each leave the current colours as they are.
    table.Open(m_dir.File("missing.tbl").c_str());
    table.Open(nullptr);
    EXPECT_EQ(table.GetColor(0), 0xFF00FF00u);
}

TEST_F(FontTableTest, ExternalCharactersLieInTheProgramFolderWhateverTheCurrentFolder)
{
    gtext::FontTable table;
    gtext::ExternalChar ext{};
    // Asking before any table is open gives an error, not an empty result.
    EXPECT_EQ(table.GetExternal(1, &ext), 0xF1100E01u); // no table

    table.Open(WriteTable(FullTable(), false).c_str());
    char before[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryA(MAX_PATH, before), 0u);
    // The current folder is changed only for the lookup. It is restored before the result is
    // asserted, so a failed lookup still leaves the process in its old folder.
    ASSERT_TRUE(SetCurrentDirectoryA(m_dir.Folder().c_str()));
    const ErrorCode error = table.GetExternal(1, &ext);
    ASSERT_TRUE(SetCurrentDirectoryA(before));
    ASSERT_EQ(error, 0u);

    // The program folder uses backslashes; they become slashes so it can be compared with the
    // executable's own folder plus a trailing slash.
    std::string folder = std::string(OrnGetProgramFolder());
    for (char& c : folder)
        c = c == '\\' ? '/' : c;
    EXPECT_EQ(folder, std::filesystem::canonical("/proc/self/exe").parent_path().string() + "/");
    // The path is the program folder, then the table's Folder ("ext\"), then the section's File.
    EXPECT_EQ(ext.path, std::string(OrnGetProgramFolder()) + "ext\\heart.t32");
    EXPECT_EQ(ext.orgX, 1);
    EXPECT_EQ(ext.orgY, 3);

    EXPECT_EQ(table.GetExternal(4, &ext), 0u);
    // BARE's File begins with a backslash, yet it is still joined after the folder, which leaves a
    // doubled backslash.
    EXPECT_EQ(ext.path,
              std::string(OrnGetProgramFolder()) + "ext\\\\abs\\star.tan"); // the prefix keeps it relative

    struct Case
    {
        WORD code;
        ErrorCode error;
    };
    const Case failures[] = {
        {2, 0xF1101803}, // no "File"
        {3, 0xF1100E03}, // the named section is missing
        {5, 0xF1101702}, // no entry for the code
    };
    for (const Case& c : failures)
        EXPECT_EQ(table.GetExternal(c.code, &ext), c.error) << c.code;

    datakit::IdxTable colours;
    colours.Section("FONT_COLOR").lines = {{"#0", "1"}};
    table.Open(WriteTable(colours, false).c_str());
    // After a table with only colours is reopened, code 1 fails with the same error as a missing
    // named section, so the earlier external entries are gone.
    EXPECT_EQ(table.GetExternal(1, &ext), 0xF1100E03u);
}

TEST(FontTablePaths, AbsoluteNamesStayAndMissingFoldersAddNothing)
{
    // A relative folder is joined to the program folder. An empty or null folder adds nothing, and
    // a folder that starts with a backslash, a slash or a drive replaces the program folder.
    // "pack.pak+" counts as relative and is joined with no separator.
    EXPECT_EQ(gtext::JoinProgramFolder("\\game\\", "ext\\", "a.t32"), "\\game\\ext\\a.t32");
    EXPECT_EQ(gtext::JoinProgramFolder("\\game\\", "", "a.t32"), "\\game\\a.t32");
    EXPECT_EQ(gtext::JoinProgramFolder("\\game\\", nullptr, "a.t32"), "\\game\\a.t32");
    EXPECT_EQ(gtext::JoinProgramFolder("\\game\\", "\\data\\", "a.t32"), "\\data\\a.t32");
    EXPECT_EQ(gtext::JoinProgramFolder("\\game\\", "/data/", "a.t32"), "/data/a.t32");
    EXPECT_EQ(gtext::JoinProgramFolder("\\game\\", "C:\\data\\", "a.t32"), "C:\\data\\a.t32");
    EXPECT_EQ(gtext::JoinProgramFolder("\\game\\", "pack.pak+", "a.t32"), "\\game\\pack.pak+a.t32");
}

// ---------------------------------------------------------------------------------------------------------
// Layout

TEST(TextLayout, BoxesHangFromTheBaselineAndThePenAdvances)
{
    // The expected points below show how the fields are used: a false first field skips the slot.
    // The box is placed at pen plus the second field, and at baseline minus the third. The fourth
    // and fifth give the box size, and the sixth and seventh move the pen in x and y.
    const gtext::GlyphBox glyphs[] = {
        {true, 1, 14, 8, 14, 10, 0},  // a capital
        {true, 0, 0, 1, 1, 10, 0},    // a space: a 1 x 1 box at the pen, the usual advance
        {false, 5, 5, 5, 5, 50, 50},  // an empty slot is skipped entirely
        {true, 2, 13, 20, 16, 20, 0}, // an external picture: OrgX 2, OrgY 3 of a 16-pixel height
        {true, 0, 2, 4, 4, 0, 5},     // a glyph that moves the baseline down
        {true, 0, 0, 0, 0, 6, 0},     // nothing to draw, but it advances
        {true, 0, 0, 3, 3, 0, 0},
    };
    POINT at[7] = {};
    at[2] = POINT{-7, -7};
    // The baseline is 50 + 18 = 68. The capital lands at (100 + 1, 68 − 14) = (101, 54), and the
    // pen moves to 110. After the skipped slot the picture lands at (120 + 2, 68 − 13) = (122,
    // 55). The glyph at 140 moves the baseline to 73. The rectangle's bottom, 76, comes from the
    // last box, 73 + 3.
    const RECT r = gtext::LayoutLine(100, 50, 18, glyphs, 7, at);
    const POINT expected[] = {{101, 54}, {110, 68}, {-7, -7}, {122, 55}, {140, 66}, {140, 73}, {146, 73}};
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ(at[i].x, expected[i].x) << i;
        EXPECT_EQ(at[i].y, expected[i].y) << i;
    }
    EXPECT_EQ(r.left, 101);
    EXPECT_EQ(r.top, 54);
    EXPECT_EQ(r.right, 149);
    EXPECT_EQ(r.bottom, 76);

    // A line whose only glyph is skipped returns an all-zero rectangle.
    const RECT none = gtext::LayoutLine(100, 50, 18, glyphs + 2, 1, at);
    EXPECT_EQ(none.left | none.top | none.right | none.bottom, 0);
}

// ---------------------------------------------------------------------------------------------------------
// Type-out

// A text object's characters as the type-out drives them: a started character is visible and fades in over
// its fade time; Update reports the end of its fade once.
class TypeOutRun
{
public:
    TypeOutRun(int count, DWORD typeMs) : m_count(count) { m_type.Start(count, typeMs); }

    // CompleteNow shows every character at once with no fade and no message. Animate does nothing
    // this update. Only Step goes on to start characters and run their fades.
    void Update(DWORD ms)
    {
        switch (m_type.BeginUpdate(ms))
        {
        case gtext::TypeOut::Action::CompleteNow:
            for (int i = 0; i < m_count; ++i)
                m_chars[i] = Char{false, false, 0, 0};
            return;
        case gtext::TypeOut::Action::Animate:
            return;
        case gtext::TypeOut::Action::Step:
            break;
        }
        // The clock advances before the step, so a character's start time is the end of the update
        // that starts it.
        m_now += ms;
        gtext::TypeStep step;
        if (!m_type.BeginStep(ms, &step))
            return;
        // BeginStep names the range first to target, and only characters still hidden start. A
        // character reached by two overlapping ranges therefore starts only once.
        for (int i = step.first; i <= step.target && i < m_count; ++i)
        {
            if (m_chars[i].hidden)
            {
                m_chars[i] = Char{false, true, 0, step.fadeMs};
                m_startedAt[i] = m_now;
            }
        }
        DWORD result = 0;
        // Each iteration overwrites result, so EndStep sees only the fade outcome of the last
        // shown character; the message follows the last fade.
        for (int i = 0; i <= m_type.Shown() && i < m_count; ++i)
            result = UpdateChar(m_chars[i], ms);
        if (m_type.EndStep(result))
        {
            EXPECT_EQ(m_messageAt, -1) << "posted twice";
            m_messageAt = m_now;
        }
    }

    int Visible() const
    {
        int n = 0;
        for (int i = 0; i < m_count; ++i)
            n += !m_chars[i].hidden;
        return n;
    }
    // Gives -1 for a character that never started.
    int StartedAt(int i) const { return m_startedAt.count(i) ? m_startedAt.at(i) : -1; }
    int MessageAt() const { return m_messageAt; }
    const gtext::TypeOut& Type() const { return m_type; }

private:
    struct Char
    {
        bool hidden = true;
        bool fading = false;
        int elapsed = 0;
        int duration = 0;
    };
    // Returns kEffectEnded only once, in the update where elapsed first reaches the duration. A
    // duration of 0 ends on the first update.
    static DWORD UpdateChar(Char& c, DWORD ms)
    {
        if (!c.fading)
            return 0;
        c.elapsed += int(ms);
        if (c.elapsed < c.duration)
            return 0;
        c.fading = false;
        return gtext::kEffectEnded;
    }

    gtext::TypeOut m_type;
    int m_count;
    Char m_chars[gtext::kMaxTextChars];
    std::map<int, int> m_startedAt;
    int m_now = 0;
    int m_messageAt = -1;
};

TEST(TypeOut, CharactersStartEveryThirtySecondOfTheTimeAndTheMessageFollowsTheLastFade)
{
    struct Case
    {
        DWORD typeMs;
        int count;
        DWORD stepMs;
        int ninthStart; // when the tenth character started
        int messageAt;
    };
    // At 640 ms a character starts every 20 ms and fades for 80. The tenth starts at 180, and that
    // step's 20 ms already count toward its fade. The fade then reaches 80 at 240 rather than 260.
    // In steps of 1 it ends at 180 + 80 − 1 = 259.
    const Case cases[] = {
        {640, 10, 20, 180, 240},     // fades of 80 ms; the first step starts two characters
        {640, 10, 1, 180, 259},      // a fade's first millisecond runs in the step that starts it
        {640, 10, 1000, 5000, 5000}, // long steps: at most two new characters each
        {7, 10, 1, 5, 5},            // fades of 0 ms end in their first step
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.typeMs << " ms in steps of " << c.stepMs);
        TypeOutRun run(c.count, c.typeMs);
        EXPECT_EQ(run.Visible(), 0);
        // The loop stops once the message is posted, with 10000 ms as a bound.
        for (int t = 0; t < 10000 && run.MessageAt() < 0; t += int(c.stepMs))
            run.Update(c.stepMs);
        EXPECT_EQ(run.StartedAt(9), c.ninthStart);
        EXPECT_EQ(run.MessageAt(), c.messageAt);
        EXPECT_EQ(run.Visible(), 10);
        EXPECT_EQ(run.Type().State(), gtext::TYPE_COMPLETE);
        EXPECT_EQ(run.Type().TypeTime(), 0);
        // One more update after completion must not post a second message; Update checks this
        // itself.
        run.Update(c.stepMs);
    }

    // Visible characters along the way at 640 ms in steps of 20.
    TypeOutRun run(10, 640);
    // The first 20 ms step starts two characters and each later step starts one more, so at t ms
    // t/20 + 1 are visible: six at 100.
    const std::pair<int, int> visible[] = {{20, 2}, {40, 3}, {100, 6}, {180, 10}};
    int now = 0;
    for (const auto& [time, count] : visible)
    {
        while (now < time)
        {
            run.Update(20);
            now += 20;
        }
        EXPECT_EQ(run.Visible(), count) << time;
    }
    for (int k = 1; k < 10; ++k)
        EXPECT_EQ(run.StartedAt(k), 20 * k);
}

TEST(TypeOut, CompletingAtOnceAndTextsThatNeverType)
{
    TypeOutRun run(10, 640);
    // An update of no time starts nothing and leaves the text typing.
    run.Update(0); // no time: nothing starts
    EXPECT_EQ(run.Visible(), 0);
    EXPECT_EQ(run.Type().State(), gtext::TYPE_TYPING);
    run.Update(60);
    EXPECT_EQ(run.Visible(), 3);
    // Passing kCompleteNowMs completes every character at once. Shown becomes the last index, 9,
    // and no message is ever posted afterwards.
    run.Update(gtext::kCompleteNowMs);
    EXPECT_EQ(run.Visible(), 10);
    EXPECT_EQ(run.Type().State(), gtext::TYPE_COMPLETE);
    EXPECT_EQ(run.Type().Shown(), 9);
    for (int i = 0; i < 50; ++i)
        run.Update(20);
    EXPECT_EQ(run.MessageAt(), -1);

    // Without a type-out time the text is complete at once.
    gtext::TypeOut plain;
    plain.Start(5, 0);
    EXPECT_EQ(plain.State(), gtext::TYPE_COMPLETE);
    EXPECT_EQ(plain.Shown(), 4);
    EXPECT_EQ(plain.BeginUpdate(20), gtext::TypeOut::Action::Animate);

    // Only escapes: nothing to show, so the text never completes and posts nothing.
    TypeOutRun empty(0, 640);
    for (int i = 0; i < 100; ++i)
        empty.Update(20);
    EXPECT_EQ(empty.MessageAt(), -1);
    EXPECT_EQ(empty.Type().State(), gtext::TYPE_TYPING);

    // Type-out times beyond the signed range stay positive.
    gtext::TypeOut huge;
    // A type-out time above the signed range is clamped to 0x7FFFFFFF. One large step still
    // reaches the last index, 2, with a positive fade time.
    huge.Start(3, 0xFFFFFFF0);
    EXPECT_EQ(huge.TypeTime(), 0x7FFFFFFF);
    huge.BeginUpdate(1);
    gtext::TypeStep step;
    ASSERT_TRUE(huge.BeginStep(0x7FFFFFFE, &step));
    EXPECT_EQ(step.target, 2);
    EXPECT_GT(step.fadeMs, 0);
}

// ---------------------------------------------------------------------------------------------------------
// Glyph texture format and bitmaps

TEST(GlyphFormat, OnlyFormatsTheFillsWriteAreChosen)
{
    using Accepts = std::map<D3DFORMAT, D3DFORMAT>; // requested -> the device's answer; missing: nothing
    struct Case
    {
        D3DFORMAT display;
        Accepts accepts;
        D3DFORMAT expected;
    };
    const Accepts all = {{D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8}, {D3DFMT_A4R4G4B4, D3DFMT_A4R4G4B4}};
    // A 32-bit display asks first for A8R8G8B8 and a 16-bit display for A4R4G4B4. Each answer from
    // the device is taken only if it is a format the fills write, A8R8G8B8 or A4R4G4B4. An answer
    // of A8R3G3B2 sends the choice to the other format, and UNKNOWN comes back when neither works.
    const Case cases[] = {
        {D3DFMT_X8R8G8B8, all, D3DFMT_A8R8G8B8},
        {D3DFMT_A8R8G8B8, all, D3DFMT_A8R8G8B8},
        {D3DFMT_R5G6B5, all, D3DFMT_A4R4G4B4},
        {D3DFMT_X8R8G8B8,
         {{D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4}, {D3DFMT_A4R4G4B4, D3DFMT_A4R4G4B4}},
         D3DFMT_A4R4G4B4},
        // A 16-bit display whose device would answer A8R3G3B2: a format no fill writes.
        {D3DFMT_R5G6B5,
         {{D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8}, {D3DFMT_A4R4G4B4, D3DFMT_A8R3G3B2}},
         D3DFMT_A8R8G8B8},
        {D3DFMT_R5G6B5,
         {{D3DFMT_A8R8G8B8, D3DFMT_A8R3G3B2}, {D3DFMT_A4R4G4B4, D3DFMT_A8R3G3B2}},
         D3DFMT_UNKNOWN},
        {D3DFMT_X8R8G8B8, {}, D3DFMT_UNKNOWN},
    };
    for (const Case& c : cases)
    {
        // The lambda stands in for the device: it returns the mapped answer, or UNKNOWN for a
        // format the case does not list.
        const D3DFORMAT got = gtext::ChooseGlyphFormat(c.display, [&](D3DFORMAT requested) {
            auto it = c.accepts.find(requested);
            return it == c.accepts.end() ? D3DFMT_UNKNOWN : it->second;
        });
        EXPECT_EQ(got, c.expected) << c.display;
    }
}

TEST(GlyphBitmap, SmoothGlyphsSumTwoByTwoBlocksInsideTheDoubleGlyphOnly)
{
    // A 3 x 3 double glyph (rows 4 bytes apart) whose padding byte holds garbage, reduced to 2 x 2.
    const BYTE doubled[] = {
        64, 64, 10, 0xEE, //
        64, 64, 20, 0xEE, //
        1,  2,  3,  0xEE, //
    };
    BYTE out[8];
    std::memset(out, 0x55, sizeof out);
    // Each output texel sums a 2 x 2 block of the source. Out[0] is 4 × 64 = 256, capped at 255;
    // out[1] is 10 + 20 + 0 for the padding byte. The second output row reads only source row 2,
    // giving 1 + 2 = 3 and 3 + 0 = 3. Padding bytes of the output are set to 0.
    ASSERT_TRUE(gtext::DownsampleGlyph(doubled, sizeof doubled, 3, 3, out, sizeof out, 2, 2));
    const BYTE expected[] = {255, 30, 0, 0, 3, 3, 0, 0}; // 256 capped; padding and missing row count 0
    EXPECT_EQ(std::memcmp(out, expected, sizeof out), 0);

    // A blank double glyph (height 0) under a visible one: an empty bitmap, no division by its height.
    std::memset(out, 0x55, sizeof out);
    // A null source of height 0 is accepted and clears the whole output.
    ASSERT_TRUE(gtext::DownsampleGlyph(nullptr, 0, 0, 0, out, sizeof out, 2, 2));
    EXPECT_EQ(std::memcmp(out, std::vector<BYTE>(8, 0).data(), 8), 0);

    // Columns whose block starts outside a narrower double glyph stay 0; a short source reads as 0.
    const BYTE narrow[] = {64, 0, 0, 0, 64, 0, 0, 0};
    // The source is one pixel wide with 4-byte rows, but only 8 bytes long. Out[0] is 64 + 64 =
    // 128. Column 1's block starts past the width and stays 0, and the second output row lies past
    // the data, so it is 0 too.
    ASSERT_TRUE(gtext::DownsampleGlyph(narrow, sizeof narrow, 1, 4, out, sizeof out, 2, 2));
    const BYTE narrowExpected[] = {128, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(out, narrowExpected, sizeof out), 0);

    // An output one byte shorter than two 4-byte rows is refused.
    EXPECT_FALSE(gtext::DownsampleGlyph(doubled, sizeof doubled, 3, 3, out, 7, 2, 2));
}

TEST(GlyphBitmap, TexelsAreWhiteWithTheGlyphAsAlpha)
{
    const BYTE grey[] = {0, 0x80, 0xFF, 0, 0x0F, 0xF0, 0x10, 0}; // 3 x 2, rows 4 bytes apart
    uint32_t argb[6];
    ASSERT_TRUE(
        gtext::FillGreyTexels(D3DFMT_A8R8G8B8, grey, sizeof grey, 3, 2, reinterpret_cast<BYTE*>(argb), 12));
    const uint32_t argbExpected[] = {0x00FFFFFF, 0x80FFFFFF, 0xFFFFFFFF, 0x0FFFFFFF, 0xF0FFFFFF, 0x10FFFFFF};
    EXPECT_EQ(std::memcmp(argb, argbExpected, sizeof argb), 0);

    // 16-bit texels, rows 8 bytes apart: the alpha nibble is the value's top four bits.
    uint16_t small[8] = {};
    ASSERT_TRUE(
        gtext::FillGreyTexels(D3DFMT_A4R4G4B4, grey, sizeof grey, 3, 2, reinterpret_cast<BYTE*>(small), 8));
    // The alpha nibble is the value shifted right by four: 0x0F gives 0x0FFF and 0xF0 gives
    // 0xFFFF. The fourth texel of each 8-byte row is not written and keeps its 0.
    const uint16_t smallExpected[] = {0x0FFF, 0x8FFF, 0xFFFF, 0, 0x0FFF, 0xFFFF, 0x1FFF, 0};
    EXPECT_EQ(std::memcmp(small, smallExpected, sizeof small), 0);

    // 1-bit: 10 pixels a row in 4-byte rows, most significant bit first.
    const BYTE mono[] = {0xA0, 0x40, 0, 0, 0x00, 0xC0, 0, 0};
    uint32_t monoArgb[20];
    ASSERT_TRUE(gtext::FillMonoTexels(D3DFMT_A8R8G8B8, mono, sizeof mono, 10, 2,
                                      reinterpret_cast<BYTE*>(monoArgb), 40));
    // 0xA0 sets pixels 0 and 2 and 0x40 sets pixel 9. 0xC0 in the second row's second byte sets
    // its pixels 8 and 9, which are 18 and 19. Unset pixels are fully 0, not transparent white.
    const std::vector<int> set = {0, 2, 9, 18, 19};
    for (int i = 0; i < 20; ++i)
    {
        const bool on = std::find(set.begin(), set.end(), i) != set.end();
        EXPECT_EQ(monoArgb[i], on ? 0xFFFFFFFFu : 0u) << i;
    }
    uint16_t mono16[10];
    ASSERT_TRUE(gtext::FillMonoTexels(D3DFMT_A4R4G4B4, mono, 4, 10, 1, reinterpret_cast<BYTE*>(mono16), 20));
    EXPECT_EQ(mono16[0], 0xFFFF);
    EXPECT_EQ(mono16[1], 0);

    // Formats no fill writes, and bitmaps too short for the box, are refused.
    EXPECT_FALSE(
        gtext::FillGreyTexels(D3DFMT_A8R3G3B2, grey, sizeof grey, 3, 2, reinterpret_cast<BYTE*>(small), 8));
    // A height of 3 needs 12 source bytes where only 8 are given.
    EXPECT_FALSE(
        gtext::FillGreyTexels(D3DFMT_A8R8G8B8, grey, sizeof grey, 3, 3, reinterpret_cast<BYTE*>(argb), 12));
    // One byte cannot hold a 10-pixel mono row. The call after it shows that a height of 0 is
    // refused as well.
    EXPECT_FALSE(
        gtext::FillMonoTexels(D3DFMT_A8R8G8B8, mono, 1, 10, 1, reinterpret_cast<BYTE*>(monoArgb), 40));
    EXPECT_FALSE(gtext::FillMonoTexels(D3DFMT_A8R8G8B8, mono, sizeof mono, 10, 0,
                                       reinterpret_cast<BYTE*>(monoArgb), 40));
}

// A smooth glyph of the game's font reduced from the double-size font keeps the ink of the glyph drawn at
// its own size.
TEST(GlyphBitmap, SmoothGlyphOfTheGameFontMatchesItsDirectRendering)
{
    const MAT2 matrix = {{1, 1}, {0, 0}, {0, 0}, {1, 1}};
    LOGFONTA lf{};
    lf.lfHeight = -20;
    lf.lfCharSet = SHIFTJIS_CHARSET;
    lf.lfOutPrecision = OUT_CHARACTER_PRECIS;
    lf.lfClipPrecision = CLIP_CHARACTER_PRECIS;
    lf.lfQuality = PROOF_QUALITY;
    lf.lfPitchAndFamily = FIXED_PITCH;
    std::strcpy(lf.lfFaceName, "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E");
    const LOGFONTA twice = gtext::DoubleFont(lf);
    HFONT normal = CreateFontIndirectA(&lf);
    HFONT doubled = CreateFontIndirectA(&twice);
    ASSERT_NE(normal, nullptr);
    ASSERT_NE(doubled, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    for (UINT code : {UINT('A'), 0x82A0u, 0xB1u})
    {
        SCOPED_TRACE(code);
        GLYPHMETRICS gm{};
        GLYPHMETRICS gm2{};
        SelectObject(dc, normal);
        // The first call passes no buffer and returns the size the bitmap needs; the second fills
        // a buffer of that size.
        const DWORD size = GetGlyphOutlineA(dc, code, GGO_GRAY8_BITMAP, &gm, 0, nullptr, &matrix);
        ASSERT_NE(size, GDI_ERROR);
        std::vector<BYTE> direct(size);
        ASSERT_EQ(GetGlyphOutlineA(dc, code, GGO_GRAY8_BITMAP, &gm, size, direct.data(), &matrix), size);
        SelectObject(dc, doubled);
        const DWORD size2 = GetGlyphOutlineA(dc, code, GGO_GRAY8_BITMAP, &gm2, 0, nullptr, &matrix);
        ASSERT_NE(size2, GDI_ERROR);
        std::vector<BYTE> big(size2);
        ASSERT_EQ(GetGlyphOutlineA(dc, code, GGO_GRAY8_BITMAP, &gm2, size2, big.data(), &matrix), size2);

        std::vector<BYTE> smooth(size);
        // The double-size bitmap is reduced straight into a buffer shaped like the direct
        // rendering, using the direct glyph's box.
        ASSERT_TRUE(gtext::DownsampleGlyph(big.data(), big.size(), gm2.gmBlackBoxX, gm2.gmBlackBoxY,
                                           smooth.data(), smooth.size(), gm.gmBlackBoxX, gm.gmBlackBoxY));
        long inkDirect = 0;
        long inkSmooth = 0;
        for (size_t i = 0; i < size; ++i)
        {
            inkDirect += 4 * direct[i]; // 0-64 each, so four times is the smooth glyph's 0-256
            inkSmooth += smooth[i];
        }
        // The totals need only agree within 20%, since the two sizes are rasterized separately.
        EXPECT_NEAR(double(inkSmooth), double(inkDirect), 0.2 * double(inkDirect));
    }
    DeleteDC(dc);
    DeleteObject(normal);
    DeleteObject(doubled);
}

// ---------------------------------------------------------------------------------------------------------
// Glyph cache rules

TEST(GlyphCacheRules, FontsAreOneOnlyWhenEveryFieldAndTheSmoothingAgree)
{
    LOGFONTA a{};
    a.lfHeight = -20;
    a.lfCharSet = SHIFTJIS_CHARSET;
    std::strcpy(a.lfFaceName, "Face");
    LOGFONTA tail = a;
    tail.lfFaceName[6] = 'x'; // after the NUL: not part of the name
    // The smoothing flags are compared as true or false, so TRUE and 1 agree, and TRUE never
    // matches FALSE.
    EXPECT_TRUE(gtext::SameFont(a, TRUE, tail, 1));
    EXPECT_FALSE(gtext::SameFont(a, TRUE, a, FALSE));

    using Change = void (*)(LOGFONTA&);
    // Each change alters exactly one LOGFONTA field, including the first letter of the face name;
    // every one must make the fonts differ.
    const Change changes[] = {
        [](LOGFONTA& f) { f.lfHeight = -21; },       [](LOGFONTA& f) { f.lfWidth = 1; },
        [](LOGFONTA& f) { f.lfEscapement = 1; },     [](LOGFONTA& f) { f.lfOrientation = 1; },
        [](LOGFONTA& f) { f.lfWeight = 700; },       [](LOGFONTA& f) { f.lfItalic = 1; },
        [](LOGFONTA& f) { f.lfUnderline = 1; },      [](LOGFONTA& f) { f.lfStrikeOut = 1; },
        [](LOGFONTA& f) { f.lfCharSet = 0; },        [](LOGFONTA& f) { f.lfOutPrecision = 2; },
        [](LOGFONTA& f) { f.lfClipPrecision = 1; },  [](LOGFONTA& f) { f.lfQuality = 2; },
        [](LOGFONTA& f) { f.lfPitchAndFamily = 1; }, [](LOGFONTA& f) { f.lfFaceName[0] = 'f'; },
    };
    for (size_t i = 0; i < std::size(changes); ++i)
    {
        LOGFONTA b = a;
        changes[i](b);
        EXPECT_FALSE(gtext::SameFont(a, TRUE, b, TRUE)) << i;
    }
    // DoubleFont doubles height and width and leaves the weight alone.
    const LOGFONTA d = gtext::DoubleFont(LOGFONTA{-20, 8, 0, 0, 400, 0, 0, 0, 128, 0, 0, 0, 0, "Face"});
    EXPECT_EQ(d.lfHeight, -40);
    EXPECT_EQ(d.lfWidth, 16);
    EXPECT_EQ(d.lfWeight, 400);
    // The code goes in the high 16 bits and the second argument in the low bits: 0x82A0 and 3 give
    // 0x82A00003.
    EXPECT_EQ(gtext::GlyphKey(0x82A0, 3), 0x82A00003u);
}

TEST(GlyphCacheRules, PurgeThresholdGrowsWithTheSquareOfTheEntries)
{
    EXPECT_EQ(gtext::PurgeThreshold(2042, 1021, false), 1u);
    EXPECT_EQ(gtext::PurgeThreshold(1021, 4084, false), 1u);
    EXPECT_EQ(gtext::PurgeThreshold(4084, 1021 * 64, false), 256u);
    EXPECT_EQ(gtext::PurgeThreshold(100, 100, false), 0u);
    EXPECT_EQ(gtext::PurgeThreshold(0, 0, false), 0u);
    // With the last argument true the threshold is 0xFFFFFFFF whatever the counts.
    EXPECT_EQ(gtext::PurgeThreshold(5, 5, true), 0xFFFFFFFFu);
}

TEST(GlyphCacheRules, TheTextureLivesExactlyAsLongAsACopy)
{
    // -1 stands for no texture, and counting starts again from there whenever the last user goes.
    volatile LONG users = -1;
    int builds = 0;
    int releases = 0;
    int copyToken = 0;
    bool copyFails = false;
    ErrorCode buildError = 0;
    auto build = [&] {
        ++builds;
        return buildError;
    };
    auto copy = [&]() -> int* { return copyFails ? nullptr : &copyToken; };
    auto release = [&] { ++releases; };

    // A failed first copy gives the texture back at once instead of keeping a count of 0.
    copyFails = true;
    // Build runs and the copy fails, so release runs at once and the count returns to -1.
    EXPECT_EQ(gtext::AcquireGlyphCopy(&users, build, copy, release), nullptr);
    EXPECT_EQ(LONG(users), -1);
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(releases, 1);

    // A failed build leaves no user and no texture to release.
    copyFails = false;
    buildError = 0x510C0302;
    // A failed build does not call release; releases stay at 1.
    EXPECT_EQ(gtext::AcquireGlyphCopy(&users, build, copy, release), nullptr);
    EXPECT_EQ(LONG(users), -1);
    EXPECT_EQ(releases, 1);

    buildError = 0;
    EXPECT_NE(gtext::AcquireGlyphCopy(&users, build, copy, release), nullptr);
    EXPECT_NE(gtext::AcquireGlyphCopy(&users, build, copy, release), nullptr);
    copyFails = true;
    // Builds stay at 3 across the later acquires, so build runs only while no texture exists. A
    // failed copy while others hold the texture keeps both it and the count of 2.
    EXPECT_EQ(gtext::AcquireGlyphCopy(&users, build, copy, release), nullptr); // not the last: kept
    EXPECT_EQ(LONG(users), 2);
    EXPECT_EQ(builds, 3);
    gtext::ReleaseGlyphUse(&users, release);
    EXPECT_EQ(releases, 1);
    // Only the release of the last user calls release and brings the count back to -1.
    gtext::ReleaseGlyphUse(&users, release);
    EXPECT_EQ(LONG(users), -1);
    EXPECT_EQ(releases, 2);
}

} // namespace
