// The list of the player's six named units at the left edge of the battle screen: per row a portrait by
// durability, warnings for critical durability, low or empty energy and a ready special gauge, three small
// bars (durability, energy, special gauge, each over its lagging displayed value in red) and a frame around
// the row of the command target. A click on a row commands that unit, a second click or a double click
// makes the cameras follow it, a right click opens its ring menu. The list steps aside while a cut-in
// freezes time or the map-info panel is open.
#pragma once

#include "battle/units/SlgObject.h"

#include "Orn2DGrp/CGObj.h"

#include <cstdint>

class ISlgUnit;

class CSlgUnitList : public CSlgObject
{
public:
    static constexpr int kRows = 6;
    static constexpr int kPictures = 13;
    static constexpr int kRowStep = 30;
    static constexpr int kBarsPerRow = 3;
    static constexpr int kBarVertices = 6;
    static constexpr int kVertices = kRows * kBarsPerRow * kBarVertices; // 108
    static constexpr int kBarX[kBarsPerRow] = {2, 7, 12};
    static constexpr int kBarBottom = 312;
    static constexpr float kBarHeight = 20.0f;
    static constexpr float kBarWidth = 2.0f;
    static constexpr DWORD kBarVertexColour = 0x80808080u;
    static constexpr DWORD kCurrentColour = 0xFFFFFF00u; // yellow, the present value
    static constexpr DWORD kShownColour = 0xFFFF0000u;   // red, the lagging displayed value beneath it
    static constexpr DWORD kFadeMs = 200;
    static constexpr DWORD kRatButtonType = 8192;
    static constexpr int kClickSound = 2;

    // Row pictures.
    enum
    {
        PIC_HEALTHY = 0,
        PIC_DAMAGED = 2,
        PIC_CRITICAL = 4,
        PIC_LOST = 6,
        PIC_ENERGY_LOW = 8,
        PIC_ENERGY_EMPTY = 9,
        PIC_GAUGE_READY = 10,
        PIC_DURABILITY_CRITICAL = 11,
        PIC_PLATE = 12,
    };
    // Portrait states; bit 0 while the row is hovered.
    enum
    {
        STATE_HEALTHY = 0,
        STATE_DAMAGED = 2,
        STATE_CRITICAL = 4,
        STATE_LOST = 6,
    };

    CSlgUnitList(CSlgWorld* world, SlgObjectDesc& desc);
    ~CSlgUnitList() override;

    void Update(float elapsed) override;
    void Draw() override {}

    // value / maximum within [0, 1]; 0 for a maximum of 0.
    static float Ratio(uint32_t value, uint32_t maximum);
    // Whether the hovered row's unit may be the target of the order the command target is entering.
    static int QualifiesAsTarget(int orderType, uint16_t targetSide, uint16_t rowSide, uint16_t rowCode);

    HGOBJ m_hPic[kRows][kPictures] = {};
    int m_bPresent[kRows] = {};
    int m_nState[kRows] = {};
    int m_bSavedShown[kRows][kPictures] = {};
    int m_bHidden = 0;
    int m_bFrameWasShown = 0;
    HGOBJ m_hFrame = nullptr;
    int m_nFrameX = 0;
    int m_nFrameY = 0;
    HGOBJ m_hBars[2] = {}; // current (yellow), displayed (red)
    int m_bBarsShown = 0;
    SlgHandle m_hLastTarget;
    int m_nHoveredRow = -1;

private:
    ISlgUnit* RowUnit(int row) const;
    void Show(HGOBJ h, int show);
    void UpdateFrame();
    void UpdateStatus(int row);
    void UpdatePortrait(int row);
    void TakeClicks();
    void UpdateHiding();
    void WriteBars();
};
