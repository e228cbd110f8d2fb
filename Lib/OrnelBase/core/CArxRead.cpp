/*
 * Reads a pack archive made of a directory file and numbered part files. OpenARX checks the "ARX "
 * mark and loads a count of 12-byte little-endian entries. OpenInternalFile hashes a name, finds
 * its entry and opens the part on demand. It returns a record that ReadInternalFile,
 * SetInternalFilePointer and LockInternalFile work on until CloseInternalFile frees it. The part
 * handle is closed when its last open member goes. Each method that takes a record takes the
 * shared ArxLock and first checks with Holds that the record is one this reader handed out.
 */
#include "OrnBase/CArxRead.h"
#include "ArxErrors.h"
#include "ArxLock.h"
#include "ArxNames.h"
#include "OrnBase/CIdxRead.h"
#include "OrnLE.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <new>

namespace {

using namespace AdmArxError;

// Each directory entry holds three 32-bit fields; the 8-byte header holds the "ARX " mark and the
// entry count.
constexpr size_t kEntrySize = 12;
constexpr size_t kHeaderSize = 8;
// A location keeps the member's offset in its low 28 bits and the part number in its top 4.
constexpr DWORD kOffsetMask = 0x0FFFFFFF;

bool ReadExactly(HANDLE file, void* buffer, DWORD size)
{
    DWORD read = 0;
    return ReadFile(file, buffer, size, &read, nullptr) && read == size;
}

// Marks a part's file position as unknown after a failed seek or read, so the next ReadAt always
// seeks.
constexpr uint64_t kPointerUnknown = UINT64_MAX;

// Reads exactly size bytes at a 64-bit offset of the part; a short read is a failure. Reads that follow on
// one another need no seek in between.
bool ReadAt(CArxPartFile& part, uint64_t offset, void* buffer, DWORD size)
{
    // Reads that follow one another start where the last one stopped, so the seek is skipped.
    if (part.qwPointer != offset)
    {
        LONG high = static_cast<LONG>(offset >> 32);
        DWORD low = SetFilePointer(part.hFile, static_cast<LONG>(offset & 0xFFFFFFFF), &high, FILE_BEGIN);
        // A valid offset can have a low half equal to INVALID_SET_FILE_POINTER, so only the last
        // error tells a failure.
        if (low == INVALID_SET_FILE_POINTER && ::GetLastError() != ERROR_SUCCESS)
        {
            part.qwPointer = kPointerUnknown;
            return false;
        }
        part.qwPointer = offset;
    }
    DWORD read = 0;
    const bool ok = ReadFile(part.hFile, buffer, size, &read, nullptr);
    // After a short read the position still moves by the bytes read, so the cached pointer matches
    // the handle.
    part.qwPointer = ok ? offset + read : kPointerUnknown;
    return ok && read == size;
}

// A size that cannot be read counts as 0, so every member of that part then falls beyond its end.
uint64_t FileSize(HANDLE file)
{
    DWORD high = 0;
    DWORD low = GetFileSize(file, &high);
    if (low == INVALID_FILE_SIZE && ::GetLastError() != ERROR_SUCCESS)
        return 0;
    return static_cast<uint64_t>(high) << 32 | low;
}

} // namespace

namespace AdmArxName {

void Complain(const char* format, ...)
{
    char line[512];
    int used = std::snprintf(line, sizeof line, "OrnBase: ");
    va_list args;
    va_start(args, format);
    // One byte is held back so the newline still fits: after the 9-byte prefix, at most 501
    // characters of text follow.
    std::vsnprintf(line + used, sizeof line - static_cast<size_t>(used) - 1, format, args);
    va_end(args);
    std::strncat(line, "\n", sizeof line - std::strlen(line) - 1);
    OutputDebugStringA(line);
}

} // namespace AdmArxName

namespace AdmArxRead {

// Lowers a copy of the name before hashing, so ids ignore case; a null name gives 0. Names of
// MAX_PATH characters or more are copied to the heap.
DWORD MakeFileID(const char* name)
{
    if (!name)
        return 0;
    size_t length = std::strlen(name);
    char small[MAX_PATH];
    std::string large;
    char* lowered = small;
    if (length >= sizeof small)
    {
        large.assign(name, length);
        lowered = large.data();
    }
    else
        std::memcpy(small, name, length + 1);
    CharLowerBuffA(lowered, static_cast<DWORD>(length));
    return MakeKeyHash(lowered);
}

} // namespace AdmArxRead

