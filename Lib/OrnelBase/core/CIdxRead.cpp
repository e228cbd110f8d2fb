/*
 * Reads key/value tables, either an INI-like text form or a binary form starting with "AIDX", into
 * three owned parts: a pool of NUL-terminated strings, section hashes sorted for binary search,
 * and entries sorted by key then section. Open picks the form and fills the parts. OpenSection
 * then selects a section by name hash, and the Get functions look values up by numeric index or by
 * name hash within that section. Failures are reported through the last-error slot, which
 * successful calls reset.
 */
#include "OrnBase/CIdxRead.h"
#include "ArxNames.h"
#include "OrnBase/ArxIOProc.h"
#include "OrnLE.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace {

constexpr ErrorCode kErrLoadModule = 0x01100D00;
constexpr ErrorCode kErrWorkingPool = 0x31100D05;
constexpr ErrorCode kErrPoolObject = 0x31100D06;
constexpr ErrorCode kErrPoolBlock = 0x31100D07;
constexpr ErrorCode kErrSectionVector = 0x31100D08;
constexpr ErrorCode kErrEntryVector = 0x31100D09;
constexpr ErrorCode kErrNotOpen = 0xF1100E01;
constexpr ErrorCode kErrNoName = 0xF1100E02;
constexpr ErrorCode kErrNoSection = 0xF1100E03;
constexpr ErrorCode kErrIdxNoSection = 0xF1101701;
constexpr ErrorCode kErrIdxMissing = 0xF1101702;
constexpr ErrorCode kErrKeyNoSection = 0xF1101801;
constexpr ErrorCode kErrKeyNoName = 0xF1101802;
constexpr ErrorCode kErrKeyMissing = 0xF1101803;
constexpr ErrorCode kErrIdxBuffer = 0xF1100901;
constexpr ErrorCode kErrKeyBuffer = 0xF1100A01;
constexpr ErrorCode kErrFinalSections = 0x31101601;
constexpr ErrorCode kErrFinalEntries = 0x31101602;
constexpr ErrorCode kErrFinalPoolObject = 0x31101603;
constexpr ErrorCode kErrFinalPoolBlock = 0x31101604;
constexpr ErrorCode kErrFinalCut = 0x41101605;
constexpr ErrorCode kErrFinalValue = 0x41101606;

// Set on the key of every named entry and cleared on numeric ones, so a name's hash never equals a
// '#' index.
constexpr DWORD kNamedKey = 0x80000000;
constexpr DWORD kNoIndex = 0xFFFFFFFF;
constexpr size_t kNumberLimit = 259;

// Orders entries by key first and section second; Lookup's lower_bound relies on entries sorted
// this way.
bool EntryBefore(const tagIdxEntry& a, const tagIdxEntry& b)
{
    return a.dwKey != b.dwKey ? a.dwKey < b.dwKey : a.dwSection < b.dwSection;
}

bool SameEntry(const tagIdxEntry& a, const tagIdxEntry& b)
{
    return a.dwKey == b.dwKey && a.dwSection == b.dwSection;
}

// Lead bytes of the ANSI code page, looked up once per table instead of once per character.
struct LeadBytes
{
    bool lead[256];
    LeadBytes()
    {
        for (int c = 0; c < 256; ++c)
            lead[c] = IsDBCSLeadByte(static_cast<BYTE>(c)) != FALSE;
    }
};

// The text form, line by line. The end of the data counts as a delimiter.
class TextParser
{
public:
    TextParser(const unsigned char* data, size_t size) : m_data(data), m_size(size)
    {
        // The table is built once, on first use, from the ANSI code page current at that time; C++
        // makes this static's initialisation thread-safe.
        static const LeadBytes leads;
        m_lead = leads.lead;
    }

