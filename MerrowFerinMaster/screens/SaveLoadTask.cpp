/*
 * Runs the save screen and the load screen, chosen by the entry's task id. Init opens the
 * save/load table, the button picture and the slot font, reads every slot file, builds hidden text
 * lines for each slot, then locks focus on one slot. When the button picture reaches its idle
 * frame, the lines fade in and input is taken. A slot button stores m_nSelected, sets
 * SAVELOAD_ANSWER and opens a modal dialog, and the next update reads the answer from the entry's
 * param. CloseScreen fades everything out; the picture's hidden notification then pops the entry
 * or, after a load, replaces the stack.
 */
#include "screens/SaveLoadTask.h"

#include "VQTexts.h"

#include "Orn2DGrp/CGMan.h"
#include "Orn2DGrp/CRatButtonGroup.h"
#include "OrnBase/CIdxRead.h"
#include "OrnBase/CLog.h"
#include "frame/state/SaveData.h"
#include "screens/DialogTask.h"

#include <new>

namespace {

constexpr int kDateX = 80;
constexpr int kTitleX = 292;
constexpr int kNumberGap = 2;
constexpr LONG kFirstSlotY = 78;
constexpr LONG kSlotPitch = 30;
// Under the last slot line, left of the close button.
constexpr int kNoteX = 80;
// With 11 slots this is 78 + 11 * 30 + 6 = 414, six pixels below where a twelfth line would begin.
constexpr int kNoteY = kFirstSlotY + CSaveLoadTask::kSlotCount * kSlotPitch + 6;
constexpr DWORD kTextFadeInMs = 300;
constexpr DWORD kTextFadeOutMs = 100;
constexpr int kSoundCancel = 2;

// Slot 0 is at y 78 and slot 10 at 78 + 300 = 378.
LONG SlotY(int slot)
{
    return kFirstSlotY + kSlotPitch * slot;
}

// A time that cannot be converted counts as the earliest, so that a damaged stamp is overwritten first.
ULONGLONG FileTimeOf(const SYSTEMTIME& time)
{
    FILETIME file{};
    if (!SystemTimeToFileTime(&time, &file))
        return 0;
    // Both halves are joined into one 64-bit count, so two times compare as plain integers.
    return (static_cast<ULONGLONG>(file.dwHighDateTime) << 32) | file.dwLowDateTime;
}

} // namespace

// A null title gives an empty string. Otherwise the walk counts a lead byte together with its
// trail byte as 2 and any other byte as 1, and it stops before the first character that would pass
// maxBytes. For example, with maxBytes 24, a title of 23 single bytes followed by a double-byte
// character is cut to 23 bytes.
std::string CutChapterTitle(const char* title, size_t maxBytes)
{
    if (!title)
        return std::string();
    size_t n = 0;
    while (title[n])
    {
        size_t length = 1;
        if (IsDBCSLeadByte(static_cast<BYTE>(title[n])))
        {
            // A lead byte with nothing after it is no character.
            if (!title[n + 1])
                break;
            length = 2;
        }
        if (n + length > maxBytes)
            break;
        n += length;
    }
    return std::string(title, n);
}

CSaveLoadTask::CSaveLoadTask(CGameFrame* frame, IScreenFrame* screen) : CScreenTask(frame, screen) {}

CSaveLoadTask::~CSaveLoadTask()
{
    if (m_hFont)
    {
        // The font this one replaced may be another's: it goes back, and only ours is deleted.
        if (m_pGMan && m_hFontReplaced)
            m_pGMan->SetFont(m_hFontReplaced);
        DeleteObject(m_hFont);
    }
    // m_pTable is owned here; OpenTables creates it.
    delete m_pTable;
}

// ---------------------------------------------------------------------------------------------------------
// Start

