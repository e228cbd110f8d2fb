// What the machine-info and map-info panels share: the helpers of namespace slginfo (fades, the hover test
// of a two-picture button, the pointer glide of the keyboard focus) and their base, a panel that opens over
// the paused battle, rises and falls, takes the input capture on its first update and closes on a timer.
#pragma once

#include "battle/interface/SlgPictureSet.h"
#include "battle/units/SlgObject.h"

#include "Orn2DGrp/CGObj.h"

#include <cstdint>

class CGMan;
class ISlgUnit;

namespace slginfo {

inline constexpr DWORD kFadeInMs = 500;
inline constexpr float kCloseStart = 0.01f;
inline constexpr float kCloseEnd = 0.6f;
inline constexpr float kClosing = 0.001f;
// Sound elements: the pointer enters a button, a button is pressed.
inline constexpr int kSoundHover = 0;
inline constexpr int kSoundPress = 2;

// The rows below which the panels' picture files lie.
inline constexpr int kImageRows = 107;

// A button of two pictures (normal, hover) whose hover follows the topmost clickable picture under the mouse.
struct Button
{
    HGOBJ hNormal = nullptr;
    HGOBJ hHover = nullptr;
    int bHover = 0;
};

// The pointer glides to a point in window pixels a quarter of the remaining way per frame.
struct Glide
{
    int bOn = 0;
    POINT target{0, 0};
};

void Close(CGMan* gman, HGOBJ& h);
void FadeIn(CGMan* gman, HGOBJ h, DWORD ms);
void FadeOut(CGMan* gman, HGOBJ h, DWORD ms);
// The button's hover from the picture under the mouse: pictures swap, 1 when the state changed. Sound
// element 0 when the pointer entered.
int UpdateHover(CSlgWorld& world, Button& button, HGOBJ under);
// Aims the glide at 0.65 of the picture's width and height, scaled to window pixels.
void AimAt(const CSlgWorld& world, Glide& glide, HGOBJ picture);
// One step of the glide; it ends within 5 pixels in both coordinates.
void StepGlide(CSlgWorld& world, Glide& glide);
void PlayPanelSound(CSlgWorld& world, int element);
// The units of group 4 on (types below 0x80) that have entered the battle and are not destroyed.
bool IsLiveUnit(const ISlgUnit& unit);

} // namespace slginfo

class CSlgInfoPanel : public CSlgObject, public ISlgInfoPanel
{
public:
    void Draw() override {}
    void OnLButtonUp(POINT /*pt*/) override { m_bClick = 1; }
    void OnCancel() override { m_bCloseRequest = 1; }

    // ISlgInfoPanel
    int IsOpen() const override { return m_bOpen; }
    float GetPresence() const override { return m_fPresence; }

    // --- State ---
    int m_bOpen = 0;
    float m_fPresence = 0.0f;
    int m_bRising = 1;
    float m_fCloseTimer = 0.0f;
    int m_bCaptureRequest = 0;
    int m_bClick = 0;
    int m_bCloseRequest = 0;
    slginfo::Glide m_glide;
    slginfo::Button m_close;
    HGOBJ m_hFrame = nullptr;

protected:
    // The presence rises and falls by the rates given per second; the open panel captures the input given.
    CSlgInfoPanel(CSlgWorld* world, SlgObjectDesc& desc, DWORD captureFlags, float riseRate, float fallRate);

    // Opened or paged: the close button unhovered, requests dropped, rising, the capture asked for and the
    // battle's sound effects faded out.
    void BeginOpen();
    // An open panel's frame: presence, the capture, the pointer glide and the closing timer, at whose end the
    // panel shuts. True while the panel is not closing and takes clicks.
    bool StepOpen(float dt);
    // Closed: the subclass's pictures go and LetGo follows.
    virtual void Shut() = 0;
    // The input capture and the sound fade-out let go, the panel closed.
    void LetGo();

    CSlgPictureSet m_images{slginfo::kImageRows};

private:
    DWORD m_dwCaptureFlags;
    float m_fRiseRate;
    float m_fFallRate;
};
