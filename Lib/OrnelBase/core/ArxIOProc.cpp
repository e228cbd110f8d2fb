#include "OrnBase/ArxIOProc.h"
#include "ArxErrors.h"
#include "ArxLock.h"
#include "ArxNames.h"
#include "OrnBase/CArxRead.h"
#include "OrnBase/ZComp.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>

namespace {

constexpr LRESULT kCannotOpen = MMIOERR_CANNOTOPEN;
constexpr size_t kCacheLimit = 15;
// A member's first bytes are read at open, in one read: most members fit whole, and need no other read
// (a Z0 container among them is expanded from them); they also tell a container from stored bytes.
constexpr DWORD kHeadLimit = 64 * 1024;

const FOURCC kArxCode = mmioFOURCC('A', 'R', 'X', ' ');
const FOURCC kPakCode = mmioFOURCC('P', 'A', 'K', ' ');

// One member open through the procedure: read from its part file, or expanded into memory. A member read
// from its part keeps the bytes read at open and serves reads inside them from memory; the reader's
// position is its position.
struct MemberRecord
{
    AdmArxRead::tagInternalFile* pFile = nullptr;
    std::unique_ptr<unsigned char[]> head;
    DWORD dwHeadSize = 0;
    std::unique_ptr<CMem> pMemory;
    DWORD dwPosition = 0;
};

struct CacheEntry
{
    std::string path; // as written in front of the "+"
    std::unique_ptr<CArxRead> reader;
    std::map<HMMIO, MemberRecord> members;
};

// Archive id -> the archives with that id. The id is a 32-bit hash of the path, so two paths may share one;
// the path tells them apart.
using ArxArchiveCache = std::multimap<DWORD, std::unique_ptr<CacheEntry>>;

// Made at the first message; never destroyed, so that nothing depends on the order of exit handlers.
ArxArchiveCache* s_cache = nullptr;
volatile LONG s_installed = -1;

ArxArchiveCache& Cache()
{
    if (!s_cache)
        s_cache = new ArxArchiveCache;
    return *s_cache;
}

// Members come one after another from the same archive: the id of the last archive path is kept, as it
// was spelt, rather than lowered and hashed again. Never destroyed, like the cache.
struct LastArchivePath
{
    std::string path;
    DWORD id = 0;
};
LastArchivePath* s_lastPath = nullptr;

DWORD ArchiveId(const char* path, size_t length)
{
    if (!s_lastPath)
        s_lastPath = new LastArchivePath;
    LastArchivePath& last = *s_lastPath;
    if (last.path.size() != length || std::memcmp(last.path.data(), path, length) != 0)
    {
        last.path.assign(path, length);
        last.id = AdmArxRead::MakeFileID(last.path.c_str());
    }
    return last.id;
}

void CloseMember(CacheEntry& entry, MemberRecord& record)
{
    if (record.pFile)
        entry.reader->CloseInternalFile(record.pFile);
    record.pFile = nullptr;
    record.pMemory.reset();
}

void DropEntry(CacheEntry& entry)
{
    for (auto& [handle, record] : entry.members)
        CloseMember(entry, record);
    entry.members.clear();
    entry.reader.reset();
}

// Archives nobody reads through the procedure leave once the cache has grown past its limit.
void EvictIdle(ArxArchiveCache& cache)
{
    if (cache.size() <= kCacheLimit)
        return;
    for (auto it = cache.begin(); it != cache.end();)
    {
        if (it->second->members.empty())
        {
            DropEntry(*it->second);
            it = cache.erase(it);
        }
        else
            ++it;
    }
}

CacheEntry* FindArchive(ArxArchiveCache& cache, DWORD id, const std::string& path)
{
    auto [first, last] = cache.equal_range(id);
    for (auto it = first; it != last; ++it)
        if (lstrcmpiA(it->second->path.c_str(), path.c_str()) == 0)
            return it->second.get();
    return nullptr;
}

MemberRecord* FindRecord(const MMIOINFO& info, CacheEntry** owner)
{
    if (!s_cache)
        return nullptr;
    auto [first, last] = s_cache->equal_range(info.adwInfo[0]);
    for (auto it = first; it != last; ++it)
    {
        auto found = it->second->members.find(info.hmmio);
        if (found != it->second->members.end())
        {
            *owner = it->second.get();
            return &found->second;
        }
    }
    return nullptr;
}

bool IsZ0(const unsigned char* data, int size)
{
    return size >= 2 && data[0] == 'Z' && data[1] == '0';
}

// Expands a member that is a Z0 container. An empty expansion is valid (a CMem cannot hold zero bytes, so
// the container is checked without one and the member stays empty).
int Expand(const unsigned char* data, int size, CMem& target)
{
    int result = ZUncompressMem2CMem(data, size, target);
    if (result == -3 && size >= 6 && std::memcmp(data + 2, "\0\0\0\0", 4) == 0)
    {
        unsigned char* empty = nullptr;
        int emptySize = 0;
        result = ZUncompressMem2Mem(data, size, &empty, &emptySize);
        std::free(empty);
    }
    return result;
}

LRESULT OnOpen(MMIOINFO& info, const char* name)
{
    if (!name)
        return kCannotOpen;
    const char* plus = AdmArxName::FindLast(name, '+');
    if (!plus)
        return kCannotOpen;
    const std::string path(name, static_cast<size_t>(plus - name));
    const char* memberName = plus + 1;

    ArxArchiveCache& cache = Cache();
    EvictIdle(cache);
    const DWORD id = ArchiveId(path.data(), path.size());
    CacheEntry* entry = FindArchive(cache, id, path);
    if (!entry)
    {
        auto made = std::make_unique<CacheEntry>();
        made->path = path;
        made->reader = std::make_unique<CArxRead>();
        if (!made->reader->OpenARX(path.c_str()))
            return kCannotOpen;
        entry = made.get();
        cache.emplace(id, std::move(made));
    }

    CArxRead& reader = *entry->reader;
    AdmArxRead::tagInternalFile* file = reader.OpenInternalFile(memberName);
    if (!file)
        return kCannotOpen;
    // Beyond the head, a stored member (a long wave, say) is read as its reader asks.
    MemberRecord record;
    const DWORD size = reader.GetInternalFileSize(file);
    const DWORD headSize = std::min(size, kHeadLimit);
    DWORD got = 0;
    if (headSize > 0)
        record.head = std::make_unique_for_overwrite<unsigned char[]>(headSize);
    if (!reader.ReadInternalFile(file, record.head.get(), headSize, &got) || got != headSize ||
        !reader.SetInternalFilePointer(file, 0, 0))
    {
        reader.CloseInternalFile(file);
        return kCannotOpen;
    }
    if (IsZ0(record.head.get(), static_cast<int>(got)))
    {
        auto expanded = std::make_unique<CMem>();
        int result;
        if (got == size)
            result = Expand(record.head.get(), static_cast<int>(size), *expanded);
        else
        {
            int locked = 0;
            auto* bytes = static_cast<const unsigned char*>(reader.LockInternalFile(file, &locked));
            result = bytes ? Expand(bytes, locked, *expanded) : -1;
            if (bytes)
                reader.UnlockInternalFile(file);
        }
        reader.CloseInternalFile(file);
        if (result != 0)
        {
            // Serving a broken container as data would hand garbage to every reader.
            AdmArxName::Complain("member \"%s\" is a Z0 container that does not expand (%d)", name, result);
            return kCannotOpen;
        }
        record.pMemory = std::move(expanded);
    }
    else
    {
        // Stored as it is, also when it merely begins with "Z" (a table whose first key does).
        record.pFile = file;
        record.dwHeadSize = got;
    }
    entry->members.emplace(info.hmmio, std::move(record));
    info.adwInfo[0] = id;
    info.lDiskOffset = 0;
    return 0;
}

LRESULT OnRead(MMIOINFO& info, char* buffer, LONG count)
{
    CacheEntry* entry = nullptr;
    MemberRecord* record = FindRecord(info, &entry);
    if (!record || count < 0)
        return -1;
    if (record->pMemory)
    {
        const DWORD size = record->pMemory->GetSize();
        const DWORD n = std::min(static_cast<DWORD>(count), size - std::min(size, record->dwPosition));
        if (n > 0)
        {
            if (!buffer)
                return -1;
            std::memcpy(buffer, static_cast<const char*>(record->pMemory->GetPtr()) + record->dwPosition, n);
        }
        record->dwPosition += n;
        info.lDiskOffset = static_cast<LONG>(record->dwPosition);
        return static_cast<LONG>(n);
    }
    CArxRead& reader = *entry->reader;
    const DWORD position = static_cast<DWORD>(reader.GetInternalFilePointer(record->pFile));
    DWORD done = 0;
    if (position < record->dwHeadSize && count > 0)
    {
        if (!buffer)
            return -1;
        done = std::min(static_cast<DWORD>(count), record->dwHeadSize - position);
        std::memcpy(buffer, record->head.get() + position, done);
        reader.SetInternalFilePointer(record->pFile, static_cast<int>(position + done), 0);
    }
    if (done < static_cast<DWORD>(count))
    {
        DWORD read = 0;
        if (!reader.ReadInternalFile(record->pFile, buffer + done, static_cast<DWORD>(count) - done, &read))
        {
            // A failed read moves nothing, the part taken from the head included.
            reader.SetInternalFilePointer(record->pFile, static_cast<int>(position), 0);
            info.lDiskOffset = static_cast<LONG>(position);
            return -1;
        }
        done += read;
    }
    info.lDiskOffset = reader.GetInternalFilePointer(record->pFile);
    return static_cast<LRESULT>(done);
}

LRESULT OnSeek(MMIOINFO& info, LONG offset, int origin)
{
    CacheEntry* entry = nullptr;
    MemberRecord* record = FindRecord(info, &entry);
    if (!record)
        return -1;
    if (record->pMemory)
    {
        const int64_t size = record->pMemory->GetSize();
        int64_t position;
        switch (origin)
        {
        case SEEK_SET:
            position = offset;
            break;
        case SEEK_CUR:
            position = static_cast<int64_t>(record->dwPosition) + offset;
            break;
        case SEEK_END:
            position = size - offset; // back from the end, as the part members count
            break;
        default:
            return -1;
        }
        if (position < 0 || position > size)
            return -1;
        record->dwPosition = static_cast<DWORD>(position);
        info.lDiskOffset = static_cast<LONG>(position);
        return static_cast<LRESULT>(position);
    }
    if (!entry->reader->SetInternalFilePointer(record->pFile, offset, origin))
        return -1;
    info.lDiskOffset = entry->reader->GetInternalFilePointer(record->pFile);
    return info.lDiskOffset;
}

LRESULT OnClose(MMIOINFO& info)
{
    CacheEntry* entry = nullptr;
    MemberRecord* record = FindRecord(info, &entry);
    if (!record)
        return -1;
    CloseMember(*entry, *record);
    entry->members.erase(info.hmmio);
    return 0;
}

LRESULT OnLoadToCMem(MMIOINFO& info, CMem* target)
{
    CacheEntry* entry = nullptr;
    MemberRecord* record = FindRecord(info, &entry);
    if (!record || !target)
        return 0;
    if (record->pMemory)
    {
        *target = *record->pMemory;
        return static_cast<LRESULT>(target->GetSize());
    }
    CArxRead& reader = *entry->reader;
    const DWORD size = reader.GetInternalFileSize(record->pFile);
    void* data = target->Alloc(size);
    if (!data)
        return 0;
    const DWORD head = std::min(size, record->dwHeadSize);
    if (head > 0)
        std::memcpy(data, record->head.get(), head);
    DWORD read = 0;
    if (!reader.SetInternalFilePointer(record->pFile, static_cast<int>(head), 0) ||
        !reader.ReadInternalFile(record->pFile, static_cast<unsigned char*>(data) + head, size - head,
                                 &read) ||
        read != size - head)
    {
        target->Free();
        read = 0;
    }
    else
        read = size;
    record->dwPosition = 0;
    info.lDiskOffset = reader.GetInternalFilePointer(record->pFile);
    return static_cast<LRESULT>(read);
}

} // namespace