LONG CSaveLoadTask::Init(TaskEntry* entry)
{
    m_pEntry = entry;
    entry->command = TASK_CMD_INIT;
    // Only the save task id turns on save mode; every other id loads.
    m_dwState = entry->id == TASK_ID_SAVE ? DWORD{SAVELOAD_SAVE} : DWORD{0};
    m_nSelected = -1;
    if (LONG result = CreateManager())
        return result;
    // The old manager took every object with it.
    m_hRat = m_hNote = nullptr;
    for (SaveSlot& slot : m_slots)
        slot.hDate = slot.hNumber = slot.hTitle = nullptr;

    // OpenTables leaves the table on the colour-depth section, where the SAVE or LOAD picture name
    // is read.
    if (LONG result = OpenTables(&m_strPattern))
        return result;

    const char* file = m_pTable->GetStrFromKey(Is(SAVELOAD_SAVE) ? "SAVE" : "LOAD");
    if (!file)
    {
        Logging(
            "CSaveLoadTask::Init - the save/load table has no SAVE or LOAD key for this colour depth\r\n");
        return VQERR_BAD_DATA;
    }
    // BuildSlotTexts reads chapter titles by index from whatever section is open, so SAVELOAD must
    // be open before ReadSlots.
    m_pTable->OpenSection("SAVELOAD");
    const std::string ratPath = ProgramPath(file);
    m_hRat = m_pGMan->OpenGObj(ratPath.c_str(), TRUE);
    if (!m_hRat)
    {
        LoggingF("CSaveLoadTask::Init - the buttons %s cannot be opened (0x%08x)\r\n", ratPath.c_str(),
                 static_cast<unsigned>(m_pGMan->GetLastError()));
        return VQERR_PICTURE_OPEN;
    }
    m_pGMan->SetRatExclusiveMode(m_hRat, TRUE);

    // The font is set before ReadSlots because the slot lines are text objects drawn with the
    // manager's current font.
    MakeFont();
    ReadSlots();

    // Save mode focuses the first empty slot and falls back to the oldest save only when all
    // eleven are full. Load mode goes straight to the oldest save. With no saves at all, focus
    // stays -1 and nothing is locked.
    int focus = -1;
    if (Is(SAVELOAD_SAVE))
        focus = FindFirstEmptySlot();
    if (focus == -1)
        focus = FindOldestSlot();
    const LONG first = Is(SAVELOAD_SAVE) ? LONG{SAVELOAD_SAVE_FIRST} : LONG{SAVELOAD_LOAD_FIRST};
    // The button id is the mode's first id plus the slot, so slot 3 in save mode is 233.
    if (focus != -1)
        m_pGMan->LockRatButton(m_hRat, first + focus, TRUE);
    if (!Is(SAVELOAD_SAVE))
    {
        // In load mode the buttons of empty slots are disabled; OnButton also ignores them.
        for (int i = 0; i < kSlotCount; ++i)
        {
            if (!m_slots[i].nHasSave)
                m_pGMan->EnableRatButton(m_hRat, SAVELOAD_LOAD_FIRST + i, FALSE);
        }
    }
    entry->command = TASK_CMD_RUN;
    return 0;
}

