/*
 * Serializes a PrmFile as a fixed header followed by its vertex list, and builds a four-corner
 * rectangle primitive.
 */
#include "datakit/PrmWriter.h"
#include "datakit/ByteWriter.h"

namespace datakit {

std::vector<uint8_t> WritePrm(const PrmFile& prm)
{
    ByteWriter w;
    w.Magic("PRM ")
        .U32(prm.flags)
        .U32(prm.priority)
        .U32(prm.colour)
        .U32(prm.primitiveType)
        .U32(static_cast<uint32_t>(prm.vertices.size()))
        .I32(prm.left)
        .I32(prm.top)
        .I32(prm.right)
        .I32(prm.bottom);
    // Each vertex is two signed words, and the count in the header tells how many pairs follow.
    for (const auto& [x, y] : prm.vertices)
        w.I32(x).I32(y);
    return w.Take();
}

PrmFile RectPrm(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t colour)
{
    PrmFile prm;
    prm.colour = colour;
    prm.primitiveType = 5;
    prm.left = left;
    prm.top = top;
    prm.right = right;
    prm.bottom = bottom;
    // Corners run top-left, top-right, bottom-left, bottom-right, a zigzag rather than a loop
    // round the edge.
    prm.vertices = {{left, top}, {right, top}, {left, bottom}, {right, bottom}};
    return prm;
}

} // namespace datakit
