/*
 * Shows the battle result screen. It reads the result table named by the base table, opens the
 * result picture, and turns the battle record, the campaign tally and the heroine records into
 * rows of digit pictures placed at positions read from that table. CSlgResultDigits opens each
 * digit and hyphen picture once and hands out copies, so every row keeps its own images. The rows
 * stay hidden until the picture reports its idle frame, and then they fade in. Escape or the
 * picture's button starts the close, and the notice that the picture is hidden requests the ADV
 * task in replace mode.
 */
#include "battle/screen/SlgResultTask.h"

#include "Orn2DGrp/CGMan.h"
#include "Orn2DGrp/CRatButtonGroup.h"
#include "OrnBase/CIdxRead.h"
#include "OrnBase/CLog.h"
#include "frame/NumberPair.h"
#include "frame/StartUp.h"
#include "frame/TablePattern.h"
#include "frame/state/GameState.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace {

// Table keys of the digit fonts, indexed by font number; each value is a file-name pattern that
// takes the digit.
const char* const kFontKeys[CSlgResultDigits::FONT_COUNT] = {"NUM_S", "NUM_Y", "NUM_R"};

// Ints of the campaign tally and of a heroine record shown in the last two columns.
constexpr int kTallyColumn5 = 21;
constexpr int kTallyColumn6 = 19;
constexpr int kHeroineColumn5 = 11;
constexpr int kHeroineColumn6 = 10;
// Rows 1 to 5 show the first five heroines.
constexpr size_t kHeroineRows = 5;

constexpr DWORD kRowFadeMs = 100;

// A total as its field shows it: the field's largest number at most, hyphens below 0.
int32_t Limit(int64_t value, int32_t limit)
{
    if (value < 0)
        return -1;
    return value > limit ? limit : static_cast<int32_t>(value);
}

} // namespace

// A font whose pattern fails the probe stays invalid, so GetDigit returns null for it and its
// numbers draw nothing. With no HYPHEN key, GetHyphen returns null and hyphen fields stay empty.
CSlgResultDigits::CSlgResultDigits(CGMan* gman, const CIdxRead& table, std::string folder)
    : m_pGMan(gman), m_strFolder(std::move(folder))
{
    for (int font = 0; font < FONT_COUNT; ++font)
    {
        const char* pattern = table.GetStrFromKey(kFontKeys[font]);
        std::string probe;
        // The pattern comes from a file: anything but one integer conversion would format arguments that are
        // not there, so the font is left without pictures.
        if (!pattern || !FormatTablePattern(pattern, {0}, probe))
        {
            LoggingF(
                "CSlgResultDigits - the result table's %s (%s) is not a pattern of one number; its digits "
                "are not shown\r\n",
                kFontKeys[font], pattern ? pattern : "missing");
            continue;
        }
        m_strPattern[font] = pattern;
        m_bValid[font] = true;
    }
    if (const char* hyphen = table.GetStrFromKey("HYPHEN"))
        m_strHyphen = hyphen;
    else
        Logging("CSlgResultDigits - the result table names no HYPHEN picture\r\n");
}

// Closes only the opened master pictures held in the slots; the copies that Cached hands out are
// not tracked here.
CSlgResultDigits::~CSlgResultDigits()
{
    if (!m_pGMan)
        return;
    for (auto& font : m_hDigit)
        for (HGOBJ& digit : font)
            if (digit)
                m_pGMan->CloseGObj(digit);
    if (m_hHyphen)
        m_pGMan->CloseGObj(m_hHyphen);
}

