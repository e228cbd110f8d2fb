/*
 * Reads and writes deflate streams over an open FILE through the handle that ZStreamOpen returns,
 * which owns that file from then on. A writer compresses raw deflate into the handle's buffer and
 * flushes it to the file whenever it fills; at close it finishes the stream and appends a trailer
 * holding the CRC-32 and the input length. A reader inflates raw deflate and checks each member's
 * trailer. After a trailer comes either another member, which starts with gzip magic and has its
 * header skipped, or bytes that are passed through unchanged. err keeps the first failure, and
 * every call stops once it leaves Z_OK; ZStreamClose finishes the stream, closes the file and
 * frees the handle.
 */
#include "OrnBase/ZStream.h"

#include <climits>
#include <cstring>
#include <initializer_list>
#include <libdeflate.h>
#include <new>
#include <zlib.h>

namespace {

// One buffer of this size holds pending deflate output when writing and file input when reading.
constexpr unsigned kBufferSize = 16384;
constexpr int kMemLevel = 8;

} // namespace

struct tagZStream
{
    z_stream z;
    FILE* file;
    char mode; // 'r' or 'w'
    int err;   // Z_OK, Z_STREAM_END, or the failure that ends the stream
    bool eof;  // the file has no more input
    // Set when the bytes after a trailer lack gzip magic; from then on, reads copy the file
    // verbatim.
    bool transparent;
    // Running CRC-32 of the current member's uncompressed bytes: written to the trailer on close,
    // or compared with the stored trailer when reading.
    uint32_t crc;
    // File position at open; ZStreamRewind seeks back here.
    long start;
    unsigned char buffer[kBufferSize];
};

namespace {

// Refills the input buffer when it is empty; false at the end of the file or on a read error.
bool FillInput(tagZStream* s)
{
    if (s->z.avail_in > 0)
        return true;
    if (s->eof)
        return false;
    size_t n = std::fread(s->buffer, 1, kBufferSize, s->file);
    if (n == 0)
    {
        s->eof = true;
        // End of file alone leaves err at Z_OK; only a read error sets Z_ERRNO.
        if (std::ferror(s->file))
            s->err = Z_ERRNO;
        return false;
    }
    s->z.next_in = s->buffer;
    s->z.avail_in = static_cast<uInt>(n);
    return true;
}

// Makes at least count bytes (count <= the buffer) visible at next_in when the file still has them.
void EnsureInput(tagZStream* s, unsigned count)
{
    if (s->z.avail_in >= count || s->eof)
        return;
    // Unread bytes move to the front so the fread appends after them. For example, with one byte
    // left and count 2, that byte goes to buffer[0] and the read fills from buffer[1].
    std::memmove(s->buffer, s->z.next_in, s->z.avail_in);
    s->z.next_in = s->buffer;
    while (s->z.avail_in < count && !s->eof)
    {
        size_t n = std::fread(s->buffer + s->z.avail_in, 1, kBufferSize - s->z.avail_in, s->file);
        if (n == 0)
        {
            s->eof = true;
            if (std::ferror(s->file))
                s->err = Z_ERRNO;
        }
        s->z.avail_in += static_cast<uInt>(n);
    }
}

int GetByte(tagZStream* s)
{
    if (!FillInput(s))
        return EOF;
    --s->z.avail_in;
    return *s->z.next_in++;
}

bool GetLong(tagZStream* s, uLong* value)
{
    uLong v = 0;
    for (int i = 0; i < 4; ++i)
    {
        int c = GetByte(s);
        if (c == EOF)
            return false;
        // Little-endian: bytes 78 56 34 12 give 0x12345678, matching what PutLong writes.
        v |= static_cast<uLong>(c) << (8 * i);
    }
    *value = v;
    return true;
}

// Skips a gzip member header (its magic already consumed); false when it is malformed or cut short.
bool SkipGzipHeader(tagZStream* s)
{
    constexpr int kHeadCrc = 0x02, kExtra = 0x04, kName = 0x08, kComment = 0x10, kReserved = 0xE0;
    int method = GetByte(s);
    int flags = GetByte(s);
    if (method != Z_DEFLATED || flags == EOF || (flags & kReserved) != 0)
        return false;
    for (int i = 0; i < 6; ++i) // time, extra flags, system
        if (GetByte(s) == EOF)
            return false;
    if (flags & kExtra)
    {
        int lo = GetByte(s), hi = GetByte(s);
        if (lo == EOF || hi == EOF)
            return false;
        // The extra field's length is two little-endian bytes, so up to 65535 bytes are skipped.
        for (int length = lo | (hi << 8); length > 0; --length)
            if (GetByte(s) == EOF)
                return false;
    }
    for (int field : {kName, kComment})
        if (flags & field)
            for (int c;;)
            {
                if ((c = GetByte(s)) == EOF)
                    return false;
                if (c == 0)
                    break;
            }
    if (flags & kHeadCrc)
        for (int i = 0; i < 2; ++i)
            if (GetByte(s) == EOF)
                return false;
    return true;
}

// After a member's trailer: a further gzip member, plain bytes to pass through, or the end.
void NextMember(tagZStream* s)
{
    // Two bytes are needed to test the magic; a single trailing byte takes the pass-through path.
    EnsureInput(s, 2);
    if (s->err == Z_ERRNO)
        return;
    // Nothing after the trailer is the clean end of the stream.
    if (s->z.avail_in == 0)
    {
        s->err = Z_STREAM_END;
        return;
    }
    if (s->z.avail_in >= 2 && s->z.next_in[0] == 0x1F && s->z.next_in[1] == 0x8B)
    {
        s->z.next_in += 2;
        s->z.avail_in -= 2;
        if (!SkipGzipHeader(s))
        {
            s->err = Z_DATA_ERROR;
            return;
        }
        // The next member's deflate data starts fresh, and its CRC starts at zero because each
        // trailer covers only its own member.
        inflateReset(&s->z);
        s->crc = 0;
        return;
    }
    s->transparent = true;
}

int ReadTransparent(tagZStream* s, Bytef* out, unsigned length)
{
    unsigned done = 0;
    unsigned n = s->z.avail_in < length ? s->z.avail_in : length;
    std::memcpy(out, s->z.next_in, n);
    s->z.next_in += n;
    s->z.avail_in -= n;
    done += n;
    // The rest goes straight from the file into the caller's buffer, bypassing the internal one.
    if (done < length && !s->eof)
    {
        size_t got = std::fread(out + done, 1, length - done, s->file);
        if (got < length - done)
        {
            s->eof = true;
            if (std::ferror(s->file))
                s->err = Z_ERRNO;
        }
        done += static_cast<unsigned>(got);
    }
    // -1 only when nothing was delivered; a later call sees Z_ERRNO and returns -1.
    if (done == 0 && s->err == Z_ERRNO)
        return -1;
    return static_cast<int>(done);
}

bool FlushOutput(tagZStream* s)
{
    // pending is what deflate has placed in the buffer since the last flush.
    size_t pending = kBufferSize - s->z.avail_out;
    if (pending > 0 && std::fwrite(s->buffer, 1, pending, s->file) != pending)
    {
        s->err = Z_ERRNO;
        return false;
    }
    s->z.next_out = s->buffer;
    s->z.avail_out = kBufferSize;
    return true;
}

bool PutLong(FILE* file, uLong value)
{
    unsigned char bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    return std::fwrite(bytes, 1, 4, file) == 4;
}

} // namespace

