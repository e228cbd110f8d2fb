// The machine-info panel: one unit's data sheet over the paused battle. The unit's own pictures, a picture of
// its side, its durability and energy as numbers, its special gauge in percent, eight grade letters and six
// ratings. The player pages to the next or previous unit with two buttons, PgDn / PgUp or the arrow keys and
// Enter, and closes the sheet with its close button, Enter or Escape.
#pragma once

#include "battle/interface/SlgInfoPanel.h"
#include "battle/world/ui/SlgUiPaths.h"

#include <cstdint>

class CSlgEntity;

class CSlgMachineInfo : public CSlgInfoPanel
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

    // Shows the sheet of unit: 1 shown; 0 while a cut-in blocks commands, once the ending has started, or for
    // a unit that is gone. keepFrame: paging, the frame and the buttons stay.
    int OpenSheet(const SlgHandle& unit, int keepFrame);

    // ISlgInfoPanel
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
    SlgHandle m_hUnit;
    int m_bNextRequest = 0;
    int m_bPrevRequest = 0;
    slginfo::Button m_next;
    slginfo::Button m_prev;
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
    void Shut() override;
    void BuildValues(const ISlgUnit& unit);
    HGOBJ PlaceValue(int row, int x, int y, DWORD colour = kWhite);
    // The unit after (next) or before the shown one by id, wrapping; null when none qualifies.
    CSlgEntity* FindNeighbour(int next) const;
    void StartClosing();
    // The buttons that exist, in the focus cycle's order.
    void FocusOn(slginfo::Button& button);
};
