/*
 * Implements read-only, unbuffered multimedia file I/O. Handles map to MmioFile records in a
 * mutex-guarded registry, and read, seek, close and user messages are forwarded to the record's
 * I/O procedure. mmioOpenA picks the procedure in this order: the caller's pointer, an installed
 * procedure for the caller's code, or one for the code taken from a compound file name. If none
 * applies it falls back to the built-in plain-file procedure. mmioDescend and mmioAscend walk RIFF
 * chunks through mmioRead and mmioSeek, so they work over any procedure.
 */
#include "platform/mmio.h"
#include "platform/files.h"
#include "platform/kernel.h"
#include "platform/text.h"

#include "kernel/little_endian.h"
#include "kernel/log.h"
#include "text/cp932.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {
namespace {

// One open handle. The MMIOINFO comes first: procedures get its address and the built-in one finds its
// file handle behind it.
struct MmioFile
{
    MMIOINFO info{};
    HANDLE file = INVALID_HANDLE_VALUE; // built-in file procedure only
};
static_assert(std::is_standard_layout_v<MmioFile>, "MMIOINFO must lie at the start of MmioFile");

struct Registry
{
    std::mutex mutex;
    std::vector<std::pair<FOURCC, LPMMIOPROC>> procedures; // the latest installation last
    // Held by shared_ptr so a call that looked a file up keeps the record alive even if mmioClose
    // erases the entry meanwhile.
    std::unordered_map<HMMIO, std::shared_ptr<MmioFile>> files;
    // Handles come from this counter stepped by 8: the first is 8, none is null, and none is
    // reused.
    uintptr_t lastHandle = 0;
};

// Never destroyed: libraries that remove their procedures while the process ends still find it.
Registry& TheRegistry()
{
    static Registry* registry = new Registry;
    return *registry;
}

std::shared_ptr<MmioFile> LookupFile(HMMIO hmmio)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.files.find(hmmio);
    return it == r.files.end() ? nullptr : it->second;
}

// ASCII letters only, so bytes above 0x7F, such as CP932 lead bytes, compare exactly.
unsigned char UpperAscii(unsigned char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}

// Compares the four bytes of each code ignoring ASCII case; for example 'abc ' matches 'ABC '.
bool SameCode(FOURCC a, FOURCC b)
{
    for (int i = 0; i < 4; ++i)
        if (UpperAscii(static_cast<unsigned char>(a >> (8 * i))) !=
            UpperAscii(static_cast<unsigned char>(b >> (8 * i))))
            return false;
    return true;
}

// Searches newest first, so a later installation for the same code shadows an earlier one.
LPMMIOPROC FindProcedure(FOURCC code)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (auto it = r.procedures.rbegin(); it != r.procedures.rend(); ++it)
        if (SameCode(it->first, code))
            return it->second;
    return nullptr;
}

// The code of "folder\name.ext+member": the extension in front of the last "+", in the last folder
// component, one to four characters padded with blanks. 0 when the name has none.
FOURCC CompoundCode(const char* name)
{
    const char* plus = nullptr;
    const char* dot = nullptr;
    // CP932 double-byte characters are stepped over whole, so a trail byte equal to '+', '.', '\\'
    // or '/' is never taken as a separator; this pass finds the last '+'.
    for (const char* p = name; *p;)
    {
        unsigned char c = static_cast<unsigned char>(*p);
        if (text::CharLength932(p) == 2)
        {
            p += 2;
            continue;
        }
        if (c == '+')
            plus = p;
        ++p;
    }
    if (!plus)
        return 0;
    // Finds the last dot before the '+'. A folder separator clears it, so a dot in a folder name
    // does not count: in "dir.x\\pack.ar+m" only ".ar" is used.
    for (const char* p = name; p < plus;)
    {
        unsigned char c = static_cast<unsigned char>(*p);
        if (text::CharLength932(p) == 2)
        {
            p += 2;
            continue;
        }
        if (c == '.')
            dot = p;
        else if (c == '\\' || c == '/')
            dot = nullptr;
        ++p;
    }
    if (!dot)
        return 0;
    // Counts the characters between dot and '+': ".ar+" gives 2, padded to "ar  ". An empty
    // extension ("name.+x") or one over four characters ("name.abcde+x") gives 0.
    size_t length = static_cast<size_t>(plus - dot - 1);
    if (length == 0 || length > 4)
        return 0;
    char code[4] = {' ', ' ', ' ', ' '};
    std::memcpy(code, dot + 1, length);
    return mmioFOURCC(code[0], code[1], code[2], code[3]);
}

