// The machine-info panel: one unit's data sheet over the paused battle. The unit's own pictures, a picture of
// its side, its durability and energy as numbers, its special gauge in percent, eight grade letters and six
// ratings. The player pages to the next or previous unit with two buttons, PgDn / PgUp or the arrow keys and
// Enter, and closes the sheet with its close button, Enter or Escape.
//
// The helpers in namespace slginfo are shared with the map-info panel: the pointer glide of the keyboard
// focus and the hover test of a two-picture button.
#pragma once

#include "battle/interface/SlgPictureSet.h"
#include "battle/units/SlgObject.h"
#include "battle/world/ui/SlgUiPaths.h"

#include "CGObj.h"

#include <cstdint>

class CGMan;
class CSlgUnit;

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
bool IsLiveUnit(const CSlgUnit& unit);

} // namespace slginfo

class CSlgMachineInfo : public CSlgObject, public ISlgInfoPanel
{
public:
    // MachineInfo rows.
    enum : int
    {
        ROW_FRAME = 2,
        ROW_CLOSE = 3,
        ROW_CLOSE_HOVER = 4,
        ROW_NEXT = 10,
        ROW_NEXT_HOVER = 11,
        ROW_PREV = 12,
        ROW_PREV_HOVER = 13,
        ROW_DIGIT = 20,       // 20-29: durability and energy digits
        ROW_SMALL_DIGIT = 30, // 30-39: gauge and rating digits
        ROW_LETTER = 40,      // 40-45: grade letters for the values 0 to 5
        ROW_SIGN_UP = 46,
        ROW_SIGN_DOWN = 47,
        ROW_BLANK = 48,
        ROW_HIDDEN = 49,
        ROW_PERCENT = 50,
        ROW_SIDE = 100, // 100-106
    };
    static constexpr DWORD kCaptureFlags = 0x1FE;
    static constexpr DWORD kFadeOutMs = 200;
    static constexpr DWORD kPriorityFrame = 0xC000;
    static constexpr DWORD kPriorityPictures = 0xC100;
    static constexpr DWORD kPriorityValues = 0xC200;
    static constexpr DWORD kPriorityButtons = 0xC300;
    static constexpr DWORD kRed = 0xFFFF0000;
    static constexpr DWORD kYellow = 0xFFFFFF00;
    static constexpr DWORD kWhite = 0xFFFFFFFF;

    CSlgMachineInfo(CSlgWorld* world, SlgObjectDesc& desc);
    ~CSlgMachineInfo() override;

    void Update(float elapsed) override;
    void Draw() override {}
    void OnLButtonUp(POINT /*pt*/) override { m_bClick = 1; }
    void OnCancel() override { m_bCloseRequest = 1; }

    // Shows the sheet of unit: 1 shown; 0 while a cut-in blocks commands, once the ending has started, or for
    // a unit that is gone. keepFrame: paging, the frame and the buttons stay.
    int OpenSheet(const SlgHandle& unit, int keepFrame);

    // ISlgInfoPanel
    int IsOpen() const override { return m_bOpen; }
    float GetPresence() const override { return m_fPresence; }
    void Open(const SlgHandle& unit, int keepFrame) override { OpenSheet(unit, keepFrame); }
    void FocusNext() override;
    void FocusPrev() override;
    void OnEnter() override;
    void RequestUnit(int next) override { (next ? m_bNextRequest : m_bPrevRequest) = 1; }

    // The picture rows of a number of five digits: the leading zeros blank, the last digit always shown.
    // Values are held to 0..99999.
    static void NumberRows(int64_t value, int firstDigitRow, int rows[5]);
    // The grade 0..4 of a rating: rating 0 by its own law, the others by the thresholds.
    static int RatingGrade(int rating, float value);
    // The letter and sign rows of a packed grade word; values outside the tables show blanks.
    static void GradeRows(uint32_t grade, int rows[2]);

    // --- State ---
    int m_bOpen = 0;
    SlgHandle m_hUnit;
    float m_fPresence = 0.0f;
    int m_bRising = 1;
    float m_fCloseTimer = 0.0f;
    int m_bCaptureRequest = 0;
    int m_bClick = 0;
    int m_bCloseRequest = 0;
    int m_bNextRequest = 0;
    int m_bPrevRequest = 0;
    slginfo::Glide m_glide;
    slginfo::Button m_close;
    slginfo::Button m_next;
    slginfo::Button m_prev;
    HGOBJ m_hFrame = nullptr;
    HGOBJ m_hUnitPictures[4] = {};
    HGOBJ m_hSide = nullptr;
    HGOBJ m_hRatings[12] = {};
    HGOBJ m_hPercent[4] = {};
    HGOBJ m_hGrades[16] = {};
    HGOBJ m_hDigits[20] = {};

private:
    void CloseValuePictures();
    void CloseAll();
    // Closed: every picture goes, the capture and the sound fade-out are let go.
    void Shut();
    void BuildValues(const CSlgUnit& unit);
    HGOBJ PlaceValue(int row, int x, int y, DWORD colour = kWhite);
    // The unit after (next) or before the shown one by id, wrapping; null when none qualifies.
    CSlgUnit* FindNeighbour(int next) const;
    void StartClosing();
    // The buttons that exist, in the focus cycle's order.
    void FocusOn(slginfo::Button& button);

    CSlgPictureSet m_images{slginfo::kImageRows};
};
