// Textured 2D objects: pieces in shared texture-page cells, stage-0 texture operations, the 2D transform and
// the process-wide drawing resources (shared device, sprite state block, draw batch, live-object set).
#pragma once

#include "Orn2DGrp/CGObj.h"
#include "Orn2DGrp/GTexPage.h"

#include "platform/d3dx8math.h"

#include <map>
#include <vector>

class CGMan;

// Scale about a centre in the frame of a scaling rotation, then rotation about a centre; no translation.
struct tagGTransform
{
    D3DXVECTOR3 vScalingCenter;
    D3DXQUATERNION qScalingRotation;
    D3DXVECTOR3 vScaling;
    D3DXVECTOR3 vRotationCenter;
    D3DXQUATERNION qRotation;
    D3DXVECTOR3 vTranslation;
    D3DXMATRIX mMatrix;
};

// One rectangle of an object's picture, held in a page cell, with its four corners.
class ORN2DGRP_API CGTexPiece : public CGCellRef
{
public:
    CGTexPiece();
    CGTexPiece(const CGTexPiece& other) = default;
    CGTexPiece& operator=(const CGTexPiece& other) = default;
    ~CGTexPiece() override = default;

    float LeftU() const { return m_fLeftU; }
    float TopV() const { return m_fTopV; }
    float RightU() const { return m_fRightU; }
    float BottomV() const { return m_fBottomV; }

    RECT rcScreen;
    // Corners 0 left-top, 1 right-top, 2 left-bottom, 3 right-bottom.
    tagVSprite vCorner[4];
};

// The state a run of pieces is drawn with; equal states draw with one DrawPrimitive.
struct tagGBatch
{
    CGTexPiece* lpFirstPiece; // NULL: untextured
    D3DPRIMITIVETYPE primitiveType;
    UINT uStartVertex;
    UINT uPrimitiveCount;
    UINT uNextVertex;
    DWORD dwAdditive;
    DWORD dwColorOp, dwColorArg1, dwColorArg2;
    DWORD dwAlphaOp, dwAlphaArg1, dwAlphaArg2;
};

class ORN2DGRP_API CGTexObj : public CGObj
{
    friend class CGMan;

public:
    explicit CGTexObj(IDirect3DDevice8* device);
    CGTexObj(const CGTexObj& other);
    // Copies rectangle, priority, pieces (shared cells), base colour, stage values, format and transform; the
    // state word stays cleared for the kind to set.
    CGTexObj& operator=(const CGTexObj& other);
    ~CGTexObj() override;

    DWORD StepEffect(DWORD ms) override;
    ErrorCode Move(LONG x, LONG y, UINT mode) override;
    ErrorCode StartEffect(DWORD type, D3DCOLOR colour, BYTE from, BYTE to, DWORD ms) override;
    ErrorCode Show(BOOL show) override;
    DWORD Update(DWORD ms) override;

    virtual ErrorCode SetHitMode(BOOL clickable, BOOL exact);
    virtual CGTexObj* Clone() = 0;
    // Refills the object's device resources after the page textures were re-created.
    virtual ErrorCode Restore() = 0;
    // Adds the object's pieces to the draw batch. Kinds that write six vertices a piece forward to the
    // common draw defined here, CGTexObj::Draw().
    virtual ErrorCode Draw() = 0;
    virtual D3DPRIMITIVETYPE GetPrimitiveType() = 0;
    // Per piece, or of the whole object when it has no pieces.
    virtual UINT GetVertexCount() = 0;
    virtual UINT GetPrimitiveCount() = 0;
    virtual UINT WriteVertices(tagVSprite* out);
    virtual ErrorCode InvalidateDevice();
    virtual ErrorCode ValidateDevice(IDirect3DDevice8* device);
    virtual ErrorCode SetDiffuseColor(D3DCOLOR colour);
    virtual ErrorCode SetScale(float sx, float sy, UINT flags, const D3DXVECTOR3* centre,
                               const D3DXQUATERNION* rotation);
    virtual ErrorCode SetRotate(const D3DXQUATERNION* rotation, UINT flags, const D3DXVECTOR3* centre);
    virtual D3DFORMAT GetTextureFormat();
    virtual DWORD GetBitDepth();
    // The number of vertices WriteVertices writes, and Draw consumes, in the object's present state. The
    // manager asks before writing so that it never writes past its vertex buffer; a kind that writes its own
    // vertices answers its own.
    virtual UINT GetFrameVertexCount();