// Translates file-layer errors into MMIOERR codes; anything unlisted becomes MMIOERR_CANNOTOPEN.
UINT OpenError(DWORD error)
{
    switch (error)
    {
    case ERROR_FILE_NOT_FOUND:
        return MMIOERR_FILENOTFOUND;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return MMIOERR_PATHNOTFOUND;
    case ERROR_ACCESS_DENIED:
        return MMIOERR_ACCESSDENIED;
    case ERROR_SHARING_VIOLATION:
        return MMIOERR_SHARINGVIOLATION;
    case ERROR_TOO_MANY_OPEN_FILES:
        return MMIOERR_TOOMANYOPENFILES;
    case ERROR_NOT_ENOUGH_MEMORY:
        return MMIOERR_OUTOFMEMORY;
    default:
        return MMIOERR_CANNOTOPEN;
    }
}

// The built-in procedure: plain files through the files layer, unbuffered.
LRESULT CALLBACK FileIOProc(LPSTR lpmmioinfo, UINT uMsg, LPARAM lParam1, LPARAM lParam2)
{
    // Valid because Send passes &file.info and the static_assert keeps info at the start of
    // MmioFile.
    auto* file = reinterpret_cast<MmioFile*>(lpmmioinfo);
    MMIOINFO& info = file->info;
    switch (uMsg)
    {
    case MMIOM_OPEN:
    {
        // Opened for reading only; other handles may still read and write the same file.
        file->file = CreateFileA(reinterpret_cast<LPCSTR>(lParam1), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file->file == INVALID_HANDLE_VALUE)
            return OpenError(GetLastError());
        // lDiskOffset follows the handle's position so a failed seek can return to it.
        info.lDiskOffset = 0;
        return 0;
    }
    case MMIOM_READ:
    {
        LONG count = static_cast<LONG>(lParam2);
        // A negative count fails, as does a null buffer with a positive count; zero bytes into a
        // null buffer is allowed.
        if (count < 0 || (!lParam1 && count > 0))
            return -1;
        DWORD read = 0;
        if (!ReadFile(file->file, reinterpret_cast<void*>(lParam1), static_cast<DWORD>(count), &read,
                      nullptr))
            return -1;
        // Advances by the bytes actually read, which may be fewer than asked at the end of the
        // file.
        info.lDiskOffset += static_cast<LONG>(read);
        return static_cast<LONG>(read);
    }
    case MMIOM_SEEK:
    {
        DWORD method;
        switch (lParam2)
        {
        case SEEK_SET:
            method = FILE_BEGIN;
            break;
        case SEEK_CUR:
            method = FILE_CURRENT;
            break;
        case SEEK_END:
            method = FILE_END;
            break;
        default:
            return -1;
        }
        LONG offset = static_cast<LONG>(lParam1);
        // The high part is the sign extension, so the move is a signed 64-bit distance: -16 gives
        // high -1 and low 0xFFFFFFF0.
        LONG high = offset < 0 ? -1 : 0;
        DWORD low = SetFilePointer(file->file, offset, &high, method);
        // INVALID_SET_FILE_POINTER can also be a real low part, so failure is confirmed through
        // GetLastError.
        if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS)
            return -1;
        // The new position must fit a non-negative LONG.
        if (high != 0 || low > 0x7FFFFFFFu)
        {
            // Beyond what a LONG position reports: go back to where the handle was.
            SetFilePointer(file->file, info.lDiskOffset, nullptr, FILE_BEGIN);
            return -1;
        }
        info.lDiskOffset = static_cast<LONG>(low);
        return static_cast<LONG>(low);
    }
    case MMIOM_CLOSE:
        if (file->file != INVALID_HANDLE_VALUE)
        {
            CloseHandle(file->file);
            file->file = INVALID_HANDLE_VALUE;
        }
        return 0;
    // Writes are refused because the file was opened for reading only.
    case MMIOM_WRITE:
    case MMIOM_WRITEFLUSH:
        return -1;
    default:
        // Any other message, user messages included, answers 0.
        return 0;
    }
}

