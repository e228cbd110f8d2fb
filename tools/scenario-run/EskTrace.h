// A scenario of a game folder played headless, as the adventure screen would drive it, written down as UTF-8
// text: each step's display code, arguments, speaker and changed page lines, every sound call, the choices
// (answered with a chosen index) and, at the end, the variables. scenario-run prints it; the tests compare it
// with their golden traces.
//
// Timed waits pass on the virtual clock at 1/60 s a step; a music fade-out ends at the next step.
#pragma once

#include "EskSoundRecorder.h"

#include "adventure/script/EskScript.h"
#include "frame/DetachedScreen.h"
#include "frame/state/GameState.h"

#include <memory>
#include <string>

enum EskTraceEnd : int
{
    ESK_TRACE_EXIT = 0,   // the scenario reached its \Exit(
    ESK_TRACE_FAILED = 1, // Step failed (or the scenario did not start)
    ESK_TRACE_BOUND = 2,  // the step bound came first
};

class EskTrace final : public CDetachedScreen, public EskSoundRecorder
{
public:
    EskTrace();
    ~EskTrace();
    EskTrace(const EskTrace&) = delete;
    EskTrace& operator=(const EskTrace&) = delete;

    // The game folder and its base table; the game state gets the heroine records a new game has. False
    // (with a line in the trace) when the base table cannot be opened.
    bool Open(const std::string& folder);
    // The state carries over from one scenario to the next, as in the game.
    GameState& State() { return *m_state; }
    Esk_Script* Script() { return m_script.get(); }

    // Ends the last interpreter and starts scenario number scenario on a new one; 0 or StartScenario's error.
    LONG Start(int scenario);
    // Steps up to steps times; choice is taken at every selection (0 when there are fewer choices).
    EskTraceEnd Run(int steps, int choice);
    // Ends the interpreter as the adventure task's end does (its sound calls are traced).
    void End();
    // After an exit, what it wrote back into the game state; otherwise the interpreter's own variables.
    void PrintVariables();

    const std::string& Text() const { return m_text; }
    // The text so far, which the trace then forgets.
    std::string TakeText();

    // Settings saves are traced.
    LONG SaveSettings() override;

    // Every sound call is traced; music plays from its Play to its Stop, Close or faded end, and a wave
    // never ends.
    BOOL IsPlaying(HDSWAVE) override { return TRUE; }

private:
    void Record(const Call& call) override;
    void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A sound call or settings save: held while a Step runs, so that it prints under that step's line.
    void Note(const char* format, ...) __attribute__((format(printf, 2, 3)));
    static void Append(std::string& to, const char* format, va_list args);
    void PrintStep(int step, int stepped, const tagEskDrawState& drawn);

    std::unique_ptr<GameState> m_state;
    std::unique_ptr<Esk_Script> m_script;
    std::string m_text;
    std::string m_held;
    bool m_bHolding = false;
    bool m_bExited = false;
    bool m_bFading = false;
};

// Code page 932 text as UTF-8; the star marks of the page show as <*> and <**>, a line feed as \n.
std::string EskTraceUtf8(const char* sjis);
