// Opaque pictures from "TBM " files: 24- or 16-bit pixels without alpha, cut into pieces like the image
// files, hit by their rectangle only, refilled from the file after a device reset.
#pragma once

#include "Orn2DGrp/CGPictureObj.h"

class ORN2DGRP_API CGTbmObj : public CGPictureObj
{
public:
    explicit CGTbmObj(IDirect3DDevice8* device);
    CGTbmObj(const CGTbmObj& other) = default;
    CGTbmObj& operator=(const CGTbmObj&) = delete;
    ~CGTbmObj() override = default;

    // 0xF1017101 without data or for a file that is not a valid "TBM " file; 0x51017102 / 0x51017201 without
    // a texture format; 0x51017103 when a piece cannot be placed or filled; 0xF1017301 for a bit depth other
    // than 24 or 16 when the whole picture goes into one cell.
    ErrorCode Load(const CMem& data, const char* name) override;
    DWORD GetType() override { return GOBJ_TYPE_TBM; }
    // Clickable or not; the rectangle is always hit whole.
    ErrorCode SetHitMode(BOOL clickable, BOOL exact) override;
    CGTexObj* Clone() override;
    DWORD GetBitDepth() override;

protected:
    ErrorCode FillPieces(const void* file, size_t size) override;

    BYTE m_header[40] = {};
};