LRESULT Send(MmioFile& file, UINT uMsg, LPARAM lParam1, LPARAM lParam2)
{
    return file.info.pIOProc(reinterpret_cast<LPSTR>(&file.info), uMsg, lParam1, lParam2);
}

// True only when the full size arrives; a short read at the end of the file counts as failure.
bool ReadExactly(HMMIO hmmio, void* buffer, LONG size)
{
    return mmioRead(hmmio, static_cast<HPSTR>(buffer), size) == size;
}

} // namespace
} // namespace platform

using namespace platform;

LPMMIOPROC WINAPI mmioInstallIOProcA(FOURCC fccIOProc, LPMMIOPROC pIOProc, DWORD dwFlags)
{
    // Keeps the action bits. Exactly one action must be set (action & (action - 1) is non-zero
    // when two are), and only MMIO_GLOBALPROC may come with it.
    DWORD action = dwFlags & (MMIO_INSTALLPROC | MMIO_REMOVEPROC | MMIO_FINDPROC);
    if ((dwFlags & ~(action | MMIO_GLOBALPROC)) || (action & (action - 1)) || action == 0)
    {
        LogError("mmioInstallIOProcA: flags 0x%x are not supported", dwFlags);
        return nullptr;
    }
    // Finding ignores pIOProc and matches codes ignoring case.
    if (action == MMIO_FINDPROC)
        return FindProcedure(fccIOProc);
    if (!pIOProc || fccIOProc == 0)
        return nullptr;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (action == MMIO_INSTALLPROC)
    {
        // Installations append, duplicates included; each removal erases only the newest matching
        // one.
        r.procedures.emplace_back(fccIOProc, pIOProc);
        return pIOProc;
    }
    // Removal needs the exact code, compared case-sensitively here, together with the same
    // procedure pointer.
    for (auto it = r.procedures.rbegin(); it != r.procedures.rend(); ++it)
    {
        if (it->first == fccIOProc && it->second == pIOProc)
        {
            // std::next(it).base() turns the reverse iterator into a forward iterator naming the
            // same element.
            r.procedures.erase(std::next(it).base());
            return pIOProc;
        }
    }
    return nullptr;
}

HMMIO WINAPI mmioOpenA(LPSTR pszFileName, LPMMIOINFO lpmmioinfo, DWORD fdwOpen)
{
    // Failures also report the error in the caller's MMIOINFO when one was given.
    auto fail = [lpmmioinfo](UINT error) -> HMMIO {
        if (lpmmioinfo)
            lpmmioinfo->wErrorRet = error;
        return nullptr;
    };
    // The sharing modes are accepted and kept in dwFlags; the built-in procedure opens with fixed
    // sharing whatever they say. Every other flag is refused.
    constexpr DWORD kSharing = MMIO_EXCLUSIVE | MMIO_DENYWRITE | MMIO_DENYREAD | MMIO_DENYNONE;
    if (fdwOpen & ~kSharing)
    {
        LogError("mmioOpenA: flags 0x%x are not supported (reading only, unbuffered)", fdwOpen & ~kSharing);
        return fail(MMSYSERR_NOTSUPPORTED);
    }
    if (lpmmioinfo && (lpmmioinfo->cchBuffer != 0 || lpmmioinfo->pchBuffer))
    {
        LogError("mmioOpenA: buffered I/O is not supported");
        return fail(MMSYSERR_NOTSUPPORTED);
    }
    if (!pszFileName)
        return fail(MMSYSERR_INVALPARAM);

    LPMMIOPROC procedure = nullptr;
    FOURCC code = 0;
    // A caller's procedure pointer comes first. A caller's code other than FOURCC_DOS must name an
    // installed procedure, or the open fails.
    if (lpmmioinfo && lpmmioinfo->pIOProc)
    {
        procedure = lpmmioinfo->pIOProc;
        code = lpmmioinfo->fccIOProc;
    }
    else if (lpmmioinfo && lpmmioinfo->fccIOProc && lpmmioinfo->fccIOProc != FOURCC_DOS)
    {
        code = lpmmioinfo->fccIOProc;
        procedure = FindProcedure(code);
        if (!procedure)
        {
            LogError("mmioOpenA: no I/O procedure is installed for the requested code");
            return fail(MMIOERR_INVALIDFILE);
        }
    }
    else if (FOURCC compound = CompoundCode(pszFileName))
    {
        if ((procedure = FindProcedure(compound)))
            code = compound;
    }
    if (!procedure)
    {
        procedure = FileIOProc;
        code = FOURCC_DOS;
    }

    auto file = std::make_shared<MmioFile>();
    file->info.dwFlags = fdwOpen;
    file->info.fccIOProc = code;
    file->info.pIOProc = procedure;
    if (lpmmioinfo)
        std::memcpy(file->info.adwInfo, lpmmioinfo->adwInfo, sizeof file->info.adwInfo);
    HMMIO handle;
    {
        Registry& r = TheRegistry();
        std::lock_guard<std::mutex> lock(r.mutex);
        // Registered before MMIOM_OPEN, so info.hmmio already names a live handle while the
        // procedure opens; a failed open removes the entry again.
        r.lastHandle += 8;
        handle = reinterpret_cast<HMMIO>(r.lastHandle);
        r.files.emplace(handle, file);
    }
    file->info.hmmio = handle;
    LRESULT result = Send(*file, MMIOM_OPEN, reinterpret_cast<LPARAM>(pszFileName), 0);
    if (result != 0)
    {
        Registry& r = TheRegistry();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.files.erase(handle);
        // A non-zero answer to MMIOM_OPEN is taken as the MMIOERR code.
        return fail(static_cast<UINT>(result));
    }
    if (lpmmioinfo)
        lpmmioinfo->wErrorRet = 0;
    return handle;
}

