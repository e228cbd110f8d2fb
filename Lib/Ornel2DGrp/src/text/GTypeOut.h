// The type-out schedule of a text: with a type-out time of T ms, character k begins to fade in once
// k x T / 32 ms have passed (at most two new ones a step), each fade lasts T / 8 ms, and the text is
// complete when the last character's fade has ended. The text object runs the characters; this keeps the
// counters and says what each step does.
#pragma once

#include "platform/platform.h"

namespace gtext {

enum TypeState : int32_t
{
    TYPE_NOT_STARTED = 0,
    TYPE_TYPING = 1,
    TYPE_COMPLETE = 2,
};

// Update's time that completes a typing text at once.
constexpr DWORD kCompleteNowMs = 0x7FFFFFFF;
// A character's Update result when its fade has just ended.
constexpr DWORD kEffectEnded = 0x2;

struct TypeStep
{
    int first;  // characters first..target that are still hidden start their fade
    int target; // afterwards characters 0..target are updated
    int32_t fadeMs;
};

class TypeOut
{
public:
    enum class Action
    {
        Step,        // typing: BeginStep, run the characters, EndStep
        CompleteNow, // typing ended by kCompleteNowMs: show every character, stop their fades; no message
        Animate,     // complete: the characters and the text run their own effects
    };

    // A new text of count characters; typeMs 0 shows it at once (complete), otherwise it types out from
    // the first Update.
    void Start(int count, DWORD typeMs);
    // What Update (ms) does; the first Update of a new typing text starts it.
    Action BeginUpdate(DWORD ms);
    // The step's characters; false when the step does nothing (no time passed).
    bool BeginStep(DWORD ms, TypeStep* step);
    // lastResult: the Update result of the last character updated in this step. true when the text has
    // just completed: the caller posts its message.
    bool EndStep(DWORD lastResult);
    void CompleteNow();

    TypeState State() const { return m_state; }
    int32_t TypeTime() const { return m_typeTime; }
    int32_t Remaining() const { return m_remaining; }
    int Count() const { return m_count; }
    int Shown() const { return m_shown; }
    int Last() const { return m_count > 0 ? m_count - 1 : 0; }

private:
    TypeState m_state = TYPE_NOT_STARTED;
    int32_t m_typeTime = 0;
    int32_t m_remaining = 0;
    BYTE m_count = 0;
    BYTE m_shown = 0;
};

} // namespace gtext