LONG CSaveLoadTask::OpenTables(std::string* pattern)
{
    // A table from an earlier Init is dropped. With nothrow new, a failed allocation returns
    // VQERR_OUT_OF_MEMORY instead of throwing.
    delete m_pTable;
    m_pTable = new (std::nothrow) CIdxRead(*Screen().GetBaseTable());
    if (!m_pTable)
        return VQERR_OUT_OF_MEMORY;
    // SAVEDATA is read only if BASE opens, and SAVELOAD only if SAVEDATA was found. One null check
    // therefore covers all three failures.
    const char* saves = m_pTable->OpenSection("BASE") ? m_pTable->GetStrFromKey("SAVEDATA") : nullptr;
    const char* table = saves ? m_pTable->GetStrFromKey("SAVELOAD") : nullptr;
    if (!table)
    {
        Logging("CSaveLoadTask::Init - the base table has no BASE/SAVEDATA or BASE/SAVELOAD\r\n");
        return VQERR_BAD_DATA;
    }
    // A pattern that is not one integer conversion would format from arguments that are not there.
    std::string probe;
    // A trial format with slot 1 and an empty folder checks the pattern before any slot path is
    // built from it.
    if (!FormatSavePath("", saves, 1, &probe))
    {
        LoggingF("CSaveLoadTask::Init - BASE/SAVEDATA %s is no save-file pattern\r\n", saves);
        return VQERR_BAD_DATA;
    }
    *pattern = saves;

    const std::string tablePath = ProgramPath(table);
    // A failed Open is only logged. The missing texture section below is what stops Init.
    if (m_pTable->Open(tablePath.c_str()) == 0)
        LoggingF("CSaveLoadTask::Init - the save/load table %s cannot be read (0x%08x)\r\n",
                 tablePath.c_str(), static_cast<unsigned>(m_pTable->GetLastError()));
    if (!OpenTextureSection(*m_pTable))
    {
        LoggingF("CSaveLoadTask::Init - %s has no section for colour depth %d\r\n", tablePath.c_str(),
                 static_cast<int>(State().settings[SETTING_COLOR_DEPTH]));
        return VQERR_BAD_DATA;
    }
    return 0;
}

// The font is made once and kept for later Inits. The font it replaces is recorded only once and
// never when it is our own, so a second call cannot make the destructor give our font back to
// itself. The height -MulDiv(15, 96, 72) is -20, which asks for a 20-pixel character height.
void CSaveLoadTask::MakeFont()
{
    if (!m_hFont)
    {
        m_hFont =
            CreateFontA(-MulDiv(15, 96, 72), 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET,
                        OUT_CHARACTER_PRECIS, CLIP_CHARACTER_PRECIS, PROOF_QUALITY, FIXED_PITCH, kFaceGothic);
        if (!m_hFont)
            Logging("CSaveLoadTask - the slot font cannot be made: the slots use the current font\r\n");
    }
    if (m_hFont)
    {
        const HFONT previous = m_pGMan->SetFont(m_hFont);
        if (previous && previous != m_hFont && !m_hFontReplaced)
            m_hFontReplaced = previous;
    }
}

// Slots count from 0 and file numbers from 1: slot 0 writes file 1 and slot 10 writes file 11.
std::string CSaveLoadTask::SlotPath(int slot) const
{
    std::string path;
    FormatSavePath(Screen().GetProgramFolder(), m_strPattern.c_str(), slot + 1, &path);
    return path;
}

void CSaveLoadTask::ReadSlots()
{
    // Each slot is cleared first, so a file that is missing or refused shows as an empty slot.
    for (int i = 0; i < kSlotCount; ++i)
    {
        SaveSlot& slot = m_slots[i];
        slot.nHasSave = 0;
        slot.time = SYSTEMTIME{};
        slot.data.Reset();
        // Read aside: a file refused half-way must leave nothing of itself in the slot.
        StoryData read;
        SYSTEMTIME time{};
        // LoadGameFile returns 0 on success.
        if (LoadGameFile(SlotPath(i).c_str(), &read, &time) == 0)
        {
            slot.data = read;
            slot.time = time;
            slot.nHasSave = 1;
        }
        BuildSlotTexts(i, SlotY(i));
    }
}

// ---------------------------------------------------------------------------------------------------------
// Slot lines

void CSaveLoadTask::CloseSlotTexts(SaveSlot& slot)
{
    for (HGOBJ* h : {&slot.hDate, &slot.hNumber, &slot.hTitle})
    {
        if (*h)
            m_pGMan->CloseGObj(*h);
        *h = nullptr;
    }
}