    // Throws std::bad_alloc.
    void Parse()
    {
        m_pool.reserve(m_size + 1);
        size_t position = 0;
        while (position < m_size)
        {
            const size_t start = position;
            const size_t delimiter = FindDelimiter(start);
            size_t lineEnd = delimiter;
            while (lineEnd < m_size && m_data[lineEnd] != '\n')
                lineEnd = Next(lineEnd);
            Line(start, delimiter, lineEnd);
            position = lineEnd < m_size ? lineEnd + 1 : m_size;
        }
        // A stable sort followed by unique keeps the first header of each repeated section hash;
        // later duplicates are dropped, but their names stay in the pool.
        std::stable_sort(m_sections.begin(), m_sections.end(),
                         [](const tagIdxSection& a, const tagIdxSection& b) { return a.dwHash < b.dwHash; });
        m_sections.erase(
            std::unique(m_sections.begin(), m_sections.end(),
                        [](const tagIdxSection& a, const tagIdxSection& b) { return a.dwHash == b.dwHash; }),
            m_sections.end());
        // Stable, so that of equal keys in one section the first line stays.
        std::stable_sort(m_entries.begin(), m_entries.end(), EntryBefore);
        m_entries.erase(std::unique(m_entries.begin(), m_entries.end(), SameEntry), m_entries.end());
    }

    std::vector<char> m_pool;
    std::vector<tagIdxSection> m_sections;
    std::vector<tagIdxEntry> m_entries;

private:
    // Any of these bytes ends a token; a line starting with one is skipped, which is how '/' and
    // ';' comments and indented lines drop out.
    static bool IsDelimiter(unsigned char c)
    {
        return c == 0x09 || c == 0x0A || c == 0x0D || c == 0x1A || c == ' ' || c == '/' || c == ';';
    }

    // The data need not end in a NUL, so the system's step sees a lead byte only when a byte follows it.
    size_t Next(size_t i) const
    {
        if (!m_lead[m_data[i]] || i + 1 >= m_size)
            return i + 1;
        const char* p = reinterpret_cast<const char*>(m_data + i);
        return i + static_cast<size_t>(CharNextExA(CP_ACP, p, 0) - p);
    }

    size_t FindDelimiter(size_t i) const
    {
        while (i < m_size && !IsDelimiter(m_data[i]))
            i = Next(i);
        return i;
    }

    // Searches [i, end) by characters; end when absent.
    size_t Find(size_t i, size_t end, unsigned char wanted) const
    {
        while (i < end && m_data[i] != wanted)
            i = Next(i);
        // min keeps the result at end even when the last step over a double-byte character went
        // past it.
        return std::min(i, end);
    }

    DWORD AddToPool(size_t from, size_t to)
    {
        // Offsets rather than pointers are returned, so later growth of m_pool does not invalidate
        // them; each string gets its own NUL.
        DWORD offset = static_cast<DWORD>(m_pool.size());
        m_pool.insert(m_pool.end(), m_data + from, m_data + to);
        m_pool.push_back('\0');
        return offset;
    }

    void Line(size_t start, size_t delimiter, size_t lineEnd)
    {
        if (delimiter == start)
            return; // empty, indented or a comment
        if (m_data[start] == '[')
        {
            // The ']' must come before the first delimiter, so a section name cannot hold a space:
            // "[a b]" is ignored, as is an unclosed header, and the current section stays as it
            // was.
            const size_t close = Find(start + 1, delimiter, ']');
            if (close >= delimiter)
                return;
            const DWORD name = AddToPool(start + 1, close);
            // The hash is taken from the pooled copy, which is NUL-terminated while the input need
            // not be.
            m_section = MakeKeyHash(m_pool.data() + name);
            m_sections.push_back(tagIdxSection{m_section, name});
            return;
        }
        const size_t keyEnd = Find(start, delimiter, '=');
        // '=' is sought first inside the token, then further along the line; in the second case
        // the key is the token before the delimiter, so "key =x" gives key "key" and value "x".
        const size_t equals = keyEnd < delimiter ? keyEnd : Find(delimiter, lineEnd, '=');
        if (equals >= lineEnd)
            return;
        const size_t valueStart = equals + 1;
        // The value stops at the next delimiter, so it cannot contain spaces, '/' or ';'; a '=' at
        // the very end of the data gives an empty value.
        const size_t valueEnd = valueStart < m_size ? FindDelimiter(valueStart) : m_size;

        tagIdxEntry entry{m_section, 0, kNoIndex, 0, 0, 0};
        // For "#12=v" the digits between '#' and keyEnd, at most kNumberLimit of them, are parsed
        // by crt_atol; dwKey keeps the number without the named bit and dwIndex keeps it whole.
        if (m_data[start] == '#')
        {
            char number[kNumberLimit + 1];
            const size_t length = std::min(keyEnd - start - 1, kNumberLimit);
            std::memcpy(number, m_data + start + 1, length);
            number[length] = '\0';
            const LONG n = crt_atol(number);
            entry.dwKey = static_cast<DWORD>(n) & ~kNamedKey;
            entry.dwIndex = static_cast<DWORD>(n);
        }
        else
        {
            entry.dwName = AddToPool(start, keyEnd);
            entry.dwKey = MakeKeyHash(m_pool.data() + entry.dwName) | kNamedKey;
        }
        entry.dwValue = AddToPool(valueStart, valueEnd);
        // The length counts the terminator: "a=xy" gives dwLength 3, the buffer size CopyValue
        // later requires.
        entry.dwLength = static_cast<DWORD>(valueEnd - valueStart + 1);
        m_entries.push_back(entry);
    }

