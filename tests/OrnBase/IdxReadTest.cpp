/*
 * Tests CIdxRead, a reader of sectioned key tables that opens a text file, a binary AIDX file, a
 * Z0 file or an archive member named as archive+member. Open returns the section count and
 * OpenSection selects one section by name; lookups by key or by number then read only that
 * section. Failures leave a code readable through GetLastError, and the tests pin exact codes.
 * TestTable makes protected lookups and OpenFinalized public, so tests can read value lengths and
 * feed in-memory binary tables built with the datakit writers. The last tests check that every
 * form of one table gives identical answers.
 */
#include "OrnBase/ArxIOProc.h"
#include "OrnBase/CIdxRead.h"
#include "TempDir.h"

#include "datakit/ByteWriter.h"
#include "datakit/IdxWriter.h"
#include "datakit/PackWriter.h"
#include "datakit/Z0Writer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <optional>

namespace {

namespace fs = std::filesystem;

// Exposes the binary form's entry point.
class TestTable : public CIdxRead
{
public:
    using CIdxRead::impl_GetStrFromIdx;
    using CIdxRead::impl_GetStrFromKey;
    using CIdxRead::Is;
    using CIdxRead::OpenFinalized;
};

// Copies the bytes into a fresh CMem block. An empty vector gives an empty CMem, since Alloc(0)
// returns null.
CMem MemOf(const std::vector<uint8_t>& bytes)
{
    CMem mem;
    if (void* p = mem.Alloc(static_cast<unsigned int>(bytes.size())))
        std::memcpy(p, bytes.data(), bytes.size());
    return mem;
}

class IdxReadTest : public testing::Test
{
protected:
    // Both overloads write into the fixture's temporary folder and return the full path, ready for
    // Open.
    std::string Write(const std::string& name, const std::string& text) const
    {
        WriteText(m_dir.File(name), text);
        return m_dir.File(name);
    }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        WriteAll(m_dir.File(name), bytes);
        return m_dir.File(name);
    }

    TempDir m_dir;
};

// Every line of the grammar, in one table; each query names its section.
const char kGrammar[] = "PRE=before any header\r\n"
                        "[SEC]\r\n"
                        "PLAIN=value\r\n"
                        "SPACED =v1\r\n"
                        "TABBED\t\t=v2\r\n"
                        "BLANKVALUE= v3\r\n"
                        "CUT=v4 and more\r\n"
                        "SEMI=v5;comment\r\n"
                        "SLASH=v6/comment\r\n"
                        "EQUALS=a=b\r\n"
                        "NOEQUALS\r\n"
                        "NO EQUALS\r\n"
                        "  INDENT=ignored\r\n"
                        ";COMMENT=ignored\r\n"
                        "//SLASHED=ignored\r\n"
                        "LATE ;x=y\r\n"
                        "#12=abc\r\n"
                        "12=twelve\r\n"
                        "#-1=minus_one\r\n"
                        "#0x10=nothex\r\n"
                        "#007=seven\r\n"
                        "DUP=first\r\n"
                        "DUP=second\r\n"
                        "EOFCHAR=v7\x1A\r\n"
                        "LF=v8\n"
                        "CR=v9\r"
                        "AFTERCR=swallowed by the CR line\n"
                        "\r\n"
                        "[OTHER]\r\n"
                        "PLAIN=other\r\n"
                        "[NOCLOSE\r\n"
                        "HIDDEN=inOTHER\r\n"
                        "[]\r\n"
                        "NONAME=x\r\n"
                        "[SEC]\r\n"
                        "DUP=third\r\n"
                        "AGAIN=joinsSEC\r\n"
                        "[\x83\x5D\x83\x65]\r\n" // a second byte 0x5D is no "]"
                        "\x83\x4C\x81\x5B=\x92\x6C\x95\x5C\x8E\xA6\r\n"
                        "DBCS=\x83\x5D\x83\x5C\x81\x5D\r\n"
                        "LONELEAD=v\x81\n" // a lead byte before a byte that cannot be its trail byte
                        "NEXTLINE=kept\r\n"
                        "LEADSLASH=a\x81/comment\r\n"
                        "LAST=nolineend";

