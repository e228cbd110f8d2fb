/*
 * Tracks how much of a text has been typed out. Start sets the count and the typing time,
 * BeginUpdate picks the action for an update, and BeginStep reveals characters. EndStep marks
 * completion once the last character's effect has ended.
 */
#include "text/GTypeOut.h"

#include "text/GTextScan.h"

#include <algorithm>

namespace gtext {

void TypeOut::Start(int count, DWORD typeMs)
{
    // Counts outside 0 to 32 are clamped, so a negative count shows nothing.
    m_count = BYTE(std::clamp(count, 0, kMaxTextChars));
    // The times are signed: a larger request would make them negative.
    const int32_t time = int32_t(std::min<DWORD>(typeMs, 0x7FFFFFFF));
    m_typeTime = m_remaining = time;
    if (time != 0)
    {
        m_shown = 0;
        m_state = TYPE_NOT_STARTED;
    }
    else
    {
        m_shown = BYTE(Last());
        m_state = TYPE_COMPLETE;
    }
}

TypeOut::Action TypeOut::BeginUpdate(DWORD ms)
{
    if (m_state == TYPE_NOT_STARTED)
        m_state = TYPE_TYPING;
    if (m_state == TYPE_COMPLETE)
        return Action::Animate;
    if (ms == kCompleteNowMs)
    {
        CompleteNow();
        return Action::CompleteNow;
    }
    return Action::Step;
}

bool TypeOut::BeginStep(DWORD ms, TypeStep* step)
{
    if (ms == 0)
        return false;
    m_remaining = int32_t(std::max<int64_t>(0, int64_t(m_remaining) - int64_t(ms)));
    const int last = Last();
    int target = last;
    if (m_typeTime > 0)
        target = int(BYTE((int64_t(m_typeTime) - m_remaining) * 32 / m_typeTime));
    // At most two more characters appear per step, so starting from 0 the example above stops at
    // 2.
    target = std::min({target, last, m_shown + 2});
    step->first = m_shown == 0 ? 0 : m_shown + 1;
    step->target = target;
    // This is an eighth of the typing time: 125 ms for 1000.
    step->fadeMs = int32_t(int64_t(m_typeTime) * 4 / 32);
    m_shown = BYTE(target);
    return true;
}

bool TypeOut::EndStep(DWORD lastResult)
{
    if (m_state != TYPE_TYPING || m_shown != Last() || !(lastResult & kEffectEnded))
        return false;
    m_remaining = 0;
    m_typeTime = 0;
    m_state = TYPE_COMPLETE;
    return true;
}

void TypeOut::CompleteNow()
{
    m_typeTime = m_remaining = 0;
    m_shown = BYTE(Last());
    m_state = TYPE_COMPLETE;
}

} // namespace gtext
