// The battle's time: the smoothed frame time the panels and the camera animate with, the
// step the objects run on, the remaining time with its clock pictures, and the latches that pause or freeze
// it. The world owns one and steps it first each frame.
#pragma once

#include "Orn2DGrp/CGObj.h"

#include <cstdint>

class CGMan;
class CSlgUiPaths;

class CSlgClock
{
public:
    // The smoothing history filled with one frame time and its write index back at the start.
    void ResetHistory(float frame);
    // Takes the frame's time into the history (paused frames stay out, so the objects resume at
    // the rate they left); the smoothed time and the steady flag follow. The object step before pauses.
    float Tick(float elapsed);
    // The remaining time less the step, never below 0, unless time is frozen.
    void CountDown(float step);
    // The seven digits of the remaining time, and their pictures shown (all hidden and the pause picture
    // shown while the player pauses).
    void ShowTime(CGMan* gman);

    // Opens the clock frame, the ten digit pictures with their copies for the other six positions, and the
    // pause picture, from the clock's rows of the UI path table.
    void OpenPictures(CGMan& gman, const CSlgUiPaths* paths);
    // Closes the pictures (when there is a 2D manager) and forgets them.
    void ClosePictures(CGMan* gman);
    // Forgets the digit pictures without closing them: the 2D manager that held them is gone.
    void ForgetDigitPictures();

    // The frame's two steps from the object step Tick gave: the panels stop while the player pauses, the
    // objects while either pause holds. The objects' step.
    float SplitStep(float step)
    {
        m_fPanelElapsed = m_bPlayerPause ? 0.0f : step;
        return IsPaused() ? 0.0f : step;
    }
    // The objects' step of this frame, once the panels that hold the battle were asked.
    void SetObjectStep(float step) { m_fElapsed = step; }

    // Elapsed seconds: the objects' step (0 while paused), the panels' step (0 while the player pauses) and
    // the mean of the last 16 unpaused frames.
    float Elapsed() const { return m_fElapsed; }
    float PanelElapsed() const { return m_fPanelElapsed; }
    float SmoothElapsed() const { return m_fSmoothElapsed; }
    void SetSmoothElapsed(float elapsed) { m_fSmoothElapsed = elapsed; }
    // The smoothed frame time is below 0.1 s.
    int IsSteadyRate() const { return m_bSteadyRate; }
    void SetSteadyRate(int steady) { m_bSteadyRate = steady; }
    float RemainingTime() const { return m_fRemainingTime; }
    void SetRemainingTime(float seconds) { m_fRemainingTime = seconds; }

    bool IsPaused() const { return m_bSystemPause || m_bPlayerPause; }
    int IsSystemPaused() const { return m_bSystemPause; }
    int IsPlayerPaused() const { return m_bPlayerPause; }
    // The player may pause: no panel or menu holds the battle.
    int PauseAllowed() const { return m_bPauseAllowed; }
    int IsTimeFrozen() const { return m_bTimeFrozen; }
    int IsInputBlocked() const { return m_bInputBlocked; }
    int SkipsRender() const { return m_bSkipRender; }

    // A menu or an order entry holds the battle: the objects stop and the player cannot pause.
    void PauseForSystem()
    {
        m_bSystemPause = 1;
        m_bPauseAllowed = 0;
    }
    void ResumeFromSystem()
    {
        m_bPauseAllowed = 1;
        m_bSystemPause = 0;
    }
    void SetSystemPause(int paused) { m_bSystemPause = paused; }
    void SetPlayerPause(int paused) { m_bPlayerPause = paused; }
    void AllowPause(int allowed) { m_bPauseAllowed = allowed; }
    // The pause key: lifts the player's pause, or pauses when allowed.
    void TogglePlayerPause(bool allowed)
    {
        if (m_bPlayerPause)
            m_bPlayerPause = 0;
        else if (allowed)
            m_bPlayerPause = 1;
    }
    // Frozen time stops the countdown and the clicks.
    void Freeze(int frozen) { m_bTimeFrozen = frozen; }
    void BlockInput(int blocked) { m_bInputBlocked = blocked; }
    // A cut-in or the loading screen holds both time and input.
    void Hold(int held)
    {
        m_bTimeFrozen = held;
        m_bInputBlocked = held;
    }
    void SkipRender(int skip) { m_bSkipRender = skip; }
    int Digit(int position) const { return m_nClockDigits[position]; }
    HGOBJ FramePicture() const { return m_hClockFrame; }
    HGOBJ PausePicture() const { return m_hPausePicture; }
    HGOBJ DigitPicture(int position, int digit) const { return m_hClockDigits[position][digit]; }
    const float* History() const { return m_fFrameHistory; }
    int HistoryIndex() const { return m_nFrameHistory; }

private:
    float m_fRemainingTime = 0.0f;
    float m_fElapsed = 0.0f;
    float m_fPanelElapsed = 0.0f;
    float m_fSmoothElapsed = 0.0f;
    int m_bSteadyRate = 0;
    int m_bSystemPause = 0;
    int m_bPlayerPause = 0;
    int m_bPauseAllowed = 0;
    int m_bTimeFrozen = 0;
    int m_bInputBlocked = 0;
    int m_bSkipRender = 0;
    float m_fFrameHistory[16] = {};
    int m_nFrameHistory = 0;
    HGOBJ m_hClockFrame = nullptr;
    HGOBJ m_hClockDigits[7][10] = {}; // ten pictures per position
    int m_nClockDigits[7] = {};
    HGOBJ m_hPausePicture = nullptr;
};