TEST_F(IdxReadTest, TextGrammar)
{
    TestTable t;
    // The repeated [SEC] header adds no fifth section; its new keys join the first SEC.
    ASSERT_EQ(t.Open(Write("grammar.tbl", kGrammar).c_str()), 4); // SEC, OTHER, "", and the Shift-JIS one
    EXPECT_EQ(t.GetLastError(), 0u);

    struct Query
    {
        const char* section;
        const char* key;   // "#n" asks by number
        const char* value; // NULL: missing
    };
    // The queries pin these rules. A key ends at its first space or tab, and a value ends at its
    // first space, ';' or '/', so BLANKVALUE is empty and LATE takes y. A line that starts with
    // whitespace, ';' or '//', or has no '=', adds nothing. Only the first '=' splits. The first
    // duplicate wins even across a repeated header. 0x1A ends a value. A lone CR ends a line and
    // swallows the text up to the next LF. #-1 masked to 31 bits is 2147483647, #0x10 reads as #0
    // and #007 as #7.
    const Query queries[] = {
        {"SEC", "PLAIN", "value"},
        {"SEC", "SPACED", "v1"},
        {"SEC", "TABBED", "v2"},
        {"SEC", "BLANKVALUE", ""},
        {"SEC", "CUT", "v4"},
        {"SEC", "SEMI", "v5"},
        {"SEC", "SLASH", "v6"},
        {"SEC", "EQUALS", "a=b"},
        {"SEC", "NOEQUALS", nullptr},
        {"SEC", "NO", nullptr},
        {"SEC", "INDENT", nullptr},
        {"SEC", "COMMENT", nullptr},
        {"SEC", "SLASHED", nullptr},
        {"SEC", "LATE", "y"},
        {"SEC", "#12", "abc"},
        {"SEC", "12", "twelve"},
        {"SEC", "#-1", "minus_one"},
        {"SEC", "#2147483647", "minus_one"}, // numbers keep 31 bits
        {"SEC", "#0", "nothex"},
        {"SEC", "#7", "seven"},
        {"SEC", "DUP", "first"},
        {"SEC", "EOFCHAR", "v7"},
        {"SEC", "LF", "v8"},
        {"SEC", "CR", "v9"},
        {"SEC", "AFTERCR", nullptr},
        {"SEC", "AGAIN", "joinsSEC"},
        {"SEC", "PRE", nullptr},
        {"SEC", "dup", nullptr}, // case-sensitive
        {"OTHER", "PLAIN", "other"},
        {"OTHER", "HIDDEN", "inOTHER"},
        {"OTHER", "NONAME", nullptr},
        {"OTHER", "DUP", nullptr},
        {"\x83\x5D\x83\x65", "\x83\x4C\x81\x5B", "\x92\x6C\x95\x5C\x8E\xA6"},
        {"\x83\x5D\x83\x65", "DBCS", "\x83\x5D\x83\x5C\x81\x5D"},
        {"\x83\x5D\x83\x65", "LONELEAD", "v\x81"},
        {"\x83\x5D\x83\x65", "NEXTLINE", "kept"},
        {"\x83\x5D\x83\x65", "LEADSLASH", "a\x81"},
        {"\x83\x5D\x83\x65", "LAST", "nolineend"},
    };
    // In the multi-byte section, a second byte equal to ']' or '\' is not taken for that
    // character. A lead byte with no valid trail before '\n' does not swallow the line end, and
    // '/' after a lead byte still cuts the value. For found values the length counts the NUL, so
    // "value" reports 6.
    for (const Query& q : queries)
    {
        SCOPED_TRACE(std::string(q.section) + " / " + q.key);
        ASSERT_TRUE(t.OpenSection(q.section));
        DWORD length = 0;
        const char* value = q.key[0] == '#' ? t.impl_GetStrFromIdx(std::atoi(q.key + 1), &length)
                                            : t.impl_GetStrFromKey(q.key, &length);
        if (!q.value)
        {
            EXPECT_EQ(value, nullptr);
            EXPECT_NE(t.GetLastError(), 0u);
            continue;
        }
        ASSERT_NE(value, nullptr);
        EXPECT_STREQ(value, q.value);
        EXPECT_EQ(length, std::strlen(q.value) + 1);
    }
    // An unclosed header names no section, so its lines stayed in OTHER and selecting it fails.
    EXPECT_FALSE(t.OpenSection("NOCLOSE"));
    EXPECT_EQ(t.GetLastError(), 0xF1100E03u);
    // Keys before the first header belong to no section that a name selects.
    EXPECT_FALSE(t.OpenSection("PRE"));
    EXPECT_EQ(t.GetStrFromKey("PRE"), nullptr);
    EXPECT_EQ(t.GetLastError(), 0xF1101801u);
}

