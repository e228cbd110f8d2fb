/*
 * Runs the story as one task by joining a scenario interpreter to its adventure screen. Init
 * starts a new scenario, or resumes a saved one, and gives the screen the running flag that both
 * of them share. OnUpdateFrame steps the interpreter only while that flag is 1 and then updates
 * the screen in the same frame. Every device, timer and input event goes straight to the screen.
 * OnUser tells the interpreter about a music message before the screen sees it.
 */
#include "adventure/AdvTask.h"

#include "frame/state/GameState.h"

#include <ctime>

CAdvTask::CAdvTask(CGameFrame* frame, IScreenFrame* screen)
    : CTask(frame), m_script(frame, screen), m_draw(frame, screen), m_frameScreen(frame),
      m_pScreen(screen ? screen : &m_frameScreen)
{}

CAdvTask::~CAdvTask()
{
    m_draw.Release();
}

LONG CAdvTask::Init(TaskEntry* entry)
{
    m_pEntry = entry;
    m_script.SetRandomSeed(static_cast<uint32_t>(std::time(nullptr)));

    const GameState* state = m_pScreen->GetGameState();
    // A resume needs a saved script blob in the progress record; without one, a nonzero param
    // still starts a new scenario.
    const bool saved = state && state->story.progress.cBlob[PROGRESS_BLOB_SCRIPT].GetSize() != 0;
    if (entry && entry->param != 0 && saved)
    {
        // The screen lets the interpreter run again once the restored page, choice or item window is done.
        LONG result = m_script.ResumeScenario();
        if (result == 0)
            result = m_draw.Resume(entry, &m_script, &m_nRunning);
        return result;
    }

    LONG result = m_script.StartScenario();
    if (result == 0)
        result = m_draw.Start(entry, &m_script, &m_nRunning);
    if (result == 0)
        m_nRunning = 1;
    return result;
}

LONG CAdvTask::OnValidateDevice(IDirect3DDevice8* device)
{
    return m_draw.ValidateDevice(device);
}

LONG CAdvTask::OnUpdateFrame(float elapsedSeconds)
{
    // An interpreter step that returns -1 ends the frame before the screen is updated.
    if (m_nRunning == 1 && m_script.Step() == -1)
        return ADVTASK_ERR_SCRIPT;
    return m_draw.OnUpdateFrame(elapsedSeconds);
}

LONG CAdvTask::OnScene()
{
    return m_draw.Render();
}

LONG CAdvTask::OnInvalidateDevice()
{
    return m_draw.InvalidateDevice();
}

LONG CAdvTask::OnIntervalEvent(DWORD missedPeriods)
{
    return m_draw.OnIntervalEvent(missedPeriods);
}

void CAdvTask::OnKeyDown(int virtualKey, LPARAM lParam)
{
    m_draw.OnKeyDown(virtualKey, lParam);
}

void CAdvTask::OnKeyUp(int virtualKey, LPARAM lParam)
{
    m_draw.OnKeyUp(virtualKey, lParam);
}

void CAdvTask::OnLButtonDown(UINT keyFlags, POINT pt)
{
    m_draw.OnLButtonDown(keyFlags, pt);
}

void CAdvTask::OnLButtonUp(UINT keyFlags, POINT pt)
{
    m_draw.OnLButtonUp(keyFlags, pt);
}

void CAdvTask::OnMouseWheel(UINT keyFlags, short delta, POINT pt)
{
    m_draw.OnMouseWheel(keyFlags, delta, pt);
}

void CAdvTask::OnRButtonUp(UINT keyFlags, POINT pt)
{
    m_draw.OnRButtonUp(keyFlags, pt);
}

void CAdvTask::OnUser(UINT msg, WPARAM wParam, LPARAM lParam)
{
    m_script.OnBgmEnd(msg);
    m_draw.OnUser(msg, wParam, lParam);
}
