// Meshes of the Direct3D helper library: buffers of bytes handed out by the helpers, triangle meshes with a
// per-face attribute id over a device's vertex and index buffers, meshes read from .x Mesh objects, bounds,
// and ray tests against meshes, triangles, boxes and spheres.
#pragma once

#include "platform/com.h"
#include "platform/d3d8.h"
#include "platform/d3d8types.h"
#include "platform/d3dx8math.h"
#include "platform/dxfile.h"

struct ID3DXBuffer;
struct ID3DXBaseMesh;
struct ID3DXMesh;
typedef ID3DXBuffer* LPD3DXBUFFER;
typedef ID3DXBaseMesh* LPD3DXBASEMESH;
typedef ID3DXMesh* LPD3DXMESH;

inline constexpr IID IID_ID3DXBuffer = {
    0x39b63938, 0x716b, 0x4f7b, {0xa5, 0x50, 0xcc, 0x38, 0xe7, 0xea, 0xed, 0xe4}};
inline constexpr IID IID_ID3DXBaseMesh = {
    0x6ac47d98, 0xc406, 0x4efa, {0x8a, 0x51, 0x02, 0xda, 0xcf, 0x5b, 0x24, 0x28}};
inline constexpr IID IID_ID3DXMesh = {
    0xb7e062ec, 0x507d, 0x49b0, {0xb2, 0x4d, 0xa3, 0x16, 0x2c, 0x9b, 0x9e, 0x73}};

// Results of the helper library (facility 0x876, codes from 2900).
#ifndef D3DXERR_CANNOTMODIFYINDEXBUFFER
#define D3DXERR_CANNOTMODIFYINDEXBUFFER MAKE_D3DHRESULT(2900)
#endif
#ifndef D3DXERR_INVALIDMESH
#define D3DXERR_INVALIDMESH MAKE_D3DHRESULT(2901)
#endif
#ifndef D3DXERR_CANNOTATTRSORT
#define D3DXERR_CANNOTATTRSORT MAKE_D3DHRESULT(2902)
#endif
#ifndef D3DXERR_SKINNINGNOTSUPPORTED
#define D3DXERR_SKINNINGNOTSUPPORTED MAKE_D3DHRESULT(2903)
#endif
#ifndef D3DXERR_TOOMANYINFLUENCES
#define D3DXERR_TOOMANYINFLUENCES MAKE_D3DHRESULT(2904)
#endif
#ifndef D3DXERR_INVALIDDATA
#define D3DXERR_INVALIDDATA MAKE_D3DHRESULT(2905)
#endif
#ifndef D3DXERR_LOADEDMESHHASNODATA
#define D3DXERR_LOADEDMESHHASNODATA MAKE_D3DHRESULT(2906)
#endif

// Mesh options: where the buffers live and how they are used. The whole-mesh forms set the vertex- and
// index-buffer bits together. Points, patches, shared vertex buffers and hardware-only meshes are refused.
#define D3DXMESH_32BIT 0x001
#define D3DXMESH_DONOTCLIP 0x002
#define D3DXMESH_POINTS 0x004
#define D3DXMESH_RTPATCHES 0x008
#define D3DXMESH_NPATCHES 0x4000
#define D3DXMESH_VB_SYSTEMMEM 0x010
#define D3DXMESH_VB_MANAGED 0x020
#define D3DXMESH_VB_WRITEONLY 0x040
#define D3DXMESH_VB_DYNAMIC 0x080
#define D3DXMESH_VB_SOFTWAREPROCESSING 0x8000
#define D3DXMESH_IB_SYSTEMMEM 0x100
#define D3DXMESH_IB_MANAGED 0x200
#define D3DXMESH_IB_WRITEONLY 0x400
#define D3DXMESH_IB_DYNAMIC 0x800
#define D3DXMESH_IB_SOFTWAREPROCESSING 0x10000
#define D3DXMESH_VB_SHARE 0x1000
#define D3DXMESH_USEHWONLY 0x2000
#define D3DXMESH_SYSTEMMEM 0x110
#define D3DXMESH_MANAGED 0x220
#define D3DXMESH_WRITEONLY 0x440
#define D3DXMESH_DYNAMIC 0x880
#define D3DXMESH_SOFTWAREPROCESSING 0x18000

