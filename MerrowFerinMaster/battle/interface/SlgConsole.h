// The battle's control pad: 2D buttons for the map view, the status display, zoom and the unit walk, and two
// pads that pan and rotate the camera while the pointer is hidden and held on the grip point. It collapses
// to one small toggle button and expands again (its toggle or F7). The command layer offers it every left
// press, release and drag before anything else; each picture carries its own screen place.
#pragma once

#include "battle/interface/SlgPictureSet.h"
#include "battle/units/SlgObject.h"

class CSlgConsole : public CSlgObject, public ISlgConsole
{
public:
    // Pictures by their row in the UI table's Console section.
    enum Picture
    {
        PIC_FRAME = 2,
        PIC_SMALL_TOGGLE = 3, // collapsed toggle, 4 hover
        PIC_TOGGLE = 5,       // expanded toggle, 6 hover
        PIC_MAP = 7,
        PIC_STATUS = 9,
        PIC_ZOOM_IN = 11,
        PIC_ZOOM_OUT = 13,
        PIC_PREV = 15,
        PIC_NEXT = 17,
        PIC_PAN = 19,    // 20 hover, 21 held
        PIC_ROTATE = 22, // 23 hover, 24 held
        PIC_PAN_OFF = 25,
        PIC_ZOOM_OUT_LIMIT = 26,
        PIC_ZOOM_IN_LIMIT = 27,
        PIC_COUNT = 28
    };
    enum Pad
    {
        PAD_NONE,
        PAD_PAN,
        PAD_ROTATE
    };
    static constexpr float kFadeSeconds = 0.2f;
    static constexpr float kCollapseSeconds = 0.25f;
    static constexpr float kTurnRate = 0.005f;
    static constexpr int kSound = 2;

    CSlgConsole(CSlgWorld* world, SlgObjectDesc& desc);
    ~CSlgConsole() override;

    void Update(float elapsed) override;
    // Draws nothing; ends a pad drag that can no longer end by itself (see EndStaleDrag). Draw runs every
    // frame, also while an info panel pauses the objects' updates.
    void Draw() override;

    // ISlgConsole
    void Open() override;
    void Close() override;
    int TakeLButtonDown(POINT pt) override;
    int TakeLButtonUp(POINT pt) override;
    int TakeLButtonDrag(POINT pt) override;
    int IsOverButton() const override { return m_bOverButton; }
    void HideForCutIn() override;
    void ShowAfterCutIn() override;

    HGOBJ GetPicture(int row) const { return m_pics.Get(row); }
    int IsExpanded() const { return m_bExpanded; }
    int IsDragging() const { return m_nDrag != PAD_NONE; }
    // The console has hidden the pointer for a drag and not shown it again.
    int IsCursorHidden() const { return m_bCursorHidden; }

    int m_bExpanded = 1;
    float m_fAnimTimer = 0.0f;
    int m_bHiddenByCutIn = 0;
    int m_bSavedShown[PIC_COUNT] = {};
    int m_bHoverToggle = 0;
    int m_bHoverMap = 0;
    int m_bHoverStatus = 0;
    int m_bHoverZoomIn = 0;
    int m_bHoverZoomOut = 0;
    int m_bHoverPrev = 0;
    int m_bHoverNext = 0;
    int m_bHoverPan = 0;
    int m_bHoverRotate = 0;
    int m_bPanAvailable = 1;
    int m_bNearLimit = 0;
    int m_bFarLimit = 0;
    int m_bButtonDown = 0;
    int m_bPrevButtonDown = 0;
    int m_bPressOutside = 0;
    int m_bPressOutsidePrev = 0;
    HGOBJ m_hPressObject = nullptr;
    HGOBJ m_hReleaseObject = nullptr;
    int m_bClick = 0;
    int m_nDrag = PAD_NONE;
    int m_bRelease = 0;
    int m_bDragMoved = 0;
    POINT m_ptGrip{0, 0};
    LONG m_nDragDx = 0;
    LONG m_nDragDy = 0;
    int m_bToggleRequest = 0;
    int m_bOverButton = 0;
    int m_bCursorHidden = 0;
    // A press came since the last update (a whole click may fall between two updates).
    int m_bPressSeen = 0;
    // The window was active when the drag started: losing that ends the drag.
    int m_bHadFocus = 0;

private:
    HGOBJ Under() const;
    int Holds(int first, int last, HGOBJ pic) const;
    void Sound() const;
    void ShowPic(int row, int show);
    void FadePic(int row, GOBJ_EFFECT effect);
    void ClosePic(int row);
    HGOBJ OpenPic(int row, int show);
    // Hover swap between a normal and a hover picture; the new hover state.
    int Hover(int normal, int hover, int& state, HGOBJ under);
    void ClearClicks();
    // Ends a running pad drag: the pointer shows again and the pad returns to its hover or normal picture.
    void EndDrag();
    // A drag that would never see its release: the console is away, a cut-in or an info panel took the
    // input, or the window lost the focus.
    void EndStaleDrag();
    void Toggle(int clicked);
    void Collapse();
    void Expand();
    void UpdatePanAvailability();
    void ServeButtons(HGOBJ under);
    void ServeZoom(HGOBJ under);
    void ServePad(int pad, HGOBJ under);
    void ApplyDrag();

    CGMan* Man() const;

    CSlgPictureSet m_pics{PIC_COUNT};
};
