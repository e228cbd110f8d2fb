// "RAT " layouts: pictures driven by key-frame tracks, played in an in part, an idle phase in which the
// buttons take input, and an out part. The pictures live in a private manager that is never drawn by itself:
// the layout writes and draws them when its own manager draws it.
#pragma once

#include "Orn2DGrp/CGMan.h"
#include "Orn2DGrp/CRatButtonGroup.h"

#include <memory>
#include <vector>

namespace gfile {
class RatTimeline;
struct RatEvent;
} // namespace gfile

struct tagRatPicture
{
    HGOBJ hObj = nullptr; // in the private manager; for a button, its picture now shown
    DWORD dwFlags = 0;
    LONG lButtonId = -1;
    LONG lPivotX = 0, lPivotY = 0;
    POINT ptInitial = {}; // the object's top-left right after it was opened or copied
};

class ORN2DGRP_API CGRatObj : public CGTexObj
{
public:
    explicit CGRatObj(IDirect3DDevice8* device);
    CGRatObj(const CGRatObj&) = delete;
    CGRatObj& operator=(const CGRatObj&) = delete;
    ~CGRatObj() override;

    // 0xF1FFFFFF for no data or a file that is not a valid "RAT " file. Starts the in part.
    ErrorCode Load(const CMem& data, const char* name) override;
    ErrorCode Move(LONG, LONG, UINT) override { return 0; }
    // 1 plays the in part from frame 0, 2 the out part; anything else does nothing. Always 0.
    ErrorCode StartEffect(DWORD type, D3DCOLOR colour, BYTE from, BYTE to, DWORD ms) override;
    ErrorCode Show(BOOL show) override;
    DWORD HitTest(const POINT&) override { return GOBJ_HIT_NONE; }
    DWORD GetType() override { return GOBJ_TYPE_RAT; }
    DWORD Update(DWORD ms) override;
    ErrorCode SetHitMode(BOOL, BOOL) override { return 0; }
    CGTexObj* Clone() override { return nullptr; }
    ErrorCode Restore() override;
    ErrorCode Draw() override;
    D3DPRIMITIVETYPE GetPrimitiveType() override { return D3DPT_TRIANGLELIST; }
    UINT GetVertexCount() override { return 6; }
    UINT GetPrimitiveCount() override { return 2; }
    UINT WriteVertices(tagVSprite* out) override;
    UINT GetFrameVertexCount() override;
    ErrorCode InvalidateDevice() override;
    ErrorCode ValidateDevice(IDirect3DDevice8* device) override;

    CRatButtonGroup& Buttons() { return m_buttons; }
    CGMan* GetPrivateMan() const { return m_man.get(); }
    // The play state bits of the layout (restart pending 0x1, playing in 0x2, idle 0x8, playing out 0x10).
    DWORD GetPlayState() const;
    UINT GetPictureCount() const { return static_cast<UINT>(m_pictures.size()); }
    const tagRatPicture* GetPicture(UINT index) const
    {
        return index < m_pictures.size() ? &m_pictures[index] : nullptr;
    }

private:
    void InitMan();
    void PlayIn();
    void PlayOut();
    // Carries out the timeline's events in order; true when the layout ended.
    bool RunEvents(const std::vector<gfile::RatEvent>& events);
    void ApplyPose(const gfile::RatEvent& event);
    // Neither hidden nor unloaded nor waiting for its restart: the pictures are written and drawn.
    bool Drawn() const;
    void SetBlocking(bool blocking);

    IDirect3DDevice8* m_lpDeviceIn = nullptr;
    std::unique_ptr<CGMan> m_man; // declared before the buttons: they leave the input lists first
    CRatButtonGroup m_buttons;
    std::unique_ptr<gfile::RatTimeline> m_timeline;
    std::vector<tagRatPicture> m_pictures;
    D3DXVECTOR3 m_vPivot = D3DXVECTOR3(0.f, 0.f, 0.f);
};