void CSaveLoadTask::BuildSlotTexts(int index, LONG y)
{
    SaveSlot& slot = m_slots[static_cast<size_t>(index)];
    // Earlier lines of this slot are closed before new ones are made, so rebuilding after a save
    // leaks no objects.
    CloseSlotTexts(slot);
    char date[64];
    char number[16];
    char title[64];
    if (slot.nHasSave)
    {
        const SYSTEMTIME& t = slot.time;
        wsprintfA(date, kSaveDateFormat, t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute);
        const int32_t chapter = slot.data.state.nChapter;
        // Chapter 0 shows no number. Chapters 1 to 9 copy two bytes from kSaveWideDigits at offset
        // 2 * (chapter - 1) with a 3-byte limit that leaves room for the terminator; chapter 4,
        // for example, takes bytes 6 and 7. Any other value is printed with %2d.
        if (chapter == 0)
            number[0] = '\0';
        else if (chapter >= 1 && chapter <= 9)
            lstrcpynA(number, kSaveWideDigits + 2 * (chapter - 1), 3);
        else
            wsprintfA(number, "%2d", static_cast<int>(chapter));
        // With no table or no row for the index, the name is null and CutChapterTitle turns it
        // into an empty title.
        const char* name =
            m_pTable ? m_pTable->GetStrFromIdx(static_cast<int>(slot.data.state.nChapterTitle)) : nullptr;
        wsprintfA(title, kSaveTitleFormat, CutChapterTitle(name).c_str());
    }
    else
    {
        lstrcpyA(date, kSaveEmptyDate);
        lstrcpyA(number, kSaveEmptyNumber);
        lstrcpyA(title, kSaveEmptyTitle);
    }
    slot.hDate = m_pGMan->CreateTextObj(date, kDateX, y, 0);
    slot.hNumber = m_pGMan->CreateTextObj(number, 0, y, 0);
    slot.hTitle = m_pGMan->CreateTextObj(title, kTitleX, y, 0);
    // Lines start hidden and fade in when OnUser sees the button picture idle.
    for (HGOBJ h : {slot.hDate, slot.hNumber, slot.hTitle})
    {
        if (h)
            m_pGMan->Show(h, FALSE);
    }
    // The number goes 2 pixels right of the date's right edge. If there is no date object or no
    // rect, it stays at x 0.
    RECT rc{};
    if (slot.hDate && m_pGMan->GetRect(slot.hDate, &rc))
        m_pGMan->Move(slot.hNumber, rc.right + kNumberGap, y, 0);
}

int CSaveLoadTask::FindFirstEmptySlot() const
{
    for (int i = 0; i < kSlotCount; ++i)
    {
        if (!m_slots[i].nHasSave)
            return i;
    }
    return -1;
}

// Returns -1 when no slot holds a save. A stamp FileTimeOf cannot convert counts as 0 and so
// becomes the oldest.
int CSaveLoadTask::FindOldestSlot() const
{
    int oldest = -1;
    ULONGLONG oldestTime = 0;
    for (int i = 0; i < kSlotCount; ++i)
    {
        if (!m_slots[i].nHasSave)
            continue;
        const ULONGLONG time = FileTimeOf(m_slots[i].time);
        // Strictly earlier: on equal times the lower slot stays the older.
        if (oldest == -1 || time < oldestTime)
        {
            oldest = i;
            oldestTime = time;
        }
    }
    return oldest;
}

// ---------------------------------------------------------------------------------------------------------
// Saving and loading