BOOL InstallARXProc()
{
    ArxLock lock;
    if (InterlockedIncrement(&s_installed) != 0)
        return TRUE;
    InterlockedIncrement(&s_installed);
    const DWORD flags = MMIO_INSTALLPROC | MMIO_GLOBALPROC;
    BOOL arx = mmioInstallIOProcA(kArxCode, ArxIOProc, flags) != nullptr;
    BOOL pak = mmioInstallIOProcA(kPakCode, ArxIOProc, flags) != nullptr;
    return arx && pak;
}

void UnInstallARXProc()
{
    ArxLock lock;
    if (s_installed <= 0) // more removals than installations
        return;
    if (InterlockedDecrement(&s_installed) != 0)
        return;
    InterlockedDecrement(&s_installed);
    if (s_cache)
    {
        for (auto& [id, entry] : *s_cache)
            DropEntry(*entry);
        s_cache->clear();
    }
    mmioInstallIOProcA(kArxCode, ArxIOProc, MMIO_REMOVEPROC);
    mmioInstallIOProcA(kPakCode, ArxIOProc, MMIO_REMOVEPROC);
}

LRESULT CALLBACK ArxIOProc(LPSTR mmioinfo, UINT message, LPARAM lParam1, LPARAM lParam2)
{
    if (!mmioinfo)
        return message == MMIOM_OPEN ? kCannotOpen : (message == ARXM_LOADTOCMEM ? 0 : -1);
    MMIOINFO& info = *reinterpret_cast<MMIOINFO*>(mmioinfo);
    // The main thread and the sound worker open, read and close members at the same time.
    ArxLock lock;
    try
    {
        switch (message)
        {
        case MMIOM_OPEN:
            return OnOpen(info, reinterpret_cast<const char*>(lParam1));
        case MMIOM_READ:
            return OnRead(info, reinterpret_cast<char*>(lParam1), static_cast<LONG>(lParam2));
        case MMIOM_SEEK:
            return OnSeek(info, static_cast<LONG>(lParam1), static_cast<int>(lParam2));
        case MMIOM_CLOSE:
            return OnClose(info);
        case ARXM_LOADTOCMEM:
            return OnLoadToCMem(info, reinterpret_cast<CMem*>(lParam1));
        default:
            return 0;
        }
    }
    catch (const std::bad_alloc&)
    {
        return message == MMIOM_OPEN ? kCannotOpen : (message == ARXM_LOADTOCMEM ? 0 : -1);
    }
}

