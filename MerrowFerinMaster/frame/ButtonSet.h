// The game's own button group: buttons made of ordinary 2D objects of a screen's manager (the map, the
// adventure's windows). It follows the mouse and the keyboard focus, glides the cursor to a button focused by
// key, plays the focus and decide sounds itself, and reports the decided button to its owner, who polls it
// once a frame.
#pragma once

#include "frame/GameDef.h"

#include "Orn2DGrp/CGObj.h"
#include "OrnBase/CIdxRead.h"
#include "OrnSnd/CDS.h"

#include <vector>

class CGMan;
class CMMTimer;
class IScreenFrame;

// What a caller hands to CButtonSet::Load. The set copies the arrays; the images become the set's.
struct tagButtonSetDesc
{
    CGMan* pGMan;
    uint32_t nButtons;
    const HGOBJ* phNormal;
    const HGOBJ* phFocus;
    const HGOBJ* phDisable;
    const HGOBJ* phOn;
    const DWORD* pdwFlags;
    uint32_t nBases;
    const HGOBJ* phBase;
};

// Per-button flags.
enum BUTTONSET_FLAG : DWORD
{
    BUTTONSET_HIT_RECT = 0x1,      // hit by the focused image's rectangle, not by the objects' own hit tests
    BUTTONSET_ON_FOCUSED = 0x2,    // the "on" image shows while the button has the focus
    BUTTONSET_DISABLED = 0x4,      // never focused, shows its disabled image, cannot be decided
    BUTTONSET_ON_UNFOCUSED = 0x8,  // the "on" image shows while the button does not have the focus
    BUTTONSET_DECIDE_PRESS = 0x40, // decided at the button-down, reported while held
    BUTTONSET_SILENT = 0x80,       // no focus and no decide sound
    BUTTONSET_GLIDE_X_QUARTER = 0x100,
    BUTTONSET_GLIDE_X_3QUARTERS = 0x200,
    BUTTONSET_GLIDE_Y_QUARTER = 0x400,
    BUTTONSET_GLIDE_Y_3QUARTERS = 0x800,
    BUTTONSET_HIDDEN = 0x80000000, // no image shows; the keyboard focus skips it
};

enum BUTTONSET_STATE : int32_t
{
    BUTTONSET_EMPTY = 0,
    BUTTONSET_LOADED = 1, // hidden
    BUTTONSET_SHOW_PENDING = 2,
    BUTTONSET_ACTIVE = 3,
    BUTTONSET_PRESSED = 4,
    BUTTONSET_DECIDED = 5,
    BUTTONSET_REPORTED = 6, // decided and seen by an update
};

// Images of a button, for MoveImage.
enum BUTTONSET_IMAGE : int
{
    BUTTONSET_IMAGE_NORMAL = 0,
    BUTTONSET_IMAGE_FOCUS = 1,
    BUTTONSET_IMAGE_DISABLE = 2,
    BUTTONSET_IMAGE_ON = 3,
};

// Results of loading.
inline constexpr LONG BUTTONSET_ERR_TIMER = MakeGameError(0x30FFFFFE);
inline constexpr LONG BUTTONSET_ERR_NO_BASE = MakeGameError(0xF0FF0000);
inline constexpr LONG BUTTONSET_ERR_IMAGE = MakeGameError(0x40FF0000);      // + the key's number
inline constexpr LONG BUTTONSET_ERR_BASE_IMAGE = MakeGameError(0x40FF8000); // + the base image's index

class CButtonSet
{
public:
    explicit CButtonSet(IScreenFrame* frame);
    virtual ~CButtonSet();
    CButtonSet(const CButtonSet&) = delete;
    CButtonSet& operator=(const CButtonSet&) = delete;

    // Compared unsigned: -1 is not valid.
    virtual BOOL IsValid(int index) const;

    LONG Load(const tagButtonSetDesc* desc);
    // The images of a table section: PATH, BASEMAX and BASE0..., BTNMAX and the "%03d" keys (i flags, 100 + i
    // normal, 200 + i focused, 300 + i disabled, 400 + i "on"). The set is usable whatever the result.
    LONG LoadFromTable(CGMan* gman, const char* table, const char* section);
    void Release();