ZSTREAM ZStreamOpen(FILE* file, const char* mode)
{
    if (!file || !mode)
        return nullptr;
    char direction = 0;
    int level = Z_DEFAULT_COMPRESSION;
    int strategy = Z_DEFAULT_STRATEGY;
    for (const char* p = mode; *p; ++p)
    {
        if (*p == 'r')
            direction = 'r';
        else if (*p == 'w' || *p == 'a')
            direction = 'w';
        else if (*p >= '0' && *p <= '9')
            level = *p - '0';
        else if (*p == 'f')
            strategy = Z_FILTERED;
        else if (*p == 'h')
            strategy = Z_HUFFMAN_ONLY;
    }
    if (!direction)
        return nullptr;

    auto* s = new (std::nothrow) tagZStream;
    if (!s)
        return nullptr;
    std::memset(&s->z, 0, sizeof s->z);
    s->file = file;
    s->mode = direction;
    s->err = Z_OK;
    s->eof = false;
    s->transparent = false;
    s->crc = 0;
    s->start = std::ftell(file);
    int result;
    if (direction == 'w')
    {
        // Negative window bits select raw deflate with no zlib header; this file does its own
        // framing.
        result = deflateInit2(&s->z, level, Z_DEFLATED, -MAX_WBITS, kMemLevel, strategy);
        s->z.next_out = s->buffer;
        s->z.avail_out = kBufferSize;
    }
    else
    {
        result = inflateInit2(&s->z, -MAX_WBITS);
        s->z.next_in = s->buffer;
        s->z.avail_in = 0;
    }
    if (result != Z_OK)
    {
        delete s;
        return nullptr;
    }
    return s;
}

