// The root of every 2D graphics object: handle, state word, priority, name, screen rectangle and the timed
// colour effect. Objects are addressed by their HGOBJ, which is the object's own address.
#pragma once

#include "Orn2DGrp/Orn2DGrpDef.h"

#include "platform/d3d8.h"

#include <string>

class CMem;

typedef void* HGOBJ;

// Posted to the device's focus window when a timed effect ends: wParam the object's HGOBJ, lParam 0.
#define WM_GOBJ_NOTIFY 0x4845

// The effects CGMan::SetEffect offers.
enum GOBJ_EFFECT : DWORD
{
    GOBJ_EFFECT_STOP = 0,
    GOBJ_EFFECT_FADEIN = 1,
    GOBJ_EFFECT_FADEOUT = 2,
    GOBJ_EFFECT_TOCOLOR = 3,
    GOBJ_EFFECT_FROMCOLOR = 4,
    GOBJ_EFFECT_ADDIN = 5,
    GOBJ_EFFECT_ADDOUT = 6,
    GOBJ_EFFECT_HALFALPHA = 7,
    GOBJ_EFFECT_FLASH = 8,
    GOBJ_EFFECT_FLASHADD = 9,
    GOBJ_EFFECT_REVERSE = 10,
};

// GetType codes of the object kinds.
enum : DWORD
{
    GOBJ_TYPE_CHAR = 16,
    GOBJ_TYPE_TEXT = 32,
    GOBJ_TYPE_IMAGE = 512,
    GOBJ_TYPE_TBM = 1024,
    GOBJ_TYPE_ANIM = 2048,
    GOBJ_TYPE_PRIME = 4096,
    GOBJ_TYPE_RAT = 8192,
};

// State word bits.
enum : DWORD
{
    GOBJ_STATE_HIDDEN = 0x1,
    GOBJ_STATE_ADDITIVE = 0x2,       // destination blend ONE
    GOBJ_STATE_NOTRANSFORM = 0x4,    // the object matrix is the identity
    GOBJ_STATE_EFFECT = 0x10,        // a timed effect runs
    GOBJ_STATE_HELD = 0x20,          // an effect holds its end colour
    GOBJ_STATE_CLICKABLE = 0x100,    // HitTest answers 3 instead of 1
    GOBJ_STATE_EXACTHIT = 0x400,     // hit by the opacity mask
    GOBJ_STATE_CLICKTHROUGH = 0x800, // never hit while not clickable
    GOBJ_STATE_LOADED = 0x1000,
    GOBJ_STATE_REWRITE = 0x2000,   // vertices are rebuilt at the next Update
    GOBJ_STATE_NONOTIFY = 0x8000,  // an ending effect posts nothing
    GOBJ_STATE_NOPIECES = 0x10000, // drawn untextured from the object's own vertices
};

// Effect types of StartEffect (SetEffect maps GOBJ_EFFECT onto them).
enum : DWORD
{
    GOBJ_FX_STOP = 0,
    GOBJ_FX_HALFALPHA = 7,
    GOBJ_FX_FLASH = 8,
    GOBJ_FX_FLASHADD = 9,
    GOBJ_FX_REVERSE = 10,
    GOBJ_FX_FADE = 0x1000000,
    GOBJ_FX_BLEND = 0x2000000,
    GOBJ_FX_ADDBLEND = 0x3000000,
};

// HitTest answers.
enum : DWORD
{
    GOBJ_HIT_NONE = 0,
    GOBJ_HIT_BLOCK = 1,
    GOBJ_HIT_CLICK = 3,
};

// A pre-transformed vertex, flexible vertex format 0x1C4.
struct tagVSprite
{
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    D3DCOLOR specular;
    float u, v;
};
static_assert(sizeof(tagVSprite) == 32, "tagVSprite is the 32-byte sprite vertex");

constexpr DWORD GOBJ_SPRITE_FVF = 0x1C4;

class ORN2DGRP_API CGObj
{
public:
    CGObj();
    // Copies state, priority, name, rectangle and load position; a running effect is not copied.
    CGObj(const CGObj& other);
    CGObj& operator=(const CGObj&) = delete;

    // 0 nothing changed, 1 changed, 2 ended.
    virtual DWORD StepEffect(DWORD ms);
    virtual ~CGObj();
    virtual ErrorCode LoadFile(const char* file);
    virtual ErrorCode Load(const CMem& data, const char* name);
    // Mode bit 0x2: offset by (x, y); otherwise the top-left goes to (x, y).
    virtual ErrorCode Move(LONG x, LONG y, UINT mode);
    virtual ErrorCode StartEffect(DWORD type, D3DCOLOR colour, BYTE from, BYTE to, DWORD ms);
    virtual ErrorCode Show(BOOL show);
    virtual DWORD HitTest(const POINT& pt);
    virtual ErrorCode GetRect(RECT* rc);
    virtual DWORD GetType() = 0;
    virtual DWORD Update(DWORD ms);

    HGOBJ GetHandle() const { return m_hSelf; }
    DWORD GetState(DWORD mask = 0xFFFFFFFF) const { return m_dwState & mask; }
    bool Is(DWORD mask) const { return (m_dwState & mask) == mask; }
    void Set(DWORD mask) { m_dwState |= mask; }
    void Reset(DWORD mask) { m_dwState &= ~mask; }
    DWORD GetPriority() const { return m_dwPriority; }
    void SetPriority(DWORD priority) { m_dwPriority = priority; }
    const RECT& Rect() const { return m_rc; }
    // Where the object's file placed it.
    const POINT& GetLoadPoint() const { return m_ptLoad; }
    const char* GetName() const { return m_strName.c_str(); }
    DWORD GetEffectType() const { return m_dwEffectType; }
    D3DCOLOR GetDrawingColor() const { return m_dwDrawColor; }

    // Live CGObj of the process, counted from -1.
    static volatile LONG ms_lRef;
    // Receives WM_GOBJ_NOTIFY: the focus window of the shared device.
    static HWND ms_hNotifyWnd;

protected:
    void PostNotify();

    HGOBJ m_hSelf = nullptr;
    DWORD m_dwState = 0;
    DWORD m_dwPriority = 0;
    std::string m_strName;
    RECT m_rc = {};
    POINT m_ptLoad = {};

    DWORD m_dwEffectType = 0;
    int m_nElapsed = 0;
    int m_nDuration = 0;
    BYTE m_byFrom = 0, m_byTo = 0, m_byCurrent = 0;
    D3DCOLOR m_dwTargetColor = 0xFFFFFFFF;
    D3DCOLOR m_dwDrawColor = 0xFFFFFFFF;
};
