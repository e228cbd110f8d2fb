// The process-wide input state of the RAT buttons: which button sets take input, the focus, the capture of
// the left button and the cursor glide. Everything here runs under CGMan::ms_cs.
#pragma once

#include "Orn2DGrp/CRatButtonGroup.h"

#include <vector>

namespace g2d::ratin {

// ---------------------------------------------------------------------------------------------------------
// Decisions, free of any state

// One button the keyboard may move the focus to, in the order the keyboard walks.
struct Candidate
{
    LONG id;
    const void* group;
    bool eligible; // enabled and its picture shown
};

// The candidate the focus moves to, or -1 for none. Without a focused id the first eligible one whatever the
// direction; else the next eligible one after (before) the focused button, wrapping around. Coming back to
// the focused button itself is no move.
inline int NextCandidate(const std::vector<Candidate>& list, LONG focusedId, const void* focusedGroup,
                         bool forward)
{
    const int n = static_cast<int>(list.size());
    if (n == 0)
        return -1;
    if (focusedId == -1)
    {
        for (int i = 0; i < n; ++i)
            if (list[i].eligible)
                return i;
        return -1;
    }
    const int step = forward ? 1 : -1;
    int current = -1;
    for (int i = 0; i < n && current < 0; ++i)
        if (list[i].id == focusedId && list[i].group == focusedGroup)
            current = i;
    if (current >= 0)
    {
        for (int k = 1; k < n; ++k)
        {
            const int j = ((current + k * step) % n + n) % n;
            if (list[j].eligible)
                return j;
        }
        return -1;
    }
    // The focused button is not among the candidates: start where its id would stand.
    int start = forward ? 0 : n - 1;
    if (forward)
    {
        while (start < n && list[start].id <= focusedId)
            ++start;
        start %= n;
    }
    else
    {
        while (start >= 0 && list[start].id >= focusedId)
            --start;
        start = (start + n) % n;
    }
    for (int k = 0; k < n; ++k)
    {
        const int j = ((start + k * step) % n + n) % n;
        if (list[j].eligible)
            return j;
    }
    return -1;
}

// The cursor point of a glide `progress` percent of the way from start to target.
inline POINT GlidePoint(POINT start, POINT target, LONG progress)
{
    return POINT{static_cast<LONG>(start.x + static_cast<long long>(progress) * (target.x - start.x) / 100),
                 static_cast<LONG>(start.y + static_cast<long long>(target.y - start.y) * progress / 100)};
}

// ---------------------------------------------------------------------------------------------------------
// The state. Groups count themselves in and out; the state exists while any group does.

void GroupCreated();
void GroupDestroyed(CRatButtonGroup* group);

// The window WM_RAT_BUTTON_SOUND and WM_RAT_BUTTON go to: the latest RAT object's.
void SetInputWindow(HWND hwnd);

void Activate(CRatButtonGroup* group);
void Deactivate(CRatButtonGroup* group);
bool TakesInput(const CRatButtonGroup* group);
void Focus(CRatButtonGroup* group, LONG id);
void Unfocus(CRatButtonGroup* group);
LONG FocusedId();
CRatButtonGroup* FocusedGroup();
void ClearFocus();

// A RAT object with buttons blocks input while it plays its in or out part; input is blocked while any does.
void SetBlocking(const CRatButtonGroup* group, bool blocking);
bool Blocked();
// Advances the cursor glide when the group holds the focus.
void GlideStep(CRatButtonGroup* group, DWORD ms);

// 0, or 0xF1FFFFFF when the group is not exclusive and active.
ErrorCode BringToFront(CRatButtonGroup* group);
void SetExclusive(CRatButtonGroup* group, bool exclusive);

void MouseMove(POINT pt);
// Focuses the button under the point first when none has the focus.
void LButtonDown(POINT pt);
void LButtonUp();
void RButtonDown();
void KeyDown(int vk, LONG lParam);

} // namespace g2d::ratin
