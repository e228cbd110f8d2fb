// The stage's plain geometry as the world holds it (blocking triangles, obstacle walls, the arrival region),
// its readers from .x text files, the path graph's nodes, and the small vector tests the battle's objects
// use. Every array of a stage record comes from the battle pool.
#pragma once

#include "Orn3DGrp/XMath.h"

#include <cstdint>

// The stage-area footprint: triangles of three 16-bit vertex indices.
struct SlgTriMesh
{
    XMath::Vector3* pVertices = nullptr;
    uint32_t nVertices = 0;
    uint16_t* pFaces = nullptr; // 3 per face
    uint32_t nFaces = 0;
};

// Obstacle walls (and the arrival region): quads of four 16-bit vertex indices, corners 0-1-2-3, with one
// normal per vertex (for the path graph) and one outward normal per quad.
struct SlgQuadMesh
{
    XMath::Vector3* pVertices = nullptr;
    uint32_t nVertices = 0;
    uint16_t* pFaces = nullptr; // 4 per face
    uint32_t nFaces = 0;
    XMath::Vector3* pVertexNormals = nullptr;
    XMath::Vector3* pFaceNormals = nullptr;
    int bPresent = 0;
};

// Gives the arrays back to the pool and empties the record.
void FreeStageMesh(SlgTriMesh& mesh);
void FreeStageMesh(SlgQuadMesh& mesh);

// Read the mesh named "Mesh_" + the file's name without ".x" from a .x text file into the record (cleared
// first). 1 on success; 0 on failure, with a log line and whatever was read left in the record.
int ReadXMesh(const char* path, SlgTriMesh& out);
int ReadXMeshQuads(const char* path, SlgQuadMesh& out);
// Copies one line (up to its CR LF, or the end of the text) into line, at most size - 1 characters, and
// ends it; the characters consumed, the CR LF counting two. text must end at end.
int ReadXLine(const char* text, const char* end, char* line, int size);

// A node of the path graph: node 0 is a search's start, node 1 its goal, 2 and up the fixed graph.
struct SlgPathNode
{
    XMath::Vector3 position; // y is always 0
    int nLinks;
    int* pLinks;     // indices of the visible nodes, ended by -1; room for every node
    float* pLengths; // distances to them, in the same order
    float fCost;     // route length from the start during a search
    SlgPathNode* pParent;
    SlgPathNode* pNext; // open or closed list
};

// Vector tests.
float Dot(const XMath::Vector3& a, const XMath::Vector3& b);
XMath::Vector3 Cross(const XMath::Vector3& a, const XMath::Vector3& b);
// On or inside the prism of the triangle along its normal; a triangle without area contains nothing.
int IsPointInTriangle(const XMath::Vector3& p, const XMath::Vector3& a, const XMath::Vector3& b,
                      const XMath::Vector3& c);
// 1 and the crossing; 0 and the zero vector when the line runs parallel to the plane.
int IntersectLinePlane(const XMath::Vector3& q, const XMath::Vector3& n, const XMath::Vector3& l,
                       const XMath::Vector3& d, XMath::Vector3& out);
int SegmentHitsSphere(const XMath::Vector3& a, const XMath::Vector3& b, const XMath::Vector3& centre,
                      float radius);
int IntersectLineSphere(const XMath::Vector3& a, const XMath::Vector3& b, const XMath::Vector3& centre,
                        float radius, XMath::Vector3& first, XMath::Vector3& second);
// Crossings of the line with the faces of the box, in face order; 1 when exactly two were found.
int IntersectRayBox(const XMath::Vector3& l, const XMath::Vector3& d, const XMath::Vector3& c1,
                    const XMath::Vector3& c2, XMath::Vector3& first, XMath::Vector3& second);
// The nearest point of the segment to p and its distance; dir (the unit direction a to b) may be null.
float NearestPointOnSegment(const XMath::Vector3& p, const XMath::Vector3& a, const XMath::Vector3& b,
                            const XMath::Vector3* dir, XMath::Vector3& out);
int PointOnSegment(const XMath::Vector3& p, const XMath::Vector3& a, const XMath::Vector3& b,
                   const XMath::Vector3* dir);
