// Pack archives for fixtures: the directory file ("ARX ", count, 12-byte entries {id, part << 28 | offset,
// size} sorted by id) and its part files, named from the directory path with the extension replaced by
// ".p%02d". Members are stored as given or as Z0 containers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace datakit {

// The table key hash: over the bytes as signed 8-bit values, a = a * 256 + c (reduced modulo 0xFFF9D7
// whenever it passes 0x7FFFFF), s = s + c; (s mod 256) << 24 | a.
uint32_t KeyHash(std::string_view name);
// The member id: KeyHash over the name with ASCII letters lowered; the second byte of a code-page-932
// double-byte character stays as it is.
uint32_t ArxFileId(std::string_view name);

struct ArxEntry
{
    uint32_t id = 0;
    uint32_t location = 0; // part << 28 | offset
    uint32_t size = 0;
};

// The directory file's bytes for these entries, in the order given.
std::vector<uint8_t> EncodeArxDirectory(const std::vector<ArxEntry>& entries,
                                        std::string_view magic = "ARX ");

// The file name of a part: the directory path up to the extension of its last component, ".p%02d".
std::string ArxPartPath(const std::string& directoryPath, int part);

class PackWriter
{
public:
    // A part takes members until it holds partLimit bytes; then the next part begins.
    explicit PackWriter(uint32_t partLimit = 1u << 28) : m_partLimit(partLimit) {}

    // part -1 lets the writer choose; 0 to 15 puts the member there (15 lies outside the reader's slots,
    // for fixtures that need such an entry).
    void Add(std::string name, std::vector<uint8_t> bytes, int part = -1);
    void Add(std::string name, std::string_view text, int part = -1)
    {
        Add(std::move(name), std::vector<uint8_t>(text.begin(), text.end()), part);
    }
    // Stores the Z0 container of the bytes, compressed at level 1 to 9.
    void AddZ0(std::string name, const std::vector<uint8_t>& bytes, int level = 6, int part = -1);

    struct Layout
    {
        std::vector<ArxEntry> entries; // sorted by id; equal ids keep the order they were added in
        std::vector<std::vector<uint8_t>> parts;
        std::vector<uint8_t> directory;
    };
    Layout Build() const;

    // Writes the directory to directoryPath (a native path) and every part beside it; false on failure.
    bool Write(const std::string& directoryPath) const;
    static bool Write(const std::string& directoryPath, const Layout& layout);

private:
    struct Member
    {
        std::string name;
        std::vector<uint8_t> stored;
        int part;
    };
    std::vector<Member> m_members;
    uint32_t m_partLimit;
};

} // namespace datakit