void CSaveLoadTask::SaveToSlot()
{
    // Only slots 0 to 10 are valid; -1 means none is selected.
    if (m_nSelected < 0 || m_nSelected >= kSlotCount)
        return;
    SaveSlot& slot = m_slots[static_cast<size_t>(m_nSelected)];
    // The slot takes the save only once its file is written: a failure leaves the old save shown and kept.
    const StoryData written = State().story;
    SYSTEMTIME now{};
    GetLocalTime(&now);
    const std::string path = SlotPath(m_nSelected);
    // Any nonzero result is a failure; the slot's data, time and lines stay as they were.
    const LONG result = SaveGameFile(path.c_str(), &written, now);
    if (result != 0)
    {
        LoggingF("CSaveLoadTask - slot %d was not saved to %s (0x%08x)\r\n", m_nSelected + 1, path.c_str(),
                 static_cast<unsigned>(result));
        Screen().PlaySystemSound(kSoundCancel);
        ShowFailureNote();
        return;
    }
    slot.data = written;
    slot.time = now;
    slot.nHasSave = 1;
    // A success hides the note left by an earlier failed save.
    if (m_hNote)
        m_pGMan->Show(m_hNote, FALSE);
    // BuildSlotTexts creates the lines hidden. The screen is already interactive, so they are
    // shown at once rather than faded in.
    BuildSlotTexts(m_nSelected, SlotY(m_nSelected));
    for (HGOBJ h : {slot.hDate, slot.hNumber, slot.hTitle})
    {
        if (h)
            m_pGMan->Show(h, TRUE);
    }
}

void CSaveLoadTask::ShowFailureNote()
{
    // The note is created on the first failure and then reused.
    if (!m_hNote)
        m_hNote = m_pGMan->CreateTextObj(kSaveFailed, kNoteX, kNoteY, 0);
    if (m_hNote)
        m_pGMan->Show(m_hNote, TRUE);
}

void CSaveLoadTask::LoadFromSlot()
{
    if (m_nSelected < 0 || m_nSelected >= kSlotCount || !m_slots[m_nSelected].nHasSave)
        return;
    // The whole story is the save's, the heroine list with its own count: nothing of the running game stays.
    State().story = m_slots[static_cast<size_t>(m_nSelected)].data;
    // The adventure screen image is cleared so that the loaded story starts from a fresh image.
    AdvScreenImage& image = State().advImage;
    image = AdvScreenImage{};
    // OnUser reads SAVELOAD_LOADED when the fade-out ends, to choose between replacing the stack
    // and popping the entry.
    Set(SAVELOAD_LOADED);
    CloseScreen();
}

void CSaveLoadTask::CloseScreen()
{
    for (SaveSlot& slot : m_slots)
    {
        for (HGOBJ h : {slot.hDate, slot.hNumber, slot.hTitle})
        {
            if (h)
                m_pGMan->SetEffect(h, GOBJ_EFFECT_FADEOUT, kTextFadeOutMs, 0, 0);
        }
    }
    if (m_hNote && m_pGMan->IsShow(m_hNote))
        m_pGMan->SetEffect(m_hNote, GOBJ_EFFECT_FADEOUT, kTextFadeOutMs, 0, 0);
    // The button picture's fade-out ends in a WM_GOBJ_NOTIFY with the picture hidden, and that
    // notification finishes the task.
    m_pGMan->SetEffect(m_hRat, GOBJ_EFFECT_FADEOUT, 0, 0, 0);
    // Clearing SAVELOAD_INTERACTIVE blocks Escape and button presses during the fade-out.
    Reset(SAVELOAD_INTERACTIVE);
}

// ---------------------------------------------------------------------------------------------------------
// Updates and input

LONG CSaveLoadTask::OnUpdateFrame(float elapsedSeconds)
{
    // OnButton set this flag before opening the dialog, which leaves its answer in the entry's
    // param. Any answer but yes only clears the flag.
    if (Is(SAVELOAD_ANSWER))
    {
        Reset(SAVELOAD_ANSWER);
        if (m_pEntry->param == CDialogTask::DIALOG_ANSWER_YES)
        {
            if (Is(SAVELOAD_SAVE))
                SaveToSlot();
            else
                LoadFromSlot();
        }
    }
    DWORD ms = ElapsedMilliseconds(elapsedSeconds);
    // GetAsyncKeyState's high bit means held now and its low bit means pressed since the last
    // call; either one makes the fade run ten times as fast.
    if (!Is(SAVELOAD_INTERACTIVE) && (GetAsyncKeyState(VK_CONTROL) & 0x8001))
        ms *= 10;
    return m_pGMan ? static_cast<LONG>(m_pGMan->UpdateObjects(ms)) : 0;
}

