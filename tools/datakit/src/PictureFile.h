// Piece table and piece records shared by the image and TBM writers.
#pragma once

#include "datakit/ByteWriter.h"
#include "datakit/ImageWriter.h"

#include <functional>

namespace datakit::detail {

// Writes the piece count, the words of `afterCount`, the offset table and the records after a header already
// in `w`. Each pixel is `pixelBytes` bytes of `convert`(argb), little-endian; rows are padded to 4 bytes.
void WritePieces(ByteWriter& w, const Picture& picture, const std::vector<uint32_t>& afterCount,
                 size_t pixelBytes, const std::function<uint32_t(uint32_t)>& convert);

} // namespace datakit::detail
