/*
 * Runs a set of screen buttons, each with four images (normal, focus, disable, on) and a flag
 * word, plus background base images, all handles on one CGMan, loaded from a caller's description
 * or from an index table. A state machine drives them: loading moves EMPTY to LOADED, Start makes
 * it SHOW_PENDING, the next Update shows the set and makes it ACTIVE, a mouse press makes it
 * PRESSED, a release over the focused button or Decide makes it DECIDED, and the following Update
 * turns that into REPORTED for GetDecided. Deactivate returns to LOADED and Release to EMPTY,
 * closing everything. Update moves the focus from cursor hit tests, while FocusPrev and FocusNext
 * move it by keyboard and glide the cursor there through timer steps. Button rectangles are in a
 * 640 by 480 layout scaled to the client area.
 */
#include "frame/ButtonSet.h"

#include "Orn2DGrp/CGMan.h"
#include "OrnBase/CLog.h"
#include "OrnBase/CMMTimer.h"
#include "OrnBase/OrnPath.h"
#include "frame/ScreenTask.h"
#include "frame/state/GameState.h"

#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

// Layout space of the button rectangles; client points are scaled into it.
constexpr LONG kLayoutWidth = 640;
constexpr LONG kLayoutHeight = 480;
// Period of the timer event that paces each glide step.
constexpr DWORD kGlideMs = 5;
// The first step covers an eighth of the distance.
constexpr int kGlideSteps = 8;
// Index of the focus sound in the system sound table.
constexpr int kFocusSound = 0;
// Index of the decide sound in the same table.
constexpr int kDecideSound = 1;
// The "%03d" keys of a button run from i to 400 + i: a hundredth button would read button 0's images as its
// flags. Base images have no such limit, but a table asking for more than this is damaged.
constexpr int kMaxButtons = 100;
constexpr int kMaxBases = 100;

HWND WindowOf(const IScreenFrame* frame)
{
    return frame ? frame->GetHWND() : nullptr;
}

const SettingsRecord* SettingsOf(const IScreenFrame* frame)
{
    const GameState* state = frame ? frame->GetGameState() : nullptr;
    return state ? &state->settings : nullptr;
}

// Gives "" when there is no frame or folder, so joins use the table path as given.
const char* FolderOf(const IScreenFrame* frame)
{
    const char* folder = frame ? frame->GetProgramFolder() : nullptr;
    return folder ? folder : "";
}

// Floor division, so that points left of or above the client area stay outside the layout too.
LONG ScaleFloor(LONG value, LONG numerator, LONG denominator)
{
    // Example: value -1 scaled by 640/800 gives -640/800, which truncates to 0 but floors to -1,
    // so a point just left of the client area stays outside.
    const long long product = static_cast<long long>(value) * numerator;
    long long quotient = product / denominator;
    if (product % denominator != 0 && product < 0)
        --quotient;
    return static_cast<LONG>(quotient);
}

LONG GlideStep(LONG target, LONG current)
{
    const LONG difference = target - current;
    // Truncates toward zero and keeps at least one pixel: 20 gives 2, 5 gives 1 and -3 gives -1; a
    // zero difference gives 1, which GlideTowards turns into staying on the target.
    LONG step = difference / kGlideSteps;
    if (step == 0)
        step = difference < 0 ? -1 : 1;
    return step;
}

LONG GlideTowards(LONG current, LONG target, LONG step)
{
    // Snaps to the target when the step would reach or pass it: from 100 towards 103 with step 2
    // it goes to 102, then to 103.
    return std::labs(step) >= std::labs(target - current) ? target : current + step;
}

} // namespace

// m_pDS can be null after a failed allocation; every use below checks it. The base table is copied
// so that later reads do not depend on the frame.
CButtonSet::CButtonSet(IScreenFrame* frame) : m_pFrame(frame), m_pDS(new (std::nothrow) CDS)
{
    if (frame && frame->GetBaseTable())
        m_base = *frame->GetBaseTable();
}

CButtonSet::~CButtonSet()
{
    // Release still needs m_pDS to close the focus sound, so it runs first.
    Release();
    delete m_pDS;
}

BOOL CButtonSet::IsValid(int index) const
{
    // The cast to unsigned turns -1 (no focus) and any negative index into a huge value, so one
    // comparison rejects them.
    return static_cast<unsigned>(index) < m_dwFlags.size() ? TRUE : FALSE;
}

DWORD CButtonSet::GetFlags(int index) const
{
    // An invalid index reads as no flags, so flag tests on a focus of -1 see every flag clear.
    return IsValid(index) ? m_dwFlags[static_cast<size_t>(index)] : 0;
}

