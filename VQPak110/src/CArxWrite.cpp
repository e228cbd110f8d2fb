/*
 * Writes replacement bytes into members of a pack archive opened through the CArxRead base, then
 * rewrites the whole directory after each member. Open refuses a writable archive unless both the
 * directory file and a temporary beside it can be created for writing. OpenMember opens the
 * member's part file once per part slot and counts its users in m_write; m_members maps each open
 * member to its part. WriteMember puts the bytes in place or at the part's end, updates the entry
 * and calls RewriteDirectory, restoring the entry if that fails. Every public method takes ArxLock
 * first, and Close, also run by Open and the destructor, drops members, part handles and the
 * directory.
 */
#include "CArxWrite.h"
#include "ArxLock.h"
#include "ArxNames.h"
#include "OrnBase/OrnDurableFile.h"
#include "OrnLE.h"

#include <cstdio>
#include <cstring>
#include <vector>

using AdmArxRead::tagFileEntry;
using AdmArxRead::tagInternalFile;
using namespace AdmArxError;

namespace {

// A location keeps the part number in its top 4 bits and the offset in the low 28: location
// 0x30000100 is part 3, offset 0x100.
constexpr DWORD kOffsetMask = 0x0FFFFFFF;
// Returned when a size cannot be read, and by GetPartEnd for a member not opened here.
constexpr uint64_t kNoSize = ~uint64_t(0);

uint64_t FileSize(HANDLE file)
{
    DWORD high = 0;
    // A size whose low word is 0xFFFFFFFF also returns INVALID_FILE_SIZE, so only a set last error
    // marks a failure.
    DWORD low = GetFileSize(file, &high);
    if (low == INVALID_FILE_SIZE && ::GetLastError() != ERROR_SUCCESS)
        return kNoSize;
    return static_cast<uint64_t>(high) << 32 | low;
}

// Seeks to the full 64-bit offset, writes all size bytes and flushes: kErrSeek if the seek fails,
// kErrWrite on a failed or short write or a failed flush.
ErrorCode WriteAt(HANDLE file, uint64_t offset, const void* data, DWORD size)
{
    LONG high = static_cast<LONG>(offset >> 32);
    // The same ambiguity as GetFileSize: INVALID_SET_FILE_POINTER is also a valid low word, so the
    // last error decides.
    DWORD low = SetFilePointer(file, static_cast<LONG>(offset & 0xFFFFFFFF), &high, FILE_BEGIN);
    if (low == INVALID_SET_FILE_POINTER && ::GetLastError() != ERROR_SUCCESS)
        return kErrSeek;
    DWORD written = 0;
    if (!WriteFile(file, data, size, &written, nullptr) || written != size)
        return kErrWrite;
    // On the disk before any directory points at it.
    return FlushFileBuffers(file) ? 0 : kErrWrite;
}

std::string TemporaryPath(const std::string& path)
{
    return OrnDurableTemporaryName(path.c_str());
}

} // namespace

CArxWrite::CArxWrite() : m_bReadOnly(FALSE), m_bOpen(false) {}

CArxWrite::~CArxWrite()
{
    Close();
}

// The lock is held for the whole open; Close comes first so a second Open drops the previous
// archive's members and handles.
BOOL CArxWrite::Open(const char* path, BOOL readOnly)
{
    ArxLock lock;
    Close();
    // The base reads the directory; when it fails, its last error is left for the caller.
    if (!OpenARX(path))
        return FALSE;
    if (!readOnly)
    {
        // The directory is replaced through a file beside it: both must be possible before any member
        // changes, or the members would be written for a directory that cannot follow them.
        HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        // The handle only proves that the directory opens for read and write; it is closed at
        // once.
        bool writable = file != INVALID_HANDLE_VALUE;
        if (writable)
            CloseHandle(file);
        const std::string temporary = TemporaryPath(path);
        // If the directory did not open, the probe is skipped and writable stays false.
        HANDLE probe = writable ? CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                              FILE_ATTRIBUTE_NORMAL, nullptr)
                                : INVALID_HANDLE_VALUE;
        writable = probe != INVALID_HANDLE_VALUE;
        if (writable)
        {
            CloseHandle(probe);
            // The probe file is removed again, so a successful Open leaves no temporary behind.
            DeleteFileA(temporary.c_str());
        }
        if (!writable)
        {
            AdmArxName::Complain("the directory \"%s\" cannot be rewritten", path);
            // The directory read by OpenARX is released, so a refused Open leaves the object
            // closed.
            CloseARX();
            SetLastError(kErrDirectoryNotOpened);
            return FALSE;
        }
    }
    m_path = path;
    // Part files are named from this base plus ".pNN", as OpenMember builds them.
    m_base = AdmArxName::WithoutExtension(path);
    m_bReadOnly = readOnly;
    m_bOpen = true;
    ResetLastError();
    return TRUE;
}