    const unsigned char* m_data;
    size_t m_size;
    const bool* m_lead;
    DWORD m_section = 0; // keys before the first header belong to section 0, which nothing selects
};

// The text as a C long of base 0, and as an unsigned long when that overflows upwards.
int ToInt(const char* text)
{
    // errno is zeroed so that ERANGE can only come from this parse, and it is restored afterwards
    // so the caller's errno is unchanged.
    const int saved = errno;
    errno = 0;
    LONG value = crt_strtol(text, nullptr, 0);
    // Base 0 accepts decimal, 0x hex and leading-0 octal; "0xFFFFFFFF" overflows the signed parse,
    // is read again as unsigned, and comes back as -1 through the LONG cast.
    if (value == 0x7FFFFFFF && errno == ERANGE)
        value = static_cast<LONG>(crt_strtoul(text, nullptr, 0));
    errno = saved;
    return value;
}

} // namespace

// The low 24 bits fold the characters in base 256, reduced by the modulus whenever they exceed
// 0x7FFFFF; the top byte is the low byte of the characters' sum. Characters are sign-extended, so
// bytes from 0x80 up add wrapped negative values. For example "A" gives 0x41000041, and a null
// name gives 0.
DWORD MakeKeyHash(const char* name)
{
    if (!name)
        return 0;
    uint32_t a = 0;
    uint32_t sum = 0;
    for (const char* p = name; *p; ++p)
    {
        const uint32_t c = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
        a = a * 256u + c;
        if (a > 0x7FFFFFu)
            a %= 0xFFF9D7u;
        sum += c;
    }
    return (sum & 0xFFu) << 24 | a;
}

// Both constructors call InstallARXProc and the destructor calls UnInstallARXProc, so each object
// makes one call of each.
CIdxRead::CIdxRead()
    : m_dwLastError(0), m_dwState(0), m_dwSection(0), m_pSections(nullptr), m_pEntries(nullptr),
      m_pPool(nullptr)
{
    InstallARXProc();
}

CIdxRead::CIdxRead(const CIdxRead& other)
    : m_dwLastError(other.m_dwLastError), m_dwState(other.m_dwState), m_dwSection(other.m_dwSection),
      m_pSections(nullptr), m_pEntries(nullptr), m_pPool(nullptr)
{
    InstallARXProc();
    CopyFrom(other);
}

// The state fields are copied before Release; CopyFrom then sets STATE_OPEN only if all three
// parts copied, and otherwise clears both the open and the section state.
CIdxRead& CIdxRead::operator=(const CIdxRead& other)
{
    if (this == &other)
        return *this;
    m_dwState = other.m_dwState;
    m_dwLastError = other.m_dwLastError;
    m_dwSection = other.m_dwSection;
    Release();
    CopyFrom(other);
    return *this;
}

CIdxRead::~CIdxRead()
{
    UnInstallARXProc();
    Release();
}

void CIdxRead::Release()
{
    delete m_pPool;
    delete m_pSections;
    delete m_pEntries;
    m_pPool = nullptr;
    m_pSections = nullptr;
    m_pEntries = nullptr;
}