TEST_F(IdxReadTest, NumbersAreReadAs32BitLongs)
{
    TestTable t;
    // Integers honour 0x and leading-zero prefixes (0x1F is 31, 010 is 8). Parsing stops at the
    // first non-digit, so 12abc gives 12, and text or a missing key gives 0. Out-of-range input
    // maps as listed: 99999999999 gives -1 and -99999999999 gives INT_MIN.
    ASSERT_EQ(
        t.Open(Write("n.tbl",
                     "[N]\nDEC=1234\nNEG=-5\nHEX=0x1F\nOCT=010\nALLONES=0xFFFFFFFF\nMAX=0x7FFFFFFF\n"
                     "HUGE=99999999999\nTINY=-99999999999\nTRAIL=12abc\nTEXT=abc\n#12=abc\n#3=0x80000000\n")
                   .c_str()),
        1);
    ASSERT_TRUE(t.OpenSection("N"));
    const struct
    {
        const char* key;
        int value;
    } keys[] = {{"DEC", 1234},   {"NEG", -5},      {"HEX", 31},   {"OCT", 8},
                {"ALLONES", -1}, {"MAX", INT_MAX}, {"HUGE", -1},  {"TINY", INT_MIN},
                {"TRAIL", 12},   {"TEXT", 0},      {"MISSING", 0}};
    for (const auto& k : keys)
        EXPECT_EQ(t.GetIntFromKey(k.key), k.value) << k.key;
    // Numbered lookups parse the same way: #3 holds 0x80000000, which becomes INT_MIN in 32 bits,
    // and the absent #4 gives 0 and leaves the error checked below.
    EXPECT_EQ(t.GetIntFromIdx(12), 0);
    EXPECT_EQ(t.GetIntFromIdx(3), INT_MIN);
    EXPECT_EQ(t.GetIntFromIdx(4), 0);
    EXPECT_EQ(t.GetLastError(), 0xF1101702u);
}

