/*
 * Builds and runs the machine-info sheet. OpenSheet looks the unit up and opens the frame and
 * buttons (unless paging), the unit's pictures and a side picture. BuildValues then places every
 * number, grade and rating as one-glyph pictures taken from the panel's picture rows. Once the
 * base StepOpen lets the panel take clicks, Update turns the mouse into button hovers and acts on
 * clicks or keyboard requests. Paging reopens the sheet on the neighbouring unit by id with
 * keepFrame set, and closing fades everything out and starts the closing timer. The focus methods
 * aim the pointer glide between the buttons, and OnEnter turns the hovered button into a request
 * for the next Update.
 */
#include "battle/interface/SlgMachineInfo.h"

#include "battle/units/SlgUnitMath.h"
#include "battle/world/SlgWorld.h"
#include "battle/world/sound/SlgSoundMan.h"
#include "battle/world/ui/SlgUiPaths.h"

#include "Orn2DGrp/CGMan.h"
#include "OrnBase/CLog.h"

#include "platform/window.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// ---------------------------------------------------------------------------------------------------------
// The panel

namespace {

using slginfo::Close;
using slginfo::FadeIn;
using slginfo::FadeOut;

// The rows loaded into the panel's picture set, matching the class's ROW_ values: frame and close
// button, the two paging buttons, the glyphs 20-50 and the side pictures 100-106.
constexpr int kRows[] = {2,  3,  4,  10, 11, 12, 13, 20, 21,  22,  23,  24,  25,  26,  27,
                         28, 29, 30, 31, 32, 33, 34, 35, 36,  37,  38,  39,  40,  41,  42,
                         43, 44, 45, 46, 47, 48, 49, 50, 100, 101, 102, 103, 104, 105, 106};

// Baseline of the durability numbers (index 0) and the energy numbers (index 1); BuildValues picks
// it with n / 2.
constexpr int kNumberY[2] = {95, 121};
// Digit k of a number sits at its first x plus 13k, so the fifth digit of the current durability
// lands at 441 + 52 = 493.
constexpr int kCurrentX = 441;
constexpr int kMaximumX = 530;
constexpr int kDigitStep = 13;
// Three gauge digits and then the percent sign, 10 pixels apart on one baseline.
constexpr int kGaugeX[4] = {369, 379, 389, 399};
constexpr int kGaugeY = 321;
// Grades 0-3 go in the left column and 4-7 in the right, one row each; a grade's sign sits
// kPairStep pixels right of its letter.
constexpr int kGradeX[2] = {381, 559};
constexpr int kGradeY[4] = {151, 175, 199, 223};
constexpr int kPairStep = 16;
// Ratings fill two columns over three rows; each takes a sign at its x and a digit kPairStep
// further right.
constexpr int kRatingX[6] = {381, 559, 381, 559, 381, 559};
constexpr int kRatingY[6] = {345, 345, 369, 369, 393, 393};
// Where each rating comes from among the pilot values (keys 5, 6, 7, 8, 10, 11, 12, 13). The six
// ratings are the values the heroine adjusts, keys 7, 8, 10, 11, 12, 13, in that stored order: rating 0 is
// the second of them, 1 the sixth, 2 the third, 3 the fifth, 4 the fourth, 5 the first.
constexpr int kRatingSource[6] = {3, 7, 4, 6, 5, 2};
// A hidden number shows one hidden mark in the middle place, with blanks around it.
constexpr int kHiddenNumber[5] = {CSlgMachineInfo::ROW_BLANK, CSlgMachineInfo::ROW_BLANK,
                                  CSlgMachineInfo::ROW_HIDDEN, CSlgMachineInfo::ROW_BLANK,
                                  CSlgMachineInfo::ROW_BLANK};

// Only codes 0x1001 to 0x1005 show the special gauge and rating 0.
bool IsNamedPlayer(uint16_t code)
{
    return code >= 0x1001 && code <= 0x1005;
}

// Codes with 1 in the top four bits show their energy numbers and ratings 1-5; other units show
// the hidden mark there.
bool IsPlayerSide(uint16_t code)
{
    return (code & 0xF000) == 0x1000;
}

// Gauges are unsigned in the unit; a value that wrapped below zero reads as negative here and shows as 0.
int64_t Signed(uint32_t value)
{
    // Example: 0xFFFFFFFF comes back as -1, which NumberRows clamps to 0.
    return static_cast<int32_t>(value);
}

} // namespace

