// The story's scripts in the sample game folder, read the way the scenario interpreter reads them: through
// the base table's SCENARIO, SCE_ID and SCE_OFFSET, loose or from a pack, line by line in code page 932.
#include "GameFolderFiles.h"
#include "OrnBase/ArxIOProc.h"
#include "OrnBase/CIdxRead.h"
#include "OrnBase/CMem.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using gamedata::ArchiveProc;
using gamedata::InGame;
using gamedata::LoadBytes;

// The file's bytes as stored (LoadToCMem would expand a file that begins with a Z0 container).
bool ReadRaw(std::string path, std::vector<uint8_t>& out)
{
    for (char& c : path)
        if (c == '\\')
            c = '/';
    // The file is opened in binary mode so no CR LF translation happens on read, which matters
    // because the script tests check CR LF bytes exactly as stored.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    out.clear();
    // Bytes are appended in 4096-byte chunks until fread returns 0.
    uint8_t buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    std::fclose(f);
    return true;
}

// A missing key gives an empty string instead of a null pointer, so callers can join it into paths
// and test it with empty().
std::string Value(const CIdxRead& table, const char* key)
{
    const char* value = table.GetStrFromKey(key);
    return value ? value : "";
}

// These are the two-byte lead ranges of code page 932; a byte in 0x81–0x9F or 0xE0–0xFC starts a
// character whose second byte must not be read as a separate character.
bool IsLead(uint8_t c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

struct ScriptLine
{
    // The byte position of the line's first character in the file, compared directly with the
    // offsets in the label table.
    uint32_t offset;
    std::string text;
};

// Lines as the interpreter's reader cuts them: up to a CR (a lead byte takes the next byte with it, so a CR
// in second place belongs to the line), a CR LF consumed whole, empty lines skipped.
std::vector<ScriptLine> Lines(const std::vector<uint8_t>& bytes)
{
    std::vector<ScriptLine> lines;
    size_t at = 0;
    while (at < bytes.size())
    {
        // The start is taken before any byte is read, so in "A\r\n:L1\r\n" the line ":L1" gets
        // offset 3.
        const size_t start = at;
        std::string text;
        while (at < bytes.size() && bytes[at] != '\r')
        {
            text += static_cast<char>(bytes[at]);
            // The trail byte is appended without a CR check, so a CR in second place stays in the
            // line; a lead byte as the very last byte stays alone.
            if (IsLead(bytes[at]) && at + 1 < bytes.size())
                text += static_cast<char>(bytes[++at]);
            ++at;
        }
        // A CR LF pair advances by 2 and a lone CR by 1; at the end of the data nothing is
        // skipped.
        if (at < bytes.size())
            at += at + 1 < bytes.size() && bytes[at + 1] == '\n' ? 2 : 1;
        // Empty lines add no entry, but their bytes still count toward the offsets of the lines
        // that follow.
        if (!text.empty())
            lines.push_back({static_cast<uint32_t>(start), text});
    }
    return lines;
}

// The comma-separated arguments of a command line "\Name(a,b,...)".
std::vector<int> Arguments(const std::string& line, const char* name)
{
    std::vector<int> values;
    const size_t length = std::strlen(name);
    // The name includes the opening parenthesis, for example "\\Bgm("; a line that does not begin
    // with it gives no values.
    if (line.compare(0, length, name) != 0)
        return values;
    for (size_t at = length; at < line.size() && line[at] != ')';)
    {
        // atoi reads each argument from just after the previous comma, so "\\Se(1,2,3,4)" yields
        // {1,2,3,4}; a non-numeric argument reads as 0, and "\\Se()" yields nothing.
        values.push_back(std::atoi(line.c_str() + at));
        const size_t next = line.find_first_of(",)", at);
        if (next == std::string::npos || line[next] == ')')
            break;
        at = next + 1;
    }
    return values;
}

// The base table's story entries and the scenario files that SCE_ID names.
class ScenarioData : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Open returns a positive value on success; a fatal assertion here skips the test body.
        ASSERT_GT(m_base.Open(InGame("dat\\vq_base.tbl").c_str()), 0);
        ASSERT_TRUE(m_base.OpenSection("BASE"));
        m_folder = Value(m_base, "SCENARIO");
        ASSERT_FALSE(m_folder.empty()) << "BASE has no SCENARIO";
        ASSERT_GT(m_ids.Open(InGame(Value(m_base, "SCE_ID")).c_str()), 0)
            << "the scenario table does not open";
        ASSERT_GT(m_offsets.Open(InGame(Value(m_base, "SCE_OFFSET")).c_str()), 0)
            << "the label-offset table does not open";
        // Ids 0 to 999 are probed as sections "ID_0000" to "ID_0999" (id 1 becomes "ID_0001");
        // missing sections are skipped, so gaps are allowed.
        for (int id = 0; id < 1000; ++id)
        {
            char section[16];
            std::snprintf(section, sizeof section, "ID_%04d", id);
            if (!m_ids.OpenSection(section))
                continue;
            const std::string file = Value(m_ids, "FILENAME");
            m_starts[id] = {file, Value(m_ids, "CODE")};
            // A file that several ids start in is loaded only once; a failed load still stores an
            // empty vector, which later tests then see.
            if (!m_files.count(file))
            {
                std::vector<uint8_t> bytes;
                EXPECT_TRUE(LoadBytes(InGame(m_folder + file), bytes)) << "scenario " << id << ": " << file;
                m_files[file] = bytes;
            }
        }
        ASSERT_FALSE(m_starts.empty());
    }

    // The label's offset in the section of the file code (the name's first four bytes); -1 when missing.
    long Offset(const std::string& fileName, const std::string& label)
    {
        // The offset table has one section per file code, the file name's first four characters;
        // without that section every label counts as missing.
        if (!m_offsets.OpenSection(fileName.substr(0, 4).c_str()))
            return -1;
        // The string lookup comes first so that a missing key gives -1 and is not confused with a
        // stored 0.
        return m_offsets.GetStrFromKey(label.c_str()) ? m_offsets.GetIntFromKey(label.c_str()) : -1;
    }

    // Declared before the tables, this member is constructed first and destroyed last, so the
    // archive handler stays installed for as long as the tables exist.
    ArchiveProc m_proc;
    CIdxRead m_base, m_ids, m_offsets;
    std::string m_folder;
    struct StartPoint
    {
        std::string file, code;
    };
    std::map<int, StartPoint> m_starts;
    // A name containing '+' is a pack member (archive before the '+'); the tests below rely on
    // that split.
    std::map<std::string, std::vector<uint8_t>> m_files; // by the name SCE_ID gives
};