void CIdxRead::CopyFrom(const CIdxRead& other)
{
    // On any bad_alloc everything copied so far is released, so the object ends up either with all
    // three parts or with none and closed.
    try
    {
        if (other.m_pSections)
            m_pSections = new std::vector<tagIdxSection>(*other.m_pSections);
        if (other.m_pEntries)
            m_pEntries = new std::vector<tagIdxEntry>(*other.m_pEntries);
        if (other.m_pPool)
            m_pPool = new CMem(*other.m_pPool);
    }
    catch (const std::bad_alloc&)
    {
        Release();
    }
    if (m_pPool && m_pSections && m_pEntries)
        Set(STATE_OPEN);
    else
        Reset(STATE_OPEN | STATE_SECTION);
}

int CIdxRead::Open(const char* path)
{
    // Close runs first, so a failed Open leaves the object closed and holding no parts.
    Close();
    CMem data;
    ErrorCode loaded = LoadToCMem(path, &data);
    if (loaded != 0)
    {
        SetLastError(loaded | kErrLoadModule);
        return 0;
    }
    // Data starting with the four bytes "AIDX" is read as the binary form; anything else,
    // including data shorter than four bytes, is read as text.
    if (data.GetSize() >= 4 && std::memcmp(data.GetPtr(), "AIDX", 4) == 0)
        return OpenFinalized(data);
    return OpenText(data);
}

int CIdxRead::OpenText(const CMem& data)
{
    TextParser parser(static_cast<const unsigned char*>(data.GetPtr()), data.GetSize());
    try
    {
        parser.Parse();
    }
    catch (const std::bad_alloc&)
    {
        SetLastError(kErrWorkingPool);
        return 0;
    }
    try
    {
        m_pPool = new CMem;
    }
    catch (const std::bad_alloc&)
    {
        SetLastError(kErrPoolObject);
        return 0;
    }
    // A parse with no headers and no entries leaves the pool size at 0, and CMem::Alloc returns
    // null for 0, so such text fails here with kErrPoolBlock.
    void* pool = m_pPool->Alloc(static_cast<unsigned int>(parser.m_pool.size()));
    if (!pool)
    {
        Release();
        SetLastError(kErrPoolBlock);
        return 0;
    }
    std::memcpy(pool, parser.m_pool.data(), parser.m_pool.size());
    try
    {
        m_pSections = new std::vector<tagIdxSection>(parser.m_sections);
    }
    catch (const std::bad_alloc&)
    {
        Release();
        SetLastError(kErrSectionVector);
        return 0;
    }
    try
    {
        m_pEntries = new std::vector<tagIdxEntry>(std::move(parser.m_entries));
    }
    catch (const std::bad_alloc&)
    {
        Release();
        SetLastError(kErrEntryVector);
        return 0;
    }
    Set(STATE_OPEN);
    ResetLastError();
    // Success returns the number of distinct sections; a return of 0 with a cleared last error
    // means the table opened but has no sections.
    return static_cast<int>(m_pSections->size());
}