BOOL CButtonSet::SetFlags(int index, DWORD flags)
{
    if (!IsValid(index))
        return FALSE;
    m_dwFlags[static_cast<size_t>(index)] = flags;
    return TRUE;
}

bool CButtonSet::IsSilent(int index) const
{
    return (GetFlags(index) & BUTTONSET_SILENT) != 0;
}

bool CButtonSet::IsEnabled(int index) const
{
    return IsValid(index) && (GetFlags(index) & BUTTONSET_DISABLED) == 0;
}

// ---------------------------------------------------------------------------------------------------------
// Loading

LONG CButtonSet::Prepare()
{
    // Drops a timer left by an earlier failed load before making a new one.
    delete m_pTimer;
    m_pTimer = new (std::nothrow) CMMTimer;
    if (!m_pTimer)
        return BUTTONSET_ERR_TIMER;
    // A failure here frees the new timer again, so a failed Prepare leaves nothing open.
    if (LONG result = OpenFocusSound())
    {
        delete m_pTimer;
        m_pTimer = nullptr;
        return result;
    }
    return 0;
}

// Copies nButtons entries from each of the caller's arrays and nBases from phBase; a null array
// gives null handles or zero flags. Release later closes every handle copied here.
LONG CButtonSet::Load(const tagButtonSetDesc* desc)
{
    // A set loaded already keeps its images; loading over them would lose them.
    if (m_nState != BUTTONSET_EMPTY)
        return 0;
    if (!desc || !desc->pGMan)
    {
        Logging("CButtonSet::Load - no description or no manager\r\n");
        return VQERR_BAD_PARAMETER;
    }
    // Runs before any member is set, so on failure the set stays EMPTY.
    if (LONG result = Prepare())
        return result;

    m_pGMan = desc->pGMan;
    const size_t buttons = desc->nButtons;
    auto copy = [buttons](const HGOBJ* from) {
        return from ? std::vector<HGOBJ>(from, from + buttons) : std::vector<HGOBJ>(buttons, nullptr);
    };
    m_hNormal = copy(desc->phNormal);
    m_hFocus = copy(desc->phFocus);
    m_hDisable = copy(desc->phDisable);
    m_hOn = copy(desc->phOn);
    m_dwFlags = desc->pdwFlags ? std::vector<DWORD>(desc->pdwFlags, desc->pdwFlags + buttons)
                               : std::vector<DWORD>(buttons, 0);
    m_hBase = desc->phBase ? std::vector<HGOBJ>(desc->phBase, desc->phBase + desc->nBases)
                           : std::vector<HGOBJ>(desc->nBases, nullptr);
    m_nFocus = -1;
    m_nState = BUTTONSET_LOADED;
    return 0;
}