// Rises at 1 per second and falls at 2; without a world nothing is loaded, and OpenSheet returns 0
// at once.
CSlgMachineInfo::CSlgMachineInfo(CSlgWorld* world, SlgObjectDesc& desc)
    : CSlgInfoPanel(world, desc, kCaptureFlags, 1.0f, 2.0f)
{
    if (world)
        m_images.Load(*world, SLGUI_MACHINEINFO, kRows, static_cast<int>(std::size(kRows)), "CSlgInfoPanel");
}

// Every picture handle is closed first, then the set they were opened from is freed.
CSlgMachineInfo::~CSlgMachineInfo()
{
    CloseAll();
    m_images.Free();
}

// Example: 407 gives the digits 0,0,4,0,7; the two leading zeros are blank and the inner zero
// shows, giving BLANK, BLANK, first+4, first+0, first+7. For zero, the k < 4 test stops the
// blanking, so it shows four blanks and then first+0.
void CSlgMachineInfo::NumberRows(int64_t value, int firstDigitRow, int rows[5])
{
    const int v = static_cast<int>(std::clamp<int64_t>(value, 0, 99999));
    const int digits[5] = {v / 10000, v / 1000 % 10, v / 100 % 10, v / 10 % 10, v % 10};
    bool leading = true;
    for (int k = 0; k < 5; k++)
    {
        leading = leading && digits[k] == 0 && k < 4;
        rows[k] = leading ? ROW_BLANK : firstDigitRow + digits[k];
    }
}

int CSlgMachineInfo::RatingGrade(int rating, float value)
{
    // Each 0.2 above 0.1 adds one grade: 0.75 gives (0.65 * 5) = 3.25, so grade 3.
    if (rating == 0)
    {
        // Defined on [0.1, 1.1); a value outside (or not a number) takes the nearest end.
        if (!(value >= 0.1f))
            return 0;
        if (value >= 1.1f)
            return 4;
        return std::clamp(static_cast<int>((value - 0.1f) * 5.0f), 0, 4);
    }
    // The other ratings use bands 0.4 wide centred on zero: -0.3 gives 1 and 0.25 gives 3, and a
    // value that is not a number takes the middle grade.
    if (std::isnan(value))
        return 2;
    if (value < -0.6f)
        return 0;
    if (value < -0.2f)
        return 1;
    if (value < 0.2f)
        return 2;
    if (value < 0.6f)
        return 3;
    return 4;
}

void CSlgMachineInfo::GradeRows(uint32_t grade, int rows[2])
{
    // The letter is in bits 16-19 and the sign in bits 0-3: 0x00030001 gives ROW_LETTER + 3 and
    // ROW_SIGN_UP. A letter of 6 to 15, or a sign other than 1 or 2, shows blank.
    const uint32_t letter = (grade >> 16) & 0xF;
    const uint32_t sign = grade & 0xF;
    rows[0] = letter <= 5 ? ROW_LETTER + static_cast<int>(letter) : ROW_BLANK;
    rows[1] = sign == 1 ? ROW_SIGN_UP : sign == 2 ? ROW_SIGN_DOWN : ROW_BLANK;
}

HGOBJ CSlgMachineInfo::PlaceValue(int row, int x, int y, DWORD colour)
{
    // Opens one glyph on the values' layer, moves, tints and fades it in; when the row cannot be
    // opened the slot gets null.
    CGMan* g = m_pWorld ? m_pWorld->Services().GMan() : nullptr;
    HGOBJ h = m_images.OpenNew(g, row, kPriorityValues);
    if (!h)
        return nullptr;
    g->Move(h, x, y, 0);
    g->SetDiffuseColor(h, colour);
    FadeIn(g, h, slginfo::kFadeInMs);
    return h;
}

