// Animations from "TAN " files: embedded pictures shown one at a time, each for its number of milliseconds,
// following the file's default frame sequence, looping or once.
#pragma once

#include "Orn2DGrp/CGImageObj.h"
#include "OrnBase/CMem.h"

#include <memory>
#include <vector>

// One frame of a sequence: which picture, for how long.
struct tagAnimFrame
{
    UINT uImage;
    LONG lDurationMs;
};

class ORN2DGRP_API CGAnimObj : public CGTexObj
{
public:
    explicit CGAnimObj(IDirect3DDevice8* device);
    // The copy shares the sequence and the pictures' cells, and shows the copy of the source's picture.
    CGAnimObj(const CGAnimObj& other);
    CGAnimObj& operator=(const CGAnimObj&) = delete;
    ~CGAnimObj() override;

    static constexpr DWORD STATE_PLAYING = 0x20000;
    static constexpr DWORD STATE_ENDED = 0x40000; // a play-once sequence has shown its last frame
    static constexpr DWORD STATE_PLAYONCE = 0x80000;

    // 0xF1260101 without data or for a file that is not a valid "TAN " file, 0xF1260102 when the sequence
    // cannot be kept, 0x31260104 when a picture cannot be made. A picture that fails to load draws nothing.
    ErrorCode Load(const CMem& data, const char* name) override;
    ErrorCode Show(BOOL show) override;
    DWORD HitTest(const POINT& pt) override;
    DWORD GetType() override { return GOBJ_TYPE_ANIM; }
    // Advances the frames and gives the shown picture the animation's place, transform and colour.
    DWORD Update(DWORD ms) override;
    ErrorCode SetHitMode(BOOL clickable, BOOL exact) override;
    CGTexObj* Clone() override;
    ErrorCode Restore() override { return 0; }
    ErrorCode Draw() override;
    D3DPRIMITIVETYPE GetPrimitiveType() override { return D3DPT_TRIANGLELIST; }
    UINT GetVertexCount() override { return 6; }
    UINT GetPrimitiveCount() override { return 2; }
    UINT WriteVertices(tagVSprite* out) override;
    UINT GetFrameVertexCount() override;
    ErrorCode InvalidateDevice() override;
    // Refills every picture from the file data the animation holds.
    ErrorCode ValidateDevice(IDirect3DDevice8* device) override;
    D3DFORMAT GetTextureFormat() override;
    DWORD GetBitDepth() override;

    // Restarts the sequence from its first frame; 0xF1260201 when no sequence is held. The picture shown
    // changes at the next frame change.
    ErrorCode Play();
    // Freezes the picture shown.
    void Stop() { Reset(STATE_PLAYING); }

    UINT GetFrameIndex() const { return m_uFrame; }
    LONG GetRemainingMs() const { return m_lRemaining; }
    // The index of the picture shown; -1 when there is none.
    int GetImageIndex() const;
    UINT GetImageCount() const { return static_cast<UINT>(m_images.size()); }

protected:
    void DeleteImages();
    // Gives the shown picture the animation's place, transform, colour, effect colour and stage values.
    void PassOnState();

    BYTE m_header[40] = {};
    CMem m_file; // the whole file: the pictures refill from it after a device reset
    std::shared_ptr<const std::vector<tagAnimFrame>> m_sequence;
    UINT m_uFrame = 0;
    LONG m_lRemaining = 0;
    CGImageObj* m_lpCurrent = nullptr;
    std::vector<CGImageObj*> m_images;
};