LONG CButtonSet::LoadFromTable(CGMan* gman, const char* table, const char* section)
{
    if (m_nState != BUTTONSET_EMPTY)
        return 0;
    if (!gman || !table || !section)
        return VQERR_BAD_PARAMETER;
    if (LONG result = Prepare())
        return result;

    // The table path is joined to the program folder.
    const std::string tablePath = JoinProgramFolder(FolderOf(m_pFrame), table);
    CIdxRead idx;
    idx.Open(tablePath.c_str());
    const bool opened = idx.OpenSection(section) != FALSE;
    const int buttons = opened ? idx.GetIntFromKey("BTNMAX") : 0;
    const int bases = opened ? idx.GetIntFromKey("BASEMAX") : 0;
    LONG failure = 0;
    if (!opened)
    {
        LoggingF("CButtonSet::LoadFromTable - %s cannot be read or has no section %s (0x%08x)\r\n",
                 tablePath.c_str(), section, static_cast<unsigned>(idx.GetLastError()));
        failure = VQERR_TABLE_OPEN;
    }
    else if (buttons < 0 || buttons > kMaxButtons || bases < 0 || bases > kMaxBases)
    {
        LoggingF("CButtonSet::LoadFromTable - %s [%s]: BTNMAX %d or BASEMAX %d out of range\r\n",
                 tablePath.c_str(), section, buttons, bases);
        failure = VQERR_BAD_DATA;
    }
    if (failure)
    {
        // Nothing was opened yet but the timer and the focus sound.
        m_nState = BUTTONSET_LOADED;
        Release();
        return failure;
    }

    m_pGMan = gman;
    const char* path = idx.GetStrFromKey("PATH");
    const std::string folder = path ? path : "";
    LONG result = 0;
    // A missing key gives a null handle without error; an image that fails to open records its
    // error code, but loading goes on, so the last failure is what LoadFromTable returns.
    auto open = [&](const char* key, LONG error) -> HGOBJ {
        const char* file = idx.GetStrFromKey(key);
        if (!file)
            return nullptr;
        // Each image path is program folder + PATH + file.
        const std::string name = JoinProgramFolder(FolderOf(m_pFrame), (folder + file).c_str());
        HGOBJ handle = gman->OpenGObj(name.c_str(), FALSE);
        if (!handle)
        {
            LoggingF("CButtonSet::LoadFromTable - %s cannot be opened (0x%08x)\r\n", name.c_str(),
                     static_cast<unsigned>(gman->GetLastError()));
            result = error;
        }
        return handle;
    };

    char key[16];
    m_hBase.assign(static_cast<size_t>(bases), nullptr);
    for (int i = 0; i < bases; ++i)
    {
        // Base images use keys BASE0, BASE1 and so on, with error code BUTTONSET_ERR_BASE_IMAGE +
        // i.
        std::snprintf(key, sizeof key, "%s%d", "BASE", i);
        m_hBase[static_cast<size_t>(i)] = open(key, BUTTONSET_ERR_BASE_IMAGE + i);
    }

    const size_t count = static_cast<size_t>(buttons);
    m_dwFlags.assign(count, 0);
    m_hNormal.assign(count, nullptr);
    m_hFocus.assign(count, nullptr);
    m_hDisable.assign(count, nullptr);
    m_hOn.assign(count, nullptr);
    std::vector<HGOBJ>* images[] = {&m_hNormal, &m_hFocus, &m_hDisable, &m_hOn};
    for (int i = 0; i < buttons; ++i)
    {
        std::snprintf(key, sizeof key, "%03d", i);
        m_dwFlags[static_cast<size_t>(i)] = static_cast<DWORD>(idx.GetIntFromKey(key));
        for (int kind = 0; kind < 4; ++kind)
        {
            // Example for button 7: flags from 007, images from 107, 207, 307 and 407, with error
            // code BUTTONSET_ERR_IMAGE + that number.
            const int number = 100 * (kind + 1) + i;
            std::snprintf(key, sizeof key, "%03d", number);
            (*images[kind])[static_cast<size_t>(i)] = open(key, BUTTONSET_ERR_IMAGE + number);
        }
    }
    m_nFocus = -1;
    m_nState = BUTTONSET_LOADED;
    // Even with a nonzero result the set is LOADED and keeps the images that did open.
    return result;
}

void CButtonSet::Release()
{
    if (m_nState == BUTTONSET_EMPTY)
        return;
    if (m_nState == BUTTONSET_PRESSED)
        RestoreCapture();
    // StopGlide deletes its event through m_pTimer, so it must run before the timer is deleted.
    StopGlide();
    delete m_pTimer;
    m_pTimer = nullptr;
    if (m_pGMan)
    {
        for (const std::vector<HGOBJ>* list : {&m_hBase, &m_hNormal, &m_hFocus, &m_hDisable, &m_hOn})
            for (HGOBJ handle : *list)
                if (handle)
                    m_pGMan->CloseGObj(handle);
    }
    m_hBase.clear();
    m_hNormal.clear();
    m_hFocus.clear();
    m_hDisable.clear();
    m_hOn.clear();
    m_dwFlags.clear();
    m_pGMan = nullptr;
    if (m_hFocusSound && m_pDS)
    {
        // A playing sound is stopped before its wave is closed.
        if (m_pDS->IsPlaying(m_hFocusSound))
            m_pDS->StopWave(m_hFocusSound);
        m_pDS->CloseWave(m_hFocusSound);
    }
    m_hFocusSound = nullptr;
    m_nState = BUTTONSET_EMPTY;
    m_nFocus = -1;
}

// ---------------------------------------------------------------------------------------------------------
// States

int CButtonSet::Activate(BOOL show)
{
    // Becomes ACTIVE at once, unlike Start, which waits for the next Update to show the set.
    m_nFocus = -1;
    m_nState = BUTTONSET_ACTIVE;
    return Show(show);
}

BOOL CButtonSet::Deactivate()
{
    // Only a shown set (pending, active, pressed, decided or reported) can be deactivated.
    if (m_nState == BUTTONSET_LOADED || m_nState == BUTTONSET_EMPTY)
        return FALSE;
    if (m_nState == BUTTONSET_PRESSED)
        RestoreCapture();
    // A hidden set no longer leads the cursor anywhere.
    StopGlide();
    m_nFocus = -1;
    Show(FALSE);
    m_nState = BUTTONSET_LOADED;
    return TRUE;
}