TEST_F(IdxReadTest, BufferCopiesAndErrorCodes)
{
    // Before any Open, selecting a section fails with its own code, and a missing file leaves the
    // combined code expected below.
    TestTable t;
    EXPECT_FALSE(t.OpenSection("S"));
    EXPECT_EQ(t.GetLastError(), 0xF1100E01u);
    EXPECT_EQ(t.Open(m_dir.File("absent.tbl").c_str()), 0);
    EXPECT_EQ(t.GetLastError(), 0x411100FFu | 0x01100D00u);

    ASSERT_EQ(t.Open(Write("b.tbl", "[S]\nK=12345\n#4=four\n[T]\nK=t\n").c_str()), 2);
    EXPECT_EQ(t.GetStrFromKey("K"), nullptr); // no section yet
    EXPECT_EQ(t.GetLastError(), 0xF1101801u);
    // Lookups by number also refuse to run with no section selected, under a different code from
    // key lookups.
    EXPECT_EQ(t.GetStrFromIdx(4), nullptr);
    EXPECT_EQ(t.GetLastError(), 0xF1101701u);
    EXPECT_FALSE(t.OpenSection(""));
    EXPECT_EQ(t.GetLastError(), 0xF1100E02u);
    EXPECT_FALSE(t.OpenSection(nullptr));
    EXPECT_EQ(t.GetLastError(), 0xF1100E02u);

    ASSERT_TRUE(t.OpenSection("S"));
    char buffer[8];
    EXPECT_TRUE(t.GetStrFromKey("K", buffer, 6)); // exactly the value and its NUL
    EXPECT_STREQ(buffer, "12345");
    std::memset(buffer, 'x', sizeof buffer);
    // A buffer one byte short fails, sets a buffer-size error and blanks the buffer's first byte
    // so no stale text is read. Key and number lookups use different codes.
    EXPECT_FALSE(t.GetStrFromKey("K", buffer, 5));
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(t.GetLastError(), 0xF1100A01u);
    EXPECT_TRUE(t.GetStrFromIdx(4, buffer, 5));
    EXPECT_STREQ(buffer, "four");
    EXPECT_FALSE(t.GetStrFromIdx(4, buffer, 4));
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(t.GetLastError(), 0xF1100901u);
    // A null buffer fails even when its stated size would fit.
    EXPECT_FALSE(t.GetStrFromIdx(4, nullptr, 5));
    EXPECT_FALSE(t.GetStrFromKey("NONE", buffer, 8));
    EXPECT_EQ(t.GetLastError(), 0xF1101803u);
    EXPECT_FALSE(t.GetStrFromIdx(5, buffer, 8));
    EXPECT_EQ(t.GetLastError(), 0xF1101702u);
    EXPECT_EQ(t.GetStrFromKey(""), nullptr);
    EXPECT_EQ(t.GetLastError(), 0xF1101802u);
    EXPECT_EQ(t.GetStrFromKey(nullptr), nullptr);
    EXPECT_EQ(t.GetLastError(), 0xF1101802u);

    // A failing selection clears the selection.
    EXPECT_FALSE(t.OpenSection("U"));
    EXPECT_EQ(t.GetLastError(), 0xF1100E03u);
    EXPECT_EQ(t.GetStrFromKey("K"), nullptr);
    EXPECT_EQ(t.GetLastError(), 0xF1101801u);
    ASSERT_TRUE(t.OpenSection("T"));
    EXPECT_STREQ(t.GetStrFromKey("K"), "t");
    // CloseSection drops only the selection. Close releases the table, after which Is(1) is false
    // and selection fails as it did before any Open.
    t.CloseSection();
    EXPECT_EQ(t.GetStrFromKey("K"), nullptr);
    t.Close();
    EXPECT_FALSE(t.Is(1));
    EXPECT_FALSE(t.OpenSection("T"));
    EXPECT_EQ(t.GetLastError(), 0xF1100E01u);
}

TEST_F(IdxReadTest, TablesWithoutSectionsOrWithoutText)
{
    TestTable t;
    // A text table with keys but no header opens with zero sections and no error, yet Is(1) shows
    // it loaded, so a zero return alone does not mean failure.
    EXPECT_EQ(t.Open(Write("nohead.tbl", "K=V\n").c_str()), 0);
    EXPECT_EQ(t.GetLastError(), 0u);
    EXPECT_TRUE(t.Is(1));
    EXPECT_EQ(t.Open(Write("short.tbl", "K=").c_str()), 0); // shorter than a magic: text
    EXPECT_EQ(t.GetLastError(), 0u);
    EXPECT_EQ(t.Open(Write("aid.tbl", "AID").c_str()), 0);
    // A file with no key lines at all fails to load and sets an error, unlike the header-less one.
    EXPECT_EQ(t.Open(Write("comments.tbl", "; nothing\n\n  indented\n").c_str()), 0);
    EXPECT_EQ(t.GetLastError(), 0x31100D07u);
    EXPECT_FALSE(t.Is(1));
}

TEST_F(IdxReadTest, CopiesShareThePoolAndSelectSectionsOnTheirOwn)
{
    CIdxRead original;
    ASSERT_EQ(original.Open(Write("c.tbl", "[A]\nK=a\n[B]\nK=b\n").c_str()), 2);
    ASSERT_TRUE(original.OpenSection("A"));
    // The copy shares the loaded pool, so its lookups return the same pointer as the original's.
    // Its section selection is copied by value and changes independently.
    CIdxRead copy(original);
    EXPECT_STREQ(copy.GetStrFromKey("K"), "a"); // the selection is copied
    EXPECT_EQ(copy.GetStrFromKey("K"), original.GetStrFromKey("K"));
    ASSERT_TRUE(copy.OpenSection("B"));
    EXPECT_STREQ(original.GetStrFromKey("K"), "a");
    const char* fromCopy = copy.GetStrFromKey("K");
    // Closing the original must not invalidate pointers taken from the copy.
    original.Close();
    EXPECT_STREQ(fromCopy, "b"); // the copy still holds the pool

    CIdxRead assigned;
    assigned = copy;
    CIdxRead& self = assigned;
    // Self-assignment keeps pool and selection; assigning a never-opened table later empties the
    // target.
    assigned = self;
    EXPECT_STREQ(assigned.GetStrFromKey("K"), "b");
    CIdxRead closed;
    assigned = closed;
    EXPECT_FALSE(assigned.OpenSection("B"));
    EXPECT_EQ(assigned.GetLastError(), 0xF1100E01u);
}