// On first use, opens the picture into the slot and sets its priority. If the width is still 0, it
// records the width from the picture's rectangle. Every call then returns a fresh copy at the same
// priority, or null. A failed open leaves the slot empty, so each later call tries and logs again.
HGOBJ CSlgResultDigits::Cached(HGOBJ& slot, const std::string& file, int* width)
{
    if (!slot)
    {
        const std::string path = m_strFolder + file;
        slot = m_pGMan->OpenGObj(path.c_str(), FALSE);
        if (!slot)
        {
            LoggingF("CSlgResultDigits - the picture %s cannot be opened (0x%08x)\r\n", path.c_str(),
                     static_cast<unsigned>(m_pGMan->GetLastError()));
            return nullptr;
        }
        m_pGMan->SetPriority(slot, kPriority);
        // The width is measured once per font, from whichever digit opens first, and every digit
        // of that font is spaced by it.
        if (*width == 0)
        {
            RECT rc{};
            if (m_pGMan->GetRect(slot, &rc))
                *width = static_cast<int>(rc.right - rc.left);
        }
    }
    HGOBJ copy = m_pGMan->CopyGObj(slot, FALSE);
    if (copy)
        m_pGMan->SetPriority(copy, kPriority);
    return copy;
}

HGOBJ CSlgResultDigits::GetDigit(int digit, int font)
{
    if (!m_pGMan || font < 0 || font >= FONT_COUNT || digit < 0 || digit > 9 || !m_bValid[font])
        return nullptr;
    std::string file;
    // The result is not checked, because the pattern already passed the one-number probe in the
    // constructor.
    FormatTablePattern(m_strPattern[font].c_str(), {digit}, file);
    return Cached(m_hDigit[font][digit], file, &m_nCellWidth[font]);
}

HGOBJ CSlgResultDigits::GetHyphen()
{
    if (!m_pGMan || m_strHyphen.empty())
        return nullptr;
    return Cached(m_hHyphen, m_strHyphen, &m_nHyphenWidth);
}

int CSlgResultDigits::GetCellWidth(int font) const
{
    return font >= 0 && font < FONT_COUNT ? m_nCellWidth[font] : 0;
}

BOOL CSlgResultDigits::IsFontValid(int font) const
{
    return font >= 0 && font < FONT_COUNT && m_bValid[font];
}

CSlgResultTask::CSlgResultTask(CGameFrame* frame, IScreenFrame* screen) : CScreenTask(frame, screen) {}

CSlgResultTask::~CSlgResultTask()
{
    m_pDigits.reset();
    m_rows.clear();
}

// Gives all nines in the given number of cells, capped at nine cells so the value fits in int32_t:
// 3 cells give 999, 12 cells give 999999999, and 0 or fewer give 0.
int32_t CSlgResultTask::FieldLimit(int cells)
{
    int32_t limit = 0;
    for (int i = 0; i < cells && i < 9; ++i)
        limit = limit * 10 + 9;
    return limit;
}

