// The save and load screen: eleven numbered slots, each the date, chapter and chapter title of a save file.
// One class serves both task ids: 13 saves, 12 loads. Every save or load is confirmed by the dialog first; a
// load replaces the whole stack with the task the save resumes.
#pragma once

#include "frame/ScreenTask.h"
#include "frame/state/GameState.h"

#include "Orn2DGrp/CGObj.h"

#include <array>
#include <string>

class CIdxRead;

// One slot line and the save it shows.
struct SaveSlot
{
    HGOBJ hDate = nullptr;
    HGOBJ hNumber = nullptr;
    HGOBJ hTitle = nullptr;
    int32_t nHasSave = 0; // the slot's file was read or written
    SYSTEMTIME time{};    // local time of the save
    StoryData data;
};

// At most this many bytes of a chapter title are shown, cut before a character that would not fit whole.
inline constexpr size_t SAVELOAD_TITLE_BYTES = 24;
// The title cut to at most maxBytes bytes, never in the middle of a double-byte character.
std::string CutChapterTitle(const char* title, size_t maxBytes = SAVELOAD_TITLE_BYTES);

class CSaveLoadTask : public CScreenTask
{
public:
    static constexpr int kSlotCount = 11;

    enum : DWORD
    {
        SAVELOAD_SAVE = 0x1,        // save mode (task 13)
        SAVELOAD_ANSWER = 0x2,      // the dialog's answer comes with the next update
        SAVELOAD_LOADED = 0x4,      // the stack is replaced once the out part ends
        SAVELOAD_INTERACTIVE = 0x8, // the in part has ended and the screen takes input
    };

    // Button ids.
    enum : LONG
    {
        SAVELOAD_LOAD_FIRST = 210,
        SAVELOAD_LOAD_CLOSE = 222,
        SAVELOAD_SAVE_FIRST = 230,
        SAVELOAD_SAVE_CLOSE = 242,
    };

    explicit CSaveLoadTask(CGameFrame* frame, IScreenFrame* screen = nullptr);
    ~CSaveLoadTask() override;

    LONG Init(TaskEntry* entry) override;
    LONG OnUpdateFrame(float elapsedSeconds) override;
    void OnKeyDown(int virtualKey, LPARAM lParam) override;
    void OnUser(UINT msg, WPARAM wParam, LPARAM lParam) override;

    DWORD GetFlags() const { return m_dwState; }
    HGOBJ GetButtons() const { return m_hRat; }
    int GetSelected() const { return m_nSelected; }
    const SaveSlot& GetSlot(int index) const { return m_slots[static_cast<size_t>(index)]; }
    // The line that tells the player a save was not written; NULL until one failed.
    HGOBJ GetFailureNote() const { return m_hNote; }
    // The slot the screen focuses first: the next to be written in save mode, the oldest in load mode.
    int FindFirstEmptySlot() const;
    int FindOldestSlot() const;

private:
    bool Is(DWORD mask) const { return (m_dwState & mask) != 0; }
    void Set(DWORD mask) { m_dwState |= mask; }
    void Reset(DWORD mask) { m_dwState &= ~mask; }

    LONG OpenTables(std::string* pattern);
    void MakeFont();
    void ReadSlots();
    void BuildSlotTexts(int slot, LONG y);
    void CloseSlotTexts(SaveSlot& slot);
    void ShowFailureNote();
    void SaveToSlot();
    void LoadFromSlot();
    void CloseScreen();
    void OnButton(LONG id);
    std::string SlotPath(int slot) const;

    CIdxRead* m_pTable = nullptr;
    std::array<SaveSlot, kSlotCount> m_slots;
    HGOBJ m_hRat = nullptr;
    HGOBJ m_hNote = nullptr;
    DWORD m_dwState = 0;
    HFONT m_hFont = nullptr;
    HFONT m_hFontReplaced = nullptr; // given back to the manager when the screen goes
    int m_nSelected = -1;
    std::string m_strPattern; // BASE/SAVEDATA: the saves' names under the program folder
};