// Optimisation: ATTRSORT orders the faces by attribute id (stably) and builds the attribute table; COMPACT
// also drops the vertices no face uses. The cache and strip orders are not offered.
#define D3DXMESHOPT_COMPACT 0x01000000
#define D3DXMESHOPT_ATTRSORT 0x02000000
#define D3DXMESHOPT_VERTEXCACHE 0x04000000
#define D3DXMESHOPT_STRIPREORDER 0x08000000
#define D3DXMESHOPT_IGNOREVERTS 0x10000000
#define D3DXMESHOPT_SHAREVB 0x00001000

// A run of faces of one attribute id and the span of vertices they use.
typedef struct _D3DXATTRIBUTERANGE
{
    DWORD AttribId;
    DWORD FaceStart;
    DWORD FaceCount;
    DWORD VertexStart;
    DWORD VertexCount;
} D3DXATTRIBUTERANGE, *LPD3DXATTRIBUTERANGE;

// One material of a loaded mesh; the file name (NULL when none) lives in the same buffer as the materials.
typedef struct _D3DXMATERIAL
{
    D3DMATERIAL8 MatD3D;
    LPSTR pTextureFilename;
} D3DXMATERIAL, *LPD3DXMATERIAL;

// One hit of D3DXIntersect's list of all hits.
typedef struct _D3DXINTERSECTINFO
{
    DWORD FaceIndex;
    FLOAT U;
    FLOAT V;
    FLOAT Dist;
} D3DXINTERSECTINFO, *LPD3DXINTERSECTINFO;

// A block of bytes; it is freed with its last reference.
struct ID3DXBuffer : public IUnknown
{
    virtual LPVOID STDMETHODCALLTYPE GetBufferPointer() = 0;
    virtual DWORD STDMETHODCALLTYPE GetBufferSize() = 0;
};

// A triangle list: vertex buffer, index buffer (16-bit, or 32-bit with D3DXMESH_32BIT) and one attribute id a
// face. The mesh holds its device and its buffers. A mesh made without a device (D3DXMESH_SYSTEMMEM only)
// holds its vertices and indices in memory of its own: locks, adjacency, OptimizeInplace, bounds and
// D3DXIntersect work on it, while DrawSubset, GetDevice, GetVertexBuffer and GetIndexBuffer fail with
// D3DERR_INVALIDCALL (and a NULL output).
struct ID3DXBaseMesh : public IUnknown
{
    // Draws the faces of one attribute id as indexed triangles through the device: sets the mesh's vertex
    // format, stream 0 and indices. With an attribute table the table's ranges of that id are drawn,
    // otherwise every run of faces with that id.
    virtual HRESULT STDMETHODCALLTYPE DrawSubset(DWORD AttribId) = 0;
    virtual DWORD STDMETHODCALLTYPE GetNumFaces() = 0;
    virtual DWORD STDMETHODCALLTYPE GetNumVertices() = 0;
    virtual DWORD STDMETHODCALLTYPE GetFVF() = 0;
    virtual DWORD STDMETHODCALLTYPE GetOptions() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDevice(LPDIRECT3DDEVICE8* ppDevice) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVertexBuffer(LPDIRECT3DVERTEXBUFFER8* ppVB) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetIndexBuffer(LPDIRECT3DINDEXBUFFER8* ppIB) = 0;
    virtual HRESULT STDMETHODCALLTYPE LockVertexBuffer(DWORD Flags, BYTE** ppData) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnlockVertexBuffer() = 0;
    virtual HRESULT STDMETHODCALLTYPE LockIndexBuffer(DWORD Flags, BYTE** ppData) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnlockIndexBuffer() = 0;
    // A NULL table asks for the number of ranges.
    virtual HRESULT STDMETHODCALLTYPE GetAttributeTable(D3DXATTRIBUTERANGE* pAttribTable,
                                                        DWORD* pAttribTableSize) = 0;
    // Three entries a face (the neighbours across edges 0-1, 1-2 and 2-0, 0xFFFFFFFF for none); vertices
    // whose positions lie within Epsilon of each other count as one point.
    virtual HRESULT STDMETHODCALLTYPE GenerateAdjacency(FLOAT Epsilon, DWORD* pAdjacency) = 0;
};

struct ID3DXMesh : public ID3DXBaseMesh
{
    // A lock that may write (no D3DLOCK_READONLY) drops the attribute table: the ids may no longer be sorted.
    virtual HRESULT STDMETHODCALLTYPE LockAttributeBuffer(DWORD Flags, DWORD** ppData) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnlockAttributeBuffer() = 0;
    // Outputs, each optional: the adjacency of the reordered faces (from pAdjacencyIn, or generated when it
    // is NULL), the old face of each new face, and a buffer with the old vertex of each new vertex.
    virtual HRESULT STDMETHODCALLTYPE OptimizeInplace(DWORD Flags, const DWORD* pAdjacencyIn,
                                                      DWORD* pAdjacencyOut, DWORD* pFaceRemap,
                                                      LPD3DXBUFFER* ppVertexRemap) = 0;
};

