/*
 * Keeps one process-wide input state that every RAT button group shares: it is built when the
 * first group counts in and deleted when the last one counts out. Active groups sit either in an
 * exclusive stack, where only the front group takes input, or in a normal list, where every group
 * takes input and the earliest activated wins a hit test. Mouse moves focus the button under the
 * pointer. A left press captures the mouse, and the release fires the focused button by posting
 * messages to the input window. Keys move the focus along the candidates NextCandidate picks, and
 * the cursor glides there over GlideStep calls before Focus shows the button. While any group
 * blocks, every mouse and key handler does nothing.
 */
#include "GRatInput.h"

#include "GLock.h"
#include "Orn2DGrp/CGMan.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>

namespace g2d::ratin {

namespace {

// Bits of InputState::flags. kCaptured is set from a left press until the left release or a right
// press; kGliding is set while the cursor travels toward a button the keyboard chose.
constexpr DWORD kCaptured = 0x2;
constexpr DWORD kGliding = 0x4;

struct InputState
{
    std::vector<CRatButtonGroup*> exclusive; // most recently activated first
    std::vector<CRatButtonGroup*> normal;    // in activation order
    // The buttons of the normal list's groups, by id; entries come and go with their group.
    std::multimap<LONG, CRatButtonGroup*> ids;
    // focusedGroup can stay set while focusedId is -1, because Activate and BringToFront reset
    // only the id; -1 is what marks "no focus".
    CRatButtonGroup* focusedGroup = nullptr;
    LONG focusedId = -1;
    DWORD flags = 0;
    // A set, so a group that blocks twice is cleared by a single unblock.
    std::set<const CRatButtonGroup*> blocking;
    // The glide in percent, 0 to 100, advanced by the milliseconds GlideStep receives, so a full
    // glide takes 100 ms of steps.
    LONG progress = 0;
    POINT start = {};
    POINT target = {};
    HWND window = nullptr;
};

// Starts at -1, so the first GroupCreated sees 0 and builds the state; with N groups alive it
// holds N.
volatile LONG s_live = -1;
InputState* s_state = nullptr;

void Erase(std::vector<CRatButtonGroup*>& list, const CRatButtonGroup* group)
{
    list.erase(std::remove(list.begin(), list.end(), group), list.end());
}

bool Contains(const std::vector<CRatButtonGroup*>& list, const CRatButtonGroup* group)
{
    return std::find(list.begin(), list.end(), group) != list.end();
}

void EnterIds(CRatButtonGroup* group)
{
    for (const auto& entry : group->Buttons())
        s_state->ids.emplace(entry.first, group);
}

void LeaveIds(const CRatButtonGroup* group)
{
    // erase returns the next iterator, so one pass removes every entry of the group under any id.
    for (auto it = s_state->ids.begin(); it != s_state->ids.end();)
        it = it->second == group ? s_state->ids.erase(it) : std::next(it);
}

bool IsOneOf(const tagRatButton& b, HGOBJ h)
{
    // A null handle never matches, even when one of the button's picture slots is null.
    return h && (h == b.hNormal || h == b.hFocus || h == b.hLocked || h == b.hDisabled);
}

bool PictureShown(HGOBJ h)
{
    const CGTexObj* obj = CGTexObj::FromHandle(h);
    return obj && !obj->Is(GOBJ_STATE_HIDDEN);
}

bool InputPossible()
{
    return s_state && s_state->blocking.empty() && (!s_state->exclusive.empty() || !s_state->normal.empty());
}

void Post(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (s_state->window)
        PostMessageA(s_state->window, message, wParam, lParam);
}

// The object under the point and the group whose manager holds it.
bool HitSearch(POINT pt, HGOBJ* hit, CRatButtonGroup** group)
{
    // While any exclusive group is active, only the front one is tested, and a miss there ends the
    // search without trying the normal groups.
    if (!s_state->exclusive.empty())
    {
        CRatButtonGroup* first = s_state->exclusive.front();
        *hit = first->GetMan() ? first->GetMan()->PtCanClick(pt) : nullptr;
        *group = first;
        return *hit != nullptr;
    }
    // Normal groups are tried in activation order, so where groups overlap, the earliest activated
    // one wins.
    for (CRatButtonGroup* g : s_state->normal)
    {
        if (!g->GetMan())
            continue;
        if (HGOBJ h = g->GetMan()->PtCanClick(pt))
        {
            *hit = h;
            *group = g;
            return true;
        }
    }
    return false;
}

// Fires the focused button; false when nothing fired.
bool Fire()
{
    if (!s_state || !s_state->blocking.empty())
        return false;
    CRatButtonGroup* group = s_state->focusedGroup;
    if (!group || s_state->focusedId == -1)
        return false;
    if (!s_state->exclusive.empty() && s_state->exclusive.front() != group)
        return false;
    tagRatButton* b = group->Find(s_state->focusedId);
    if (!b)
        return false;
    // The decide sound wins when both sound bits are set.
    if (b->dwState & RATBTN_DECIDE_SOUND)
        Post(WM_RAT_BUTTON_SOUND, 1, 1);
    else if (b->dwState & RATBTN_CANCEL_SOUND)
        Post(WM_RAT_BUTTON_SOUND, 1, 0);
    // The id goes through LONG_PTR, so a negative id is sign-extended into WPARAM on 64-bit
    // builds.
    Post(WM_RAT_BUTTON, static_cast<WPARAM>(static_cast<ULONG_PTR>(static_cast<LONG_PTR>(b->lId))),
         reinterpret_cast<LPARAM>(group->GetOwner()));
    return true;
}

void MoveFocus(bool forward, LONG lParam)
{
    if (!s_state || !s_state->blocking.empty())
        return;
    struct Target
    {
        CRatButtonGroup* group;
        tagRatButton* button;
    };
    std::vector<Candidate> candidates;
    std::vector<Target> targets;
    auto add = [&](CRatButtonGroup* g, tagRatButton& b) {
        const bool eligible = (b.dwState & RATBTN_ENABLED) && b.lphSlot && PictureShown(*b.lphSlot);
        candidates.push_back(Candidate{b.lId, g, eligible});
        targets.push_back(Target{g, &b});
    };
    if (!s_state->exclusive.empty())
    {
        CRatButtonGroup* first = s_state->exclusive.front();
        for (auto& entry : first->Buttons())
            add(first, entry.second);
    }
    else
    {
        if (s_state->normal.empty())
            return;
        // The multimap is ordered by id, so the keyboard walks all normal groups' buttons in
        // ascending id, with equal ids in the order their groups entered.
        for (const auto& entry : s_state->ids)
            if (tagRatButton* b = entry.second->Find(entry.first))
                add(entry.second, *b);
    }
    const int next = NextCandidate(candidates, s_state->focusedId, s_state->focusedGroup, forward);
    if (next < 0)
        return;
    // candidates and targets are filled in step, so the chosen index names the same button in
    // both.
    const Target target = targets[static_cast<size_t>(next)];
    // The old button gets its normal, locked or disabled picture back, and the focus record is
    // cleared before the new one is set.
    if (s_state->focusedGroup)
        Unfocus(s_state->focusedGroup);

    const CGTexObj* normal = CGTexObj::FromHandle(target.button->hNormal);
    if (!normal)
        return;
    const HWND window = s_state->window;
    POINT cursor = {};
    GetCursorPos(&cursor);
    POINT client = cursor;
    RECT rc = {};
    if (window)
    {
        ScreenToClient(window, &client);
        GetClientRect(window, &rc);
    }
    // Without a window, or with the cursor outside the client area, the focus moves at once with
    // no glide.
    if (!window || !PtInRect(&rc, client))
    {
        Focus(target.group, target.button->lId);
        return;
    }
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    const RECT& r = normal->Rect();
    // The halving is integer: left 10 and right 31 give a centre of 20.
    const float cx = static_cast<float>((r.left + r.right) / 2);
    const float cy = static_cast<float>((r.top + r.bottom) / 2);
    const D3DXMATRIX& m = normal->GetMatrix();
    s_state->start = cursor;
    // The centre goes through the 2D part of the picture's matrix (rows 1 and 2 plus the
    // translation row 4), then is offset by the client origin in screen coordinates, giving the
    // screen point the glide heads for.
    s_state->target = POINT{origin.x + static_cast<LONG>(cx * m._11 + cy * m._21 + m._41),
                            origin.y + static_cast<LONG>(cx * m._12 + cy * m._22 + m._42)};
    // The focus is recorded here, but Focus runs only when GlideStep arrives, so the focus picture
    // and sound come at the end of the glide.
    s_state->focusedGroup = target.group;
    s_state->focusedId = target.button->lId;
    // A repeating key jumps at the next step instead of gliding.
    s_state->progress = (static_cast<DWORD>(lParam) & 0x40000000u) ? 100 : 0;
    s_state->flags |= kGliding;
}

} // namespace

void GroupCreated()
{
    if (InterlockedIncrement(&s_live) == 0)
    {
        s_state = new InputState;
        // The second increment counts the group that built the state, so s_live becomes 1.
        InterlockedIncrement(&s_live);
    }
}

void GroupDestroyed(CRatButtonGroup* group)
{
    if (s_state)
    {
        // After deactivating, the group is erased from every list anyway, so no pointer to it
        // stays behind.
        if (group->IsActive())
            Deactivate(group);
        // Never left dangling, whether the group was in a list or not.
        Erase(s_state->exclusive, group);
        Erase(s_state->normal, group);
        LeaveIds(group);
        s_state->blocking.erase(group);
        if (s_state->focusedGroup == group)
        {
            if (s_state->flags & kCaptured)
                ReleaseCapture();
            s_state->focusedGroup = nullptr;
            // Clearing all flags also ends any glide toward the destroyed group.
            s_state->flags = 0;
            s_state->focusedId = -1;
        }
    }
    if (InterlockedDecrement(&s_live) == 0)
    {
        // The counter goes back to -1, so the next GroupCreated builds a fresh state.
        InterlockedDecrement(&s_live);
        delete s_state;
        s_state = nullptr;
    }
}

void SetInputWindow(HWND hwnd)
{
    // A null window is ignored, and the previous window keeps receiving messages.
    if (s_state && hwnd)
        s_state->window = hwnd;
}

void Activate(CRatButtonGroup* group)
{
    if (!s_state)
        return;
    if (group->IsExclusive())
    {
        // The newest exclusive group goes to the front and takes all input, while the old front
        // waits behind it.
        s_state->exclusive.insert(s_state->exclusive.begin(), group);
        s_state->focusedId = -1;
    }
    else
    {
        s_state->normal.push_back(group);
        EnterIds(group);
    }
}

void Deactivate(CRatButtonGroup* group)
{
    if (!s_state)
        return;
    if (group->IsExclusive())
    {
        std::vector<CRatButtonGroup*>& ex = s_state->exclusive;
        if (!ex.empty() && ex.front() == group)
        {
            // The group that takes input next starts from fresh buttons.
            auto next = std::find_if(ex.begin() + 1, ex.end(), [group](auto* g) { return g != group; });
            if (next != ex.end())
                (*next)->ResetButtons();
            else
                for (CRatButtonGroup* g : std::vector<CRatButtonGroup*>(s_state->normal))
                    g->ResetButtons();
        }
        Erase(ex, group);
    }
    else
    {
        Erase(s_state->normal, group);
        LeaveIds(group);
    }
    // A glide toward a button of a group that leaves would never end, and would hold off the mouse.
    if (s_state->focusedGroup == group)
    {
        s_state->focusedGroup = nullptr;
        s_state->focusedId = -1;
        s_state->flags &= ~kGliding;
        s_state->progress = 0;
    }
}

bool TakesInput(const CRatButtonGroup* group)
{
    if (!s_state)
        return false;
    if (!s_state->exclusive.empty())
        return s_state->exclusive.front() == group;
    return Contains(s_state->normal, group);
}

void Focus(CRatButtonGroup* group, LONG id)
{
    if (!s_state || !group)
        return;
    tagRatButton* b = group->Find(id);
    if (!b)
        return;
    // The previously focused button is not unfocused here; MoveFocus and MouseMove call Unfocus
    // first.
    b->dwState |= RATBTN_FOCUSED;
    group->ShowButtonPicture(*b, b->hFocus);
    s_state->focusedId = id;
    s_state->focusedGroup = group;
    if (b->dwState & RATBTN_FOCUS_SOUND)
        Post(WM_RAT_BUTTON_SOUND, 0, 0);
}

void Unfocus(CRatButtonGroup* group)
{
    // Ignored unless the group takes input and holds the focus, so a group behind an exclusive
    // front keeps its focus picture.
    if (!s_state || !group || !TakesInput(group) || s_state->focusedId == -1 ||
        s_state->focusedGroup != group)
        return;
    tagRatButton* b = group->Find(s_state->focusedId);
    if (!b)
        return;
    // ENABLED is set again only for locked and normal buttons, so a disabled button is left
    // ineligible for MoveFocus.
    b->dwState &= ~(RATBTN_FOCUSED | RATBTN_ENABLED);
    HGOBJ picture;
    if (b->dwState & RATBTN_DISABLED)
        picture = group->DisabledPicture(*b);
    else if (b->dwState & RATBTN_LOCKED)
    {
        picture = b->hLocked;
        b->dwState |= RATBTN_ENABLED;
    }
    else
    {
        picture = b->hNormal;
        b->dwState |= RATBTN_NORMAL | RATBTN_ENABLED;
    }
    group->ShowButtonPicture(*b, picture);
    s_state->focusedId = -1;
    s_state->focusedGroup = nullptr;
}

LONG FocusedId()
{
    return s_state ? s_state->focusedId : -1;
}

CRatButtonGroup* FocusedGroup()
{
    return s_state ? s_state->focusedGroup : nullptr;
}

void ClearFocus()
{
    if (!s_state)
        return;
    // Only the record is dropped; the button keeps whatever picture it shows.
    s_state->focusedId = -1;
    s_state->focusedGroup = nullptr;
}

void SetBlocking(const CRatButtonGroup* group, bool blocking)
{
    if (!s_state)
        return;
    if (blocking)
        s_state->blocking.insert(group);
    else
        s_state->blocking.erase(group);
}

bool Blocked()
{
    return s_state && !s_state->blocking.empty();
}

void GlideStep(CRatButtonGroup* group, DWORD ms)
{
    // Steps from groups other than the focused one, and steps of 0 ms, are ignored.
    if (!s_state || !(s_state->flags & kGliding) || ms == 0 || s_state->focusedGroup != group)
        return;
    // Clamped at 100. With start (100,200), target (300,100) and progress 25, GlidePoint gives
    // (150,175).
    s_state->progress = static_cast<LONG>(std::min<DWORD>(static_cast<DWORD>(s_state->progress) + ms, 100));
    const POINT p = GlidePoint(s_state->start, s_state->target, s_state->progress);
    SetCursorPos(p.x, p.y);
    if (s_state->progress < 100)
        return;
    s_state->flags &= ~kGliding;
    s_state->progress = 0;
    Focus(group, s_state->focusedId);
}

ErrorCode BringToFront(CRatButtonGroup* group)
{
    if (!s_state || !group->IsExclusive() || !group->IsActive() || !Contains(s_state->exclusive, group))
        return 0xF1FFFFFF;
    Erase(s_state->exclusive, group);
    s_state->exclusive.insert(s_state->exclusive.begin(), group);
    // The id is reset while focusedGroup stays set, so a later Fire or Unfocus finds no focused
    // button.
    s_state->focusedId = -1;
    return 0;
}

void SetExclusive(CRatButtonGroup* group, bool exclusive)
{
    group->SetExclusiveBit(exclusive);
    if (!s_state)
        return;
    const bool inExclusive = Contains(s_state->exclusive, group);
    const bool inNormal = Contains(s_state->normal, group);
    if (!inExclusive && !inNormal)
        return; // takes effect at the next activation
    Erase(s_state->exclusive, group);
    Erase(s_state->normal, group);
    // The id map holds the normal list's buttons and nothing else: it follows the group across.
    LeaveIds(group);
    if (exclusive)
        s_state->exclusive.push_back(group);
    else
    {
        s_state->normal.push_back(group);
        EnterIds(group);
    }
}

void MouseMove(POINT pt)
{
    // During a glide, mouse moves are ignored, so the cursor moves made by SetCursorPos cannot
    // steal the focus.
    if (!s_state || (s_state->flags & kGliding) || !s_state->blocking.empty())
        return;
    HGOBJ hit = nullptr;
    CRatButtonGroup* group = nullptr;
    if (!HitSearch(pt, &hit, &group))
    {
        if (s_state->focusedId != -1)
            Unfocus(s_state->focusedGroup);
        return;
    }
    // A hit on any picture of the focused button keeps the focus as it is.
    if (s_state->focusedId != -1 && s_state->focusedGroup)
    {
        if (const tagRatButton* b = s_state->focusedGroup->Find(s_state->focusedId))
            if (IsOneOf(*b, hit))
                return;
        Unfocus(s_state->focusedGroup);
    }
    for (auto& entry : group->Buttons())
    {
        const tagRatButton& b = entry.second;
        if (!b.hFocus)
            continue;
        // A button takes the focus only through the picture matching its current state, and only
        // if it has a focus picture.
        if ((hit == b.hNormal && (b.dwState & RATBTN_NORMAL)) ||
            (hit == b.hLocked && (b.dwState & RATBTN_LOCKED)) ||
            (hit == b.hDisabled && (b.dwState & RATBTN_DISABLED)))
        {
            Focus(group, entry.first);
            return;
        }
    }
}

void LButtonDown(POINT pt)
{
    if (!InputPossible())
        return;
    // Focus follows mouse moves only: a button that appeared under a resting pointer has none yet, and the
    // click would reach nothing.
    if (s_state->focusedId == -1 && !(s_state->flags & kGliding))
        MouseMove(pt);
    // Captured even when no button got the focus; the release then fires nothing.
    s_state->flags |= kCaptured;
    if (s_state->window)
        SetCapture(s_state->window);
}

void LButtonUp()
{
    if (!s_state || !(s_state->flags & kCaptured) || !s_state->blocking.empty())
        return;
    s_state->flags &= ~kCaptured;
    ReleaseCapture();
    // Fire runs after the capture is released and posts only when a focused button exists.
    Fire();
}

void RButtonDown()
{
    if (!s_state || !(s_state->flags & kCaptured) || !s_state->blocking.empty())
        return;
    // A right press abandons a pending left click: the capture ends without firing.
    s_state->flags &= ~kCaptured;
    ReleaseCapture();
}

void KeyDown(int vk, LONG lParam)
{
    if (!InputPossible())
        return;
    switch (vk)
    {
    case VK_TAB:
        // GetKeyState is negative while Shift is down, so Shift+Tab walks backward.
        MoveFocus(GetKeyState(VK_SHIFT) >= 0, lParam);
        break;
    case VK_RETURN:
        // A successful fire stops any glide, while the focus record stays as it is.
        if (Fire())
            s_state->flags &= ~kGliding;
        break;
    case VK_LEFT:
    case VK_UP:
        MoveFocus(false, lParam);
        break;
    case VK_RIGHT:
    case VK_DOWN:
        MoveFocus(true, lParam);
        break;
    default:
        break;
    }
}

} // namespace g2d::ratin
