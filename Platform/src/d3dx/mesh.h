// Pieces the mesh files share.
#pragma once

#include "platform/d3dx8mesh.h"

#include <vector>

namespace platform::d3dx {

// Neighbours of triangles given as three point ids a face (points are equal when their ids are): three
// entries a face, the face across edges 0-1, 1-2 and 2-0, 0xFFFFFFFF for none. Of three or more faces on one
// edge only the first two are neighbours.
void BuildAdjacency(const std::vector<DWORD>& cornerPoints, DWORD* adjacency);

// A buffer of `bytes` bytes (zeroed); NULL when memory runs out.
ID3DXBuffer* NewBuffer(size_t bytes);

} // namespace platform::d3dx
