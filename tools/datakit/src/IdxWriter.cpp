/*
 * Turns an IdxTable of named sections holding key=value lines into either plain text or a binary
 * AIDX image. The binary path gathers every section name, line key and value into one
 * NUL-separated string pool, records them as fixed-width Section and Entry records that refer to
 * the pool by byte offset, then sorts and de-duplicates both arrays before ByteWriter lays them
 * out after the magic. Sections are known by KeyHash of their name, and entries by their key plus
 * the hash of the section that owns them.
 */
#include "datakit/IdxWriter.h"
#include "datakit/ByteWriter.h"
#include "datakit/PackWriter.h"

#include <algorithm>
#include <climits>

namespace datakit {

namespace {

// Kept sorted by hash in the output; name is a byte offset into the string pool.
struct Section
{
    uint32_t hash;
    uint32_t name;
};

// section is the owning section's hash; key is the number after '#' with bit 31 clear or KeyHash
// of the key with bit 31 set; index keeps the raw number for '#' keys; name and value are pool
// offsets; length counts the value plus its NUL.
struct Entry
{
    uint32_t section, key, index, name, value, length;
};

// Optional sign, then decimal digits, saturating at 32 bits.
int32_t Atol(const std::string& text)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t(INT32_MAX) + 1);
    value = negative ? -value : value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

uint32_t AddToPool(std::string& pool, const std::string& text)
{
    // Returns where text starts; every string gets its own NUL-terminated copy, even when the same
    // text was added before.
    uint32_t offset = static_cast<uint32_t>(pool.size());
    pool += text;
    pool += '\0';
    return offset;
}

} // namespace

std::string WriteIdxText(const IdxTable& table, const std::string& lineEnd)
{
    std::string text;
    // Every line, the last included, ends with lineEnd; an empty table gives an empty string.
    for (const IdxSection& s : table.sections)
    {
        text += "[" + s.name + "]" + lineEnd;
        for (const IdxLine& l : s.lines)
            text += l.key + "=" + l.value + lineEnd;
    }
    return text;
}

std::vector<uint8_t> WriteAidx(const IdxTable& table)
{
    std::string pool;
    std::vector<Section> sections;
    std::vector<Entry> entries;
    for (const IdxSection& s : table.sections)
    {
        const uint32_t nameOffset = AddToPool(pool, s.name);
        const uint32_t hash = KeyHash(s.name);
        sections.push_back(Section{hash, nameOffset});
        for (const IdxLine& l : s.lines)
        {
            // index 0xFFFFFFFF marks a named key; name stays 0 for '#' keys.
            Entry e{hash, 0, 0xFFFFFFFFu, 0, 0, 0};
            if (!l.key.empty() && l.key[0] == '#')
            {
                const int32_t n = Atol(l.key.substr(1));
                // Clearing bit 31 keeps numbered keys apart from hashed names, whose bit 31 is
                // always set.
                e.key = static_cast<uint32_t>(n) & 0x7FFFFFFFu;
                e.index = static_cast<uint32_t>(n);
            }
            else
            {
                e.name = AddToPool(pool, l.key);
                e.key = KeyHash(l.key) | 0x80000000u;
            }
            e.value = AddToPool(pool, l.value);
            e.length = static_cast<uint32_t>(l.value.size() + 1);
            entries.push_back(e);
        }
    }
    // stable_sort followed by unique keeps the earliest record for each hash, so a repeated
    // section name leaves a single record.
    std::stable_sort(sections.begin(), sections.end(),
                     [](const Section& a, const Section& b) { return a.hash < b.hash; });
    sections.erase(std::unique(sections.begin(), sections.end(),
                               [](const Section& a, const Section& b) { return a.hash == b.hash; }),
                   sections.end());
    // Entries are ordered by key and then by section hash; among lines with the same key in the
    // same section only the earliest survives unique, though the dropped lines' strings stay in
    // the pool.
    auto before = [](const Entry& a, const Entry& b) {
        return a.key != b.key ? a.key < b.key : a.section < b.section;
    };
    std::stable_sort(entries.begin(), entries.end(), before);
    entries.erase(
        std::unique(entries.begin(), entries.end(),
                    [](const Entry& a, const Entry& b) { return a.key == b.key && a.section == b.section; }),
        entries.end());

    ByteWriter w;
    // Layout: magic, section count, (hash, name) pairs, entry count, six words per entry, then the
    // pool length and the pool bytes.
    w.Magic("AIDX").U32(static_cast<uint32_t>(sections.size()));
    for (const Section& s : sections)
        w.U32(s.hash).U32(s.name);
    w.U32(static_cast<uint32_t>(entries.size()));
    for (const Entry& e : entries)
        w.U32(e.section).U32(e.key).U32(e.index).U32(e.name).U32(e.value).U32(e.length);
    w.U32(static_cast<uint32_t>(pool.size())).Text(pool);
    return w.Take();
}

} // namespace datakit