ErrorCode LoadToCMem(const char* path, CMem* target)
{
    if (!target)
        return AdmArxError::kErrBadParam;
    target->Free();
    HMMIO handle = path ? mmioOpenA(const_cast<LPSTR>(path), nullptr, MMIO_READ) : nullptr;
    if (!handle)
        return AdmArxError::kErrLoadOpen;
    // An archive member comes whole (and expanded) from the procedure.
    if (mmioSendMessage(handle, ARXM_LOADTOCMEM, reinterpret_cast<LPARAM>(target), 0) != 0)
    {
        mmioClose(handle, 0);
        return 0;
    }
    auto fail = [&](ErrorCode code) {
        target->Free();
        mmioClose(handle, 0);
        return code;
    };
    const LONG size = mmioSeek(handle, 0, SEEK_END);
    if (size < 0 || mmioSeek(handle, 0, SEEK_SET) != 0)
        return fail(AdmArxError::kErrLoadSize);
    auto* data = static_cast<unsigned char*>(target->Alloc(static_cast<unsigned int>(size)));
    if (!data)
        return fail(AdmArxError::kErrLoadNoMemory);
    if (mmioRead(handle, reinterpret_cast<HPSTR>(data), size) != size)
        return fail(AdmArxError::kErrLoadRead);
    if (data[0] == 'Z')
    {
        // A loose file that only looks like a container keeps its bytes.
        CMem expanded;
        if (ZUncompressMem2CMem(data, size, expanded) == 0)
            *target = expanded;
    }
    mmioClose(handle, 0);
    return 0;
}