TEST_F(IdxReadTest, TheBinaryExampleOpens)
{
    datakit::IdxTable table;
    table.Section("PARAMS").lines.push_back({"#100", "4000"});
    const std::vector<uint8_t> aidx = datakit::WriteAidx(table);
    // Layout traced from this table: magic; section count 1; per section a value and the pool
    // offset of its name (PARAMS at 0); entry count 1. Each entry holds the section value again,
    // the key number twice (0x64 is 100), a zero, the value's pool offset 7 and its length 5 with
    // the NUL. Then come pool size 12 and the pool. 4+4+8+4+24+4+12 gives the 60 bytes checked
    // below.
    const std::vector<uint8_t> expected = datakit::ByteWriter()
                                              .Magic("AIDX")
                                              .U32(1)
                                              .U32(0xC4AF9293)
                                              .U32(0)
                                              .U32(1)
                                              .U32(0xC4AF9293)
                                              .U32(0x64)
                                              .U32(100)
                                              .U32(0)
                                              .U32(7)
                                              .U32(5)
                                              .U32(12)
                                              .Bytes("PARAMS\0"
                                                     "4000\0",
                                                     12)
                                              .Take();
    ASSERT_EQ(aidx, expected);
    ASSERT_EQ(aidx.size(), 60u);

    TestTable t;
    ASSERT_EQ(t.Open(Write("params.tbl", aidx).c_str()), 1);
    ASSERT_TRUE(t.OpenSection("PARAMS"));
    EXPECT_EQ(t.GetIntFromIdx(100), 4000);
    DWORD length = 0;
    EXPECT_NE(t.impl_GetStrFromIdx(100, &length), nullptr);
    // The length from a number lookup is the stored value length: 4000 plus its NUL makes 5.
    EXPECT_EQ(length, 5u);
}

TEST_F(IdxReadTest, BrokenBinaryTablesAreRefused)
{
    // Builds a binary table. Each section gets value 0x100+i and name offset 0, each entry is six
    // words, and the pool follows its size. good is one entry in section 0x100 with key 1, value
    // offset 0 and length 2, which covers "v" and its NUL.
    auto make = [](uint32_t sections, uint32_t entries, std::vector<uint32_t> entry, std::string pool) {
        datakit::ByteWriter w;
        w.Magic("AIDX").U32(sections);
        for (uint32_t i = 0; i < sections; ++i)
            w.U32(0x100 + i).U32(0);
        w.U32(entries);
        for (uint32_t e : entry)
            w.U32(e);
        w.U32(static_cast<uint32_t>(pool.size())).Text(pool);
        return w.Take();
    };
    const std::vector<uint32_t> good = {0x100, 1, 1, 0, 0, 2};
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        int result;
        DWORD error;
    };
    // Dropping the last byte leaves the pool shorter than its declared size.
    std::vector<uint8_t> cutPool = make(1, 1, good, std::string("v\0", 2));
    cutPool.pop_back();
    // Overwriting two bytes of the section count claims far more sections than the file holds.
    std::vector<uint8_t> hugeCount = make(1, 1, good, std::string("v\0", 2));
    hugeCount[4] = 0xFF;
    hugeCount[7] = 0x7F;
    // Each broken case must fail with its exact code, both in memory through OpenFinalized and
    // from disk through Open. Offset 0xFFFFFFFF plus length 2 wraps to 1 in 32 bits and must still
    // be refused, as must a zero length or a length that omits the NUL.
    const Case cases[] = {
        {"intact", make(1, 1, good, std::string("v\0", 2)), 1, 0},
        {"no sections", make(0, 0, {}, std::string("v\0", 2)), 0, 0},
        {"pool cut", cutPool, 0, 0x41101605},
        {"huge count", hugeCount, 0, 0x41101605},
        {"header only", datakit::ByteWriter().Magic("AIDX").U32(0).Take(), 0, 0x41101605},
        {"empty pool", make(1, 0, {}, ""), 0, 0x31101604},
        {"value outside the pool", make(1, 1, {0x100, 1, 1, 0, 5, 2}, std::string("v\0", 2)), 0, 0x41101606},
        {"value without its NUL", make(1, 1, {0x100, 1, 1, 0, 0, 1}, std::string("v\0", 2)), 0, 0x41101606},
        {"zero length", make(1, 1, {0x100, 1, 1, 0, 0, 0}, std::string("v\0", 2)), 0, 0x41101606},
        {"offset wrapping", make(1, 1, {0x100, 1, 1, 0, 0xFFFFFFFF, 2}, std::string("v\0", 2)), 0,
         0x41101606},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TestTable t;
        EXPECT_EQ(t.OpenFinalized(MemOf(c.bytes)), c.result);
        EXPECT_EQ(t.GetLastError(), c.error);
        // Is(1) holds exactly when no error was set, so a refused table stays unloaded, while the
        // no-sections case loads with zero sections.
        EXPECT_EQ(t.Is(1) != 0, c.error == 0);
        EXPECT_EQ(t.Open(Write("broken.tbl", c.bytes).c_str()), c.result);
        EXPECT_EQ(t.GetLastError(), c.error);
    }
}

