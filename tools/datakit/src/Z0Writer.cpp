/*
 * Packs data into a "Z0" container: the magic, then the size and CRC-32 of the uncompressed data
 * in big-endian, a raw deflate stream, then the CRC and size again through ByteWriter::U32. Each
 * of the four header and trailer fields takes its Z0Options value when one is set, else the
 * computed one.
 */
#include "datakit/Z0Writer.h"

#include "datakit/ByteWriter.h"

#include <cstring>
#include <zlib.h>

namespace datakit {

// Uses a raw stream with no zlib header, compressed in one Z_FINISH call. It returns an empty
// vector when init fails or the stream does not finish.
std::vector<uint8_t> RawDeflate(const void* data, size_t size, int level)
{
    z_stream z;
    std::memset(&z, 0, sizeof z);
    std::vector<uint8_t> out;
    if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return out;
    out.resize(deflateBound(&z, static_cast<uLong>(size)) + 16);
    z.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    z.avail_in = static_cast<uInt>(size);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int status = deflate(&z, Z_FINISH);
    out.resize(status == Z_STREAM_END ? z.total_out : 0);
    deflateEnd(&z);
    return out;
}

uint32_t Crc32(const void* data, size_t size)
{
    return static_cast<uint32_t>(crc32(0L, static_cast<const Bytef*>(data), static_cast<uInt>(size)));
}

std::vector<uint8_t> MakeZ0(const void* data, size_t size, const Z0Options& options)
{
    const uint32_t crc = Crc32(data, size);
    const uint32_t n = static_cast<uint32_t>(size);
    // Writes the most significant byte first, whatever byte order ByteWriter::U32 uses.
    auto bigEndian = [](ByteWriter& w, uint32_t v) {
        w.U8(static_cast<uint8_t>(v >> 24)).U8(static_cast<uint8_t>(v >> 16));
        w.U8(static_cast<uint8_t>(v >> 8)).U8(static_cast<uint8_t>(v));
    };
    ByteWriter w;
    w.Text("Z0");
    bigEndian(w, options.headerSize.value_or(n));
    bigEndian(w, options.headerCrc.value_or(crc));
    w.Bytes(RawDeflate(data, size, options.level));
    w.U32(options.trailerCrc.value_or(crc));
    w.U32(options.trailerSize.value_or(n));
    return w.Take();
}

} // namespace datakit