    int Activate(BOOL show);
    BOOL Deactivate();
    BOOL Start();
    // The per-frame poll; the focus.
    int Update();
    BOOL GetButtonRect(int index, RECT* rc) const;
    int GetDecided() const;
    // The button under a point in the game window's client coordinates; -1 for none.
    int HitTest(const POINT* clientPoint) const;
    int Show(BOOL show);
    BOOL ShowButton(int index, BOOL show);
    BOOL MoveImage(int index, int which, LONG x, LONG y);
    void OnLButtonDown();
    int OnLButtonUp();
    // One glide step when the glide event has fired, whatever count of interval periods the caller missed
    // (the glide keeps its own 5 ms pace); always 0.
    int StepCursorGlide(DWORD count = 0);
    void FocusPrev();
    void FocusNext();
    int Decide();
    void SetEffect(GOBJ_EFFECT effect, DWORD ms, DWORD colour, DWORD count);
    BOOL SetButtonEffect(int index, GOBJ_EFFECT effect, DWORD ms, DWORD colour, DWORD count);

    // What the adventure screen reads and writes directly.
    int32_t GetState() const { return m_nState; }
    void SetState(int32_t state) { m_nState = state; }
    int GetFocus() const { return m_nFocus; }
    int GetCount() const { return static_cast<int>(m_dwFlags.size()); }
    // 0 for an invalid index.
    DWORD GetFlags(int index) const;
    BOOL SetFlags(int index, DWORD flags);
    BOOL IsGliding() const { return m_pGlideEvent != nullptr; }
    // The focus sound kept open while loaded; NULL when none.
    HDSWAVE GetFocusSound() const { return m_hFocusSound; }

private:
    // The button under the mouse cursor; the current focus when the cursor is outside the game window. A
    // disabled button under the cursor is answered too, so that hovering it keeps the focus.
    int HitTestCursor() const;
    // Both hit tests; mouse: the "on" image counts as the button and a disabled button is answered when
    // no enabled one is under the point.
    int HitTestAt(const POINT& client, bool mouse) const;
    // Whether button i's focused rectangle (layout coordinates) holds the layout point.
    bool InRect(int i, const POINT& layout) const;
    // The cursor in the game window's client coordinates; false when it lies outside the client area.
    bool CursorInClient(POINT* client) const;
    // The layout is 640 x 480; the window's client area may be larger or smaller.
    SIZE ClientSize() const;
    POINT ClientToLayout(const POINT& client) const;
    POINT LayoutToClient(const POINT& layout) const;
    // Gives the mouse capture back as it was before the press.
    void RestoreCapture();
    // Everything Load and LoadFromTable set up before the images.
    LONG Prepare();
    void GlideCursorToFocus();
    void StopGlide();
    // System sound n of the table copy's system-sound table: program folder + PATH + entry n; "" when none.
    std::string SystemSoundPath(int n) const;
    LONG OpenFocusSound();
    void PlayFocusSound();
    void PlayDecideSound();
    bool IsSilent(int index) const;
    bool IsEnabled(int index) const;

    IScreenFrame* m_pFrame;
    CDS* m_pDS;
    CIdxRead m_base;
    CGMan* m_pGMan = nullptr;
    HWND m_hCaptureBefore = nullptr;
    int32_t m_nState = BUTTONSET_EMPTY;
    int m_nFocus = -1;
    std::vector<DWORD> m_dwFlags;
    std::vector<HGOBJ> m_hNormal, m_hFocus, m_hDisable, m_hOn;
    std::vector<HGOBJ> m_hBase;
    HDSWAVE m_hFocusSound = nullptr;
    CMMTimer* m_pTimer = nullptr;
    void* m_pGlideEvent = nullptr;
    HANDLE m_hGlideEvent = nullptr;
    bool m_bCaptured = false; // the press took the mouse capture
    LONG m_lGlideX = 0, m_lGlideY = 0;
    LONG m_lTargetX = 0, m_lTargetY = 0;
    LONG m_lStepX = 0, m_lStepY = 0;
};