using AdmArxRead::tagFileEntry;
using AdmArxRead::tagInternalFile;

// Priority 103 builds the critical section before ordinary static objects, which may already open
// archives. The reference count skips 0: the first reader takes it from -1 to 1, and the last one
// takes it back to -1.
__attribute__((init_priority(103))) AdmCMem::CRITICAL_SECTIONEX CArxRead::ms_cs;
volatile LONG CArxRead::ms_ref = -1;

CArxRead::CArxRead(const char* path) : m_dwLastError(0)
{
    if (InterlockedIncrement(&ms_ref) == 0)
        InterlockedIncrement(&ms_ref);
    if (path)
        OpenARX(path);
}

CArxRead::~CArxRead()
{
    CloseARX();
    if (InterlockedDecrement(&ms_ref) == 0)
        InterlockedDecrement(&ms_ref);
}

BOOL CArxRead::OpenARX(const char* path)
{
    ArxLock lock;
    // The previous archive goes first, so a failed open leaves the reader empty rather than half
    // old.
    CloseARX();
    HANDLE file = path ? CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_SEQUENTIAL_SCAN, nullptr)
                       : INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE)
    {
        SetLastError(kErrDirectoryNotOpened);
        return FALSE;
    }
    ErrorCode result = 0;
    unsigned char header[kHeaderSize] = {};
    uint64_t fileSize = FileSize(file);
    if (!ReadExactly(file, header, 4) || std::memcmp(header, "ARX ", 4) != 0)
        result = kErrNotArchive;
    else if (!ReadExactly(file, header + 4, 4))
        result = kErrDirectoryCut;
    // The header starts zeroed, so when the count could not be read it is 0; it is not used
    // anyway.
    DWORD count = OrnLE::Read32(header + 4);
    // The count is taken from the file: it must agree with the file's length before anything is sized by it.
    if (result == 0 && kHeaderSize + static_cast<uint64_t>(count) * kEntrySize > fileSize)
        result = kErrDirectoryCut;
    if (result == 0)
    {
        try
        {
            std::vector<unsigned char> raw(static_cast<size_t>(count) * kEntrySize);
            m_directory.entries.resize(count);
            // A zero count is a valid, empty archive and reads nothing more.
            if (!raw.empty() && !ReadExactly(file, raw.data(), static_cast<DWORD>(raw.size())))
                result = kErrDirectoryCut;
            for (DWORD i = 0; result == 0 && i < count; ++i)
            {
                const unsigned char* p = raw.data() + i * kEntrySize;
                m_directory.entries[i] =
                    tagFileEntry{OrnLE::Read32(p), OrnLE::Read32(p + 4), OrnLE::Read32(p + 8)};
            }
            // Part names are built from this: "data\\snd.arx" gives parts "data\\snd.p00" onward.
            m_parts.base = AdmArxName::WithoutExtension(path);
        }
        catch (const std::bad_alloc&)
        {
            result = kErrDirectoryNoMemory;
        }
    }
    CloseHandle(file);
    if (result != 0)
    {
        // Running out of memory says nothing about the file, so it is not reported as bad input.
        if (result != kErrDirectoryNoMemory)
            AdmArxName::Complain("\"%s\" is no readable pack archive directory (0x%08X)", path, result);
        m_directory.entries.clear();
        SetLastError(result);
        return FALSE;
    }
    m_directory.bOpen = true;
    ResetLastError();
    return TRUE;
}

BOOL CArxRead::CloseARX()
{
    ArxLock lock;
    // Deleting the records makes every handed-out member pointer unknown to Holds, so later calls
    // with it fail.
    for (tagInternalFile* file : m_parts.members)
        delete file;
    m_parts.members.clear();
    for (CArxPartFile& part : m_parts.parts)
        ClosePart(part);
    m_parts.base.clear();
    m_directory.entries.clear();
    m_directory.entries.shrink_to_fit();
    m_directory.bOpen = false;
    return TRUE;
}

