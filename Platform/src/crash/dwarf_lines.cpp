// Runs each unit's line program until a row pair brackets the address; only then is the unit's file table
// read. Every read is bounded by its section, so a damaged table ends the search instead of the process.
#include "crash/dwarf_lines.h"

#include <cstring>

namespace platform::crash {
namespace {

// DWARF constants used here.
constexpr uint8_t kLnsCopy = 1, kLnsAdvancePc = 2, kLnsAdvanceLine = 3, kLnsSetFile = 4, kLnsConstAddPc = 8,
                  kLnsFixedAdvancePc = 9;
// The sub-opcodes of extended opcode 0 that change the search; any other sub-opcode is skipped
// whole.
constexpr uint8_t kLneEndSequence = 1, kLneSetAddress = 2;
// Content codes of version 5 entry formats; entries of any other content are still read by their
// form, then dropped.
constexpr uint64_t kLnctPath = 1, kLnctDirectoryIndex = 2;
constexpr uint64_t kFormBlock2 = 0x03, kFormBlock4 = 0x04, kFormData2 = 0x05, kFormData4 = 0x06,
                   kFormData8 = 0x07, kFormString = 0x08, kFormBlock = 0x09, kFormBlock1 = 0x0a,
                   kFormData1 = 0x0b, kFormSdata = 0x0d, kFormStrp = 0x0e, kFormUdata = 0x0f,
                   kFormData16 = 0x1e, kFormLineStrp = 0x1f;

// A little-endian cursor over one byte range. The first read that would pass the end sets m_ok to
// false for good. Every later read then returns 0 or "" and does not move, so callers can chain
// reads and check Ok() once.
class Reader
{
public:
    Reader() = default;
    Reader(const uint8_t* data, size_t size) : m_p(data), m_end(data + size) {}

    bool Ok() const { return m_ok; }
    bool AtEnd() const { return m_p >= m_end; }
    const uint8_t* Position() const { return m_p; }
    size_t Left() const { return size_t(m_end - m_p); }

    // Builds the value from the low byte up: the bytes 0x34 0x12 read with a size of 2 give
    // 0x1234.
    uint64_t Fixed(size_t bytes)
    {
        if (!Need(bytes))
            return 0;
        uint64_t value = 0;
        for (size_t i = 0; i < bytes; ++i)
            value |= uint64_t(m_p[i]) << (8 * i);
        m_p += bytes;
        return value;
    }
    uint8_t U8() { return uint8_t(Fixed(1)); }
    // Takes seven bits per byte, low group first, up to the first byte with a clear top bit. For
    // example 0xE5 0x8E 0x26 gives 101 + 14·128 + 38·16384 = 624485. Groups past bit 63 are
    // consumed but dropped.
    uint64_t Uleb()
    {
        uint64_t value = 0;
        for (unsigned shift = 0;; shift += 7)
        {
            if (!Need(1))
                return 0;
            uint8_t byte = *m_p++;
            if (shift < 64)
                value |= uint64_t(byte & 0x7F) << shift;
            if (!(byte & 0x80))
                return value;
        }
    }
    // Reads like Uleb, then sign-extends from bit 6 of the last byte. The single byte 0x7F gives
    // -1.
    int64_t Sleb()
    {
        uint64_t value = 0;
        unsigned shift = 0;
        uint8_t byte;
        do
        {
            if (!Need(1))
                return 0;
            byte = *m_p++;
            if (shift < 64)
                value |= uint64_t(byte & 0x7F) << shift;
            shift += 7;
        } while (byte & 0x80);
        // By now shift counts the last byte's seven bits, so the ones fill in just above them;
        // from 64 on, no bit is left to fill.
        if (shift < 64 && (byte & 0x40))
            value |= ~uint64_t(0) << shift;
        return int64_t(value);
    }
    // Returns a pointer into the data, not a copy, and steps past the NUL. When no NUL lies before
    // the end, the reader fails and returns "", so callers may read the result without a null
    // check.
    const char* String()
    {
        const void* nul = m_ok ? std::memchr(m_p, 0, Left()) : nullptr;
        if (!nul)
        {
            m_ok = false;
            return "";
        }
        const char* text = reinterpret_cast<const char*>(m_p);
        m_p = static_cast<const uint8_t*>(nul) + 1;
        return text;
    }
    void Skip(uint64_t bytes)
    {
        if (Need(bytes))
            m_p += bytes;
    }

private:
    // Once failed, even a request for zero bytes fails, so a failed reader never moves again.
    bool Need(uint64_t bytes)
    {
        if (m_ok && bytes <= Left())
            return true;
        m_ok = false;
        return false;
    }

