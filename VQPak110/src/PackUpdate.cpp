/*
 * Replaces members of a game's pack archives with payloads carried as resources of this program,
 * in two passes so that nothing is written unless every row can be. The first pass checks each
 * row's resource, opens each archive once and shares it among its rows, opens the member and
 * decides whether it must be written, counting where appends to each part will end; the first
 * refusal stops that pass. The second pass runs only when nothing refused and writes each member
 * still open through CArxWrite::WriteMember. Every row gets an outcome and a code in the report,
 * and clearing the archives at the end closes their members and parts.
 */
#include "PackUpdate.h"
#include "ArxErrors.h"
#include "ArxNames.h"
#include "CArxWrite.h"
#include "OrnBase/ZComp.h"

#include <cstdarg>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

using namespace AdmArxError;

// The largest offset that the low 28 bits of a location hold.
constexpr DWORD kOffsetMask = 0x0FFFFFFF;

void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats one line, which vsnprintf cuts to 1023 characters, and writes it to stderr with the
// program's prefix.
void Say(const char* format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "VQPak110: %s\n", line);
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Removes spaces, tabs, CR and LF from both ends; text that is all blanks gives an empty string.
std::string Trim(const std::string& text)
{
    size_t first = 0;
    size_t last = text.size();
    while (first < last && IsBlank(text[first]))
        ++first;
    while (last > first && IsBlank(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

// Points into the loaded resource; the bytes are not copied.
struct Payload
{
    const void* data = nullptr;
    DWORD size = 0;
};

// The resource's bytes, checked to be a Z0 container that expands: the game could not open anything else.
bool FindPayload(const tagUpdateEntry& row, Payload* payload)
{
    // Looked up in the program's own module by numeric id and type name.
    HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(row.wResourceId), row.lpszType);
    HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
    payload->size = found ? SizeofResource(nullptr, found) : 0;
    payload->data = loaded ? LockResource(loaded) : nullptr;
    // The size must fit the int that the expander takes.
    if (!payload->data || payload->size == 0 || payload->size > 0x7FFFFFFF)
    {
        Say("the program lacks resource %u of type %s", row.wResourceId, row.lpszType);
        return false;
    }
    // The expanded bytes only serve as a check and are discarded; the member gets the resource's
    // bytes as they are.
    CMem expanded;
    const int result = ZUncompressMem2CMem(static_cast<const unsigned char*>(payload->data),
                                           static_cast<int>(payload->size), expanded);
    if (result != 0)
    {
        Say("resource %u of type %s is no valid Z0 container (%d)", row.wResourceId, row.lpszType, result);
        return false;
    }
    return true;
}

struct Archive
{
    std::string path;
    std::unique_ptr<CArxWrite> writer;  // null when the archive is not there
    // Seeded for a part from GetPartEnd at its first grown member, then advanced by each grown
    // payload, so several rows appending to one part are counted together.
    std::map<DWORD, uint64_t> partEnds; // where the next append to a part will start
};

struct Row
{
    // member stays set only for a row that the second pass must write.
    Archive* archive = nullptr;
    AdmArxRead::tagInternalFile* member = nullptr;
    Payload payload;
};

bool Exists(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // A directory bearing the archive's name counts as missing.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Opens the archive at its first row. FALSE refuses the update.
bool PrepareArchive(Archive& archive)
{
    // A missing file is no refusal: writer stays null, and the archive's rows become NoArchive.
    if (!Exists(archive.path))
        return true;
    archive.writer = std::make_unique<CArxWrite>();
    if (archive.writer->Open(archive.path.c_str(), FALSE))
        return true;
    // The writer is kept even on failure, so the caller can put its last error in the report.
    Say("\"%s\" cannot be updated (0x%08X)", archive.path.c_str(), archive.writer->GetLastError());
    return false;
}

// Opens the member and decides whether it needs writing. FALSE refuses the update.
bool PrepareRow(const tagUpdateEntry& entry, Row& row, UpdateOutcome* outcome, ErrorCode* code)
{
    CArxWrite& writer = *row.archive->writer;
    row.member = writer.OpenMember(entry.lpszMember);
    if (!row.member)
    {
        *code = writer.GetLastError();
        // kErrBadParam from OpenMember is read as a missing member and only skips the row; any
        // other code refuses the update.
        if (*code == kErrBadParam)
        {
            Say("\"%s\" has no member %s; skipped", row.archive->path.c_str(), entry.lpszMember);
            *outcome = UpdateOutcome::NoMember;
            return true;
        }
        Say("member %s of \"%s\" cannot be updated (0x%08X)", entry.lpszMember, row.archive->path.c_str(),
            *code);
        *outcome = UpdateOutcome::Refused;
        return false;
    }
    // An equal member is closed at once and its pointer cleared, so the second pass skips it.
    if (writer.IsMemberEqual(row.member, row.payload.data, row.payload.size))
    {
        writer.CloseMember(row.member);
        row.member = nullptr;
        *outcome = UpdateOutcome::Current;
        return true;
    }
    // A grown member goes to its part's end, which must stay within the offsets a location can hold; the
    // appends of earlier rows to the same part count.
    if (row.payload.size > row.member->pEntry->dwSize)
    {
        const DWORD part = row.member->pEntry->dwLocation >> 28;
        auto end = row.archive->partEnds.find(part);
        if (end == row.archive->partEnds.end())
            end = row.archive->partEnds.emplace(part, writer.GetPartEnd(row.member)).first;
        // A part end of 0x0FFFFF00 with a 0x200 payload passes and moves the end to 0x10000100, so
        // the next grown member of that part is refused; a GetPartEnd failure, kNoSize, is refused
        // as well.
        if (end->second > kOffsetMask)
        {
            Say("part %u of \"%s\" is too long to take member %s", part, row.archive->path.c_str(),
                entry.lpszMember);
            *code = kErrPartFull;
            *outcome = UpdateOutcome::Refused;
            return false;
        }
        end->second += row.payload.size;
    }
    *outcome = UpdateOutcome::NotWritten;
    return true;
}

} // namespace

bool tagUpdateReport::Complete() const
{
    // Written, Current, NoArchive and NoMember count as done; NotWritten, Refused or Failed on any
    // row makes the report incomplete.
    for (UpdateOutcome o : outcome)
        if (o != UpdateOutcome::Written && o != UpdateOutcome::Current && o != UpdateOutcome::NoArchive &&
            o != UpdateOutcome::NoMember)
            return false;
    return true;
}

bool GameFolderFromCommandLine(const char* commandLine, std::string* folder)
{
    if (!commandLine)
        return false;
    // Blanks are trimmed, then one leading quote is removed and, if one is left at the end, one
    // trailing quote.
    std::string text = Trim(commandLine);
    if (!text.empty() && text.front() == '"')
    {
        text.erase(0, 1);
        if (!text.empty() && text.back() == '"')
            text.pop_back();
    }
    // An empty line would make the folder "\", the root of the file system.
    if (Trim(text).empty())
        return false;
    // By characters: the trail byte of a double-byte character may be the code of "\".
    const char* last = nullptr;
    // NextChar steps over whole characters, so last ends on the first byte of the final character.
    for (const char* p = text.c_str(); *p; p = AdmArxName::NextChar(p))
        last = p;
    // A folder already ending in "\" or "/" is kept as it is; "C:\dir" becomes "C:\dir\".
    if (*last != '\\' && *last != '/')
        text += '\\';
    *folder = text;
    return true;
}

tagUpdateReport UpdatePackFiles(const std::string& folder)
{
    tagUpdateReport report;
    std::vector<std::unique_ptr<Archive>> archives;
    Row rows[kUpdateEntries];
    bool refused = false;
    for (int i = 0; i < kUpdateEntries; ++i)
    {
        const tagUpdateEntry& entry = UpdateTable[i];
        // Each row starts as NotWritten with code 0, and after a refusal the remaining rows keep
        // these values.
        report.outcome[i] = UpdateOutcome::NotWritten;
        report.code[i] = 0;
        if (refused)
            continue;
        Row& row = rows[i];
        if (!FindPayload(entry, &row.payload))
        {
            report.outcome[i] = UpdateOutcome::Refused;
            report.code[i] = kErrBadParam;
            refused = true;
            continue;
        }
        const std::string path = folder + entry.lpszArchive;
        // Later rows with the same path reuse this Archive, so each archive is opened once and its
        // part ends are shared.
        for (auto& archive : archives)
            if (archive->path == path)
                row.archive = archive.get();
        if (!row.archive)
        {
            // The Archive is added before it is prepared, so a refused or missing one is kept,
            // reused by its later rows and cleared with the rest.
            archives.push_back(std::make_unique<Archive>());
            row.archive = archives.back().get();
            row.archive->path = path;
            if (!PrepareArchive(*row.archive))
            {
                report.outcome[i] = UpdateOutcome::Refused;
                // writer is set here, because PrepareArchive only fails after creating it.
                report.code[i] = row.archive->writer->GetLastError();
                refused = true;
                continue;
            }
        }
        if (!row.archive->writer)
        {
            Say("\"%s\" is not there; member %s skipped", path.c_str(), entry.lpszMember);
            report.outcome[i] = UpdateOutcome::NoArchive;
            report.code[i] = kErrDirectoryNotOpened;
            continue;
        }
        // PrepareRow fills in the row's outcome and code itself.
        refused = !PrepareRow(entry, row, &report.outcome[i], &report.code[i]);
    }

    // Rows that were skipped or already current have no member; a failed write does not stop the
    // later rows.
    for (int i = 0; i < kUpdateEntries && !refused; ++i)
    {
        Row& row = rows[i];
        if (!row.member)
            continue;
        const ErrorCode code =
            row.archive->writer->WriteMember(row.member, row.payload.data, row.payload.size);
        report.code[i] = code;
        report.outcome[i] = code == 0 ? UpdateOutcome::Written : UpdateOutcome::Failed;
        if (code != 0)
            Say("member %s of \"%s\" was not written (0x%08X)", UpdateTable[i].lpszMember,
                row.archive->path.c_str(), code);
    }
    if (refused)
        Say("nothing was written");
    // The archives close their members and parts.
    archives.clear();
    return report;
}
