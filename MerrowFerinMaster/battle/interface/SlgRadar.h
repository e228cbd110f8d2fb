// The radar in the top-right corner: closed it is one button; open, a body slides in from the right edge
// and the radar is drawn over it, either as a flat map of the whole battle area with a dot per unit or as
// a 3D view around the camera's look-at point (wire globe, units as small oriented triangles, the order
// lines of the unit under the cursor, the range as a number). A second button switches the mode; F6 and W
// reach it through requests. It draws itself with pre-transformed coloured vertices after the 2D pictures.
#pragma once

#include "battle/interface/SlgPictureSet.h"
#include "battle/units/SlgObject.h"

class CDigitCounter;
struct SlgScreenVertex;

class CSlgRadar : public CSlgObject, public ISlgRadar
{
public:
    enum Picture
    {
        PIC_BODY = 2,
        PIC_OPEN = 3,  // 4 hover
        PIC_CLOSE = 5, // 6 hover
        PIC_MODE = 7,  // 8 hover
        PIC_COUNT = 9
    };
    enum Routine
    {
        ROUTINE_IDLE,
        ROUTINE_SLIDE_IN,
        ROUTINE_FADE_IN_3D,
        ROUTINE_FADE_IN_MAP,
        ROUTINE_CLOSE_3D,
        ROUTINE_CLOSE_MAP,
        ROUTINE_SLIDE_OUT,
        ROUTINE_MODE_SWITCH,
    };
    struct Blip
    {
        XMath::Vector3 from; // relative to the camera's look-at point
        XMath::Vector3 to;
        DWORD colour;
    };
    static constexpr int kMaxBlips = 64;
    static constexpr int kCircleVertices = 192;
    static constexpr int kDiscVertices = 34;
    static constexpr int kMapUnits = 102;
    static constexpr int kGlobeUnits = 127;
    static constexpr float kStep = 0.2f;
    static constexpr float kBodyY = 43.0f;
    static constexpr float kBodyOut = 640.0f;
    static constexpr float kBodyIn = 517.0f;
    static constexpr int kSound = 2;

    CSlgRadar(CSlgWorld* world, SlgObjectDesc& desc);
    ~CSlgRadar() override;

    void Update(float elapsed) override;
    // The radar draws in Render, over the 2D pictures, not with the 3D objects.
    void Draw() override {}

    // ISlgRadar
    int IsOpen() const override { return m_bOpen; }
    void RequestOpenClose() override { m_bOpenRequest = 1; }
    void RequestMode() override { m_bModeRequest = 1; }
    int TakeLButtonDown(POINT pt) override;
    int TakeLButtonUp(POINT pt) override;
    void AddBlip(const XMath::Vector3& from, const XMath::Vector3& to, DWORD colour) override;
    int IsOverButton() const override { return m_bOverButton; }
    void Render() override;

    // The camera's distance x 1.5, held to 10000..40000.
    static float RangeFor(float cameraDistance);
    float Range() const;
    // The 2D triangle of a unit whose model box is extent x by z, before the range scaling: x and z are
    // four times the extents, held so that the larger is 4000 at most and 1000 at least.
    static void TriangleSize(float extentX, float extentZ, float& bx, float& bz);
    // Unfold factors of a mode drawn at visibility v while the radar is not open.
    static void Unfold(float v, float& sx, float& sy);
    HGOBJ GetPicture(int row) const { return m_pics.Get(row); }
    CDigitCounter* GetCounter() const { return m_pCounter; }
    int GetBlipCount() const { return m_nBlips; }
    const Blip& GetBlip(int i) const { return m_blips[i]; }

    int m_bOpen = 0;
    int m_bMapMode = 1;
    int m_nRoutine = ROUTINE_IDLE;
    float m_fTimer = 0.0f;
    float m_fBlink = 0.0f;
    float m_fBodyX = kBodyOut;
    float m_fMapVisibility = 0.0f;
    float m_f3DVisibility = 0.0f;
    float m_fDim = 1.0f;
    float m_fRange = 10000.0f;
    int m_bButtonDown = 0;
    int m_bPrevButtonDown = 0;
    int m_bOpenRequest = 0;
    int m_bModeRequest = 0;
    int m_bOverButton = 0;

private:
    HGOBJ OpenPic(int row, int show);
    void ClosePic(int row);
    void ShowPic(int row, int show);
    void FadePic(int row, GOBJ_EFFECT effect, DWORD ms);
    void MoveBody();
    int Holds(int first, int last, HGOBJ pic) const;
    void Sound() const;
    void SetRoutine(int routine);
    void CounterColour();
    void PutAway();
    void Idle(int edge);
    void RunRoutine(int edge);
    void BuildGeometry();
    void RenderMap(IDirect3DDevice8* d, float sx, float sy, float scaleX, float scaleY);
    void RenderGlobe(IDirect3DDevice8* d, float sx, float sy, float scaleX, float scaleY);
    // The sweep line into out (two vertices); false when the settings switch it off.
    bool SweepLine(SlgScreenVertex* out, float sx, float sy, float scaleX, float scaleY, float z);
    // The alpha of a unit that is the command target: a blink on the routine timer.
    int TargetBlink(int alpha) const;

    CGMan* Man() const;

    CSlgPictureSet m_pics{PIC_COUNT};
    CDigitCounter* m_pCounter = nullptr;
    Blip m_blips[kMaxBlips] = {};
    int m_nBlips = 0;
    XMath::Vector3 m_circles[kCircleVertices];
    XMath::Vector3 m_disc[kDiscVertices];
    XMath::Vector3 m_axes[6];
};