LONG WINAPI mmioRead(HMMIO hmmio, HPSTR pch, LONG cch)
{
    std::shared_ptr<MmioFile> file = LookupFile(hmmio);
    if (!file || cch < 0 || (!pch && cch > 0))
        return -1;
    // Returns the procedure's byte count, or -1.
    return static_cast<LONG>(Send(*file, MMIOM_READ, reinterpret_cast<LPARAM>(pch), cch));
}

LONG WINAPI mmioSeek(HMMIO hmmio, LONG lOffset, int iOrigin)
{
    std::shared_ptr<MmioFile> file = LookupFile(hmmio);
    if (!file)
        return -1;
    // The origin goes through unchecked; the built-in procedure refuses anything but SEEK_SET,
    // SEEK_CUR and SEEK_END.
    return static_cast<LONG>(Send(*file, MMIOM_SEEK, lOffset, iOrigin));
}

MMRESULT WINAPI mmioClose(HMMIO hmmio, UINT fuClose)
{
    std::shared_ptr<MmioFile> file;
    {
        Registry& r = TheRegistry();
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = r.files.find(hmmio);
        if (it == r.files.end())
            return MMSYSERR_INVALHANDLE;
        // Removed before MMIOM_CLOSE so no new lookup finds the handle; the moved shared_ptr keeps
        // the record alive through the close.
        file = std::move(it->second);
        r.files.erase(it);
    }
    // fuClose travels as lParam1, and the procedure's answer is returned as the result.
    return static_cast<MMRESULT>(Send(*file, MMIOM_CLOSE, fuClose, 0));
}

LRESULT WINAPI mmioSendMessage(HMMIO hmmio, UINT uMsg, LPARAM lParam1, LPARAM lParam2)
{
    // Only user messages pass; reserved ones go through mmioRead, mmioSeek and the others, which
    // check arguments and keep the registry in step.
    if (uMsg < MMIOM_USER)
    {
        LogError("mmioSendMessage: message %u is reserved to the multimedia layer", uMsg);
        return MMSYSERR_INVALPARAM;
    }
    std::shared_ptr<MmioFile> file = LookupFile(hmmio);
    if (!file)
        return MMSYSERR_INVALHANDLE;
    return Send(*file, uMsg, lParam1, lParam2);
}

