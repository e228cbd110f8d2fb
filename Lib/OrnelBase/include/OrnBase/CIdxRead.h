// Key / index tables: named sections of values addressed by a key name or by an explicit number, read from
// the text form or from the binary "AIDX" form (the same model written out), loose or as archive members.
#pragma once

#include "OrnBase/CMem.h"
#include "OrnBase/OrnBaseDef.h"

#include <vector>

// A section, as the binary form stores it (8 bytes).
struct tagIdxSection
{
    DWORD dwHash;
    DWORD dwName; // pool offset of the name
};

// A value, as the binary form stores it (24 bytes). Records ascend by key, then by section hash.
struct tagIdxEntry
{
    DWORD dwSection;
    DWORD dwKey;    // named: MakeKeyHash(name) | 0x80000000; numbered: n & 0x7FFFFFFF
    DWORD dwIndex;  // the number of a numbered key, 0xFFFFFFFF for a named one
    DWORD dwName;   // pool offset of a named key's name, 0 for a numbered key
    DWORD dwValue;  // pool offset of the value
    DWORD dwLength; // the value's length with its NUL
};

// The hash of section and key names (case-sensitive; the empty name and NULL hash to 0).
ORNBASE_API DWORD MakeKeyHash(const char* name);

class ORNBASE_API CIdxRead
{
public:
    CIdxRead();
    // The copy shares the pool and keeps its own section selection.
    CIdxRead(const CIdxRead& other);
    CIdxRead& operator=(const CIdxRead& other);
    virtual ~CIdxRead();

    // The number of sections, 0 on failure (and for a table without sections, which is open).
    int Open(const char* path);
    void Close();

    BOOL OpenSection(const char* name) const;
    void CloseSection() const;

    // Copy the value with its NUL; FALSE when missing or when it does not fit (buffer[0] is then 0).
    BOOL GetStrFromIdx(int n, char* buffer, DWORD size) const;
    BOOL GetStrFromKey(const char* key, char* buffer, DWORD size) const;
    // The value inside the table, valid while a holder of the pool keeps it; NULL when missing.
    const char* GetStrFromIdx(int n) const;
    const char* GetStrFromKey(const char* key) const;
    // The value as a C long of base 0 (32-bit); a value beyond LONG's range as its unsigned bit pattern.
    int GetIntFromIdx(int n) const;
    int GetIntFromKey(const char* key) const;

    DWORD GetLastError() const { return m_dwLastError; }

protected:
    enum : DWORD
    {
        STATE_OPEN = 0x1,
        STATE_SECTION = 0x2,
    };

    // Adopts the binary form.
    int OpenFinalized(const CMem& data);

    const char* impl_GetStrFromIdx(int n, DWORD* length) const;
    const char* impl_GetStrFromKey(const char* key, DWORD* length) const;

    DWORD Is(DWORD mask) const { return m_dwState & mask; }
    void Set(DWORD mask) const { m_dwState |= mask; }
    void Reset(DWORD mask) const { m_dwState &= ~mask; }
    void SetLastError(DWORD code) const { m_dwLastError = code; }
    void ResetLastError() const { m_dwLastError = 0; }

private:
    void Release();
    void CopyFrom(const CIdxRead& other);
    int OpenText(const CMem& data);
    const char* Lookup(DWORD key, DWORD* length) const;

    mutable ErrorCode m_dwLastError;
    mutable DWORD m_dwState;
    mutable DWORD m_dwSection;
    std::vector<tagIdxSection>* m_pSections;
    std::vector<tagIdxEntry>* m_pEntries;
    CMem* m_pPool;
};