BOOL CButtonSet::Start()
{
    // The set is shown by the next Update rather than here.
    if (m_nState != BUTTONSET_LOADED)
        return FALSE;
    m_nState = BUTTONSET_SHOW_PENDING;
    return TRUE;
}

// Called once per frame; returns the focused button or -1.
int CButtonSet::Update()
{
    switch (m_nState)
    {
    case BUTTONSET_SHOW_PENDING:
        // No hit test on this frame; the cursor is first looked at on the next one.
        Show(TRUE);
        m_nState = BUTTONSET_ACTIVE;
        return m_nFocus;
    case BUTTONSET_DECIDED:
        // DECIDED is seen by exactly one Update, which makes it REPORTED for GetDecided.
        m_nState = BUTTONSET_REPORTED;
        return m_nFocus;
    case BUTTONSET_ACTIVE:
    case BUTTONSET_PRESSED:
        break;
    default:
        return m_nFocus;
    }
    // The keyboard chose the focus: the cursor passing over other buttons on its way does not take it.
    if (m_pGlideEvent)
        return m_nFocus;
    const int hit = HitTestCursor();
    // HitTestCursor keeps the current focus when the cursor is off the window, so only pointing
    // inside the window at no button clears it.
    if (hit < 0)
    {
        if (m_nFocus != -1)
        {
            m_nFocus = -1;
            Show(TRUE);
        }
        return -1;
    }
    // A disabled button is hit by the mouse's second pass but never takes the focus, so pointing
    // at it keeps the current focus.
    if (hit == m_nFocus || !IsEnabled(hit))
        return m_nFocus;
    // Silent buttons take the focus without the focus sound.
    if (!IsSilent(hit))
        PlayFocusSound();
    m_nFocus = hit;
    Show(TRUE);
    return hit;
}

int CButtonSet::GetDecided() const
{
    if (!IsEnabled(m_nFocus))
        return -1;
    // A DECIDE_PRESS button reports its decision while the mouse is still held, the others only
    // after the release has been reported.
    if (m_nState == BUTTONSET_REPORTED ||
        (m_nState == BUTTONSET_PRESSED && (GetFlags(m_nFocus) & BUTTONSET_DECIDE_PRESS)))
        return m_nFocus;
    return -1;
}

// ---------------------------------------------------------------------------------------------------------
// Drawing

int CButtonSet::Show(BOOL show)
{
    // Bases first, then every button; returns the button count.
    if (m_pGMan)
        for (HGOBJ handle : m_hBase)
            if (handle)
                m_pGMan->Show(handle, show);
    for (int i = 0; i < GetCount(); ++i)
        ShowButton(i, show);
    return GetCount();
}

BOOL CButtonSet::ShowButton(int index, BOOL show)
{
    if (!IsValid(index))
        return FALSE;
    const size_t i = static_cast<size_t>(index);
    const DWORD flags = m_dwFlags[i];
    const bool visible = show && !(flags & BUTTONSET_HIDDEN);
    const bool enabled = !(flags & BUTTONSET_DISABLED);
    bool normal, focus, disable, on;
    // A focused button shows both its normal and focus images; a focused but disabled button is
    // drawn as unfocused.
    if (index == m_nFocus && enabled)
    {
        normal = visible;
        focus = visible;
        disable = false;
        on = visible && (flags & BUTTONSET_ON_FOCUSED);
    }
    else
    {
        // An unfocused button shows its normal image when enabled or its disable image when not;
        // the HIDDEN flag hides all four.
        normal = visible && enabled;
        focus = false;
        disable = visible && !enabled;
        on = visible && (flags & BUTTONSET_ON_UNFOCUSED);
    }
    if (m_pGMan)
    {
        const HGOBJ handles[] = {m_hNormal[i], m_hFocus[i], m_hDisable[i], m_hOn[i]};
        const bool shown[] = {normal, focus, disable, on};
        for (int k = 0; k < 4; ++k)
            if (handles[k])
                m_pGMan->Show(handles[k], shown[k] ? TRUE : FALSE);
    }
    return TRUE;
}

BOOL CButtonSet::MoveImage(int index, int which, LONG x, LONG y)
{
    if (!IsValid(index) || which < BUTTONSET_IMAGE_NORMAL || which > BUTTONSET_IMAGE_ON || !m_pGMan)
        return FALSE;
    const std::vector<HGOBJ>* images[] = {&m_hNormal, &m_hFocus, &m_hDisable, &m_hOn};
    const HGOBJ handle = (*images[which])[static_cast<size_t>(index)];
    if (!handle)
        return FALSE;
    return m_pGMan->Move(handle, x, y, 0);
}