void CSlgMachineInfo::BuildValues(const ISlgUnit& unit)
{
    // On a hidden sheet every number, grade and rating shows the hidden mark.
    const bool hidden = unit.AreGradesHidden() != 0;
    const bool player = IsPlayerSide(unit.GetUnitCode());
    const bool named = IsNamedPlayer(unit.GetUnitCode());
    const SlgUnitGauges gauges = unit.GetGauges();

    // Durability and energy: current and maximum, five digits each.
    const int64_t durability = Signed(gauges.nDurability);
    const int64_t maxDurability = Signed(gauges.nMaxDurability);
    const int64_t energy = Signed(gauges.nEnergy);
    const int64_t maxEnergy = Signed(gauges.nMaxEnergy);
    // Durability below a quarter of its maximum is red and below half is yellow. With a maximum of
    // 1000, 240 is red (960 < 1000) and 400 is yellow (1600 >= 1000 but 800 < 1000).
    DWORD durabilityColour = kWhite;
    if (durability * 4 < maxDurability)
        durabilityColour = kRed;
    else if (durability * 2 < maxDurability)
        durabilityColour = kYellow;
    DWORD energyColour = kWhite;
    // Energy is red only below a thousandth of its maximum and yellow below a quarter: with a
    // maximum of 4000, 3 is red and 900 is yellow.
    if (energy * 1000 < maxEnergy)
        energyColour = kRed;
    else if (energy * 4 < maxEnergy)
        energyColour = kYellow;
    if (hidden)
        durabilityColour = energyColour = kWhite;

    // The slots are n * 5 + k: 0-4 current durability, 5-9 its maximum, 10-14 current energy,
    // 15-19 its maximum; even n uses the current column, odd n the maximum column.
    const int64_t values[4] = {durability, maxDurability, energy, maxEnergy};
    for (int n = 0; n < 4; n++)
    {
        const bool isEnergy = n >= 2;
        int rows[5];
        if (hidden || (isEnergy && !player))
            std::copy(std::begin(kHiddenNumber), std::end(kHiddenNumber), rows);
        else
            NumberRows(values[n], ROW_DIGIT, rows);
        // Only current durability, and current energy on the player side, take the level colour;
        // maxima and other units' energy stay white.
        const DWORD colour = n == 0 ? durabilityColour : n == 2 && player ? energyColour : kWhite;
        const int x0 = n % 2 == 0 ? kCurrentX : kMaximumX;
        for (int k = 0; k < 5; k++)
            m_hDigits[n * 5 + k] = PlaceValue(rows[k], x0 + kDigitStep * k, kNumberY[n / 2], colour);
    }

    // The special gauge in percent: three digits and the sign.
    int gaugeRows[4] = {ROW_BLANK, ROW_HIDDEN, ROW_BLANK, ROW_BLANK};
    // Units without a named code keep the hidden mark in the gauge's second place. A named unit's
    // gauge is capped at 999 and uses the last three of the five places: 45 gives BLANK, small+4,
    // small+5, then the percent sign.
    if (named)
    {
        int five[5];
        NumberRows(std::min<int64_t>(Signed(gauges.nGauge), 999), ROW_SMALL_DIGIT, five);
        gaugeRows[0] = five[2];
        gaugeRows[1] = five[3];
        gaugeRows[2] = five[4];
        gaugeRows[3] = ROW_PERCENT;
    }
    for (int k = 0; k < 4; k++)
        m_hPercent[k] = PlaceValue(gaugeRows[k], kGaugeX[k], kGaugeY);

    // Eight grades: letter and sign.
    for (int i = 0; i < 8; i++)
    {
        // Grade i sits in column i / 4 and row i % 4, so grade 5 lands at (559, 175).
        int rows[2] = {ROW_HIDDEN, ROW_BLANK};
        if (!hidden)
            GradeRows(unit.GetGrade(i), rows);
        const int x = kGradeX[i / 4];
        const int y = kGradeY[i % 4];
        m_hGrades[i * 2] = PlaceValue(rows[0], x, y);
        m_hGrades[i * 2 + 1] = PlaceValue(rows[1], x + kPairStep, y);
    }

    // Six ratings: sign and digit.
    static constexpr int kSign[5] = {ROW_SIGN_DOWN, ROW_SIGN_DOWN, ROW_BLANK, ROW_SIGN_UP, ROW_SIGN_UP};
    // Grades 0-4 read as -2, -1, 0, +1, +2: a sign glyph plus a small digit, with grade 2 as a
    // blank sign and 0.
    static constexpr int kDigit[5] = {2, 1, 0, 1, 2};
    for (int r = 0; r < 6; r++)
    {
        const bool shown = r == 0 ? named : player;
        int rows[2] = {ROW_HIDDEN, ROW_BLANK};
        if (shown)
        {
            // The pilot value comes through kRatingSource, so ratings 0 to 5 read pilot keys 3, 7,
            // 4, 6, 5 and 2.
            const int g = RatingGrade(r, unit.GetPilotValue(kRatingSource[r]));
            rows[0] = kSign[g];
            rows[1] = ROW_SMALL_DIGIT + kDigit[g];
        }
        m_hRatings[r * 2] = PlaceValue(rows[0], kRatingX[r], kRatingY[r]);
        m_hRatings[r * 2 + 1] = PlaceValue(rows[1], kRatingX[r] + kPairStep, kRatingY[r]);
    }
}

