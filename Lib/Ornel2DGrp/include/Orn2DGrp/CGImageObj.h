// Pictures from "T32 ", "4444" and "1555" files: pixels in page cells, a one-bit opacity mask for exact hit
// tests, refilled from the file after a device reset.
#pragma once

#include "Orn2DGrp/CGPictureObj.h"
#include "OrnBase/CMem.h"

class ORN2DGRP_API CGImageObj : public CGPictureObj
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
    DWORD GetBitDepth() override;

protected:
    ErrorCode FillPieces(const void* file, size_t size) override
    {
        return LoadPieces(file, size, m_bWholeImage);
    }
    ErrorCode LoadPieces(const void* file, size_t size, bool whole);

    BYTE m_header[32] = {};
    CMem m_mask; // width x height bits, set where a pixel is opaque
};
