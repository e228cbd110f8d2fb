/*
 * Keeps the battle's clock: Tick writes unpaused frame times into a 16-slot ring and returns their
 * mean, capped, as the object step, and CountDown takes that step off the remaining time unless
 * time is frozen. ShowTime splits the remaining time into seven display digits and shows one
 * picture per position. OpenPictures must have run for ShowTime to show anything. ClosePictures
 * and ForgetDigitPictures clear the handles; after that, ShowTime still computes the digits but
 * shows nothing.
 */
#include "battle/world/SlgClock.h"
#include "battle/world/ui/SlgUiPaths.h"

#include "Orn2DGrp/CGMan.h"
#include "OrnBase/CLog.h"

#include "SlgKeys.h"

namespace {

// Cap on the step Tick returns: a smoothed time of 0.2 s gives objects 0.16 s.
constexpr float kMaxObjectStep = 0.16f;
constexpr float kSteadyFrame = 0.1f;
// 5999 s is 99 min 59 s, so the hundreds-of-minutes digit stays 0 and the clock reads at most
// 99:59.
constexpr float kClockLimit = 5999.0f;
// Pixel x of each of the seven digit positions, all on row kDigitY.
constexpr LONG kDigitX[7] = {529, 541, 553, 574, 586, 606, 618};
constexpr LONG kDigitY = 13;

// An empty or null path gives null without asking the manager; every null result is logged.
HGOBJ OpenPicture(CGMan& gman, const char* path, BOOL show)
{
    HGOBJ h = path && path[0] ? gman.OpenGObj(path, show) : nullptr;
    if (!h)
        LogFailure("CSlgWorld", "clock picture %s cannot be opened", path ? path : "");
    return h;
}

} // namespace

// Filling every slot makes the first Ticks average to frame instead of climbing up from zeros.
void CSlgClock::ResetHistory(float frame)
{
    for (float& f : m_fFrameHistory)
        f = frame;
    m_nFrameHistory = 0;
}

float CSlgClock::Tick(float elapsed)
{
    if (!IsPaused())
    {
        // Write, then advance with wrap: index 15 goes back to 0.
        m_fFrameHistory[m_nFrameHistory & 15] = elapsed;
        m_nFrameHistory = (m_nFrameHistory + 1) & 15;
    }
    float sum = 0.0f;
    for (float f : m_fFrameHistory)
        sum += f;
    // The mean of all 16 slots; fifteen 0.016 s frames and one 0.5 s spike give 0.74 / 16 =
    // 0.04625 s.
    const float smooth = sum / 16.0f;
    m_fSmoothElapsed = smooth;
    m_bSteadyRate = smooth < kSteadyFrame ? 1 : 0;
    return smooth < kMaxObjectStep ? smooth : kMaxObjectStep;
}

void CSlgClock::CountDown(float step)
{
    if (m_bTimeFrozen)
        return;
    m_fRemainingTime -= step;
    if (m_fRemainingTime < 0.0f)
        m_fRemainingTime = 0.0f;
}

void CSlgClock::ShowTime(CGMan* gman)
{
    // Hundreds, tens and units of minutes, tens and units of seconds, tenths, hundredths.
    float t = m_fRemainingTime;
    // The negated test also turns NaN into 0.
    if (!(t > 0.0f))
        t = 0.0f;
    if (t > kClockLimit)
        t = kClockLimit;
    const float units[5] = {6000.0f, 600.0f, 60.0f, 10.0f, 1.0f};
    for (int i = 0; i < 5; i++)
    {
        // For 754.37 s this gives 0, 1, 2, 3, 4 (12 min 34 s), leaving 0.37 for tenths 3 and
        // hundredths 7.
        int digit = static_cast<int>(t * (1.0f / units[i]));
        if (digit < 0)
            digit = 0;
        m_nClockDigits[i] = digit;
        t -= static_cast<float>(digit) * units[i];
    }
    const int tenths = static_cast<int>(t * 10.0f);
    m_nClockDigits[5] = tenths;
    m_nClockDigits[6] = static_cast<int>((t - static_cast<float>(tenths) * 0.1f) * 100.0f);
    // Float rounding must never pick a picture outside 0-9.
    for (int& digit : m_nClockDigits)
        digit = digit < 0 ? 0 : (digit > 9 ? 9 : digit);

    // The digits are stored even without a manager, so Digit reads current values.
    if (!gman)
        return;
    const BOOL running = m_bPlayerPause ? FALSE : TRUE;
    for (int position = 0; position < 7; position++)
    {
        // A zero hundreds digit is hidden; every digit is hidden while the player pauses.
        const BOOL positionShown = running && (position != 0 || m_nClockDigits[0] != 0);
        for (int digit = 0; digit < 10; digit++)
            if (m_hClockDigits[position][digit])
                gman->Show(m_hClockDigits[position][digit],
                           positionShown && digit == m_nClockDigits[position]);
    }
    if (m_hClockFrame)
        gman->Show(m_hClockFrame, running);
    if (m_hPausePicture)
        gman->Show(m_hPausePicture, !running);
}

void CSlgClock::OpenPictures(CGMan& gman, const CSlgUiPaths* paths)
{
    // Without a path table every row is "", so each picture stays null and is logged.
    auto path = [paths](int row) { return paths ? paths->Get(SLGUI_TIMEFONT, row) : ""; };
    m_hClockFrame = OpenPicture(gman, path(slgkey::uipath::timefont::kFrame), TRUE);
    for (int digit = 0; digit < 10; digit++)
        m_hClockDigits[0][digit] = OpenPicture(gman, path(slgkey::uipath::timefont::kDigits + digit), FALSE);
    for (int position = 1; position < 7; position++)
        for (int digit = 0; digit < 10; digit++)
            if (m_hClockDigits[0][digit])
                m_hClockDigits[position][digit] = gman.CopyGObj(m_hClockDigits[0][digit], FALSE);
    for (int position = 0; position < 7; position++)
        for (HGOBJ digit : m_hClockDigits[position])
            if (digit)
                gman.Move(digit, kDigitX[position], kDigitY, 1);
    m_hPausePicture = OpenPicture(gman, path(slgkey::uipath::timefont::kPause), TRUE);
}

void CSlgClock::ClosePictures(CGMan* gman)
{
    if (gman)
    {
        gman->CloseGObj(m_hPausePicture);
        for (auto& position : m_hClockDigits)
            for (HGOBJ digit : position)
                gman->CloseGObj(digit);
        gman->CloseGObj(m_hClockFrame);
    }
    // Handles are dropped even when no manager was given to close them.
    m_hPausePicture = m_hClockFrame = nullptr;
    ForgetDigitPictures();
    for (int& digit : m_nClockDigits)
        digit = 0;
}

void CSlgClock::ForgetDigitPictures()
{
    for (auto& position : m_hClockDigits)
        for (HGOBJ& digit : position)
            digit = nullptr;
}