int CSlgResultTask::BuildDisplayRows(const BattleRecord& record, const GameState& state,
                                     DisplayRow (&rows)[kDisplayRows])
{
    // A negative or oversized nRows is clamped into [0, kRecordRows]; only this many rows are
    // summed and later drawn.
    const int count = std::clamp<int32_t>(record.nRows, 0, kRecordRows);
    const ResultBlock& tally = state.story.result;
    const std::vector<HeroineRecord>& heroines = state.story.heroines;
    for (DisplayRow& row : rows)
        row = DisplayRow{};
    // Every record row is filled, even past count, but the rows past count are never summed or
    // drawn.
    for (int k = 0; k < kRecordRows; ++k)
    {
        const int32_t a = record.anValue[0][k];
        const int32_t b = record.anValue[1][k];
        DisplayRow& row = rows[k];
        // b == 0 is tested first. For example, a=5,b=0 gives S; a=5,b=5 gives R; a=5,b=2 gives Y;
        // a=0,b=0 gives S.
        row.nFont = b == 0   ? CSlgResultDigits::FONT_S
                    : b == a ? CSlgResultDigits::FONT_R
                             : CSlgResultDigits::FONT_Y;
        for (int c = 0; c < 4; ++c)
            row.anColumn[c] = record.anValue[2 + c][k];
        // An R row keeps only its first column, so it adds nothing to the totals of columns 1 to
        // 3.
        if (row.nFont == CSlgResultDigits::FONT_R)
            row.anColumn[1] = row.anColumn[2] = row.anColumn[3] = 0;
    }
    // Row 0 takes the tally's two values. Rows 1 to 5 take the heroines' values, and rows without
    // a heroine keep the zeros from the reset.
    rows[0].anColumn[4] = tally.anValue[kTallyColumn5];
    rows[0].anColumn[5] = tally.anValue[kTallyColumn6];
    int64_t column5 = tally.anValue[kTallyColumn5];
    int64_t column6 = tally.anValue[kTallyColumn6];
    for (size_t i = 0; i < kHeroineRows && i < heroines.size(); ++i)
    {
        rows[1 + i].anColumn[4] = heroines[i].anValue[kHeroineColumn5];
        rows[1 + i].anColumn[5] = heroines[i].anValue[kHeroineColumn6];
        column5 += heroines[i].anValue[kHeroineColumn5];
        column6 += heroines[i].anValue[kHeroineColumn6];
    }
    // Minus one in both last columns makes row 6 show hyphens there.
    rows[6].anColumn[4] = rows[6].anColumn[5] = -1;

    // Wide sums: the record's counters are added unchecked and must not wrap into small or negative totals.
    DisplayRow& total = rows[kTotalRow];
    total.nFont = CSlgResultDigits::FONT_S;
    for (int c = 0; c < 4; ++c)
    {
        int64_t sum = 0;
        for (int k = 0; k < count; ++k)
            sum += rows[k].anColumn[c];
        // Example: a three-cell column summing to 1200 shows 999, and a negative sum shows a
        // hyphen.
        total.anColumn[c] = Limit(sum, FieldLimit(kFieldCells[c]));
    }
    // These two totals add the tally and up to five heroines, whatever the record's row count.
    total.anColumn[4] = Limit(column5, FieldLimit(kFieldCells[4]));
    total.anColumn[5] = Limit(column6, FieldLimit(kFieldCells[5]));
    return count;
}

LONG CSlgResultTask::Init(TaskEntry* entry)
{
    m_pEntry = entry;
    entry->command = TASK_CMD_INIT;
    m_dwState = 0;
    // The cache and the rows hold pictures of the old manager: they go before it.
    m_pDigits.reset();
    m_rows.clear();
    m_hResult = nullptr;
    m_nRowCount = 0;
    // On failure, the entry keeps TASK_CMD_INIT and the error code is returned unchanged.
    if (LONG result = CreateManager())
        return result;
    if (LONG result = OpenResult())
        return result;
    entry->command = TASK_CMD_RUN;
    return 0;
}

// Reads the name of the result table from the texture section of the base table. In that table's
// RESULT section it then reads the picture folder and the picture name, opens the picture, and
// builds the digit cache and the rows from the same table.
LONG CSlgResultTask::OpenResult()
{
    CIdxRead base(*Screen().GetBaseTable());
    const char* tableName = OpenTextureSection(base) ? base.GetStrFromKey("RESULT") : nullptr;
    if (!tableName)
    {
        Logging("CSlgResultTask::Init - the base table names no result table (TEX32/TEX16 RESULT)\r\n");
        return VQERR_BAD_DATA;
    }
    const std::string tablePath = ProgramPath(tableName);
    CIdxRead table;
    if (table.Open(tablePath.c_str()) == 0 && table.GetLastError() != 0)
    {
        LoggingF("CSlgResultTask::Init - the result table %s cannot be read (0x%08x)\r\n", tablePath.c_str(),
                 static_cast<unsigned>(table.GetLastError()));
        NoteFatalFile(tablePath.c_str());
        return VQERR_TABLE_OPEN;
    }
    const char* folder = nullptr;
    const char* picture = nullptr;
    if (table.OpenSection("RESULT"))
    {
        folder = table.GetStrFromKey("PATH");
        picture = table.GetStrFromKey("RESULT");
    }
    if (!folder || !picture)
    {
        LoggingF("CSlgResultTask::Init - the result table %s lacks RESULT or its PATH or RESULT\r\n",
                 tablePath.c_str());
        return VQERR_BAD_DATA;
    }
    const std::string folderPath = ProgramPath(folder);
    const std::string path = folderPath + picture;
    m_hResult = m_pGMan->OpenGObj(path.c_str(), TRUE);
    if (!m_hResult)
    {
        LoggingF("CSlgResultTask::Init - the result picture %s cannot be opened (0x%08x)\r\n", path.c_str(),
                 static_cast<unsigned>(m_pGMan->GetLastError()));
        NoteFatalFile(path.c_str());
        return VQERR_PICTURE_OPEN;
    }
    // The digits get the same folder, so their patterns and the hyphen name resolve next to the
    // result picture.
    m_pDigits = std::make_unique<CSlgResultDigits>(m_pGMan, table, folderPath);
    BuildRows(table);
    return 0;
}

