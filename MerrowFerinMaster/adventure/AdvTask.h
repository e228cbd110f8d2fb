// The story's task (ids 1 and 11): the scenario interpreter and the adventure screen joined. Each frame the
// interpreter reads while the screen lets it, then the screen shows what was read in the same frame.
#pragma once

#include "adventure/screen/EskDraw.h"
#include "adventure/script/EskScript.h"
#include "frame/CTask.h"

#include <cstdint>

// Any interpreter error: the game ends with the general internal-error message.
inline constexpr LONG ADVTASK_ERR_SCRIPT = MakeGameError(0xF0000000);

class CAdvTask : public CTask
{
public:
    // screen NULL: the game frame's own view.
    explicit CAdvTask(CGameFrame* frame, IScreenFrame* screen = nullptr);
    ~CAdvTask() override;

    // A new story from the scenario of the story state, or (param not 0) the saved one of the progress
    // record; 0 or the first error.
    LONG Init(TaskEntry* entry) override;
    LONG OnValidateDevice(IDirect3DDevice8* device) override;
    // 0, ADVTASK_ERR_SCRIPT, or the screen's error.
    LONG OnUpdateFrame(float elapsedSeconds) override;
    LONG OnScene() override;
    LONG OnInvalidateDevice() override;
    LONG OnIntervalEvent(DWORD missedPeriods) override;
    void OnKeyDown(int virtualKey, LPARAM lParam) override;
    void OnKeyUp(int virtualKey, LPARAM lParam) override;
    void OnLButtonDown(UINT keyFlags, POINT pt) override;
    void OnLButtonUp(UINT keyFlags, POINT pt) override;
    void OnMouseWheel(UINT keyFlags, short delta, POINT pt) override;
    void OnRButtonUp(UINT keyFlags, POINT pt) override;
    void OnUser(UINT msg, WPARAM wParam, LPARAM lParam) override;

    TaskEntry* GetEntry() const { return m_pEntry; }
    int32_t IsRunning() const { return m_nRunning; }
    Esk_Script& Script() { return m_script; }
    Esk_Draw& Draw() { return m_draw; }
    const Esk_Draw& Draw() const { return m_draw; }

private:
    TaskEntry* m_pEntry = nullptr;
    // 1 while the interpreter steps each frame; the screen stops and restarts it.
    int32_t m_nRunning = 0;
    // Declared before the screen: the screen, which refers to it, goes first.
    Esk_Script m_script;
    Esk_Draw m_draw;
    CGameFrameScreen m_frameScreen;
    IScreenFrame* m_pScreen;
};
