// A shared data container: drawable data that models hold by handle and count by reference (meshes read
// from .x Mesh objects, camera-facing boards). The order of the virtual operations is part of the interface:
// append, never reorder.
#pragma once

#include "Orn3DGrp/Orn3DGrpDef.h"
#include "Orn3DGrp/XMath.h"

#include "platform/dxfile.h"

#include <cstddef>

class CDCMgr;

// One board of a board container as AddBoards takes it (six 32-bit floats).
struct DCBoardRecord
{
    float leftU;
    float topV;
    float rightU;
    float bottomV;
    float width;
    float height;
};
static_assert(sizeof(DCBoardRecord) == 24, "a board record is six floats");

// One item of a board list: which board, where, and its colour.
struct DCBoardItem
{
    DWORD board; // below the container's number of boards; others are skipped
    XMath::Matrix matrix;
    XMath::Color color;
};
static_assert(sizeof(DCBoardItem) == 84, "a board item is a DWORD, a matrix and a colour, unpadded");

// The list DrawBoards reads: a 32-bit count with the items right behind it in the same block.
struct DCBoardList
{
    DWORD count;

    DCBoardItem* Items() { return reinterpret_cast<DCBoardItem*>(this + 1); }
    const DCBoardItem* Items() const { return reinterpret_cast<const DCBoardItem*>(this + 1); }
    // Bytes of a list of count items.
    static constexpr size_t SizeFor(size_t count)
    {
        return sizeof(DCBoardList) + count * sizeof(DCBoardItem);
    }
};
static_assert(sizeof(DCBoardList) == 4, "the items follow the count directly");

class ORN3DGRP_API CDCObj
{
public:
    explicit CDCObj(CDCMgr* owner);
    virtual ~CDCObj();
    CDCObj(const CDCObj&) = delete;
    CDCObj& operator=(const CDCObj&) = delete;

    // One reference fewer; the new count. At 0 the container frees its data (the manager then deletes it).
    virtual LONG Release() = 0;
    virtual int ValidateDevice() = 0;
    virtual int InvalidateDevice() = 0;
    virtual HRESULT Load(IDirectXFileData* object, const char* folder);
    virtual HRESULT Reserved();
    virtual DWORD GetNumVertices();
    virtual DWORD GetNumFaces();
    virtual BOOL HasTexture();
    virtual int GetBox(XMath::Vector3& min, XMath::Vector3& max);
    // Keeps the nearest hit over several calls: writes the outputs and answers 1 only when the line hits
    // nearer than a hit already recorded in *hit and *distance.
    virtual int IntersectDetail(const XMath::Vector3& origin, const XMath::Vector3& direction, BOOL* hit,
                                DWORD* face, float* u, float* v, float* distance);
    virtual HRESULT ComputeBoundary() = 0;
    virtual HRESULT DrawBoards(const XMath::Matrix& view, const XMath::Matrix& parent,
                               const DCBoardList* list);
    virtual HRESULT Render(const XMath::Matrix& view, const XMath::Matrix& world) = 0;

    LONG AddRef() { return ++m_refCount; }
    LONG GetRefCount() const { return m_refCount; }
    CDCMgr* GetOwner() const { return m_owner; }
    const GUID& GetGuid() const { return m_guid; }
    void SetGuid(const GUID& guid) { m_guid = guid; }
    const char* GetName() const { return m_name; }
    // Cut to 63 bytes at a character boundary.
    void SetName(const char* name);

protected:
    LONG m_refCount = 0;
    CDCMgr* m_owner;
    GUID m_guid{};
    char m_name[64]{};
    XMath::Vector3 m_boxMin;
    XMath::Vector3 m_boxMax;
};
