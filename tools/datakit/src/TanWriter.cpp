/*
 * Serializes a TAN file: a header with the sequence and image counts, an offset table, each
 * sequence's frame list, then each image's raw bytes. The table is reserved as zeros, and each
 * slot is patched with the absolute position of its record as that record is written.
 */
#include "datakit/TanWriter.h"
#include "datakit/ByteWriter.h"

namespace datakit {

std::vector<uint8_t> WriteTan(const TanFile& tan)
{
    ByteWriter w;
    w.Magic("TAN ")
        .U32(tan.flags)
        .U32(static_cast<uint32_t>(tan.sequences.size()))
        .U32(static_cast<uint32_t>(tan.images.size()))
        .I32(tan.defaultSequence)
        .U32(tan.priority)
        .I32(tan.x)
        .I32(tan.y)
        .I32(tan.width)
        .I32(tan.height);
    const size_t sequenceTable = w.Size();
    // Image offsets follow the sequence offsets; 3 sequences put the image table 12 bytes after
    // the sequence table.
    const size_t imageTable = sequenceTable + 4 * tan.sequences.size();
    w.Zeros(4 * (tan.sequences.size() + tan.images.size()));
    for (size_t i = 0; i < tan.sequences.size(); ++i)
    {
        const TanSequence& s = tan.sequences[i];
        w.PatchU32(sequenceTable + 4 * i, static_cast<uint32_t>(w.Size()));
        w.U32(static_cast<uint32_t>(s.frames.size())).U32(s.weight);
        for (const TanFrame& f : s.frames)
            w.I32(f.image).I32(f.durationMs);
    }
    for (size_t i = 0; i < tan.images.size(); ++i)
    {
        w.PatchU32(imageTable + 4 * i, static_cast<uint32_t>(w.Size()));
        // Images are copied unchanged and carry no length of their own; only the offset table
        // marks where each one starts.
        w.Bytes(tan.images[i]);
    }
    return w.Take();
}

} // namespace datakit