void CSlgMachineInfo::CloseValuePictures()
{
    CGMan* g = m_pWorld ? m_pWorld->Services().GMan() : nullptr;
    // Closes everything OpenSheet builds again on each page; the frame and the buttons stay.
    for (HGOBJ& h : m_hUnitPictures)
        Close(g, h);
    Close(g, m_hSide);
    for (HGOBJ& h : m_hRatings)
        Close(g, h);
    for (HGOBJ& h : m_hPercent)
        Close(g, h);
    for (HGOBJ& h : m_hGrades)
        Close(g, h);
    for (HGOBJ& h : m_hDigits)
        Close(g, h);
}

// Closes the frame and the three buttons as well, and clears their hover, so a fresh sheet starts
// with no button highlighted.
void CSlgMachineInfo::CloseAll()
{
    CGMan* g = m_pWorld ? m_pWorld->Services().GMan() : nullptr;
    CloseValuePictures();
    Close(g, m_hFrame);
    for (slginfo::Button* b : {&m_close, &m_next, &m_prev})
    {
        Close(g, b->hNormal);
        Close(g, b->hHover);
        b->bHover = 0;
    }
}

int CSlgMachineInfo::OpenSheet(const SlgHandle& unitHandle, int keepFrame)
{
    CSlgWorld* w = m_pWorld;
    // Refused while the clock blocks input or the ending has begun, before anything is closed.
    if (!w || w->Clock().IsInputBlocked() || w->m_bEndingStarted)
        return 0;
    CGMan* g = w->Services().GMan();
    // Paging keeps the frame and the buttons; a fresh sheet starts from nothing.
    if (!keepFrame)
        CloseAll();
    else
        CloseValuePictures();

    m_hUnit = unitHandle;
    const ISlgUnit* unit = w->LookupFace<ISlgUnit>(unitHandle);
    // The old pictures are already closed here, so a unit that is gone leaves the sheet empty and
    // returns without BeginOpen.
    if (!unit)
        return 0;

    if (!keepFrame)
    {
        m_hFrame = m_images.OpenNew(g, ROW_FRAME, kPriorityFrame);
        FadeIn(g, m_hFrame, slginfo::kFadeInMs);
        m_close.hNormal = m_images.OpenNew(g, ROW_CLOSE, kPriorityButtons);
        FadeIn(g, m_close.hNormal, slginfo::kFadeInMs);
        m_close.hHover = m_images.OpenNew(g, ROW_CLOSE_HOVER, kPriorityButtons);
    }

    // The unit's own pictures carry their places in their files.
    static constexpr int kUnitPaths[4] = {9, 10, 12, 13};
    // The unit's picture slots 9, 10, 12 and 13; an empty path or a failed open skips that slot.
    for (int i = 0; i < 4; i++)
    {
        const char* path = unit->GetImagePath(kUnitPaths[i]);
        if (!g || !path || !path[0])
            continue;
        m_hUnitPictures[i] = g->OpenGObj(path, FALSE);
        if (!m_hUnitPictures[i])
            continue;
        // Each its own layer: pictures that share a place would otherwise stack in no fixed order.
        g->SetPriority(m_hUnitPictures[i], kPriorityPictures + static_cast<DWORD>(i));
        FadeIn(g, m_hUnitPictures[i], slginfo::kFadeInMs);
    }

    // Side 0x10, 0x11 and 0x35 pick fixed pictures; 0x20 and all other sides choose between two
    // pictures by a world flag.
    int sideRow = ROW_SIDE + 4;
    switch (unit->GetSide())
    {
    case 0x10:
        sideRow = ROW_SIDE;
        break;
    case 0x11:
        sideRow = ROW_SIDE + 1;
        break;
    case 0x20:
        sideRow = w->m_bSide20Picture ? ROW_SIDE + 2 : ROW_SIDE + 6;
        break;
    case 0x35:
        sideRow = ROW_SIDE + 3;
        break;
    default:
        sideRow = w->m_bOtherSidePicture ? ROW_SIDE + 5 : ROW_SIDE + 4;
        break;
    }
    // Layer +4 puts the side picture just above the four unit pictures at +0 to +3.
    m_hSide = m_images.OpenNew(g, sideRow, kPriorityPictures + 4);
    FadeIn(g, m_hSide, slginfo::kFadeInMs);

    BuildValues(*unit);

    // Presence is reset only for a fresh sheet, so paging does not restart the rise.
    if (!keepFrame)
    {
        m_next.hNormal = m_images.OpenNew(g, ROW_NEXT, kPriorityButtons);
        FadeIn(g, m_next.hNormal, slginfo::kFadeInMs);
        m_next.hHover = m_images.OpenNew(g, ROW_NEXT_HOVER, kPriorityButtons);
        m_prev.hNormal = m_images.OpenNew(g, ROW_PREV, kPriorityButtons);
        FadeIn(g, m_prev.hNormal, slginfo::kFadeInMs);
        m_prev.hHover = m_images.OpenNew(g, ROW_PREV_HOVER, kPriorityButtons);
        m_fPresence = 0.0f;
    }

    // Requests made before this page was opened are dropped.
    m_bNextRequest = 0;
    m_bPrevRequest = 0;
    BeginOpen();
    return 1;
}

