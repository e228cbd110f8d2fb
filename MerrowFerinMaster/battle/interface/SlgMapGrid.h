// The tactical overlay of the battle area: a grid of lines over the whole area, the stage's blocked-area
// triangles, the outlines of its obstacle quads and the zone quads, all faded together by one factor. The
// world's map-view and grid toggles start its fades through ISlgMapGrid; the factor it reaches each update
// is published in the world, where the orders fade their own map drawings with it.
#pragma once

#include "battle/units/SlgObject.h"

#include <cstdint>

class CSlgMapGrid : public CSlgObject, public ISlgMapGrid
{
public:
    // Grid lines are appended while the world's line buffer holds at most this many vertices.
    static constexpr int kLineBufferLimit = 4090;

    CSlgMapGrid(CSlgWorld* world, SlgObjectDesc& desc);
    ~CSlgMapGrid() override;

    // Advances the fade on the world's smoothed frame time and publishes the factor.
    void Update(float elapsed) override;
    // The grid into the world's line buffer; the stage shapes straight through the device.
    void Draw() override;

    // ISlgMapGrid
    int IsShown() const override { return m_nDirection; }
    void FadeTo(int shown, float seconds) override;
    int IsMarkedToReturn() const override { return m_bComeBack; }
    void MarkToReturn(int mark) override { m_bComeBack = mark ? 1 : 0; }

    // Colour of grid line k of n at fade factor f: brightest toward the middle, every eighth line greener.
    static DWORD GridLineColour(int k, int n, float f);

    float m_fFade = 0.0f; // the factor drawn and published
    float m_fFullFactor = 0.0f;
    float m_fFadeElapsed = 0.0f;
    float m_fFadeDuration = 0.0f;
    int m_nDirection = 0; // 1 fading in, 0 fading out
    int m_bComeBack = 1;  // shown again when map view is entered

    // The faces whose point indices all lie inside their point list, worked out once per mesh.
    struct Faces
    {
        const uint16_t* pSource = nullptr;
        uint32_t nSourceFaces = 0;
        uint32_t nSourceVertices = 0;
        uint32_t* pValid = nullptr; // face numbers, from the pool
        uint32_t nValid = 0;
        int bChecked = 0;
    };

private:
    void DrawGridLines(CSlgWorld& w, float f);
    void DrawStage(CSlgWorld& w, float f);

    Faces m_triangles;
    Faces m_walls;
    Faces m_zones;
};