void CArxWrite::Close()
{
    ArxLock lock;
    // Every member opened here and every part handle is closed whatever its use count, so this
    // ends the archive even with members still open.
    for (auto& [member, part] : m_members)
        CloseInternalFile(member);
    m_members.clear();
    for (WritePart& part : m_write)
    {
        if (part.hFile != INVALID_HANDLE_VALUE)
            CloseHandle(part.hFile);
        part = WritePart();
    }
    CloseARX();
    m_path.clear();
    m_base.clear();
    m_bOpen = false;
}

tagInternalFile* CArxWrite::OpenMember(const char* name)
{
    ArxLock lock;
    if (!m_bOpen)
    {
        SetLastError(kErrBadParam);
        return nullptr;
    }
    // The reader checks the entry: a part within the slots, a member within its part.
    tagInternalFile* member = OpenInternalFile(name);
    if (!member)
        return nullptr;
    // The reader has already checked this part number against the slots, so it can index m_write
    // directly.
    const DWORD part = member->pEntry->dwLocation >> 28;
    WritePart& w = m_write[part];
    if (w.hFile == INVALID_HANDLE_VALUE)
    {
        char suffix[8];
        // Part 3 of "data\a.arx" opens "data\a.p03"; a part of at most two digits needs 5 of the 8
        // bytes.
        std::snprintf(suffix, sizeof suffix, ".p%02u", part);
        const std::string partPath = m_base + suffix;
        // A read-only archive opens its parts for reading only; WriteMember refuses it before the
        // handle is used.
        w.hFile = CreateFileA(partPath.c_str(), m_bReadOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS, nullptr);
        if (w.hFile == INVALID_HANDLE_VALUE)
        {
            AdmArxName::Complain("the part \"%s\" cannot be opened for writing", partPath.c_str());
            // The reader's record is released, so a part that fails to open leaves nothing
            // counted.
            CloseInternalFile(member);
            SetLastError(kErrPartNotOpened);
            return nullptr;
        }
    }
    // One use per open member; ReleasePart closes the handle when the count returns to zero.
    ++w.dwUses;
    m_members[member] = part;
    ResetLastError();
    return member;
}

void CArxWrite::CloseMember(tagInternalFile* member)
{
    ArxLock lock;
    auto it = m_members.find(member);
    // Only members opened here are closed; any other pointer just sets kErrBadParam.
    if (it == m_members.end())
    {
        SetLastError(kErrBadParam);
        return;
    }
    const DWORD part = it->second;
    m_members.erase(it);
    CloseInternalFile(member);
    ReleasePart(part);
}

void CArxWrite::ReleasePart(DWORD part)
{
    WritePart& w = m_write[part];
    // The zero check keeps a repeated release from wrapping the count below zero.
    if (w.dwUses > 0 && --w.dwUses == 0)
    {
        CloseHandle(w.hFile);
        w.hFile = INVALID_HANDLE_VALUE;
    }
}

BOOL CArxWrite::IsMemberEqual(tagInternalFile* member, const void* data, DWORD size)
{
    ArxLock lock;
    // Sizes are compared first, so a member of another size is never read; two empty ones are
    // equal without reading, and otherwise a null data compares unequal.
    if (!m_members.count(member) || member->pEntry->dwSize != size)
        return FALSE;
    if (size == 0)
        return TRUE;
    int got = 0;
    // LockInternalFile gives the member's bytes and their count in got; the member is unlocked
    // after the comparison.
    const void* held = LockInternalFile(member, &got);
    if (!held)
        return FALSE;
    const bool equal = static_cast<DWORD>(got) == size && data && std::memcmp(held, data, size) == 0;
    UnlockInternalFile(member);
    return equal ? TRUE : FALSE;
}

