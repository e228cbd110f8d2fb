// The read-out a player unit draws over the 3D view while the camera follows it: how far it is from the
// point or unit its order works on. Three parts fade in and out independently:
//   A, the distance ring: an open ring around the target point and the distance as a six-digit number;
//   B, the range dials: two dials turning with the distance on a 0 to 10000 scale, and a band on that
//      scale marking the window of distances in which the order acts;
//   C, the aim dials: two dials around the aim point turning with the closing speed of an attack, shown
//      while the distance lies inside the attack window.
// B and C replace A when the camera is close to the selected unit. The owner's order asks for the parts
// every frame through SetTarget; a part not asked for in a frame fades out.
#pragma once

#include "battle/units/SlgObject.h"

#include "Orn3DGrp/XMath.h"

#include <cstdint>

class CDigitCounter;
class CSlgUnit;
struct SlgScreenVertex;

inline constexpr uint8_t SLGTYPE_UNITMARKER = 8;

// The colour modes the orders pass; the aim dials take the last one.
enum SlgMarkerMode
{
    SLGMARK_MOVE = 0,
    SLGMARK_ATTACK = 1,
    SLGMARK_SPECIAL = 2, // attack inside the approach window, or the special attack
    SLGMARK_ESCORT = 3,
    SLGMARK_SUPPLY = 4,
    SLGMARK_REPAIR = 5,
    SLGMARK_AIM = 6,
    SLGMARK_COUNT = 7,
};

class CSlgUnitMarker : public CSlgObject
{
public:
    enum Part
    {
        PART_RING,
        PART_RANGE,
        PART_AIM,
        PART_COUNT
    };
    enum Routine
    {
        ROUTINE_IDLE,
        ROUTINE_APPEAR,
        ROUTINE_DISAPPEAR
    };

    static constexpr int kCirclePoints = 100;
    static constexpr int kRingLastPoint = 87; // the ring leaves a gap at the bottom
    static constexpr float kFadeTime = 0.25f;
    static constexpr float kLargestSize = 320.0f;
    static constexpr float kScaleFull = 10000.0f; // the range dials' full turn
    static constexpr int kStripBytes = 18000;
    static constexpr int kStripVertices = kStripBytes / 20;
    static constexpr int kCounterDigits = 6;
    static constexpr DWORD kCounterPriority = 0x7000;

    CSlgUnitMarker(CSlgWorld* world, SlgObjectDesc& desc);
    ~CSlgUnitMarker() override;

    // Asks for this frame's parts. owner: the unit whose order calls; target: the object the order works
    // on, or null; value: the signed second value (an attack's closing speed); mode: SlgMarkerMode 0 to 5.
    // Returns 1.
    int SetTarget(const CSlgObject* owner, const CSlgObject* target, float distance, float value,
                  float rangeMax, float rangeMin, const XMath::Vector3& targetPoint,
                  const XMath::Vector3& aimPoint, int mode);
    void Update(float elapsed) override;
    void Draw() override;

    // The marker of a unit the camera follows; null for any other unit and for a unit without a marker.
    static CSlgUnitMarker* OfCameraUnit(const CSlgUnit& unit);

    // The triangle strip of one part, at most capacity vertices; the vertices written.
    int BuildStrip(int part, SlgScreenVertex* out, int capacity) const;
    // The circle points the band covers for a range window: first to last inclusive (last may reach 100,
    // which is point 0); last < first when there is no band.
    static void BandPoints(float rangeMin, float rangeMax, int& first, int& last);
    // A part's colour at its present fade.
    DWORD PartColor(int part) const;
    const CDigitCounter* GetCounter() const { return m_pCounter; }

    CDigitCounter* m_pCounter = nullptr;
    float m_fAngles[4] = {}; // range dials, then aim dials (radians)
    float m_fDistance = 0.0f;
    float m_fR1 = 0.0f;
    float m_fR2 = 0.0f;
    float m_fSize = 0.0f; // b: the target's size on screen
    float m_fR3 = 0.0f;
    float m_fR4 = 0.0f;
    float m_fR5 = 0.0f;
    float m_fR6 = 0.0f;
    float m_fRingRadius = 0.0f;
    float m_fSmallest = 0.0f;
    float m_fLargest = kLargestSize;
    float m_fDialOffset = 0.0f;  // P921 - P922
    float m_fScaleOffset = 0.0f; // P920 - P921
    float m_fClocks[PART_COUNT] = {};
    XMath::Vector3 m_targetPoint;
    XMath::Vector3 m_aimPoint;
    float m_targetScreen[2] = {}; // 640 x 480 layout
    float m_aimScreen[2] = {};
    float m_fRangeMax = 0.0f;
    float m_fRangeMin = 0.0f;
    int32_t m_bShown[PART_COUNT] = {};
    int32_t m_bRequest[PART_COUNT] = {};
    int32_t m_bSignPositive = 0;
    int32_t m_nMode = 0;
    float m_circle[kCirclePoints][3] = {};
    int m_nRoutines[PART_COUNT] = {};
    // Parameters 910 to 950 and the mode colours.
    float m_fRangeBand = 0.0f;
    float m_fAimBand = 0.0f;
    float m_fRangeScale = 0.0f; // 920
    float m_fRangeDial = 0.0f;  // 921
    float m_fRangeInner = 0.0f; // 922
    float m_fAimScale = 0.0f;   // 930
    float m_fAimFirst = 0.0f;   // 931
    float m_fAimSecond = 0.0f;  // 932
    float m_fRingInner = 0.0f;  // 940
    float m_fRingWidth = 0.0f;  // 941
    int32_t m_nRingStep = 1;    // 942, at least 1
    float m_fAlpha = 0.0f;      // 950
    int32_t m_nColors[SLGMARK_COUNT][3] = {};
    // The target by handle: it may be gone by the next frame.
    SlgHandle m_hTarget;
    float m_fValue = 0.0f;

private:
    void RunRoutine(int part, float elapsed);
    void AppendLines(int part) const;
};
