#include "OrnBase/ZComp.h"

#include "OrnBase/OrnDurableFile.h"
#include "OrnBase/ZStream.h"
#include "platform/files.h"

#include <cstdlib>
#include <cstring>
#include <libdeflate.h>
#include <string>
#include <zlib.h>

namespace {

constexpr unsigned kHeaderSize = 10;
constexpr unsigned kPiece = 4096;
// Deflate cannot expand one input byte to more than 1032 output bytes (a 258-byte match in two bits): a
// header size beyond that is a lie, refused before anything is allocated for it.
constexpr uint64_t kMaxExpansion = 1032;

bool SizeFits(uint32_t expanded, uint64_t compressedBytes)
{
    return expanded <= compressedBytes * kMaxExpansion;
}

uint32_t ReadBE32(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void WriteBE32(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

bool HasMagic(const unsigned char* p, size_t length)
{
    return length >= 2 && p[0] == 'Z' && p[1] == '0';
}

// Reads and checks the header of an open container file and leaves the file at the deflate stream.
int ReadFileHeader(FILE* file, uint32_t* expanded, uint32_t* crc)
{
    unsigned char header[kHeaderSize];
    size_t got = std::fread(header, 1, kHeaderSize, file);
    if (!HasMagic(header, got))
        return std::ferror(file) ? -1 : -4;
    if (got < kHeaderSize)
        return std::ferror(file) ? -1 : 1;
    *expanded = ReadBE32(header + 2);
    *crc = ReadBE32(header + 6);
    if (std::fseek(file, 0, SEEK_END) != 0)
        return -1;
    long end = std::ftell(file);
    if (end < 0 || std::fseek(file, kHeaderSize, SEEK_SET) != 0)
        return -1;
    if (!SizeFits(*expanded, static_cast<uint64_t>(end) - kHeaderSize))
        return -5;
    return 0;
}

// Expands the stream of an open container file piece by piece into sink; closes the file.
template <typename Sink>
int ExpandFile(FILE* file, uint32_t expanded, uint32_t crc, Sink&& sink)
{
    ZSTREAM stream = ZStreamOpen(file, "rb");
    if (!stream)
    {
        std::fclose(file);
        return 1;
    }
    unsigned char piece[kPiece];
    uint64_t produced = 0;
    uint32_t check = 0;
    int result = 0;
    for (;;)
    {
        int got = ZStreamRead(stream, piece, kPiece);
        if (got < 0)
        {
            result = 1;
            break;
        }
        if (got == 0)
            break;
        if (produced + static_cast<unsigned>(got) > expanded)
        {
            result = -5;
            break;
        }
        check = libdeflate_crc32(check, piece, static_cast<unsigned>(got));
        if (!sink(piece, static_cast<unsigned>(got), produced))
        {
            result = -2;
            break;
        }
        produced += static_cast<unsigned>(got);
    }
    ZStreamClose(stream);
    if (result == 0 && produced != expanded)
        result = -5;
    if (result == 0 && check != crc)
        result = -6;
    return result;
}

// Why a stream overran `expanded` bytes: -5 when its own bytes go on past them, 1 when it only seemed to
// because it is cut short and the expander read on past its end. Only failures come here, so the output is
// thrown away piece by piece.
int ClassifyOverrun(const unsigned char* in, size_t inLength, uint32_t expanded)
{
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return 1;
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(inLength);
    unsigned char piece[kPiece];
    uint64_t produced = 0;
    int result = 1;
    for (;;)
    {
        z.next_out = piece;
        z.avail_out = kPiece;
        const int status = inflate(&z, Z_NO_FLUSH);
        produced += kPiece - z.avail_out;
        if (produced > expanded || (status == Z_STREAM_END && produced != expanded))
        {
            result = -5;
            break;
        }
        if (status != Z_OK)
            break; // corrupt, cut short, or ended where the expander said it did not
    }
    inflateEnd(&z);
    return result;
}

// Expands the raw stream of an in-memory container into exactly `expanded` bytes at out. What follows the
// stream (the trailer) is not read.
int InflateInto(const unsigned char* in, size_t inLength, unsigned char* out, uint32_t expanded, uint32_t crc)
{
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    if (!decompressor)
        return 1;
    size_t produced = 0;
    const libdeflate_result status =
        libdeflate_deflate_decompress(decompressor, in, inLength, out, expanded, &produced);
    libdeflate_free_decompressor(decompressor);
    switch (status)
    {
    case LIBDEFLATE_SUCCESS:
        if (produced != expanded)
            return -5;
        return libdeflate_crc32(0, out, expanded) == crc ? 0 : -6;
    case LIBDEFLATE_INSUFFICIENT_SPACE:
        return ClassifyOverrun(in, inLength, expanded);
    default: // corrupt, or cut short
        return 1;
    }
}

// Header checks shared by the two memory variants: 0 and the header's fields, or the failure.
int ReadMemoryHeader(const unsigned char* container, int length, uint32_t* expanded, uint32_t* crc)
{
    if (!container || length < 2 || !HasMagic(container, static_cast<size_t>(length)))
        return -4;
    if (length < static_cast<int>(kHeaderSize))
        return 1;
    *expanded = ReadBE32(container + 2);
    *crc = ReadBE32(container + 6);
    if (!SizeFits(*expanded, static_cast<uint64_t>(length) - kHeaderSize))
        return -5;
    return 0;
}

} // namespace

int ZCompFn2Fn(const char* source, const char* destination, int level)
{
    char mode[] = "wb6";
    if (level >= 1 && level <= 9)
        mode[2] = static_cast<char>('0' + level);
    FILE* in = source ? PlatformOpenFile(source, "rb") : nullptr;
    if (!in)
        return -1;
    if (!destination || !*destination)
    {
        std::fclose(in);
        return -2;
    }

    int result = 0;
    // The destination is replaced only once the whole container is on the disk.
    const BOOL replaced = OrnWriteFileDurablyByName(destination, [&](const char* temporary) {
        FILE* out = PlatformOpenFile(temporary, "wb");
        if (!out)
        {
            result = -2;
            return false;
        }
        // The header comes before the stream, so the size and the CRC take a pass of their own.
        static_assert(kPiece * 16 <= 65536);
        unsigned char piece[kPiece * 16];
        uint64_t size = 0;
        uint32_t crc = 0;
        for (size_t got; (got = std::fread(piece, 1, sizeof piece, in)) > 0;)
        {
            crc = libdeflate_crc32(crc, piece, got);
            size += got;
        }
        if (std::ferror(in) || size > 0xFFFFFFFFu || std::fseek(in, 0, SEEK_SET) != 0)
        {
            std::fclose(out);
            result = -1;
            return false;
        }
        unsigned char header[kHeaderSize] = {'Z', '0'};
        WriteBE32(header + 2, static_cast<uint32_t>(size));
        WriteBE32(header + 6, crc);
        if (std::fwrite(header, 1, kHeaderSize, out) != kHeaderSize || std::fflush(out) != 0)
        {
            std::fclose(out);
            result = -2;
            return false;
        }
        ZSTREAM stream = ZStreamOpen(out, mode);
        if (!stream)
        {
            std::fclose(out);
            result = 1;
            return false;
        }
        for (;;)
        {
            size_t got = std::fread(piece, 1, kPiece, in);
            if (got == 0)
            {
                if (std::ferror(in))
                    result = -1;
                break;
            }
            if (ZStreamWrite(stream, piece, static_cast<unsigned>(got)) != static_cast<int>(got))
            {
                result = 1;
                break;
            }
        }
        // Closing the stream finishes it and closes the file.
        if (ZStreamClose(stream) != 0 && result == 0)
            result = 1;
        return result == 0;
    });
    std::fclose(in);
    if (result == 0 && !replaced)
        result = -2;
    return result;
}

int ZUncompFn2Fn(const char* source, const char* destination)
{
    FILE* in = source ? PlatformOpenFile(source, "rb") : nullptr;
    if (!in)
        return -1;
    if (!destination || !*destination)
    {
        std::fclose(in);
        return -2;
    }
    int result = 0;
    // The destination is replaced only by a complete and checked expansion.
    const BOOL replaced = OrnWriteFileDurablyByName(destination, [&](const char* temporary) {
        FILE* out = PlatformOpenFile(temporary, "wb");
        if (!out)
        {
            result = -2;
            return false;
        }
        uint32_t expanded = 0, crc = 0;
        result = ReadFileHeader(in, &expanded, &crc);
        if (result == 0)
        {
            // The expansion closes the source.
            result =
                ExpandFile(in, expanded, crc, [out](const unsigned char* bytes, unsigned count, uint64_t) {
                    return std::fwrite(bytes, 1, count, out) == count;
                });
            in = nullptr;
        }
        if (std::fclose(out) != 0 && result == 0)
            result = -2;
        return result == 0;
    });
    if (in)
        std::fclose(in);
    if (result == 0 && !replaced)
        result = -2;
    return result;
}

int ZUncompressFn2Mem(const char* source, unsigned char** data, int* size)
{
    if (!data || !size)
        return -3;
    *data = nullptr;
    *size = 0;
    FILE* in = source ? PlatformOpenFile(source, "rb") : nullptr;
    if (!in)
        return -1;
    uint32_t expanded = 0, crc = 0;
    int result = ReadFileHeader(in, &expanded, &crc);
    // A size with no int to go into cannot be handed back.
    if (result == 0 && expanded > 0x7FFFFFFFu)
        result = -3;
    auto* buffer = result == 0 ? static_cast<unsigned char*>(std::malloc(expanded ? expanded : 1)) : nullptr;
    if (result == 0 && !buffer)
        result = -3;
    if (result != 0)
    {
        std::fclose(in);
        return result;
    }
    result = ExpandFile(in, expanded, crc, [buffer](const unsigned char* bytes, unsigned count, uint64_t at) {
        std::memcpy(buffer + at, bytes, count);
        return true;
    });
    if (result != 0)
    {
        std::free(buffer);
        return result;
    }
    *data = buffer;
    *size = static_cast<int>(expanded);
    return 0;
}

int ZUncompressMem2CMem(const unsigned char* container, int length, CMem& target)
{
    uint32_t expanded = 0, crc = 0;
    int result = ReadMemoryHeader(container, length, &expanded, &crc);
    if (result == -4)
        return result;
    if (result != 0)
    {
        target.Free();
        return result;
    }
    auto* out = static_cast<unsigned char*>(target.Alloc(expanded));
    if (!out)
        return -3;
    result =
        InflateInto(container + kHeaderSize, static_cast<size_t>(length) - kHeaderSize, out, expanded, crc);
    if (result != 0)
        target.Free();
    return result;
}

int ZUncompressMem2Mem(const unsigned char* container, int length, unsigned char** data, int* size)
{
    if (!data || !size)
        return -3;
    *data = nullptr;
    *size = 0;
    uint32_t expanded = 0, crc = 0;
    int result = ReadMemoryHeader(container, length, &expanded, &crc);
    if (result != 0)
        return result;
    if (expanded > 0x7FFFFFFFu)
        return -3;
    auto* buffer = static_cast<unsigned char*>(std::malloc(expanded ? expanded : 1));
    if (!buffer)
        return -3;
    result = InflateInto(container + kHeaderSize, static_cast<size_t>(length) - kHeaderSize, buffer, expanded,
                         crc);
    if (result != 0)
    {
        std::free(buffer);
        return result;
    }
    *data = buffer;
    *size = static_cast<int>(expanded);
    return 0;
}

DWORD ZCrc32(DWORD crc, const unsigned char* bytes, unsigned int count)
{
    // libdeflate's CRC complements on the way in and out, as zlib's does; undoing both leaves the bare step.
    return ~libdeflate_crc32(~crc, bytes, count);
}