TEST_F(ScenarioData, EveryScenarioStartsOnItsLabelLine)
{
    for (const auto& [id, start] : m_starts)
    {
        const std::vector<uint8_t>& bytes = m_files[start.file];
        const long offset = Offset(start.file, start.code);
        ASSERT_GE(offset, 0) << "scenario " << id << ": no label " << start.code << " for " << start.file;
        ASSERT_LT(static_cast<size_t>(offset), bytes.size()) << "scenario " << id;
        // For code "S001" the expected bytes are ":S001\r\n", seven bytes; the comparison is cut
        // to the bytes left in the file so a label near the end cannot read past it.
        const std::string expected = ":" + start.code + "\r\n";
        EXPECT_EQ(std::string(bytes.begin() + offset,
                              bytes.begin() + offset +
                                  static_cast<long>(std::min(expected.size(), bytes.size() - offset))),
                  expected)
            << "scenario " << id;
    }
    // A new game starts scenario 1; the story plays both roads of loading: a loose file and a pack member.
    EXPECT_TRUE(m_starts.count(1));
    bool loose = false, packed = false;
    for (const auto& [file, bytes] : m_files)
        (file.find('+') == std::string::npos ? loose : packed) = true;
    EXPECT_TRUE(loose && packed);
}

TEST_F(ScenarioData, ScriptsAreCodePage932WithCrLfLinesTheReaderHolds)
{
    for (const auto& [file, bytes] : m_files)
    {
        // At least two bytes are needed before the final CR LF can be checked.
        ASSERT_GE(bytes.size(), 2u) << file;
        EXPECT_EQ(bytes[bytes.size() - 2], '\r') << file << " does not end with CR LF";
        EXPECT_EQ(bytes.back(), '\n') << file;
        size_t lineStart = 0;
        for (size_t i = 0; i < bytes.size(); ++i)
        {
            const uint8_t c = bytes[i];
            if (c == '\r')
            {
                ASSERT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n')
                    << file << ": a CR without LF at " << i;
                // i - lineStart is the line's length without its CR LF: a line starting at 0 with
                // its CR at 511 passes, and one with its CR at 512 fails.
                EXPECT_LE(i - lineStart, 511u) << file << ": a line longer than the reader's buffer at " << i;
                lineStart = i + 2;
                // Skips the LF already checked, so the loop resumes at the next line's first byte.
                ++i;
                continue;
            }
            ASSERT_NE(c, '\n') << file << ": an LF without CR at " << i;
            // Apart from CR LF, the tab is the only byte below 0x20 that is allowed.
            ASSERT_TRUE(c >= 0x20 || c == '\t') << file << ": a control byte at " << i;
            if (c < 0x80)
                continue;
            ASSERT_TRUE(IsLead(c)) << file << ": a single high byte at " << i;
            ASSERT_LT(i + 1, bytes.size()) << file;
            const uint8_t trail = bytes[++i];
            // Valid trail bytes run from 0x40 to 0xFC, except 0x7F.
            ASSERT_TRUE(trail >= 0x40 && trail <= 0xFC && trail != 0x7F)
                << file << ": a lead byte without its trail byte at " << i - 1;
        }
    }
}