TEST_F(IdxReadTest, EntriesSortedBySectionFirstAreOnlyPartlyFound)
{
    // A's value must be below B's so the entries below really are in section-then-key order.
    const DWORD a = MakeKeyHash("A"), b = MakeKeyHash("B");
    ASSERT_LT(a, b);
    datakit::ByteWriter w;
    w.Magic("AIDX").U32(2).U32(a).U32(0).U32(b).U32(2).U32(4);
    const struct
    {
        DWORD section, key, value;
    } bySectionFirst[] = {{a, 1, 4}, {a, 2, 7}, {b, 1, 10}, {b, 2, 13}};
    for (const auto& e : bySectionFirst)
        w.U32(e.section).U32(e.key).U32(e.key).U32(0).U32(e.value).U32(3);
    // Pool offsets: A at 0, B at 2, a1 at 4, a2 at 7, b1 at 10, b2 at 13, each value 3 bytes with
    // its NUL, 16 bytes in all.
    const std::string pool("A\0B\0a1\0a2\0b1\0b2\0", 16);
    w.U32(16).Text(pool);
    TestTable t;
    ASSERT_EQ(t.OpenFinalized(MemOf(w.Take())), 2);
    std::vector<std::string> found;
    for (const char* section : {"A", "B"})
    {
        ASSERT_TRUE(t.OpenSection(section));
        for (int n : {1, 2})
            if (const char* v = t.GetStrFromIdx(n))
                found.push_back(v);
    }
    // With entries in this order only a1 and b2 are reached, and the expected list pins exactly
    // that partial result.
    EXPECT_EQ(found, (std::vector<std::string>{"a1", "b2"}));
}