void CSlgMachineInfo::Shut()
{
    CloseAll();
    LetGo();
}

// One pass over the live units keeps the nearest id beyond the shown one in the paging direction
// and, separately, the far end for wrapping. Example: live ids 3, 7 and 12, showing 12, next: none
// is above 12, so the wrap gives 3. When the shown unit is the only live one, it wraps to itself.
CSlgEntity* CSlgMachineInfo::FindNeighbour(int next) const
{
    CSlgWorld* w = m_pWorld;
    const ISlgUnit* shown = w ? w->LookupFace<ISlgUnit>(m_hUnit) : nullptr;
    if (!w || !shown)
        return nullptr;
    const int id = shown->GetUnitId();
    CSlgEntity* best = nullptr;
    CSlgEntity* wrap = nullptr;
    int bestId = 0;
    int wrapId = 0;
    for (CSlgEntity* o : w->Units())
    {
        const ISlgUnit* unit = SlgFace<ISlgUnit>(o);
        if (!unit || !slginfo::IsLiveUnit(*unit))
            continue;
        const int uid = unit->GetUnitId();
        const bool better = next ? uid > id && (!best || uid < bestId) : uid < id && (!best || uid > bestId);
        const bool wraps =
            next ? uid != 0 && (!wrap || uid < wrapId) : uid != 0xFFFF && (!wrap || uid > wrapId);
        if (better)
        {
            best = o;
            bestId = uid;
        }
        if (wraps)
        {
            wrap = o;
            wrapId = uid;
        }
    }
    return best ? best : wrap;
}