// A zero pointer matches a freshly opened handle.
void CArxRead::ClosePart(CArxPartFile& part)
{
    if (part.hFile != INVALID_HANDLE_VALUE)
        CloseHandle(part.hFile);
    part.hFile = INVALID_HANDLE_VALUE;
    part.dwMembers = 0;
    part.qwSize = 0;
    part.qwPointer = 0;
}

bool CArxRead::Holds(tagInternalFile* file) const
{
    return file && m_parts.members.count(file) != 0;
}

tagInternalFile* CArxRead::OpenInternalFile(const char* name)
{
    ArxLock lock;
    if (!name || !m_directory.bOpen)
    {
        SetLastError(kErrBadParam);
        return nullptr;
    }
    const DWORD id = AdmArxRead::MakeFileID(name);
    auto& entries = m_directory.entries;
    // The binary search needs the directory sorted by ascending id, as stored in the file.
    auto it = std::lower_bound(entries.begin(), entries.end(), id,
                               [](const tagFileEntry& e, DWORD wanted) { return e.dwFileID < wanted; });
    if (it == entries.end() || it->dwFileID != id)
    {
        SetLastError(kErrBadParam);
        return nullptr;
    }
    // A location of 0x30001234 names part 3 at offset 0x1234, read from the ".p03" file.
    const DWORD partNumber = it->dwLocation >> 28;
    const DWORD offset = it->dwLocation & kOffsetMask;
    if (partNumber >= static_cast<DWORD>(AdmArxRead::kPartSlots))
    {
        AdmArxName::Complain("member \"%s\" of \"%s\" names part %u, beyond the last slot", name,
                             m_parts.base.c_str(), partNumber);
        SetLastError(kErrPartOutOfSlots);
        return nullptr;
    }
    CArxPartFile& part = m_parts.parts[partNumber];
    if (part.hFile == INVALID_HANDLE_VALUE)
    {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, ".p%02u", partNumber);
        std::string partName = m_parts.base + suffix;
        part.hFile = CreateFileA(partName.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_RANDOM_ACCESS, nullptr);
        if (part.hFile == INVALID_HANDLE_VALUE)
        {
            SetLastError(kErrPartNotOpened);
            return nullptr;
        }
        part.qwSize = FileSize(part.hFile);
        part.dwMembers = 0;
        part.qwPointer = 0;
    }
    // Offsets and sizes come from the directory: a member must lie inside its part.
    if (static_cast<uint64_t>(offset) + it->dwSize > part.qwSize)
    {
        AdmArxName::Complain("member \"%s\" runs past the end of part %u of \"%s\"", name, partNumber,
                             m_parts.base.c_str());
        // A part is closed only when no other open member still uses it.
        if (part.dwMembers == 0)
            ClosePart(part);
        SetLastError(kErrMemberBeyondPart);
        return nullptr;
    }
    tagInternalFile* file = nullptr;
    try
    {
        // The record points into the entries vector, which must not be resized while members are
        // open; CloseARX deletes records before clearing the entries.
        file = new tagInternalFile{0, offset, CMem(), 0, &*it, &part};
        m_parts.members.insert(file);
    }
    catch (const std::bad_alloc&)
    {
        delete file;
        if (part.dwMembers == 0)
            ClosePart(part);
        SetLastError(kErrMemberNoMemory);
        return nullptr;
    }
    ++part.dwMembers;
    ResetLastError();
    return file;
}

BOOL CArxRead::CloseInternalFile(tagInternalFile* file)
{
    ArxLock lock;
    if (!Holds(file))
    {
        SetLastError(kErrBadParam);
        return FALSE;
    }
    m_parts.members.erase(file);
    CArxPartFile* part = file->pPart;
    delete file;
    // The part's handle lives exactly as long as some member of it is open.
    if (--part->dwMembers == 0)
        ClosePart(*part);
    ResetLastError();
    return TRUE;
}