// One table in every form the reader takes: the answers must not differ.
TEST_F(IdxReadTest, TextBinaryAndArchiveFormsGiveTheSameAnswers)
{
    // BASE appears twice, so its second block must join the first, and DUP is set three times with
    // the first value winning in every form.
    datakit::IdxTable table;
    {
        auto& base = table.Section("BASE");
        base.lines = {{"DATA", "dat\\"}, {"FIRST", "1"},    {"#0", "zero"},
                      {"#1", "one"},     {"#100", "0x100"}, {"NAME", "\x83\x65\x83\x58\x83\x67"},
                      {"DUP", "first"},  {"DUP", "second"}, {"EMPTY", ""},
                      {"Zed", "last"}};
        auto& params = table.Section("PARAMS");
        params.lines = {{"#100", "4000"}, {"BASE", "-1"}, {"DATA", "params"}};
        auto& again = table.Section("BASE");
        again.lines = {{"DUP", "third"}, {"LATE", "joined"}};
        auto& sjis = table.Section("\x83\x5D\x83\x65");
        sjis.lines = {{"\x83\x4C\x81\x5B", "\x92\x6C"}};
    }
    const std::string text = datakit::WriteIdxText(table);
    const std::vector<uint8_t> aidx = datakit::WriteAidx(table);

    datakit::PackWriter w;
    w.Add("text.tbl", text);
    w.Add("aidx.tbl", aidx);
    w.AddZ0("ztext.tbl", std::vector<uint8_t>(text.begin(), text.end()));
    w.AddZ0("zaidx.tbl", aidx);
    const std::string pak = m_dir.File("tables.pak");
    ASSERT_TRUE(w.Write(pak));

    // Seven forms: loose text, loose binary, Z0-wrapped binary and four archive members, where
    // AIDX.TBL must find the member added as aidx.tbl.
    const std::vector<std::string> forms = {
        Write("text.tbl", text), Write("aidx.tbl", aidx), Write("zaidx.tbl", datakit::MakeZ0(aidx)),
        pak + "+text.tbl",       pak + "+AIDX.TBL",       pak + "+ztext.tbl",
        pak + "+zaidx.tbl",
    };
    struct Answer
    {
        int opened;
        std::vector<std::string> values;
        bool operator==(const Answer&) const = default;
    };
    // Records the selection result, string, integer and last error for every section and key, then
    // several number lookups, so any difference in values or error codes between forms shows up.
    auto ask = [](const std::string& path) {
        CIdxRead t;
        Answer a;
        a.opened = t.Open(path.c_str());
        for (const char* section : {"BASE", "PARAMS", "\x83\x5D\x83\x65", "MISSING", "base"})
        {
            bool selected = t.OpenSection(section);
            a.values.push_back(std::string(section) + (selected ? "+" : "-") +
                               std::to_string(t.GetLastError()));
            for (const char* key : {"DATA", "FIRST", "NAME", "DUP", "EMPTY", "Zed", "BASE", "LATE",
                                    "\x83\x4C\x81\x5B", "MISSING"})
            {
                const char* v = t.GetStrFromKey(key);
                a.values.push_back(std::string(key) + "=" + (v ? v : "<null>") + " " +
                                   std::to_string(t.GetIntFromKey(key)) + " " +
                                   std::to_string(t.GetLastError()));
            }
            for (int n : {0, 1, 100, 2, -1})
            {
                char buffer[16];
                BOOL ok = t.GetStrFromIdx(n, buffer, sizeof buffer);
                a.values.push_back("#" + std::to_string(n) + "=" + (ok ? buffer : "<none>") + " " +
                                   std::to_string(t.GetIntFromIdx(n)));
            }
        }
        return a;
    };
    const Answer reference = ask(forms[0]);
    // Three sections, because BASE counts once despite appearing twice.
    EXPECT_EQ(reference.opened, 3);
    EXPECT_NE(std::find(reference.values.begin(), reference.values.end(), "DUP=first 0 0"),
              reference.values.end());
    EXPECT_NE(std::find(reference.values.begin(), reference.values.end(), "LATE=joined 0 0"),
              reference.values.end());
    for (const std::string& form : forms)
    {
        SCOPED_TRACE(form);
        EXPECT_EQ(ask(form), reference);
    }
}

TEST_F(IdxReadTest, ATableWhoseFirstKeyBeginsWithZOpensFromAnArchive)
{
    // The text's first byte is Z. From an archive it must still read as a text table with one
    // section, just like the same file loose.
    const std::string text = "Zone=1\r\n[SEC]\r\nZoom=2\r\n";
    datakit::PackWriter w;
    w.Add("z.tbl", text);
    const std::string pak = m_dir.File("z.pak");
    ASSERT_TRUE(w.Write(pak));
    CIdxRead t;
    EXPECT_EQ(t.Open((pak + "+z.tbl").c_str()), 1);
    ASSERT_TRUE(t.OpenSection("SEC"));
    EXPECT_EQ(t.GetIntFromKey("Zoom"), 2);
    CIdxRead loose;
    EXPECT_EQ(loose.Open(Write("z.tbl", text).c_str()), 1);
}

} // namespace