BOOL CButtonSet::GetButtonRect(int index, RECT* rc) const
{
    if (!IsValid(index) || !rc || !m_pGMan)
        return FALSE;
    // The focus image's rectangle is the button's area for hit tests and the glide; a button
    // without a focus image has no rectangle.
    const HGOBJ handle = m_hFocus[static_cast<size_t>(index)];
    return handle ? m_pGMan->GetRect(handle, rc) : FALSE;
}

void CButtonSet::SetEffect(GOBJ_EFFECT effect, DWORD ms, DWORD colour, DWORD count)
{
    if (m_pGMan)
        for (HGOBJ handle : m_hBase)
            if (handle)
                m_pGMan->SetEffect(handle, effect, ms, colour, count & 0xFF);
    for (int i = 0; i < GetCount(); ++i)
        SetButtonEffect(i, effect, ms, colour, count);
}

BOOL CButtonSet::SetButtonEffect(int index, GOBJ_EFFECT effect, DWORD ms, DWORD colour, DWORD count)
{
    if (!IsValid(index))
        return FALSE;
    const size_t i = static_cast<size_t>(index);
    const DWORD flags = m_dwFlags[i];
    const bool enabled = !(flags & BUTTONSET_DISABLED);
    bool normal, focus, disable, on;
    // Picks the images as ShowButton does but ignores the HIDDEN flag; images that would not show
    // are hidden rather than given the effect.
    if (index == m_nFocus && enabled)
    {
        normal = focus = true;
        disable = false;
        on = (flags & BUTTONSET_ON_FOCUSED) != 0;
    }
    else
    {
        normal = enabled;
        focus = false;
        disable = !enabled;
        on = index == m_nFocus && (flags & BUTTONSET_ON_UNFOCUSED);
    }
    if (m_pGMan)
    {
        const HGOBJ handles[] = {m_hNormal[i], m_hFocus[i], m_hDisable[i], m_hOn[i]};
        const bool shown[] = {normal, focus, disable, on};
        for (int k = 0; k < 4; ++k)
        {
            if (!handles[k])
                continue;
            if (shown[k])
                m_pGMan->SetEffect(handles[k], effect, ms, colour, count & 0xFF);
            else
                m_pGMan->Show(handles[k], FALSE);
        }
    }
    return TRUE;
}

// ---------------------------------------------------------------------------------------------------------
// Hit tests

SIZE CButtonSet::ClientSize() const
{
    RECT rc{};
    // Falls back to the layout size when there is no window or the client area is empty, so
    // scaling never divides by zero.
    if (!GetClientRect(WindowOf(m_pFrame), &rc) || rc.right - rc.left <= 0 || rc.bottom - rc.top <= 0)
        return SIZE{kLayoutWidth, kLayoutHeight};
    return SIZE{rc.right - rc.left, rc.bottom - rc.top};
}

POINT CButtonSet::ClientToLayout(const POINT& client) const
{
    const SIZE size = ClientSize();
    // Example: in an 800 by 600 client area the point (400, 300) maps to (320, 240).
    return POINT{ScaleFloor(client.x, kLayoutWidth, size.cx), ScaleFloor(client.y, kLayoutHeight, size.cy)};
}

POINT CButtonSet::LayoutToClient(const POINT& layout) const
{
    const SIZE size = ClientSize();
    return POINT{ScaleFloor(layout.x, size.cx, kLayoutWidth), ScaleFloor(layout.y, size.cy, kLayoutHeight)};
}

bool CButtonSet::CursorInClient(POINT* client) const
{
    const HWND hwnd = WindowOf(m_pFrame);
    POINT pt{};
    // client receives the converted point even when it lies outside; the return value says whether
    // it is inside, edges included.
    if (!hwnd || !GetCursorPos(&pt) || !ScreenToClient(hwnd, &pt))
        return false;
    *client = pt;
    const SIZE size = ClientSize();
    return pt.x >= 0 && pt.y >= 0 && pt.x <= size.cx && pt.y <= size.cy;
}

bool CButtonSet::InRect(int i, const POINT& layout) const
{
    RECT rc{};
    if (!GetButtonRect(i, &rc))
        return false;
    // Half-open: the right and bottom edges are outside.
    return layout.x >= rc.left && layout.x < rc.right && layout.y >= rc.top && layout.y < rc.bottom;
}

int CButtonSet::HitTest(const POINT* clientPoint) const
{
    // Without mouse, on images and disabled buttons are not matched.
    return clientPoint ? HitTestAt(*clientPoint, false) : -1;
}