// The first lock reads the whole member into the record's buffer. Nested locks share that buffer
// and only raise the count.
void* CArxRead::LockInternalFile(tagInternalFile* file, int* size)
{
    ArxLock lock;
    if (!Holds(file))
    {
        SetLastError(kErrBadParam);
        return nullptr;
    }
    const DWORD memberSize = file->pEntry->dwSize;
    // The size must fit the int handed back to the caller.
    if (memberSize > 0x7FFFFFFFu)
    {
        SetLastError(kErrLockNoMemory);
        return nullptr;
    }
    if (size)
        *size = static_cast<int>(memberSize);
    if (file->lLockCount == 0 && memberSize != 0)
    {
        void* data = file->cData.Alloc(memberSize);
        if (!data)
        {
            SetLastError(kErrLockNoMemory);
            return nullptr;
        }
        if (!ReadAt(*file->pPart, file->dwOffset, data, memberSize))
        {
            file->cData.Free();
            SetLastError(kErrLockRead);
            return nullptr;
        }
        // A fresh lock also moves the member's read position back to its start.
        file->dwPosition = 0;
    }
    ++file->lLockCount;
    ResetLastError();
    return file->cData.GetPtr();
}

void CArxRead::UnlockInternalFile(tagInternalFile* file)
{
    ArxLock lock;
    if (!Holds(file) || file->lLockCount <= 0)
        return;
    // The buffer is freed at the last unlock; extra unlocks are ignored.
    if (--file->lLockCount == 0)
        file->cData.Free();
}

BOOL CArxRead::ReadInternalFile(tagInternalFile* file, void* buffer, DWORD length, DWORD* read)
{
    ArxLock lock;
    if (read)
        *read = 0;
    if (!Holds(file))
    {
        SetLastError(kErrBadParam);
        return FALSE;
    }
    const DWORD size = file->pEntry->dwSize;
    // The count is clipped to what is left: size 100, position 90 and length 50 read 10 bytes.
    const DWORD count = std::min(length, size - std::min(size, file->dwPosition));
    // Reading at the end succeeds with nothing read, even with a null buffer.
    if (count == 0)
    {
        ResetLastError();
        return TRUE;
    }
    if (!buffer ||
        !ReadAt(*file->pPart, static_cast<uint64_t>(file->dwOffset) + file->dwPosition, buffer, count))
    {
        SetLastError(buffer ? kErrRead : kErrBadParam);
        return FALSE;
    }
    // The position moves only after a full read, so a failed read can be retried from the same
    // place.
    file->dwPosition += count;
    if (read)
        *read = count;
    ResetLastError();
    return TRUE;
}

BOOL CArxRead::SetInternalFilePointer(tagInternalFile* file, int offset, int whence)
{
    ArxLock lock;
    if (!Holds(file))
    {
        SetLastError(kErrBadParam);
        return FALSE;
    }
    const int64_t size = file->pEntry->dwSize;
    int64_t position;
    switch (whence)
    {
    case 0:
        position = offset;
        break;
    case 1:
        position = static_cast<int64_t>(file->dwPosition) + offset;
        break;
    case 2:
        // Whence 2 counts back from the end: offset 10 on a 100-byte member gives 90, and a
        // negative offset fails as beyond the end.
        position = size - offset; // counts back from the end
        break;
    default:
        SetLastError(kErrBadWhence);
        return FALSE;
    }
    // The end itself is a valid position; one past it is not.
    if (position < 0 || position > size)
    {
        SetLastError(kErrBeyondEnd);
        return FALSE;
    }
    file->dwPosition = static_cast<DWORD>(position);
    ResetLastError();
    return TRUE;
}

DWORD CArxRead::GetInternalFileSize(tagInternalFile* file)
{
    ArxLock lock;
    // An unknown record reports size 0, the same as an empty member.
    return Holds(file) ? file->pEntry->dwSize : 0;
}

LONG CArxRead::GetInternalFilePointer(tagInternalFile* file)
{
    ArxLock lock;
    return Holds(file) ? static_cast<LONG>(file->dwPosition) : 0;
}

tagFileEntry* CArxRead::EnumEntry(unsigned int index)
{
    // Entries come in directory order, sorted by id; the pointer stays valid until the directory
    // is closed or reopened.
    if (!m_directory.bOpen || index >= m_directory.entries.size())
        return nullptr;
    return &m_directory.entries[index];
}

unsigned int CArxRead::GetNumFileEntry()
{
    return m_directory.bOpen ? static_cast<unsigned int>(m_directory.entries.size()) : 0;
}