void CSlgMachineInfo::StartClosing()
{
    CGMan* g = m_pWorld ? m_pWorld->Services().GMan() : nullptr;
    // The closing timer starts and rising stops, so StepOpen lets the presence fall and shuts the
    // panel when the timer ends; all pictures fade over 200 ms.
    m_fCloseTimer = slginfo::kCloseStart;
    FadeOut(g, m_hFrame, kFadeOutMs);
    for (slginfo::Button* b : {&m_close, &m_next, &m_prev})
    {
        FadeOut(g, b->hNormal, kFadeOutMs);
        FadeOut(g, b->hHover, kFadeOutMs);
    }
    for (HGOBJ h : m_hUnitPictures)
        FadeOut(g, h, kFadeOutMs);
    FadeOut(g, m_hSide, kFadeOutMs);
    for (HGOBJ h : m_hRatings)
        FadeOut(g, h, kFadeOutMs);
    for (HGOBJ h : m_hPercent)
        FadeOut(g, h, kFadeOutMs);
    for (HGOBJ h : m_hGrades)
        FadeOut(g, h, kFadeOutMs);
    for (HGOBJ h : m_hDigits)
        FadeOut(g, h, kFadeOutMs);
    m_bRising = 0;
    slginfo::PlayPanelSound(*m_pWorld, slginfo::kSoundPress);
}

void CSlgMachineInfo::Update(float elapsed)
{
    CSlgWorld* w = m_pWorld;
    if (w && m_bOpen)
    {
        // Panel time from the world clock drives the panel; elapsed goes only to the base update.
        const float dt = w->Clock().PanelElapsed();
        // If the unit vanished, the sheet shuts at once without fades and forgets the handle.
        if (!w->LookupFace<ISlgUnit>(m_hUnit))
        {
            Shut();
            m_hUnit = SLG_NULL_HANDLE;
        }
        else if (StepOpen(dt))
        {
            const HGOBJ under =
                w->Services().GMan() ? w->Services().GMan()->PtCanClick(w->Input().m_ptMouse) : nullptr;
            // A hover change drops a pending click, so a click acts only on a button that was
            // already hovered.
            for (slginfo::Button* b : {&m_close, &m_next, &m_prev})
                if (slginfo::UpdateHover(*w, *b, under))
                    m_bClick = 0;
            // Paging comes before closing. Next wins when both directions are asked, and the sound
            // plays only when a neighbour was found.
            if ((m_next.bHover && m_bClick) || m_bNextRequest || (m_prev.bHover && m_bClick) ||
                m_bPrevRequest)
            {
                const int next = (m_next.bHover && m_bClick) || m_bNextRequest ? 1 : 0;
                m_bNextRequest = 0;
                m_bPrevRequest = 0;
                m_bClick = 0;
                if (CSlgEntity* unit = FindNeighbour(next))
                {
                    OpenSheet(unit->GetHandle(), 1);
                    slginfo::PlayPanelSound(*w, slginfo::kSoundPress);
                }
            }
            else if ((m_close.bHover && m_bClick) || m_bCloseRequest)
            {
                m_bCloseRequest = 0;
                m_bClick = 0;
                StartClosing();
            }
        }
    }
    // The base update runs whether or not the panel is open.
    CSlgObject::Update(elapsed);
}

void CSlgMachineInfo::FocusOn(slginfo::Button& button)
{
    if (m_pWorld)
        slginfo::AimAt(*m_pWorld, m_glide, button.hNormal);
}

void CSlgMachineInfo::FocusNext()
{
    // The focus goes prev, then next, then close, then back to prev; with no button hovered it
    // starts at prev.
    if (m_prev.bHover)
        FocusOn(m_next);
    else if (m_next.bHover)
        FocusOn(m_close);
    else
        FocusOn(m_prev);
}

void CSlgMachineInfo::FocusPrev()
{
    // The reverse cycle; with no button hovered it starts at close.
    if (m_next.bHover)
        FocusOn(m_prev);
    else if (m_close.bHover)
        FocusOn(m_next);
    else
        FocusOn(m_close);
}

void CSlgMachineInfo::OnEnter()
{
    // If several buttons are hovered, close comes first; with none hovered, Enter does nothing.
    // The request is handled in the next Update.
    if (m_close.bHover)
        m_bCloseRequest = 1;
    else if (m_next.bHover)
        m_bNextRequest = 1;
    else if (m_prev.bHover)
        m_bPrevRequest = 1;
}