MMRESULT WINAPI mmioDescend(HMMIO hmmio, LPMMCKINFO pmmcki, LPCMMCKINFO pmmckiParent, UINT fuDescend)
{
    constexpr UINT kFind = MMIO_FINDCHUNK | MMIO_FINDRIFF | MMIO_FINDLIST;
    // At most one find flag is allowed and nothing else. With none, the first chunk matches.
    if ((fuDescend & ~kFind) || ((fuDescend & kFind) & ((fuDescend & kFind) - 1)))
    {
        LogError("mmioDescend: flags 0x%x are not supported", fuDescend);
        return MMSYSERR_INVALFLAG;
    }
    if (!pmmcki)
        return MMSYSERR_INVALPARAM;
    if (!LookupFile(hmmio))
        return MMSYSERR_INVALHANDLE;
    const FOURCC wantedId = pmmcki->ckid;
    const FOURCC wantedType = pmmcki->fccType;
    // The search is bounded by the parent's data, or unbounded without a parent. Example: parent
    // data at 12 with size 100 gives end 112; a header at 104 fits, but one at 108 means chunk not
    // found.
    const int64_t end =
        pmmckiParent ? static_cast<int64_t>(pmmckiParent->dwDataOffset) + pmmckiParent->cksize : INT64_MAX;

    // The search starts where the file is, so the caller must be positioned on a chunk header, for
    // example just after descending into the parent.
    LONG current = mmioSeek(hmmio, 0, SEEK_CUR);
    if (current < 0)
        return MMIOERR_CANNOTSEEK;
    int64_t position = current;
    for (;;)
    {
        if (position + 8 > end)
            return MMIOERR_CHUNKNOTFOUND;
        unsigned char header[8];
        if (!ReadExactly(hmmio, header, 8))
            return MMIOERR_CHUNKNOTFOUND;
        MMCKINFO found{};
        found.ckid = ReadLE32(header);
        found.cksize = ReadLE32(header + 4);
        found.dwDataOffset = static_cast<DWORD>(position + 8);
        // Only RIFF and LIST carry a form type. A match leaves the file right after the header for
        // plain chunks, or 4 bytes further past the type for typed ones, while dwDataOffset stays
        // at header + 8.
        bool typed = found.ckid == FOURCC_RIFF || found.ckid == FOURCC_LIST;
        if (typed)
        {
            unsigned char type[4];
            if (!ReadExactly(hmmio, type, 4))
                return MMIOERR_CHUNKNOTFOUND;
            found.fccType = ReadLE32(type);
        }
        bool match;
        switch (fuDescend & kFind)
        {
        case MMIO_FINDCHUNK:
            match = found.ckid == wantedId;
            break;
        case MMIO_FINDRIFF:
            match = found.ckid == FOURCC_RIFF && found.fccType == wantedType;
            break;
        case MMIO_FINDLIST:
            match = found.ckid == FOURCC_LIST && found.fccType == wantedType;
            break;
        default:
            match = true;
            break;
        }
        if (match)
        {
            *pmmcki = found;
            return MMSYSERR_NOERROR;
        }
        // Skips the header, the data and the pad byte of an odd size: a chunk at 12 of size 7
        // continues at 12 + 8 + 7 + 1 = 28.
        int64_t next = position + 8 + found.cksize + (found.cksize & 1);
        // The next position must fit a LONG and the seek must land exactly there.
        if (next > 0x7FFFFFFF || mmioSeek(hmmio, static_cast<LONG>(next), SEEK_SET) != next)
            return MMIOERR_CHUNKNOTFOUND;
        position = next;
    }
}

MMRESULT WINAPI mmioAscend(HMMIO hmmio, LPMMCKINFO pmmcki, UINT fuAscend)
{
    if (fuAscend != 0)
    {
        LogError("mmioAscend: flags 0x%x are not supported", fuAscend);
        return MMSYSERR_INVALFLAG;
    }
    if (!pmmcki)
        return MMSYSERR_INVALPARAM;
    // Chunks marked dirty are being written, which this read-only layer does not offer.
    if (pmmcki->dwFlags & MMIO_DIRTY)
    {
        LogError("mmioAscend: chunks being written are not supported");
        return MMSYSERR_NOTSUPPORTED;
    }
    if (!LookupFile(hmmio))
        return MMSYSERR_INVALHANDLE;
    // Moves past the chunk's data and pad byte: data at 20 with size 5 goes to 26.
    int64_t next = static_cast<int64_t>(pmmcki->dwDataOffset) + pmmcki->cksize + (pmmcki->cksize & 1);
    if (next > 0x7FFFFFFF || mmioSeek(hmmio, static_cast<LONG>(next), SEEK_SET) != next)
        return MMIOERR_CANNOTSEEK;
    return MMSYSERR_NOERROR;
}