int CButtonSet::HitTestCursor() const
{
    const HWND hwnd = WindowOf(m_pFrame);
    POINT client{};
    if (!CursorInClient(&client))
        return m_nFocus;
    POINT screen{};
    // Another window lying over the cursor also keeps the current focus.
    if (!GetCursorPos(&screen) || WindowFromPoint(screen) != hwnd)
        return m_nFocus;
    return HitTestAt(client, true);
}

int CButtonSet::HitTestAt(const POINT& client, bool mouse) const
{
    if (!m_pGMan || m_dwFlags.empty())
        return -1;
    // Rectangles are the layout's; the objects' own tests map the client point through their matrices.
    const POINT layout = ClientToLayout(client);
    // Top clickable object at the client point; buttons without HIT_RECT are matched by which
    // button owns it.
    const HGOBJ top = m_pGMan->PtCanClick(client);
    auto imageOf = [&](HGOBJ handle, bool anyImage) {
        if (!handle)
            return -1;
        for (int j = 0; j < GetCount(); ++j)
        {
            const size_t k = static_cast<size_t>(j);
            if (handle == m_hNormal[k] || handle == m_hFocus[k] || (mouse && handle == m_hOn[k]) ||
                (anyImage && handle == m_hDisable[k]))
                return j;
        }
        return -1;
    };
    // First pass: enabled buttons in index order; a HIT_RECT button tests its layout rectangle,
    // any other returns the button owning the top object.
    for (int i = 0; i < GetCount(); ++i)
    {
        const DWORD flags = m_dwFlags[static_cast<size_t>(i)];
        if (flags & BUTTONSET_DISABLED)
            continue;
        if (flags & BUTTONSET_HIT_RECT)
        {
            // A hidden button shows nothing to point at.
            if (!(flags & BUTTONSET_HIDDEN) && InRect(i, layout))
                return i;
        }
        else if (int j = imageOf(top, false); j >= 0)
            return j;
    }
    if (!mouse)
        return -1;
    // Second pass, mouse only: a visible disabled button can still be hit, which Update then
    // refuses as a focus.
    for (int i = 0; i < GetCount(); ++i)
    {
        const DWORD flags = m_dwFlags[static_cast<size_t>(i)];
        if (!(flags & BUTTONSET_DISABLED) || (flags & BUTTONSET_HIDDEN))
            continue;
        if ((flags & BUTTONSET_HIT_RECT) ? InRect(i, layout) : imageOf(top, true) == i)
            return i;
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------------------
// Mouse and keyboard

void CButtonSet::RestoreCapture()
{
    // Hands the capture back to the window that held it before the press, or releases it if none
    // did.
    if (!m_bCaptured)
        return;
    m_bCaptured = false;
    if (m_hCaptureBefore)
        SetCapture(m_hCaptureBefore);
    else
        ReleaseCapture();
    m_hCaptureBefore = nullptr;
}

void CButtonSet::OnLButtonDown()
{
    if (m_nState != BUTTONSET_ACTIVE)
        return;
    m_nState = BUTTONSET_PRESSED;
    if (m_nFocus != -1)
    {
        // The capture keeps mouse messages coming to the window while the button is held, even
        // when the cursor leaves it.
        m_hCaptureBefore = SetCapture(WindowOf(m_pFrame));
        m_bCaptured = true;
    }
    if (!(GetFlags(m_nFocus) & BUTTONSET_DECIDE_PRESS))
        return;
    // A DECIDE_PRESS button decides on the press only when the cursor is still over the focused,
    // enabled button.
    if (HitTestCursor() == m_nFocus && IsEnabled(m_nFocus))
    {
        if (!IsSilent(m_nFocus))
            PlayDecideSound();
    }
    else
    {
        // No decision: the press ends here, and so does its hold on the mouse.
        RestoreCapture();
        m_nState = BUTTONSET_ACTIVE;
    }
}

int CButtonSet::OnLButtonUp()
{
    if (m_nState != BUTTONSET_PRESSED)
        return -1;
    RestoreCapture();
    // The decision needs the release to land on the same focused, enabled button; elsewhere the
    // press is dropped.
    if (IsEnabled(m_nFocus) && HitTestCursor() == m_nFocus)
    {
        // A DECIDE_PRESS button already played its sound on the press.
        if (!(GetFlags(m_nFocus) & (BUTTONSET_DECIDE_PRESS | BUTTONSET_SILENT)))
            PlayDecideSound();
        m_nState = BUTTONSET_DECIDED;
        return m_nFocus;
    }
    m_nState = BUTTONSET_ACTIVE;
    return -1;
}

void CButtonSet::FocusPrev()
{
    if (m_nState != BUTTONSET_ACTIVE || GetCount() == 0)
        return;
    const int count = GetCount();
    auto previous = [count](int i) { return i <= 0 ? count - 1 : i - 1; };
    // With no focus this starts at button 0 rather than the last one; from 0 it wraps to count -
    // 1.
    int candidate = m_nFocus == -1 ? 0 : previous(m_nFocus);
    // Skips disabled or hidden buttons for at most count steps; if all are skipped the focus still
    // lands on one of them.
    for (int k = 0; k < count && (GetFlags(candidate) & (BUTTONSET_DISABLED | BUTTONSET_HIDDEN)); ++k)
        candidate = previous(candidate);
    m_nFocus = candidate;
    Show(TRUE);
    GlideCursorToFocus();
}

void CButtonSet::FocusNext()
{
    if (m_nState != BUTTONSET_ACTIVE || GetCount() == 0)
        return;
    const int count = GetCount();
    // With no focus, or from the last button, it goes to button 0.
    auto next = [count](int i) { return i < 0 || i >= count - 1 ? 0 : i + 1; };
    int candidate = next(m_nFocus);
    for (int k = 0; k < count && (GetFlags(candidate) & (BUTTONSET_DISABLED | BUTTONSET_HIDDEN)); ++k)
        candidate = next(candidate);
    m_nFocus = candidate;
    Show(TRUE);
    GlideCursorToFocus();
}

int CButtonSet::Decide()
{
    if (m_nState != BUTTONSET_ACTIVE || !IsEnabled(m_nFocus))
        return -1;
    if (!IsSilent(m_nFocus))
        PlayDecideSound();
    m_nState = BUTTONSET_DECIDED;
    return m_nFocus;
}

// ---------------------------------------------------------------------------------------------------------
// Cursor glide

void CButtonSet::GlideCursorToFocus()
{
    const HWND hwnd = WindowOf(m_pFrame);
    // Only an active window has its cursor moved.
    if (!hwnd || GetActiveWindow() != hwnd)
        return;
    // The sound plays even when the cursor is outside the client area and no glide follows.
    if (IsEnabled(m_nFocus) && !IsSilent(m_nFocus))
        PlayFocusSound();
    POINT current{};
    if (!CursorInClient(&current))
        return;
    RECT rc{};
    if (!GetButtonRect(m_nFocus, &rc))
        return;
    const DWORD flags = GetFlags(m_nFocus);
    const LONG w = rc.right - rc.left;
    const LONG h = rc.bottom - rc.top;
    POINT target{};
    // Example with left 100 and width 50: a quarter gives 112, three quarters 100 + 3 * 12 = 136,
    // the middle 125.
    target.x = (flags & BUTTONSET_GLIDE_X_QUARTER)     ? rc.left + w / 4
               : (flags & BUTTONSET_GLIDE_X_3QUARTERS) ? rc.left + 3 * (w / 4)
                                                       : rc.left + w / 2;
    target.y = (flags & BUTTONSET_GLIDE_Y_QUARTER)     ? rc.top + h / 4
               : (flags & BUTTONSET_GLIDE_Y_3QUARTERS) ? rc.top + 3 * (h / 4)
                                                       : rc.top + h / 2;
    // The rectangle is the layout's; the cursor moves in the window's client area.
    target = LayoutToClient(target);
    m_lTargetX = target.x;
    m_lTargetY = target.y;
    m_lGlideX = current.x;
    m_lGlideY = current.y;
    m_lStepX = GlideStep(m_lTargetX, m_lGlideX);
    m_lStepY = GlideStep(m_lTargetY, m_lGlideY);
    // Drops any earlier glide before starting the new one.
    StopGlide();
    if (!m_pTimer)
        return;
    m_pGlideEvent = m_pTimer->SetTimerEvent(kGlideMs, FALSE);
    m_hGlideEvent = m_pGlideEvent ? m_pTimer->GetEventHandle(m_pGlideEvent) : nullptr;
    // StepCursorGlide waits on the handle, so an event without one is dropped.
    if (m_pGlideEvent && !m_hGlideEvent)
        StopGlide();
}

void CButtonSet::StopGlide()
{
    if (m_pTimer && m_pGlideEvent)
        m_pTimer->DeleteTimerEvent(m_pGlideEvent);
    m_pGlideEvent = nullptr;
    m_hGlideEvent = nullptr;
}

int CButtonSet::StepCursorGlide(DWORD)
{
    // Polled by the caller; it moves one step only when the timer's event is signalled, using a
    // zero wait so it never blocks.
    if (!m_pGlideEvent || WaitForSingleObject(m_hGlideEvent, 0) != WAIT_OBJECT_0)
        return 0;
    m_lGlideX = GlideTowards(m_lGlideX, m_lTargetX, m_lStepX);
    m_lGlideY = GlideTowards(m_lGlideY, m_lTargetY, m_lStepY);
    POINT pt{m_lGlideX, m_lGlideY};
    // The glide runs in client coordinates; SetCursorPos needs screen ones.
    if (ClientToScreen(WindowOf(m_pFrame), &pt))
        SetCursorPos(pt.x, pt.y);
    // Until both axes arrive m_pGlideEvent stays set and Update skips its hit tests.
    if (m_lGlideX == m_lTargetX && m_lGlideY == m_lTargetY)
        StopGlide();
    return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Sounds

std::string CButtonSet::SystemSoundPath(int n) const
{
    if (!m_base.OpenSection("BASE"))
        return std::string();
    // BASE/SYS_SND names the system sound table, relative to the program folder.
    const char* tableName = m_base.GetStrFromKey("SYS_SND");
    if (!tableName)
    {
        Logging("CButtonSet - the base table has no BASE/SYS_SND: the buttons stay silent\r\n");
        return std::string();
    }
    const char* folder = FolderOf(m_pFrame);
    const std::string tablePath = JoinProgramFolder(folder, tableName);
    CIdxRead table;
    table.Open(tablePath.c_str());
    const char* path = table.OpenSection("VQ_SYSSOUND") ? table.GetStrFromKey("PATH") : nullptr;
    // Entry n of VQ_SYSSOUND, read only when that section has a PATH.
    const char* file = path ? table.GetStrFromIdx(n) : nullptr;
    if (!file)
    {
        LoggingF("CButtonSet - %s names no system sound %d\r\n", tablePath.c_str(), n);
        return std::string();
    }
    // Joined by plain concatenation: program folder + PATH + file.
    return std::string(folder) + path + file;
}

LONG CButtonSet::OpenFocusSound()
{
    if (!m_base.OpenSection("BASE"))
    {
        Logging("CButtonSet - the base table has no BASE section\r\n");
        return BUTTONSET_ERR_NO_BASE;
    }
    const std::string path = SystemSoundPath(kFocusSound);
    // A missing or unopenable sound is only logged; the buttons then stay silent and Prepare still
    // succeeds.
    m_hFocusSound = path.empty() || !m_pDS ? nullptr : m_pDS->OpenWave(path.c_str(), CDSOPEN_NORMAL);
    if (!m_hFocusSound && !path.empty())
        LoggingF("CButtonSet - the focus sound %s cannot be opened\r\n", path.c_str());
    return 0;
}

void CButtonSet::PlayFocusSound()
{
    if (!m_hFocusSound || !m_pDS)
        return;
    // A sound still playing is stopped first, so quick focus changes restart it instead of
    // overlapping.
    if (m_pDS->IsPlaying(m_hFocusSound))
        m_pDS->StopWave(m_hFocusSound);
    const SettingsRecord* settings = SettingsOf(m_pFrame);
    if (settings && (*settings)[SETTING_SE_OFF] != 0)
        return;
    // With no settings record the volume passed is 0.
    m_pDS->SetVolume(m_hFocusSound, settings ? (*settings)[SETTING_SE_VOLUME] : 0, CDS_VOLUME_ATTENUATION, 0);
    m_pDS->PlayWave(m_hFocusSound, 0, 3000);
}

void CButtonSet::PlayDecideSound()
{
    const SettingsRecord* settings = SettingsOf(m_pFrame);
    if (!m_pDS || (settings && (*settings)[SETTING_SE_OFF] != 0))
        return;
    const std::string path = SystemSoundPath(kDecideSound);
    if (path.empty())
        return;
    // A fresh wave is opened for each decision; with CDSPLAY_AUTOCLOSE it is not kept, and it is
    // closed here only when playing fails.
    HDSWAVE wave = m_pDS->OpenWave(path.c_str(), CDSOPEN_NORMAL);
    if (!wave)
        return;
    m_pDS->SetVolume(wave, settings ? (*settings)[SETTING_SE_VOLUME] : 0, CDS_VOLUME_ATTENUATION, 0);
    if (!m_pDS->PlayWave(wave, CDSPLAY_AUTOCLOSE, 3000))
        m_pDS->CloseWave(wave);
}