void CSaveLoadTask::OnKeyDown(int virtualKey, LPARAM lParam)
{
    (void)lParam;
    // Escape works only while the screen takes input.
    if (virtualKey != VK_ESCAPE || !Is(SAVELOAD_INTERACTIVE) || !m_pGMan)
        return;
    Screen().PlaySystemSound(kSoundCancel);
    CloseScreen();
}

void CSaveLoadTask::OnUser(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!m_pGMan || !m_hRat)
        return;
    switch (msg)
    {
    case WM_GOBJ_NOTIFY:
        // Notifications about any other object are ignored.
        if (reinterpret_cast<HGOBJ>(wParam) != m_hRat)
            return;
        if (m_pGMan->IsShow(m_hRat))
        {
            // The in part reached its idle frame.
            for (SaveSlot& slot : m_slots)
            {
                for (HGOBJ h : {slot.hDate, slot.hNumber, slot.hTitle})
                {
                    if (h)
                        m_pGMan->SetEffect(h, GOBJ_EFFECT_FADEIN, kTextFadeInMs, 0, 0);
                }
            }
            Set(SAVELOAD_INTERACTIVE);
        }
        else if (Is(SAVELOAD_LOADED))
        {
            // A load continues at the save's resume task if IsResumableTaskId accepts it, and
            // otherwise at the adventure task. Either way the whole stack is replaced.
            const int32_t resume = State().story.progress.nResumeTask;
            RequestTask(IsResumableTaskId(resume) ? resume : TASK_ID_ADV, TASK_MODE_REPLACE, 1);
        }
        else
        {
            m_pEntry->command = TASK_CMD_END;
            m_pEntry->param = 0;
        }
        break;

    case WM_RAT_BUTTON:
        // A second press before the dialog opens would change the slot it asks about.
        if (reinterpret_cast<HGOBJ>(lParam) == m_hRat && Is(SAVELOAD_INTERACTIVE) && !Is(SAVELOAD_ANSWER))
            OnButton(static_cast<LONG>(wParam));
        break;

    default:
        break;
    }
}

void CSaveLoadTask::OnButton(LONG id)
{
    // Load slot buttons are 210 to 220 and save slot buttons 230 to 240; each range counts only in
    // its own mode. For example, 213 in load mode selects slot 3.
    if (id >= SAVELOAD_LOAD_FIRST && id < SAVELOAD_LOAD_FIRST + kSlotCount && !Is(SAVELOAD_SAVE))
    {
        const int slot = static_cast<int>(id - SAVELOAD_LOAD_FIRST);
        if (!m_slots[slot].nHasSave)
            return;
        m_nSelected = slot;
        Set(SAVELOAD_ANSWER);
        RequestTask(TASK_ID_DIALOG, TASK_MODE_MODAL, CDialogTask::DIALOG_LOAD);
    }
    else if (id >= SAVELOAD_SAVE_FIRST && id < SAVELOAD_SAVE_FIRST + kSlotCount && Is(SAVELOAD_SAVE))
    {
        m_nSelected = static_cast<int>(id - SAVELOAD_SAVE_FIRST);
        Set(SAVELOAD_ANSWER);
        // A slot that already holds a save asks whether to overwrite it, and an empty slot asks
        // whether to save.
        RequestTask(TASK_ID_DIALOG, TASK_MODE_MODAL,
                    m_slots[m_nSelected].nHasSave ? CDialogTask::DIALOG_OVERWRITE : CDialogTask::DIALOG_SAVE);
    }
    else if (id == (Is(SAVELOAD_SAVE) ? LONG{SAVELOAD_SAVE_CLOSE} : LONG{SAVELOAD_LOAD_CLOSE}))
        CloseScreen();
}