TEST_F(ScenarioData, LabelsJumpsAndCallsMeetInTheOffsetTable)
{
    std::set<std::string> codes;
    for (const auto& [file, bytes] : m_files)
        codes.insert(file.substr(0, 4));
    int jumps = 0, crossFile = 0;
    for (const auto& [file, bytes] : m_files)
    {
        for (const ScriptLine& line : Lines(bytes))
        {
            if (line.text[0] == ':')
            {
                // Each label line's stored offset must equal the byte position the reader finds it
                // at.
                EXPECT_EQ(Offset(file, line.text.substr(1)), static_cast<long>(line.offset))
                    << file << ": label " << line.text;
            }
            // Lines starting with '>' or '<' are jumps and calls; without "->" the rest of the
            // line names a label in the same file.
            if (line.text[0] != '>' && line.text[0] != '<')
                continue;
            ++jumps;
            const size_t arrow = line.text.find("->");
            if (arrow == std::string::npos)
            {
                EXPECT_GE(Offset(file, line.text.substr(1)), 0) << file << ": " << line.text;
                continue;
            }
            // Another file: the interpreter loads CODE.scn from the scenario folder.
            ++crossFile;
            // The cross-file form is marker, four-character code, "->", label: ">S002->L10"
            // targets "S002.scn" and label "L10", taken from index 7.
            ASSERT_EQ(arrow, 5u) << file << ": " << line.text;
            const std::string target = line.text.substr(1, 4) + ".scn";
            std::vector<uint8_t> bytes2;
            EXPECT_TRUE(LoadBytes(InGame(m_folder + target), bytes2)) << file << ": " << line.text;
            const long offset = Offset(target, line.text.substr(7));
            EXPECT_TRUE(offset >= 0 && static_cast<size_t>(offset) < bytes2.size())
                << file << ": " << line.text;
        }
    }
    EXPECT_GT(jumps, 0);
    EXPECT_GT(crossFile, 0);
}

TEST_F(ScenarioData, EveryMapEventStartsAScenario)
{
    ASSERT_TRUE(m_base.OpenSection("BASE"));
    CIdxRead events;
    // TBI is used as a path prefix to which the event table's file name is appended.
    ASSERT_GT(events.Open(InGame(Value(m_base, "TBI") + "tbi_01.tbl").c_str()), 0);
    int seen = 0;
    for (int block = 1; block <= 4; ++block)
        for (int place = 0; place < 8; ++place)
            for (int variant = 1;; ++variant)
            {
                char section[32];
                std::snprintf(section, sizeof section, "%d_%d_%04d", block, place, variant);
                if (!events.OpenSection(section))
                    break;
                ++seen;
                const int id = events.GetIntFromKey("ID");
                EXPECT_TRUE(m_starts.count(id)) << section << ": event " << id << " has no scenario";
            }
    EXPECT_GT(seen, 0);
}