int CIdxRead::OpenFinalized(const CMem& data)
{
    Release();
    Reset(STATE_OPEN | STATE_SECTION);
    const auto* bytes = static_cast<const unsigned char*>(data.GetPtr());
    const uint64_t size = data.GetSize();
    // Counts and lengths come from the file: they must fit the loaded bytes before anything is sized by them.
    uint64_t at = 4;
    DWORD sections = 0, entries = 0, poolLength = 0;
    // Layout: "AIDX", then a section count and 8 bytes per section, an entry count and 24 bytes
    // per entry, a pool length and the pool, with every field a little-endian 32-bit value; 16
    // bytes is the size when all counts are zero.
    bool fits = bytes && size >= 16;
    if (fits)
    {
        sections = OrnLE::Read32(bytes + at);
        // The 64-bit sums cannot overflow. For example, 2 sections and 3 entries put the entry
        // count at offset 24 and the pool length at 100, so a 10-byte pool needs at least 114
        // bytes of data.
        at += 4 + 8ull * sections;
        fits = at + 4 <= size;
    }
    if (fits)
    {
        entries = OrnLE::Read32(bytes + at);
        at += 4 + 24ull * entries;
        fits = at + 4 <= size;
    }
    if (fits)
    {
        poolLength = OrnLE::Read32(bytes + at);
        at += 4;
        fits = at + poolLength <= size;
    }
    if (!fits)
    {
        AdmArxName::Complain("binary table is shorter than its counts");
        SetLastError(kErrFinalCut);
        return 0;
    }
    const unsigned char* sectionBytes = bytes + 8;
    const unsigned char* entryBytes = sectionBytes + 8ull * sections + 4;
    const unsigned char* poolBytes = entryBytes + 24ull * entries + 4;

    try
    {
        // Sections and entries are taken in file order; OpenSection and Lookup binary-search them,
        // so the file must already hold them in Parse's order.
        m_pSections = new std::vector<tagIdxSection>(sections);
    }
    catch (const std::bad_alloc&)
    {
        SetLastError(kErrFinalSections);
        return 0;
    }
    for (DWORD i = 0; i < sections; ++i)
    {
        const unsigned char* p = sectionBytes + 8ull * i;
        (*m_pSections)[i] = tagIdxSection{OrnLE::Read32(p), OrnLE::Read32(p + 4)};
    }
    try
    {
        m_pEntries = new std::vector<tagIdxEntry>(entries);
    }
    catch (const std::bad_alloc&)
    {
        Release();
        SetLastError(kErrFinalEntries);
        return 0;
    }
    for (DWORD i = 0; i < entries; ++i)
    {
        const unsigned char* p = entryBytes + 24ull * i;
        tagIdxEntry& e = (*m_pEntries)[i];
        e = tagIdxEntry{OrnLE::Read32(p),      OrnLE::Read32(p + 4),  OrnLE::Read32(p + 8),
                        OrnLE::Read32(p + 12), OrnLE::Read32(p + 16), OrnLE::Read32(p + 20)};
        // Lookups hand out pool + offset as a C string: the value and its NUL must lie in the pool.
        const uint64_t end = static_cast<uint64_t>(e.dwValue) + e.dwLength;
        // For example, dwValue 4 and dwLength 3 cover pool bytes 4 to 6, and byte 6 must be the
        // NUL; a zero length leaves no room for it.
        if (e.dwLength == 0 || end > poolLength || poolBytes[end - 1] != 0)
        {
            Release();
            AdmArxName::Complain("binary table entry %u points outside its pool", i);
            SetLastError(kErrFinalValue);
            return 0;
        }
    }
    try
    {
        m_pPool = new CMem;
    }
    catch (const std::bad_alloc&)
    {
        Release();
        SetLastError(kErrFinalPoolObject);
        return 0;
    }
    void* pool = m_pPool->Alloc(poolLength);
    if (!pool)
    {
        Release();
        SetLastError(kErrFinalPoolBlock);
        return 0;
    }
    std::memcpy(pool, poolBytes, poolLength);
    Set(STATE_OPEN);
    ResetLastError();
    return static_cast<int>(sections);
}

void CIdxRead::Close()
{
    Release();
    m_dwSection = 0;
    ResetLastError();
    Reset(STATE_OPEN | STATE_SECTION);
}

BOOL CIdxRead::OpenSection(const char* name) const
{
    if (!Is(STATE_OPEN))
    {
        SetLastError(kErrNotOpen);
        return FALSE;
    }
    if (!name || !*name)
    {
        SetLastError(kErrNoName);
        return FALSE;
    }
    const DWORD hash = MakeKeyHash(name);
    // Sections are sorted by hash, so lower_bound finds the hash if it is present; two names with
    // the same hash select the same section.
    auto it = std::lower_bound(m_pSections->begin(), m_pSections->end(), hash,
                               [](const tagIdxSection& s, DWORD wanted) { return s.dwHash < wanted; });
    if (it == m_pSections->end() || it->dwHash != hash)
    {
        // CloseSection clears the last error, so the error is set after it; a failed lookup also
        // drops any section selected before.
        CloseSection();
        SetLastError(kErrNoSection);
        return FALSE;
    }
    m_dwSection = hash;
    Set(STATE_SECTION);
    ResetLastError();
    return TRUE;
}

void CIdxRead::CloseSection() const
{
    m_dwSection = 0;
    Reset(STATE_SECTION);
    ResetLastError();
}

