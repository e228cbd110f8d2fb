// Pack archives: a directory file ("ARX ", a count, 12-byte entries sorted by file id) and up to fifteen
// part files named after it (x.pak: x.p00 ... x.p14) holding the members' bytes. Members are known by the
// id of their lower-cased name only.
#pragma once

#include "OrnBase/CMem.h"
#include "OrnBase/OrnBaseDef.h"

#include <set>
#include <string>
#include <vector>

struct CArxPartFile;

namespace AdmArxRead {

// One directory entry, 12 bytes on disk.
struct tagFileEntry
{
    DWORD dwFileID;
    DWORD dwLocation; // bits 28-31 the part number, bits 0-27 the member's offset in that part
    DWORD dwSize;
};

// One open member.
struct tagInternalFile
{
    LONG lLockCount;
    DWORD dwOffset;   // in its part file
    CMem cData;       // the whole member while locked
    DWORD dwPosition; // from the member's start
    tagFileEntry* pEntry;
    CArxPartFile* pPart;
};

// The member id: the table key hash over the name lower-cased in the ANSI code page (trail bytes of
// double-byte characters stay as they are). Also the key of the archive cache over archive paths.
ORNBASE_API DWORD MakeFileID(const char* name);

constexpr int kPartSlots = 15;

} // namespace AdmArxRead

// A part file, open while members on it are open.
struct CArxPartFile
{
    HANDLE hFile = INVALID_HANDLE_VALUE;
    DWORD dwMembers = 0;
    uint64_t qwSize = 0;
    uint64_t qwPointer = 0; // where the handle's file pointer stands; UINT64_MAX when not known
};

// The entries read from the directory file, as they stand.
struct CArxDirectory
{
    std::vector<AdmArxRead::tagFileEntry> entries;
    bool bOpen = false;
};

struct CArxPartTable
{
    CArxPartFile parts[AdmArxRead::kPartSlots];
    std::string base; // the directory path without its extension; a part is base + ".p%02d"
    std::set<AdmArxRead::tagInternalFile*> members;
};

class ORNBASE_API CArxRead
{
public:
    explicit CArxRead(const char* path = nullptr);
    virtual ~CArxRead();
    CArxRead(const CArxRead&) = delete;
    CArxRead& operator=(const CArxRead&) = delete;

    BOOL OpenARX(const char* path);
    BOOL CloseARX();

    AdmArxRead::tagInternalFile* OpenInternalFile(const char* name);
    BOOL CloseInternalFile(AdmArxRead::tagInternalFile* file);
    // The whole member, read at the first lock; NULL for an unknown record, an empty member or a failed read.
    void* LockInternalFile(AdmArxRead::tagInternalFile* file, int* size);
    void UnlockInternalFile(AdmArxRead::tagInternalFile* file);
    BOOL ReadInternalFile(AdmArxRead::tagInternalFile* file, void* buffer, DWORD length, DWORD* read);
    // whence 0 from the start, 1 from the position, 2 back from the end (size - offset).
    BOOL SetInternalFilePointer(AdmArxRead::tagInternalFile* file, int offset, int whence);
    DWORD GetInternalFileSize(AdmArxRead::tagInternalFile* file);
    LONG GetInternalFilePointer(AdmArxRead::tagInternalFile* file);

    DWORD GetLastError() const { return m_dwLastError; }

    // One lock for every reader and the archive I/O procedure's cache; it lives as long as the library.
    static AdmCMem::CRITICAL_SECTIONEX ms_cs;
    // Readers alive, counted from -1.
    static volatile LONG ms_ref;

protected:
    AdmArxRead::tagFileEntry* EnumEntry(unsigned int index);
    unsigned int GetNumFileEntry();

    void SetLastError(DWORD code) { m_dwLastError = code; }
    void ResetLastError() { m_dwLastError = 0; }

private:
    bool Holds(AdmArxRead::tagInternalFile* file) const;
    void ClosePart(CArxPartFile& part);

    ErrorCode m_dwLastError;
    CArxDirectory m_directory;
    CArxPartTable m_parts;
};
