// The screen after a won battle: the result picture and, once it has played in, a table of the battle's
// numbers by unit class drawn with digit pictures, and a total row. Escape or the picture's button fades it
// out, and the adventure follows.
#pragma once

#include "frame/ScreenTask.h"

#include "Orn2DGrp/CGObj.h"

#include <memory>
#include <string>
#include <vector>

class CGMan;
class CIdxRead;
struct BattleRecord;
struct GameState;

// The digit pictures of the result table's three fonts and its hyphen. Each picture file is opened once and
// kept hidden; callers always get a copy of their own, so that the cache alone closes what it opened.
class CSlgResultDigits
{
public:
    enum : int
    {
        FONT_S = 0, // NUM_S
        FONT_Y = 1, // NUM_Y
        FONT_R = 2, // NUM_R
        FONT_COUNT = 3,
    };
    static constexpr DWORD kPriority = 0xFFFF;

    // table: the result table with its RESULT section selected; folder: program folder + PATH.
    CSlgResultDigits(CGMan* gman, const CIdxRead& table, std::string folder);
    // Closes the cached pictures; the copies handed out stay with their owners.
    ~CSlgResultDigits();
    CSlgResultDigits(const CSlgResultDigits&) = delete;
    CSlgResultDigits& operator=(const CSlgResultDigits&) = delete;

    // A hidden copy of the digit (0 to 9) in the font; NULL when the font's pattern was refused or its
    // picture does not open.
    HGOBJ GetDigit(int digit, int font);
    HGOBJ GetHyphen();

    // The width of the first picture opened for the font (0 before that).
    int GetCellWidth(int font) const;
    int GetHyphenWidth() const { return m_nHyphenWidth; }
    // FALSE when the font's pattern is missing or is not one integer's.
    BOOL IsFontValid(int font) const;

private:
    HGOBJ Cached(HGOBJ& slot, const std::string& file, int* width);

    CGMan* m_pGMan;
    std::string m_strFolder;
    std::string m_strPattern[FONT_COUNT];
    bool m_bValid[FONT_COUNT] = {};
    HGOBJ m_hDigit[FONT_COUNT][10] = {};
    int m_nCellWidth[FONT_COUNT] = {};
    std::string m_strHyphen;
    HGOBJ m_hHyphen = nullptr;
    int m_nHyphenWidth = 0;
};

class CSlgResultTask : public CScreenTask
{
public:
    enum : DWORD
    {
        RESULT_READY = 0x1,   // the rows are in; Escape closes
        RESULT_CLOSING = 0x2, // the out part runs; nothing brings the rows back
    };
    // The result picture's button; Escape posts it too, with no picture.
    enum : LONG
    {
        RESULT_CLOSE = 350,
    };
    // Rows 0 to 6 come from the battle record, row 7 is the total.
    static constexpr int kRecordRows = 7;
    static constexpr int kTotalRow = kRecordRows;
    static constexpr int kDisplayRows = kRecordRows + 1;
    static constexpr int kFields = 6;
    // Cells of the six fields; a field shows at most that many digits.
    static constexpr int kFieldCells[kFields] = {2, 6, 6, 6, 3, 7};

    // A row as shown: its font and the six fields' values (below 0: hyphens).
    struct DisplayRow
    {
        int32_t nFont = 0;
        int32_t anColumn[kFields] = {};
    };
    struct RowImages
    {
        bool bShown = false;
        std::vector<HGOBJ> images;
    };

    explicit CSlgResultTask(CGameFrame* frame, IScreenFrame* screen = nullptr);
    // The digit cache and the rows go before the manager that holds their pictures.
    ~CSlgResultTask() override;

    LONG Init(TaskEntry* entry) override;
    LONG OnUpdateFrame(float elapsedSeconds) override;
    void OnKeyDown(int virtualKey, LPARAM lParam) override;
    void OnUser(UINT msg, WPARAM wParam, LPARAM lParam) override;

    DWORD GetState() const { return m_dwState; }
    HGOBJ GetPicture() const { return m_hResult; }
    const std::vector<RowImages>& GetRowImages() const { return m_rows; }
    // The rows built from the game state at Init: 0 to 6 from the record, 7 the total (already limited).
    const DisplayRow* GetDisplayRows() const { return m_display; }
    // Rows 0 to 6 drawn: the record's row count, kept within the table's room.
    int GetRowCount() const { return m_nRowCount; }

    // The eight display rows from a battle record and the game state's tallies, and how many record rows
    // are real.
    static int BuildDisplayRows(const BattleRecord& record, const GameState& state,
                                DisplayRow (&rows)[kDisplayRows]);
    // The largest value a field of this many cells shows.
    static int32_t FieldLimit(int cells);

private:
    LONG OpenResult();
    void BuildRows(const CIdxRead& table);
    // Reads six positions from the layout text; the number of pairs read.
    static int ReadLayout(const char* text, POINT (&fields)[kFields]);
    void DrawNumber(std::vector<HGOBJ>& images, int cells, int32_t value, int font, POINT at);
    void DrawHyphen(std::vector<HGOBJ>& images, int cells, POINT at);
    void ShowRow(RowImages& row, bool show);
    void Close();

    DWORD m_dwState = 0;
    HGOBJ m_hResult = nullptr;
    std::unique_ptr<CSlgResultDigits> m_pDigits;
    std::vector<RowImages> m_rows;
    DisplayRow m_display[kDisplayRows];
    int m_nRowCount = 0;
};