const char* CIdxRead::Lookup(DWORD key, DWORD* length) const
{
    // Requires an open table, which both callers check; only the section and key of this probe
    // take part in the comparison.
    const tagIdxEntry wanted{m_dwSection, key, 0, 0, 0, 0};
    auto it = std::lower_bound(m_pEntries->begin(), m_pEntries->end(), wanted, EntryBefore);
    if (it == m_pEntries->end() || !SameEntry(*it, wanted))
        return nullptr;
    if (length)
        *length = it->dwLength;
    // The pointer aims into the pool and stays valid only until Close, Open, assignment or
    // destruction releases the pool.
    return static_cast<const char*>(m_pPool->GetPtr()) + it->dwValue;
}

const char* CIdxRead::impl_GetStrFromIdx(int n, DWORD* length) const
{
    ResetLastError();
    if (!Is(STATE_SECTION) || !Is(STATE_OPEN))
    {
        SetLastError(kErrIdxNoSection);
        return nullptr;
    }
    // Clearing the named bit maps n onto the key of a '#n' line, so GetStrFromIdx(12) finds
    // "#12=v"; negative numbers match too, since both sides clear the same bit.
    const char* value = Lookup(static_cast<DWORD>(n) & ~kNamedKey, length);
    if (!value)
        SetLastError(kErrIdxMissing);
    return value;
}

const char* CIdxRead::impl_GetStrFromKey(const char* key, DWORD* length) const
{
    ResetLastError();
    if (!Is(STATE_SECTION) || !Is(STATE_OPEN))
    {
        SetLastError(kErrKeyNoSection);
        return nullptr;
    }
    if (!key || !*key)
    {
        SetLastError(kErrKeyNoName);
        return nullptr;
    }
    // The key's hash with the named bit set matches the parser's keys for names; names are
    // compared only by hash.
    const char* value = Lookup(MakeKeyHash(key) | kNamedKey, length);
    if (!value)
        SetLastError(kErrKeyMissing);
    return value;
}

namespace {

// length includes the terminator, so the value "xy" (length 3) needs a size of at least 3, and the
// copy ends in its NUL.
BOOL CopyValue(const char* value, DWORD length, char* buffer, DWORD size)
{
    if (!value || size < length)
        return FALSE;
    std::memcpy(buffer, value, length);
    return TRUE;
}

} // namespace

BOOL CIdxRead::GetStrFromIdx(int n, char* buffer, DWORD size) const
{
    if (!buffer || size == 0)
    {
        SetLastError(kErrIdxBuffer);
        return FALSE;
    }
    // The buffer is emptied first, so every later failure leaves it as an empty string.
    buffer[0] = '\0';
    DWORD length = 0;
    const char* value = impl_GetStrFromIdx(n, &length);
    if (!value)
        return FALSE;
    if (!CopyValue(value, length, buffer, size))
    {
        SetLastError(kErrIdxBuffer);
        return FALSE;
    }
    return TRUE;
}

BOOL CIdxRead::GetStrFromKey(const char* key, char* buffer, DWORD size) const
{
    if (!buffer || size == 0)
    {
        SetLastError(kErrKeyBuffer);
        return FALSE;
    }
    buffer[0] = '\0';
    DWORD length = 0;
    const char* value = impl_GetStrFromKey(key, &length);
    if (!value)
        return FALSE;
    if (!CopyValue(value, length, buffer, size))
    {
        SetLastError(kErrKeyBuffer);
        return FALSE;
    }
    return TRUE;
}

const char* CIdxRead::GetStrFromIdx(int n) const
{
    return impl_GetStrFromIdx(n, nullptr);
}

const char* CIdxRead::GetStrFromKey(const char* key) const
{
    return impl_GetStrFromKey(key, nullptr);
}

int CIdxRead::GetIntFromIdx(int n) const
{
    const char* value = impl_GetStrFromIdx(n, nullptr);
    // A missing value and a value that reads as 0 both give 0; the last error tells them apart.
    return value ? ToInt(value) : 0;
}

int CIdxRead::GetIntFromKey(const char* key) const
{
    const char* value = impl_GetStrFromKey(key, nullptr);
    return value ? ToInt(value) : 0;
}