    ErrorCode SetColorOp(DWORD operation, DWORD argument1, DWORD argument2);
    ErrorCode SetAlphaOp(DWORD operation, DWORD argument1, DWORD argument2);

    // Frees the pieces held so far, then makes n pieces without cells.
    ErrorCode SetPieceCount(UINT n);
    // Deletes every piece and clears the state word.
    void FreePieces();
    ErrorCode SetPiece(UINT index, D3DFORMAT format, POINT pos, SIZE size, D3DFORMAT* formatOut);
    ErrorCode LockPiece(UINT index, tagCellLock* lock);
    ErrorCode UnlockPiece(UINT index);
    UINT GetPieceCount() const { return static_cast<UINT>(m_pieces.size()); }
    const CGTexPiece* GetPiece(UINT index) const
    {
        return index < m_pieces.size() ? m_pieces[index] : nullptr;
    }

    void UpdateTransform();
    const D3DXMATRIX& GetMatrix() const { return m_lpTransform->mMatrix; }
    // Takes over another object's scale, rotation and transform switch, and rebuilds the matrix.
    void CopyTransform(const CGTexObj& other)
    {
        *m_lpTransform = *other.m_lpTransform;
        m_dwState = (m_dwState & ~GOBJ_STATE_NOTRANSFORM) | (other.m_dwState & GOBJ_STATE_NOTRANSFORM);
        UpdateTransform();
    }
    D3DCOLOR GetDiffuseColor() const { return m_dwBaseColor; }
    void GetColorOp(DWORD* operation, DWORD* argument1, DWORD* argument2) const;
    void GetAlphaOp(DWORD* operation, DWORD* argument1, DWORD* argument2) const;

    // Draws this object alone from the given buffer (the cursor's).
    ErrorCode RenderAlone(IDirect3DVertexBuffer8* buffer);
    // Writes this object's vertices at the start of the given buffer; the number written.
    UINT WriteOwnVertices(IDirect3DVertexBuffer8* buffer);

    // The live textured object whose handle this is, or NULL: the handle is only compared, never read
    // through.
    static CGTexObj* FromHandle(HGOBJ handle);
    static IDirect3DDevice8* GetSharedDevice() { return ms_lpDevice; }
    // The sprite state block token; -1 without a shared device.
    static DWORD GetStateBlock() { return ms_dwStateBlock; }

    // Live textured objects of the process, counted from -1.
    static volatile LONG ms_lRef;

protected:
    // Batch runs: the state block is applied when the outermost run begins.
    static ErrorCode BeginBatch();
    static void EndBatch();
    static ErrorCode FlushBatch();
    static void RecordStateBlock();
    static void DeleteStateBlock();

    enum class StagePreset
    {
        Modulate,
        AddColor,
        Add,
    };
    void ApplyStagePreset(StagePreset preset);
    void TransformCorners(CGTexPiece& piece, D3DCOLOR colour) const;
    // Priority and bottom edge are the key the manager's list is sorted by: a listed object that changes
    // either goes through here, so that the list can still find it (to move, re-prioritise or close it).
    void SetKey(DWORD priority, const RECT& rc);
    void SetRect(const RECT& rc) { SetKey(m_dwPriority, rc); }

    DWORD m_dwColorOp = 4, m_dwColorArg1 = 2, m_dwColorArg2 = 0;
    DWORD m_dwAlphaOp = 4, m_dwAlphaArg1 = 2, m_dwAlphaArg2 = 0;
    tagGTransform* m_lpTransform = nullptr;
    D3DFORMAT m_format = D3DFMT_A8R8G8B8;
    std::vector<CGTexPiece*> m_pieces;
    D3DCOLOR m_dwBaseColor = 0xFFFFFFFF;
    // The manager whose list holds the object; NULL while it is in none (copies start in none).
    CGMan* m_lpOwner = nullptr;

    static IDirect3DDevice8* ms_lpDevice;
    static DWORD ms_dwStateBlock;
    static volatile LONG ms_lBatchNest;
    static tagGBatch* ms_lpBatch;
    static std::map<const void*, CGTexObj*>* ms_lpLive;
    static D3DXMATRIX ms_mGlobal;
    static bool ms_bGlobalIdentity;
};