PLATFORM_API HRESULT WINAPI D3DXCreateBuffer(DWORD NumBytes, LPD3DXBUFFER* ppBuffer);

// Bytes of one vertex of a flexible vertex format.
PLATFORM_API UINT WINAPI D3DXGetFVFVertexSize(DWORD FVF);

// An empty mesh (zeroed buffers, attribute ids 0). More than 65535 vertices need D3DXMESH_32BIT. A NULL
// device makes a mesh in memory, which needs D3DXMESH_SYSTEMMEM; so does D3DXLoadMeshFromXof's.
PLATFORM_API HRESULT WINAPI D3DXCreateMeshFVF(DWORD NumFaces, DWORD NumVertices, DWORD Options, DWORD FVF,
                                              LPDIRECT3DDEVICE8 pDevice, LPD3DXMESH* ppMesh);

// A mesh from a .x Mesh object with its MeshNormals, MeshTextureCoords, MeshVertexColors and MeshMaterialList
// children. Faces of more than three vertices become fans; a position with different normals on different
// faces becomes one vertex per normal. The vertex format is D3DFVF_XYZ plus NORMAL, DIFFUSE and TEX1 as the
// data carry them; 32-bit indices when more than 65535 vertices result. Every output pointer but ppMesh may
// be NULL; materials come back only when the object has a material list (NULL and 0 otherwise). Malformed
// data: D3DXERR_INVALIDDATA and nothing made.
PLATFORM_API HRESULT WINAPI D3DXLoadMeshFromXof(LPDIRECTXFILEDATA pXofObjMesh, DWORD Options,
                                                LPDIRECT3DDEVICE8 pDevice, LPD3DXBUFFER* ppAdjacency,
                                                LPD3DXBUFFER* ppMaterials, DWORD* pNumMaterials,
                                                LPD3DXMESH* ppMesh);

// Bounds of NumVertices vertices of the format FVF (positions first in each vertex). The sphere's centre is
// the mean of the positions and its radius the largest distance from it.
PLATFORM_API HRESULT WINAPI D3DXComputeBoundingBox(const void* pPointsFVF, DWORD NumVertices, DWORD FVF,
                                                   D3DXVECTOR3* pMin, D3DXVECTOR3* pMax);
PLATFORM_API HRESULT WINAPI D3DXComputeBoundingSphere(const void* pPointsFVF, DWORD NumVertices, DWORD FVF,
                                                      D3DXVECTOR3* pCenter, FLOAT* pRadius);

// Ray tests. The ray starts at pRayPos and runs along pRayDir (not necessarily of unit length) without end;
// both sides of a triangle count. Distances are ray parameters: the hit is at pos + dist * dir. U and V weigh
// the second and third corner: hit = v0 + U (v1 - v0) + V (v2 - v0).
PLATFORM_API BOOL WINAPI D3DXIntersectTri(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, const D3DXVECTOR3* p2,
                                          const D3DXVECTOR3* pRayPos, const D3DXVECTOR3* pRayDir, FLOAT* pU,
                                          FLOAT* pV, FLOAT* pDist);
// The nearest face hit (the lower face index on a tie); ppAllHits, when given, receives every hit as
// D3DXINTERSECTINFO in face order (NULL when there is none) and pCountOfHits their number.
PLATFORM_API HRESULT WINAPI D3DXIntersect(LPD3DXBASEMESH pMesh, const D3DXVECTOR3* pRayPos,
                                          const D3DXVECTOR3* pRayDir, BOOL* pHit, DWORD* pFaceIndex,
                                          FLOAT* pU, FLOAT* pV, FLOAT* pDist, LPD3DXBUFFER* ppAllHits,
                                          DWORD* pCountOfHits);
// TRUE when the ray meets the box or the sphere; a ray that starts inside always does.
PLATFORM_API BOOL WINAPI D3DXBoxBoundProbe(const D3DXVECTOR3* pMin, const D3DXVECTOR3* pMax,
                                           const D3DXVECTOR3* pRayPosition, const D3DXVECTOR3* pRayDirection);
PLATFORM_API BOOL WINAPI D3DXSphereBoundProbe(const D3DXVECTOR3* pCenter, FLOAT Radius,
                                              const D3DXVECTOR3* pRayPosition,
                                              const D3DXVECTOR3* pRayDirection);
