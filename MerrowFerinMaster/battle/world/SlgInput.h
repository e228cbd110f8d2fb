// The battle's mouse: its position, the clicks latched between frames and promoted to one-frame clicks, the
// pick ray through it, and the capture that sends the mouse events to one object. The world owns one; the
// command layer feeds it and the objects read it.
#pragma once

#include "battle/world/SlgEntity.h"

#include "Orn2DGrp/CGObj.h"
#include "Orn3DGrp/XMath.h"

#include "platform/types.h"

class CSlgInput
{
public:
    // The holder gets the events of the flags until it lets go; the first holder keeps it. Taking it drops
    // the clicks latched so far.
    void Capture(const SlgHandle& holder, DWORD flags);
    void Release(const SlgHandle& holder);
    // Lets go of a capture its holder kept through more than 1.5 s of battle time: it has lost track of its
    // drag.
    void WatchCapture(float step);
    // Starts the watch afresh (a new registry: no holder was seen).
    void ResetWatch();
    // The latched clicks become this frame's clicks (none while time is frozen, no double click when
    // doubles are held back), and the latches are emptied.
    void PromoteLatches(int frozen, int allowDouble);
    // The pick ray through the mouse from the view, the projection and the back buffer's size; the eye and
    // the inverse view are kept even when no direction can be made.
    void UpdatePickRay(const XMath::Matrix& view, const XMath::Matrix& projection, float width, float height);

    bool IsCaptured() const { return !m_hCapture.IsNull(); }
    const SlgHandle& Holder() const { return m_hCapture; }
    DWORD CaptureFlags() const { return m_dwCaptureFlags; }

    // The command layer's latches: set by a press, cleared by a release, taken into the frame's clicks.
    void LatchLeft(int pressed) { m_bLatchLeft = pressed; }
    void LatchRight(int pressed) { m_bLatchRight = pressed; }
    void LatchDouble(int pressed) { m_bLatchDouble = pressed; }
    // A drag is no click.
    void DropButtonLatches() { m_bLatchLeft = m_bLatchRight = 0; }
    int LatchedLeft() const { return m_bLatchLeft; }
    int LatchedRight() const { return m_bLatchRight; }
    int LatchedDouble() const { return m_bLatchDouble; }

    // This frame's clicks. The first object that acts on one takes it, so nothing after it sees the click.
    int LeftClick() const { return m_bClickLeft; }
    int RightClick() const { return m_bClickRight; }
    int DoubleClick() const { return m_bClickDouble; }
    void TakeLeftClick() { m_bClickLeft = 0; }
    void TakeRightClick() { m_bClickRight = 0; }
    void TakeDoubleClick() { m_bClickDouble = 0; }
    // A right click also ends a left click of the same frame.
    void TakeButtonClicks() { m_bClickLeft = m_bClickRight = 0; }
    // A click of this frame made without the mouse.
    void PressLeft() { m_bClickLeft = 1; }
    void PressRight() { m_bClickRight = 1; }
    void PressDouble() { m_bClickDouble = 1; }

    // Mouse in back-buffer pixels.
    POINT m_ptMouse{0, 0};
    // The 2D object under the mouse.
    HGOBJ m_hHudUnderMouse = nullptr;
    // Pick ray: direction (unit vector) and origin, the view matrix and its inverse.
    XMath::Vector3 m_pickDir;
    XMath::Vector3 m_pickOrigin;
    XMath::Matrix m_matView;
    XMath::Matrix m_matViewInverse;
    // The command layer's drag state: the last mouse position, a camera drag, the Enter key (0 released,
    // 1 pressed, 2 held), and the system mouse capture with the window that held it before.
    POINT m_ptPrevMouse{0, 0};
    int m_bCameraDrag = 0;
    int m_nEnterStage = 0;
    int m_bWindowCapture = 0;
    HWND m_hPrevCapture = nullptr;

private:
    // Clicks latched by the command layer since the last frame.
    int m_bLatchDouble = 0;
    int m_bLatchRight = 0;
    int m_bLatchLeft = 0;
    // This frame's clicks.
    int m_bClickRight = 0;
    int m_bClickLeft = 0;
    int m_bClickDouble = 0;
    // The capturing object and its flag word.
    SlgHandle m_hCapture;
    DWORD m_dwCaptureFlags = 0;
    float m_fCaptureIdle = 0.0f;
    SlgHandle m_hLastCapture;
};
