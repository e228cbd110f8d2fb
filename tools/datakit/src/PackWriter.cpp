/*
 * Builds pack archives: a directory file listing each member by name hash, location and size, plus
 * up to 16 numbered part files holding the member bytes. PackWriter collects members, compressing
 * them with MakeZ0 on request; Build assigns each member to a part, packs the bytes end to end and
 * sorts the directory by id, and Write stores the directory and each part file beside it. KeyHash
 * is also the name hash used by the IDX writer.
 */
#include "datakit/PackWriter.h"
#include "datakit/ByteWriter.h"
#include "datakit/Z0Writer.h"

#include "platform/text.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace datakit {

// Stops at the first NUL; bytes are sign-extended, so bytes of 0x80 and up add large values. a is
// a running base-256 value reduced modulo 0xFFF9D7 whenever it passes 0x7FFFFF, so it stays within
// the low 24 bits, and the top byte is the low byte of the character sum: "ab" gives a = 24930 and
// sum = 195, so 0xC3006162.
uint32_t KeyHash(std::string_view name)
{
    uint32_t a = 0;
    uint32_t sum = 0;
    for (char ch : name)
    {
        if (ch == 0)
            break;
        const uint32_t c = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(ch)));
        a = a * 256u + c;
        if (a > 0x7FFFFFu)
            a %= 0xFFF9D7u;
        sum += c;
    }
    return (sum & 0xFFu) << 24 | a;
}

uint32_t ArxFileId(std::string_view name)
{
    // By the system's characters: a trail byte that looks like a capital letter keeps its case.
    std::string lowered(name);
    // Only ASCII capitals at character starts are lowered, so names differing just in ASCII case
    // share an id.
    for (char* p = lowered.data(); *p; p = CharNextExA(CP_ACP, p, 0))
    {
        if (*p >= 'A' && *p <= 'Z')
            *p = static_cast<char>(*p + ('a' - 'A'));
    }
    return KeyHash(lowered);
}

std::vector<uint8_t> EncodeArxDirectory(const std::vector<ArxEntry>& entries, std::string_view magic)
{
    ByteWriter w;
    // Each entry takes twelve bytes after the magic and count, in the order given.
    w.Magic(magic).U32(static_cast<uint32_t>(entries.size()));
    for (const ArxEntry& e : entries)
        w.U32(e.id).U32(e.location).U32(e.size);
    return w.Take();
}

std::string ArxPartPath(const std::string& directoryPath, int part)
{
    size_t cut = std::string::npos;
    const char* text = directoryPath.c_str();
    // cut tracks the last '.' after the last separator, since a separator forgets any earlier dot:
    // "data/pack.arx" with part 3 gives "data/pack.p03", and a name without a dot gets the suffix
    // appended.
    for (const char* p = text; *p; p = CharNextExA(CP_ACP, p, 0))
    {
        if (*p == '.')
            cut = static_cast<size_t>(p - text);
        else if (*p == '/' || *p == '\\')
            cut = std::string::npos;
    }
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, ".p%02d", part);
    return directoryPath.substr(0, cut) + suffix;
}

void PackWriter::Add(std::string name, std::vector<uint8_t> bytes, int part)
{
    m_members.push_back(Member{std::move(name), std::move(bytes), part});
}

void PackWriter::AddZ0(std::string name, const std::vector<uint8_t>& bytes, int level, int part)
{
    m_members.push_back(Member{std::move(name), MakeZ0(bytes, AtLevel(level)), part});
}

PackWriter::Layout PackWriter::Build() const
{
    Layout layout;
    // A negative part means automatic: a member moves to the next automatic part when the current
    // one exists, is not empty, and would grow past m_partLimit. An empty part therefore takes
    // even an oversized member, explicit parts can mix with automatic ones, and skipped part
    // numbers appear as empty parts.
    int automatic = 0;
    for (const Member& m : m_members)
    {
        int part = m.part;
        if (part < 0)
        {
            if (automatic < static_cast<int>(layout.parts.size()) && !layout.parts[automatic].empty() &&
                layout.parts[automatic].size() + m.stored.size() > m_partLimit)
                ++automatic;
            part = automatic;
        }
        if (part > 15)
            throw std::invalid_argument("pack part number beyond 15");
        if (layout.parts.size() <= static_cast<size_t>(part))
            layout.parts.resize(static_cast<size_t>(part) + 1);
        std::vector<uint8_t>& bytes = layout.parts[static_cast<size_t>(part)];
        if (bytes.size() > 0x0FFFFFFF)
            throw std::invalid_argument("pack member offset beyond 28 bits");
        // location holds the part in the top 4 bits and the offset within it in the low 28, hence
        // the limits of 15 and 0x0FFFFFFF; offset 0x100 in part 2 gives 0x20000100.
        layout.entries.push_back(ArxEntry{
            ArxFileId(m.name), static_cast<uint32_t>(part) << 28 | static_cast<uint32_t>(bytes.size()),
            static_cast<uint32_t>(m.stored.size())});
        bytes.insert(bytes.end(), m.stored.begin(), m.stored.end());
    }
    // The stable sort keeps members with equal ids in the order they were added.
    std::stable_sort(layout.entries.begin(), layout.entries.end(),
                     [](const ArxEntry& a, const ArxEntry& b) { return a.id < b.id; });
    layout.directory = EncodeArxDirectory(layout.entries);
    return layout;
}

bool PackWriter::Write(const std::string& directoryPath) const
{
    return Write(directoryPath, Build());
}

bool PackWriter::Write(const std::string& directoryPath, const Layout& layout)
{
    // Returns false at the first failed write, leaving the files already written in place.
    if (!WriteFile(directoryPath, layout.directory))
        return false;
    for (size_t part = 0; part < layout.parts.size(); ++part)
        if (!WriteFile(ArxPartPath(directoryPath, static_cast<int>(part)), layout.parts[part]))
            return false;
    return true;
}

} // namespace datakit
