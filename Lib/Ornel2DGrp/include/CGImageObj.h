// Pictures from "T32 ", "4444" and "1555" files: pixels in page cells, a one-bit opacity mask for exact hit
// tests, refilled from the file after a device reset.
#pragma once

#include "CGTexObj.h"
#include "CMem.h"

class ORN2DGRP_API CGImageObj : public CGTexObj
{
public:
    explicit CGImageObj(IDirect3DDevice8* device);
    CGImageObj(const CGImageObj& other) = default;
    CGImageObj& operator=(const CGImageObj&) = delete;
    ~CGImageObj() override = default;

    // -1 without data, 0x41250101 for a file that is not a picture or is damaged, 0x51250102 / 0x51250201
    // without a texture format, 0x51250103 when a piece cannot be placed or filled.
    ErrorCode Load(const CMem& data, const char* name) override;
    DWORD HitTest(const POINT& pt) override;
    DWORD GetType() override { return GOBJ_TYPE_IMAGE; }
    ErrorCode SetHitMode(BOOL clickable, BOOL exact) override;
    CGTexObj* Clone() override;
    ErrorCode Restore() override;
    ErrorCode Draw() override { return CGTexObj::Draw(); }
    D3DPRIMITIVETYPE GetPrimitiveType() override { return D3DPT_TRIANGLELIST; }
    UINT GetVertexCount() override { return 6; }
    UINT GetPrimitiveCount() override { return 2; }
    DWORD GetBitDepth() override;

    // True when the whole picture sits in one cell (large pages that can hold it); each file piece then fills
    // its own place.
    bool IsWholeImage() const { return m_bWholeImage; }

protected:
    ErrorCode LoadPieces(const void* file, size_t size, bool whole);

    BYTE m_header[32] = {};
    CMem m_mask;   // width x height bits, set where a pixel is opaque
    CMem m_reload; // the file, only while Restore runs
    bool m_bWholeImage = false;
};