uint64_t CArxWrite::GetPartEnd(tagInternalFile* member)
{
    ArxLock lock;
    auto it = m_members.find(member);
    // The current size of the member's part file, which is where WriteMember appends a grown
    // member.
    return it == m_members.end() ? kNoSize : FileSize(m_write[it->second].hFile);
}

ErrorCode CArxWrite::WriteMember(tagInternalFile* member, const void* data, DWORD size)
{
    if (!data || size == 0)
    {
        SetLastError(kErrBadParam);
        return kErrBadParam;
    }
    ArxLock lock;
    auto it = m_members.find(member);
    if (it == m_members.end())
    {
        SetLastError(kErrBadParam);
        return kErrBadParam;
    }
    if (m_bReadOnly)
    {
        SetLastError(kErrReadOnly);
        return kErrReadOnly;
    }
    const DWORD part = it->second;
    HANDLE file = m_write[part].hFile;
    tagFileEntry* entry = member->pEntry;
    uint64_t offset = member->dwOffset;
    // A replacement no larger than the entry is written at the member's offset: 80 bytes over a
    // 100-byte member leave the entry at 80 and the last 20 old bytes unreferenced. A larger one
    // goes to the part's end.
    if (size > entry->dwSize)
    {
        offset = FileSize(file);
        if (offset == kNoSize)
        {
            SetLastError(kErrSeek);
            return kErrSeek;
        }
        // A location holds a 28-bit offset: a start beyond it would spill into the part number.
        if (offset > kOffsetMask)
        {
            AdmArxName::Complain("part %u of \"%s\" ends beyond the reach of a location", part,
                                 m_path.c_str());
            SetLastError(kErrPartFull);
            return kErrPartFull;
        }
    }
    // The bytes are flushed before the entry changes, so the directory never points at unwritten
    // data.
    ErrorCode error = WriteAt(file, offset, data, size);
    if (error != 0)
    {
        AdmArxName::Complain("writing %u bytes to part %u of \"%s\" failed", size, part, m_path.c_str());
        SetLastError(error);
        return error;
    }
    // Saved so that a failed directory rewrite can put the entry and the offset back.
    const tagFileEntry before = *entry;
    const DWORD offsetBefore = member->dwOffset;
    // Part 2 at offset 0x1234 gives location 0x20001234.
    entry->dwLocation = part << 28 | static_cast<DWORD>(offset);
    entry->dwSize = size;
    member->dwOffset = static_cast<DWORD>(offset);
    member->dwPosition = 0;
    error = RewriteDirectory();
    if (error != 0)
    {
        // The directory on disk still names the old bytes; so does the one in memory again.
        *entry = before;
        member->dwOffset = offsetBefore;
        SetLastError(error);
        return error;
    }
    ResetLastError();
    return 0;
}

// Serializes all entries in the reader's enumeration order: the tag "ARX ", the count, then 12
// bytes per entry of id, location and size, each little-endian; 3 entries make 8 + 36 = 44 bytes.
ErrorCode CArxWrite::RewriteDirectory()
{
    const unsigned int count = GetNumFileEntry();
    std::vector<unsigned char> bytes(8 + static_cast<size_t>(count) * 12);
    std::memcpy(bytes.data(), "ARX ", 4);
    OrnLE::Put32(bytes.data() + 4, count);
    for (unsigned int i = 0; i < count; ++i)
    {
        const tagFileEntry* e = EnumEntry(i);
        unsigned char* p = bytes.data() + 8 + static_cast<size_t>(i) * 12;
        OrnLE::Put32(p, e->dwFileID);
        OrnLE::Put32(p + 4, e->dwLocation);
        OrnLE::Put32(p + 8, e->dwSize);
    }
    // Written whole beside the directory and renamed over it: a failure, a crash or a power loss at any
    // point leaves either the old directory or the new one.
    const BOOL replaced = OrnWriteFileDurably(m_path.c_str(), [&bytes](HANDLE file) {
        DWORD written = 0;
        // A short write counts as a failure, just as a failed one does.
        return WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
               written == bytes.size();
    });
    if (!replaced)
    {
        AdmArxName::Complain("cannot replace the directory \"%s\"", m_path.c_str());
        return kErrDirectoryWrite;
    }
    return 0;
}