// Reads number pairs until kFields are filled or parsing stops, and returns how many were read.
// Unread entries keep whatever the caller put in them.
int CSlgResultTask::ReadLayout(const char* text, POINT (&fields)[kFields])
{
    int read = 0;
    int pair[2];
    while (read < kFields && (text = ParseNumberPair(text, pair)) != nullptr)
        fields[read++] = POINT{pair[0], pair[1]};
    return read;
}

// Row k's layout is the string at index k of the open RESULT section, and the total's layout is
// under TOTAL. m_rows holds one entry per shown row plus a final one for the total.
void CSlgResultTask::BuildRows(const CIdxRead& table)
{
    const BattleRecord record = State().battle;
    m_nRowCount = BuildDisplayRows(record, State(), m_display);
    if (record.nRows != m_nRowCount)
        LoggingF("CSlgResultTask::Init - the battle record holds %d rows; %d are shown\r\n",
                 static_cast<int>(record.nRows), m_nRowCount);
    m_rows.assign(static_cast<size_t>(m_nRowCount) + 1, RowImages{});

    const auto drawRow = [&](RowImages& images, const char* key, const char* layout, const DisplayRow& row,
                             bool numbers) {
        POINT fields[kFields] = {};
        const int positions = ReadLayout(layout, fields);
        // A field without a position is left empty rather than drawn at a made-up one.
        if (positions < kFields)
            LoggingF("CSlgResultTask::Init - the layout of %s gives %d of %d positions\r\n", key, positions,
                     kFields);
        for (int f = 0; f < positions; ++f)
        {
            if (numbers)
                DrawNumber(images.images, kFieldCells[f], row.anColumn[f], row.nFont, fields[f]);
            else
                DrawHyphen(images.images, kFieldCells[f], fields[f]);
        }
    };

    for (int k = 0; k < m_nRowCount; ++k)
    {
        char key[16];
        std::snprintf(key, sizeof key, "row %d", k);
        // A row whose first record value is 0 shows hyphens in every field instead of numbers.
        drawRow(m_rows[k], key, table.GetStrFromIdx(k), m_display[k], record.anValue[0][k] != 0);
    }
    drawRow(m_rows.back(), "TOTAL", table.GetStrFromKey("TOTAL"), m_display[kTotalRow], true);
}

// A negative value draws a hyphen. Otherwise the value is clamped to the field, so 12345 in four
// cells shows 9999.
void CSlgResultTask::DrawNumber(std::vector<HGOBJ>& images, int cells, int32_t value, int font, POINT at)
{
    if (value < 0)
    {
        DrawHyphen(images, cells, at);
        return;
    }
    // A field holds one picture a cell: a number with more digits shows the field's largest.
    value = std::min(value, FieldLimit(cells));
    // Digits are placed from the rightmost cell leftwards, and the loop stops once the value
    // reaches 0. So 42 in three cells puts 2 in cell 2 and 4 in cell 1 and leaves cell 0 empty,
    // while 0 draws a single 0.
    for (int cell = cells - 1; cell >= 0; --cell)
    {
        HGOBJ digit = m_pDigits->GetDigit(value % 10, font);
        if (digit)
        {
            // The cell width is known by now, because GetDigit's first open of this font has
            // recorded it.
            m_pGMan->Move(digit, at.x + cell * m_pDigits->GetCellWidth(font), at.y, 1);
            images.push_back(digit);
        }
        value /= 10;
        if (value == 0)
            break;
    }
}