    const uint8_t* m_p = nullptr;
    const uint8_t* m_end = nullptr;
    bool m_ok = true;
};

// The line programs and the two string pools that version 5 forms point into; either pool may be
// absent.
struct Sections
{
    Bytes line;
    Bytes lineStr;
    Bytes str;
};

// Null when the section is absent, the offset lies past it, or no NUL follows inside it. A
// returned text therefore always ends within the section.
const char* StringAt(Bytes section, uint64_t offset)
{
    if (!section.data || offset >= section.size ||
        !std::memchr(section.data + offset, 0, section.size - offset))
        return nullptr;
    return reinterpret_cast<const char*>(section.data + offset);
}

struct EntryFormat
{
    uint64_t content;
    uint64_t form;
};

// One unit's header. tables and program read separate slices of the same unit; the defaults hold
// only until ReadUnit fills them.
struct Unit
{
    unsigned version = 0;
    bool offset64 = false;
    uint8_t minInstructionLength = 1;
    bool defaultIsStmt = true;
    int8_t lineBase = 0;
    uint8_t lineRange = 1;
    uint8_t opcodeBase = 1;
    const uint8_t* standardLengths = nullptr;
    Reader tables;  // the directory and file tables
    Reader program; // the line program
};

// A value of an entry of a version 5 table: a number or a text.
bool ReadForm(Reader& r, uint64_t form, const Unit& unit, const Sections& sections, uint64_t* number,
              const char** text)
{
    *number = 0;
    *text = nullptr;
    // Offsets into the string sections follow the unit's DWARF format: 8 bytes when its length was
    // given in 64-bit form.
    const size_t offsetSize = unit.offset64 ? 8 : 4;
    switch (form)
    {
    case kFormString:
        *text = r.String();
        break;
    case kFormLineStrp:
        *text = StringAt(sections.lineStr, r.Fixed(offsetSize));
        break;
    case kFormStrp:
        *text = StringAt(sections.str, r.Fixed(offsetSize));
        break;
    case kFormUdata:
        *number = r.Uleb();
        break;
    case kFormSdata:
        *number = uint64_t(r.Sleb());
        break;
    case kFormData1:
        *number = r.Fixed(1);
        break;
    case kFormData2:
        *number = r.Fixed(2);
        break;
    case kFormData4:
        *number = r.Fixed(4);
        break;
    case kFormData8:
        *number = r.Fixed(8);
        break;
    // 16-byte data is stepped over without being returned, since no content read here uses it.
    case kFormData16:
        r.Skip(16);
        break;
    case kFormBlock1:
        r.Skip(r.Fixed(1));
        break;
    case kFormBlock2:
        r.Skip(r.Fixed(2));
        break;
    case kFormBlock4:
        r.Skip(r.Fixed(4));
        break;
    case kFormBlock:
        r.Skip(r.Uleb());
        break;
    // An unknown form has no known size, so the rest of the table cannot be walked.
    default:
        return false;
    }
    // A fixed read that ran out counts as failure. A string offset outside its section still
    // succeeds, with a null text.
    return r.Ok();
}

// Reads one table of version 5 (directories or files) and returns the path and directory index of entry
// `wanted` (or just skips the table when wanted is out of range).
bool ReadV5Table(Reader& r, const Unit& unit, const Sections& sections, uint64_t wanted, const char** path,
                 uint64_t* directory)
{
    // A header with more than 16 entry formats is refused rather than overflowing this array.
    EntryFormat formats[16];
    const uint8_t formatCount = r.U8();
    if (formatCount > 16)
        return false;
    for (uint8_t i = 0; i < formatCount; ++i)
        formats[i] = {r.Uleb(), r.Uleb()};
    const uint64_t count = r.Uleb();
    // Every entry is read in full, so the reader ends just past the table; FileName relies on this
    // to reach the file table after the directory table.
    for (uint64_t e = 0; e < count && r.Ok(); ++e)
    {
        for (uint8_t i = 0; i < formatCount; ++i)
        {
            uint64_t number;
            const char* text;
            if (!ReadForm(r, formats[i].form, unit, sections, &number, &text))
                return false;
            // Only entry `wanted` is copied out. A `wanted` of ~0 matches no entry, which turns
            // the call into a plain skip.
            if (e != wanted)
                continue;
            if (formats[i].content == kLnctPath)
                *path = text;
            else if (formats[i].content == kLnctDirectoryIndex)
                *directory = number;
        }
    }
    return r.Ok();
}

// With no folder, or with an absolute name, the name stands alone. Otherwise one slash joins them:
// "src" and "src/" both give "src/a.cpp" for "a.cpp".
std::string Join(const char* folder, const char* name)
{
    if (!folder || !*folder || name[0] == '/')
        return name;
    std::string joined = folder;
    if (joined.back() != '/')
        joined.push_back('/');
    return joined + name;
}

// Reads a copy of unit.tables on each call, so the unit is left as it was. Version 5 file indices
// count from 0.
bool FileName(const Unit& unit, const Sections& sections, uint64_t index, std::string* out)
{
    Reader r = unit.tables;
    if (unit.version >= 5)
    {
        const char* unused = nullptr;
        uint64_t none = 0;
        // Kept before the directory table is skipped, so it can be read again for the chosen
        // file's folder.
        Reader directories = r;
        if (!ReadV5Table(r, unit, sections, ~uint64_t(0), &unused, &none))
            return false;
        const char* name = nullptr;
        uint64_t directory = 0;
        if (!ReadV5Table(r, unit, sections, index, &name, &directory) || !name)
            return false;
        const char* folder = nullptr;
        // A folder entry that cannot be read leaves the bare file name rather than failing.
        if (!ReadV5Table(directories, unit, sections, directory, &folder, &none))
            folder = nullptr;
        *out = Join(folder, name);
        return true;
    }
    // Versions 2 to 4: the folders, then the files, each list ending with an empty name; files count from 1
    // and folder 0 is the compilation's own (not given here).
    const char* folders[256];
    size_t folderCount = 0;
    for (;;)
    {
        const char* folder = r.String();
        if (!r.Ok())
            return false;
        if (!*folder)
            break;
        // Folders past the 256th are read but not kept; files that refer to them get no folder.
        if (folderCount < 256)
            folders[folderCount++] = folder;
    }
    for (uint64_t number = 1;; ++number)
    {
        const char* name = r.String();
        // Reaching the empty name that ends the list before index means the file does not exist.
        if (!r.Ok() || !*name)
            return false;
        uint64_t folder = r.Uleb();
        r.Uleb(); // time
        r.Uleb(); // length
        if (number == index)
        {
            *out = Join(folder >= 1 && folder <= folderCount ? folders[folder - 1] : nullptr, name);
            return r.Ok();
        }
    }
}

// Reads a unit's header; r moves to the next unit.
bool ReadUnit(Reader& r, Unit* unit)
{
    // An initial length of 0xFFFFFFFF marks the 64-bit format, and the real length follows in 8
    // bytes.
    uint64_t length = r.Fixed(4);
    unit->offset64 = length == 0xFFFFFFFF;
    if (unit->offset64)
        length = r.Fixed(8);
    if (!r.Ok() || length > r.Left())
        return false;
    // body holds every later header read inside this unit. r already points at the next unit.
    Reader body(r.Position(), size_t(length));
    r.Skip(length);
    unit->version = unsigned(body.Fixed(2));
    if (unit->version < 2 || unit->version > 5)
        return false;
    if (unit->version >= 5)
    {
        body.U8(); // address size
        body.U8(); // segment selector size
    }
    // The header length counts from just past itself to the first byte of the line program.
    const uint64_t headerLength = body.Fixed(unit->offset64 ? 8 : 4);
    if (!body.Ok() || headerLength > body.Left())
        return false;
    const uint8_t* programStart = body.Position() + headerLength;
    const uint8_t* unitEnd = body.Position() + body.Left();
    unit->minInstructionLength = body.U8();
    if (unit->version >= 4)
        body.U8(); // operations per instruction: one on the machines handled here
    unit->defaultIsStmt = body.U8() != 0;
    unit->lineBase = int8_t(body.U8());
    unit->lineRange = body.U8();
    unit->opcodeBase = body.U8();
    // lineRange divides in SearchUnit, so 0 is refused. The standard lengths must also fit in what
    // is left.
    if (!body.Ok() || unit->lineRange == 0 || unit->opcodeBase == 0 ||
        body.Left() < size_t(unit->opcodeBase - 1))
        return false;
    // One byte per standard opcode 1 to opcodeBase-1, giving how many ULEB operands it takes.
    unit->standardLengths = body.Position();
    body.Skip(unit->opcodeBase - 1);
    // What lies between the standard lengths and the program is the directory and file tables.
    if (body.Position() > programStart)
        return false;
    unit->tables = Reader(body.Position(), size_t(programStart - body.Position()));
    unit->program = Reader(programStart, size_t(unitEnd - programStart));
    return body.Ok();
}

struct Row
{
    uint64_t address;
    uint64_t file;
    int64_t line;
};

// Runs the unit's program; true with the row holding the address and the start of its line.
bool SearchUnit(const Unit& unit, uint64_t target, Row* found, uint64_t* lineStart)
{
    Reader r = unit.program;
    Row state{0, 1, 1};
    Row previous{};
    bool havePrevious = false;
    // Where the current run of rows with the same file and line began, so a line split over
    // several rows reports its first instruction.
    uint64_t runStart = 0;

    // Each new row closes the range the previous one began.
    // A sequence placed at address 0 belongs to code the linker discarded; it must not claim real addresses.
    bool discarded = false;
    auto emit = [&](bool endSequence) {
        if (havePrevious && !discarded && previous.address <= target && target < state.address)
        {
            *found = previous;
            *lineStart = runStart;
            return true;
        }
        if (endSequence)
        {
            havePrevious = false;
            return false;
        }
        // The first row of a sequence decides whether the whole sequence counts as discarded.
        if (!havePrevious)
            discarded = state.address == 0;
        if (!havePrevious || state.file != previous.file || state.line != previous.line)
            runStart = state.address;
        previous = state;
        havePrevious = true;
        return false;
    };

    while (!r.AtEnd() && r.Ok())
    {
        const uint8_t op = r.U8();
        if (op >= unit.opcodeBase)
        {
            // A special opcode moves address and line at once. With opcodeBase 13, lineBase -5 and
            // lineRange 14, op 75 gives 62: the address moves by 62/14 = 4 units and the line by
            // -5 + 62%14 = +1.
            const unsigned adjusted = op - unit.opcodeBase;
            state.address += uint64_t(adjusted / unit.lineRange) * unit.minInstructionLength;
            state.line += unit.lineBase + int(adjusted % unit.lineRange);
            if (emit(false))
                return true;
            continue;
        }
        switch (op)
        {
        case 0:
        {
            // The length covers the sub-opcode and its operands. The reader is advanced past all
            // of it first, so unknown sub-opcodes cost nothing.
            const uint64_t length = r.Uleb();
            if (length == 0 || length > r.Left())
                return false;
            Reader extended(r.Position(), size_t(length));
            r.Skip(length);
            const uint8_t sub = extended.U8();
            if (sub == kLneEndSequence)
            {
                if (emit(true))
                    return true;
                state = Row{0, 1, 1};
            }
            else if (sub == kLneSetAddress)
                state.address = extended.Fixed(size_t(length - 1) > 8 ? 8 : size_t(length - 1));
            break;
        }
        case kLnsCopy:
            if (emit(false))
                return true;
            break;
        case kLnsAdvancePc:
            state.address += r.Uleb() * unit.minInstructionLength;
            break;
        case kLnsAdvanceLine:
            state.line += r.Sleb();
            break;
        case kLnsSetFile:
            state.file = r.Uleb();
            break;
        case kLnsConstAddPc:
            // Moves as special opcode 255 would, without a row. With opcodeBase 13 and lineRange
            // 14 that is 242/14 = 17 units.
            state.address += uint64_t((255 - unit.opcodeBase) / unit.lineRange) * unit.minInstructionLength;
            break;
        case kLnsFixedAdvancePc:
            // This operand is a plain byte count, not scaled by minInstructionLength.
            state.address += r.Fixed(2);
            break;
        default:
            // Column, statement and block flags, and opcodes of later versions: skip their operands.
            for (uint8_t i = 0; i < unit.standardLengths[op - 1]; ++i)
                r.Uleb();
            break;
        }
    }
    return false;
}

} // namespace

// Units are searched in section order, and the first whose program covers the address decides.
// Only that unit's file table is read.
bool FindSourceLine(const ElfImage& image, uintptr_t address, SourceLine* line)
{
    Sections sections{image.Section(".debug_line"), image.Section(".debug_line_str"),
                      image.Section(".debug_str")};
    if (!sections.line.data)
        return false;
    Reader r(sections.line.data, sections.line.size);
    while (!r.AtEnd())
    {
        Unit unit;
        // An unreadable unit header ends the whole search, not just this unit.
        if (!ReadUnit(r, &unit))
            return false;
        Row row;
        uint64_t lineStart = 0;
        if (!SearchUnit(unit, address, &row, &lineStart))
            continue;
        // A line at or below 0, or a file name that cannot be read, fails outright; no later unit
        // is tried.
        if (row.line <= 0 || !FileName(unit, sections, row.file, &line->file))
            return false;
        line->line = unsigned(row.line);
        line->address = uintptr_t(lineStart);
        return true;
    }
    return false;
}

} // namespace platform::crash
