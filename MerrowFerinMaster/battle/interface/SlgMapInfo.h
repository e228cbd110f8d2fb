// The map-info panel: the whole battle area as a flat map (the stage's floor, its obstacle outlines and its
// arrival region), one icon per living unit at its place and heading, and the battle's nine mission lines,
// over the paused battle. It closes with its close button, Enter on that button or Escape.
#pragma once

#include "battle/interface/SlgInfoPanel.h"

#include "Orn3DGrp/XMath.h"

class CSlgMapInfo : public CSlgInfoPanel
{
public:
    // MapInfo rows.
    enum : int
    {
        ROW_FRAME = 2,
        ROW_CLOSE = 3,
        ROW_CLOSE_HOVER = 4,
        ROW_ICON_PLAYER = 5,
        ROW_ICON_GROUP5 = 6,
        ROW_ICON_GROUP6 = 7,
        ROW_ICON_GROUP7 = 8,
        ROW_ICON_GROUP8 = 9,
    };
    enum Shape
    {
        SHAPE_BACKGROUND,
        SHAPE_FLOOR,
        SHAPE_OBSTACLES,
        SHAPE_ARRIVAL,
        SHAPE_COUNT
    };
    static constexpr int kIcons = 64;
    static constexpr int kTexts = 9;
    static constexpr DWORD kCaptureFlags = 0x1FF;
    static constexpr DWORD kGrey = 0xFF909090;
    static constexpr DWORD kPriorityFrame = 0xC000;
    static constexpr DWORD kPriorityShapes = 0xD000; // + shape
    static constexpr DWORD kPriorityMarks = 0xD100;  // icons and texts
    static constexpr DWORD kPriorityButtons = 0xD200;
    // The map square: the area's centre and half its size on screen.
    static constexpr float kMapCentreX = 190.0f;
    static constexpr float kMapCentreY = 240.0f;
    static constexpr float kMapHalf = 150.0f;

    // Builds the map shapes from the stage geometry the loader left in the world.
    CSlgMapInfo(CSlgWorld* world, SlgObjectDesc& desc);
    ~CSlgMapInfo() override;

    void Update(float elapsed) override;

    // 1 opened; 0 while a cut-in blocks commands or once the ending has started.
    int OpenMap();

    // ISlgInfoPanel
    void Open(const SlgHandle& /*unit*/, int /*page*/) override { OpenMap(); }
    // Every arrow key: the pointer glides to the close button unless it is there.
    void FocusNext() override { FocusButton(); }
    void FocusPrev() override { FocusButton(); }
    void OnEnter() override;
    void FocusButton();

    // The icon's top-left for a world point: the area's halves as integers, every product truncated.
    static POINT IconPlace(float x, float z, uint32_t areaWidth, uint32_t areaDepth);
    // The icon's turn in the screen plane (radians, clockwise on screen): 0 for a unit facing +z, which
    // points up the map; 0 as well for a forward axis with no horizontal part.
    static float IconAngle(const XMath::Vector3& forward);
    // The map picture for a unit: its row, or 0 when it gets no icon.
    static int IconRow(uint8_t type, uint16_t code, uint32_t behaviour);

    HGOBJ m_hShapes[SHAPE_COUNT] = {};
    HGOBJ m_hTexts[kTexts] = {};
    HGOBJ m_hIcons[kIcons] = {};
    int m_nIcons = 0;

private:
    // Closed: the pictures but the map shapes go (they stay, faded out, for the next opening).
    void Shut() override;
    void BuildShapes();
    void CloseShown();
    void MakeTexts();
    void MakeIcons();
    bool IsObjective(const SlgHandle& handle) const;
};