TEST_F(ScenarioData, SpeakersMusicAndSoundsTheScriptsNameExist)
{
    ASSERT_TRUE(m_base.OpenSection("BASE"));
    const std::string bgmFolder = Value(m_base, "BGM"), seFolder = Value(m_base, "SE");
    EXPECT_FALSE(Value(m_base, "VOICE").empty());
    CIdxRead system, sounds;
    ASSERT_GT(system.Open(InGame(Value(m_base, "ADV_SYS")).c_str()), 0);
    ASSERT_TRUE(system.OpenSection("SPEAKER"));
    ASSERT_GT(sounds.Open(InGame(Value(m_base, "ADV_SND")).c_str()), 0);

    // The wave must load and be longer than a 44-byte canonical header, starting with "RIFF"; a
    // fatal assertion inside the lambda returns only from the lambda, so the test goes on.
    const auto expectWave = [](const std::string& path, const std::string& what) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(LoadBytes(path, bytes)) << what << ": " << path;
        EXPECT_TRUE(bytes.size() > 44 && std::memcmp(bytes.data(), "RIFF", 4) == 0) << path;
    };
    // The adventure screen opens sound effects 5 and 7 as its page and selection sounds.
    ASSERT_TRUE(sounds.OpenSection("ADV_SE"));
    for (int index : {5, 7})
    {
        const char* name = sounds.GetStrFromIdx(index);
        ASSERT_NE(name, nullptr) << "ADV_SE #" << index;
        expectWave(InGame(seFolder + name), "ADV_SE");
    }

    int speakers = 0, music = 0, effects = 0;
    for (const auto& [file, bytes] : m_files)
        for (const ScriptLine& line : Lines(bytes))
        {
            // Speaker 0 is skipped; any other number is looked up as a three-digit key in SPEAKER,
            // for example 7 becomes "007".
            if (std::vector<int> a = Arguments(line.text, "\\Speaker("); !a.empty() && a[0] != 0)
            {
                char key[16];
                std::snprintf(key, sizeof key, "%03d", a[0]);
                EXPECT_NE(system.GetStrFromKey(key), nullptr) << file << ": no speaker " << key;
                ++speakers;
            }
            // Only a five-argument Bgm with a nonzero first argument is checked, and its second
            // argument indexes ADV_BGM.
            if (std::vector<int> a = Arguments(line.text, "\\Bgm("); a.size() == 5 && a[0] != 0)
            {
                // The section is reopened on each line because ADV_BGM and ADV_SE take turns in
                // the same table.
                ASSERT_TRUE(sounds.OpenSection("ADV_BGM"));
                const char* name = sounds.GetStrFromIdx(a[1]);
                ASSERT_NE(name, nullptr) << file << ": " << line.text;
                expectWave(InGame(bgmFolder + name), line.text);
                ++music;
            }
            // Only a four-argument Se with a nonzero second argument is checked, and its fourth
            // argument indexes ADV_SE.
            if (std::vector<int> a = Arguments(line.text, "\\Se("); a.size() == 4 && a[1] != 0)
            {
                ASSERT_TRUE(sounds.OpenSection("ADV_SE"));
                const char* name = sounds.GetStrFromIdx(a[3]);
                ASSERT_NE(name, nullptr) << file << ": " << line.text;
                expectWave(InGame(seFolder + name), line.text);
                ++effects;
            }
        }
    EXPECT_GT(speakers, 0);
    EXPECT_GT(music, 0);
    EXPECT_GT(effects, 0);
}

// A packed scenario's member is stored as a Z0 container, which the loader expands.
TEST_F(ScenarioData, PackedScenariosAreZ0Members)
{
    int packed = 0;
    for (const auto& [file, bytes] : m_files)
    {
        const size_t plus = file.find('+');
        if (plus == std::string::npos)
            continue;
        ++packed;
        std::vector<uint8_t> directory, part;
        // The archive is the part of the member name before the '+', inside the scenario folder.
        const std::string archive = m_folder + file.substr(0, plus);
        ASSERT_TRUE(ReadRaw(InGame(archive), directory)) << archive;
        ASSERT_GE(directory.size(), 20u);
        ASSERT_EQ(std::memcmp(directory.data(), "ARX ", 4), 0);
        // Reads a little-endian 32-bit word from the directory.
        const auto u32 = [&directory](size_t at) {
            return uint32_t(directory[at]) | uint32_t(directory[at + 1]) << 8 |
                   uint32_t(directory[at + 2]) << 16 | uint32_t(directory[at + 3]) << 24;
        };
        // The word at byte 12 is used as a location: its top four bits must be zero to match the
        // .p00 part file, and its low 28 bits give the byte offset into that part.
        const uint32_t location = u32(12);
        const std::string partName = archive.substr(0, archive.rfind('.')) + ".p00";
        ASSERT_EQ(location >> 28, 0u);
        ASSERT_TRUE(ReadRaw(InGame(partName), part)) << partName;
        ASSERT_LT(location & 0x0FFFFFFF, part.size());
        // A Z0 container begins with 'Z', so the stored member shows the compressed form that
        // LoadToCMem expands.
        EXPECT_EQ(part[location & 0x0FFFFFFF], 'Z') << file;
        // The word at byte 16 is taken as the stored size, and the expanded script must be larger
        // than it.
        EXPECT_GT(bytes.size(), u32(16)) << file << ": the loaded script is not larger than its stored form";
    }
    // At least one scenario has to come from a pack for this test to cover that path.
    EXPECT_GT(packed, 0);
}

} // namespace