int ZStreamRead(ZSTREAM s, void* buffer, unsigned int length)
{
    if (!s || s->mode != 'r' || (!buffer && length > 0))
        return -1;
    if (s->err == Z_DATA_ERROR || s->err == Z_ERRNO)
        return -1;
    if (s->err == Z_STREAM_END || length == 0)
        return 0;
    if (length > static_cast<unsigned>(INT_MAX))
        length = INT_MAX; // the count must fit the result

    auto* out = static_cast<Bytef*>(buffer);
    s->z.next_out = out;
    s->z.avail_out = length;
    // crcFrom marks the first output byte not yet added to crc, so the CRC can be updated at
    // member ends and on exit without counting any byte twice.
    Bytef* crcFrom = out;
    while (s->z.avail_out > 0 && s->err == Z_OK)
    {
        if (s->transparent)
        {
            // Inflated output so far is added to the CRC before the switch; bytes passed through
            // verbatim are never added.
            s->crc = libdeflate_crc32(s->crc, crcFrom, static_cast<size_t>(s->z.next_out - crcFrom));
            int n = ReadTransparent(s, s->z.next_out, s->z.avail_out);
            int produced = static_cast<int>(s->z.next_out - out);
            if (n < 0)
                return produced > 0 ? produced : -1;
            return produced + n;
        }
        // At a clean end of file err is still Z_OK, so inflate still runs to drain pending output
        // or report Z_BUF_ERROR.
        if (!FillInput(s) && s->err != Z_OK)
            break;
        int result = inflate(&s->z, Z_NO_FLUSH);
        if (result == Z_STREAM_END)
        {
            s->crc = libdeflate_crc32(s->crc, crcFrom, static_cast<size_t>(s->z.next_out - crcFrom));
            crcFrom = s->z.next_out;
            uLong stored, length32;
            if (!GetLong(s, &stored) || stored != s->crc)
            {
                // A trailer cut short also lands here; an earlier read error is kept rather than
                // overwritten.
                if (s->err == Z_OK)
                    s->err = Z_DATA_ERROR;
                break;
            }
            GetLong(s, &length32); // the length is not checked
            NextMember(s);
        }
        else if (result == Z_BUF_ERROR && s->z.avail_in == 0 && s->eof)
            s->err = Z_DATA_ERROR; // the stream is cut short
        else if (result != Z_OK && result != Z_BUF_ERROR)
            s->err = Z_DATA_ERROR;
    }
    s->crc = libdeflate_crc32(s->crc, crcFrom, static_cast<size_t>(s->z.next_out - crcFrom));
    int produced = static_cast<int>(s->z.next_out - out);
    // Bytes produced before a failure are returned first; -1 comes only on a call that produced
    // nothing.
    if (produced == 0 && s->err != Z_OK && s->err != Z_STREAM_END)
        return -1;
    return produced;
}

int ZStreamWrite(ZSTREAM s, const void* buffer, unsigned int length)
{
    if (!s || s->mode != 'w' || s->err != Z_OK || (!buffer && length > 0))
        return 0;
    if (length > static_cast<unsigned>(INT_MAX))
        length = INT_MAX;
    s->z.next_in = static_cast<Bytef*>(const_cast<void*>(buffer));
    s->z.avail_in = length;
    while (s->z.avail_in > 0)
    {
        // The buffer is flushed only when deflate has filled it.
        if (s->z.avail_out == 0 && !FlushOutput(s))
            break;
        if (deflate(&s->z, Z_NO_FLUSH) != Z_OK)
        {
            s->err = Z_STREAM_ERROR;
            break;
        }
    }
    // Only input that deflate consumed counts, so the CRC covers exactly what was compressed.
    unsigned taken = length - s->z.avail_in;
    s->crc = libdeflate_crc32(s->crc, static_cast<const Bytef*>(buffer), taken);
    return static_cast<int>(taken);
}

int ZStreamRewind(ZSTREAM s)
{
    // Rewind is refused after an I/O error. Otherwise it clears eof, the pass-through mode and the
    // CRC, and resets inflate for a fresh read.
    if (!s || s->mode != 'r' || s->err == Z_ERRNO)
        return -1;
    if (std::fseek(s->file, s->start, SEEK_SET) != 0)
        return -1;
    s->err = Z_OK;
    s->eof = false;
    s->transparent = false;
    s->crc = 0;
    s->z.next_in = s->buffer;
    s->z.avail_in = 0;
    inflateReset(&s->z);
    return 0;
}

int ZStreamClose(ZSTREAM s)
{
    if (!s)
        return Z_STREAM_ERROR;
    // Z_STREAM_END is a reader's normal end and counts as success.
    int err = s->err == Z_STREAM_END ? Z_OK : s->err;
    if (s->mode == 'w')
    {
        if (err == Z_OK)
        {
            s->z.next_in = Z_NULL;
            s->z.avail_in = 0;
            for (;;)
            {
                // Z_OK or Z_BUF_ERROR under Z_FINISH means the buffer filled; each pass flushes it
                // and repeats until Z_STREAM_END.
                int result = deflate(&s->z, Z_FINISH);
                if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
                {
                    err = Z_STREAM_ERROR;
                    break;
                }
                bool done = result == Z_STREAM_END;
                if (!FlushOutput(s))
                {
                    err = Z_ERRNO;
                    break;
                }
                if (done)
                    break;
            }
            // Trailer: CRC then total_in, each as four little-endian bytes, so only the low 32
            // bits of the length are written.
            if (err == Z_OK && (!PutLong(s->file, s->crc) || !PutLong(s->file, s->z.total_in)))
                err = Z_ERRNO;
        }
        deflateEnd(&s->z);
    }
    else
    {
        // A reader's failure was reported by its reads; closing only releases.
        err = Z_OK;
        inflateEnd(&s->z);
    }
    // The file is closed and the handle freed whatever the outcome, so the caller must use neither
    // afterwards.
    if (std::fclose(s->file) != 0 && err == Z_OK)
        err = Z_ERRNO;
    delete s;
    return err;
}
