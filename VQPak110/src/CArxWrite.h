// A pack archive opened for writing members: the reader's directory and parts, plus a handle for writing on
// every part that has a member open, and the directory written back after each member.
//
// A replacement no larger than the member overwrites it in place; a larger one is appended to the end of the
// member's part and the entry moved there (the old bytes stay, unreferenced). The directory keeps its ids,
// order and length, and is replaced whole through a temporary file, so a failure leaves the old one.
#pragma once

#include "ArxErrors.h"
#include "OrnBase/CArxRead.h"

#include <map>
#include <string>

class CArxWrite : public CArxRead
{
public:
    CArxWrite();
    ~CArxWrite() override;

    // Reads the directory. Unless read-only, the directory file and its folder must take writes (so that
    // nothing is changed in an archive whose directory could not be rewritten): 0x41110103 otherwise.
    BOOL Open(const char* path, BOOL readOnly);
    void Close();

    // The member's record with its part open for writing (for reading only when read-only); NULL with the
    // last error: 0xF1FFFFFF no such member, 0x41110203 the part does not open, 0x41110204 a part number
    // beyond the slots, 0x41110205 a member beyond its part's end.
    AdmArxRead::tagInternalFile* OpenMember(const char* name);
    void CloseMember(AdmArxRead::tagInternalFile* member);

    // Whether the member's bytes are exactly these.
    BOOL IsMemberEqual(AdmArxRead::tagInternalFile* member, const void* data, DWORD size);
    // Where an append to the member's part would start (its current end), or (uint64_t)-1.
    uint64_t GetPartEnd(AdmArxRead::tagInternalFile* member);

    // Replaces the member's bytes and then the directory: 0, 0xF1FFFFFF (no data, or not our member),
    // kErrReadOnly, or another AdmArxError code. On failure the directory is left as it was.
    ErrorCode WriteMember(AdmArxRead::tagInternalFile* member, const void* data, DWORD size);

private:
    struct WritePart
    {
        HANDLE hFile = INVALID_HANDLE_VALUE;
        DWORD dwUses = 0;
    };

    ErrorCode RewriteDirectory();
    void ReleasePart(DWORD part);

    std::string m_path;
    std::string m_base; // the directory path without its extension
    BOOL m_bReadOnly;
    bool m_bOpen;
    WritePart m_write[AdmArxRead::kPartSlots];
    std::map<AdmArxRead::tagInternalFile*, DWORD> m_members; // open member -> its part
};
