// What the pictures loaded from one file share ("T32 ", "4444", "1555" and "TBM "): one quad of page cells
// placed where the file says, hit within its rectangle, refilled after a device reset from the block it was
// opened from or else from its file.
#pragma once

#include "Orn2DGrp/CGTexObj.h"
#include "OrnBase/CMem.h"

namespace gfile {
struct Picture;
}

class ORN2DGRP_API CGPictureObj : public CGTexObj
{
public:
    explicit CGPictureObj(IDirect3DDevice8* device);
    CGPictureObj(const CGPictureObj& other) = default;
    CGPictureObj& operator=(const CGPictureObj&) = delete;
    ~CGPictureObj() override = default;

    // Hit anywhere in the rectangle.
    DWORD HitTest(const POINT& pt) override;
    ErrorCode Restore() override;
    ErrorCode Draw() override { return CGTexObj::Draw(); }
    D3DPRIMITIVETYPE GetPrimitiveType() override { return D3DPT_TRIANGLELIST; }
    UINT GetVertexCount() override { return 6; }
    UINT GetPrimitiveCount() override { return 2; }

    // True when the whole picture sits in one cell (large pages that can hold it); each file piece then fills
    // its own place.
    bool IsWholeImage() const { return m_bWholeImage; }

    // Holds the block the picture was just loaded from, to refill its cells from it after a device reset: a
    // picture opened from memory may bear a name no file answers to. The block is shared, not copied, so
    // it must not be written to while the picture (or a clone) lives; a new load drops it.
    void KeepSource(const CMem& data) { m_source = data; }
    bool HasSource() const { return m_source.GetPtr() != nullptr; }

protected:
    // Fills the cells made for the picture from the file's bytes; the first failure is returned.
    virtual ErrorCode FillPieces(const void* file, size_t size) = 0;
    // The hit of a point within the rectangle, with the point in the picture's own coordinates in *p.
    DWORD HitRectangle(const POINT& pt, POINT* p);
    // Takes the priority, the kept flags and the place of a picture whose cells are made, and marks it
    // loaded.
    void Place(const gfile::Picture& picture);

    bool m_bWholeImage = false;
    CMem m_source; // the block opened from memory, empty for a picture that refills from its file
};