// Draws a single hyphen in the field's rightmost cell, whatever the field's width.
void CSlgResultTask::DrawHyphen(std::vector<HGOBJ>& images, int cells, POINT at)
{
    HGOBJ hyphen = m_pDigits->GetHyphen();
    if (!hyphen)
        return;
    m_pGMan->Move(hyphen, at.x + (cells - 1) * m_pDigits->GetHyphenWidth(), at.y, 1);
    images.push_back(hyphen);
}

void CSlgResultTask::ShowRow(RowImages& row, bool show)
{
    row.bShown = show;
    for (HGOBJ image : row.images)
        m_pGMan->SetEffect(image, show ? GOBJ_EFFECT_FADEIN : GOBJ_EFFECT_FADEOUT, kRowFadeMs, 0, 0);
}

// Clearing READY makes Escape ignored from now on, and CLOSING blocks a second close and any late
// idle notice. The picture fades out with a zero duration, and its hidden notice then ends the
// screen.
void CSlgResultTask::Close()
{
    m_dwState = (m_dwState & ~RESULT_READY) | RESULT_CLOSING;
    m_pGMan->SetEffect(m_hResult, GOBJ_EFFECT_FADEOUT, 0, 0, 0);
    for (RowImages& row : m_rows)
        ShowRow(row, false);
}

LONG CSlgResultTask::OnUpdateFrame(float elapsedSeconds)
{
    return UpdateWithControlBoost(elapsedSeconds);
}

void CSlgResultTask::OnKeyDown(int virtualKey, LPARAM lParam)
{
    (void)lParam;
    if (virtualKey != VK_ESCAPE || !(m_dwState & RESULT_READY))
        return;
    // Clearing READY right away keeps a second Escape from posting another message before this one
    // is handled.
    m_dwState &= ~RESULT_READY;
    Screen().PlaySystemSound(2);
    // As the button would: the message closes the screen however it comes.
    PostMessageA(Screen().GetHWND(), WM_RAT_BUTTON, RESULT_CLOSE, 0);
}

void CSlgResultTask::OnUser(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Messages are ignored until the result picture is open.
    if (!m_pGMan || !m_hResult)
        return;
    switch (msg)
    {
    case WM_RAT_BUTTON:
    {
        // The picture's button, or Escape's message, which names no picture. A second one (the button
        // pressed while Escape's message waits) must not start the out part again.
        const HGOBJ from = reinterpret_cast<HGOBJ>(lParam);
        if ((from != m_hResult && from != nullptr) || static_cast<LONG>(wParam) != RESULT_CLOSE ||
            (m_dwState & RESULT_CLOSING))
            return;
        Close();
        break;
    }

    case WM_GOBJ_NOTIFY:
        // Shown: the in part reached its idle frame. Hidden: the out part ended.
        if (reinterpret_cast<HGOBJ>(wParam) != m_hResult)
            return;
        if (m_pGMan->IsShow(m_hResult))
        {
            // An idle notification still queued when the close began must not bring the rows back.
            if (m_dwState & RESULT_CLOSING)
                return;
            for (RowImages& row : m_rows)
                ShowRow(row, true);
            m_dwState |= RESULT_READY;
        }
        else
        {
            // The out part has ended: the next task is requested as ADV, replacing this one and
            // starting from its init.
            Screen().GetTaskRequest() = TaskRequest{TASK_ID_ADV, TASK_MODE_REPLACE, TASK_CMD_INIT, 0};
        }
        break;

    default:
        break;
    }
}
