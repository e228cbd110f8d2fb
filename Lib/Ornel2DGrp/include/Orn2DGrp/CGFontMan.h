// The process-wide font manager: the fonts callers select (each with a double-size twin for smoothing), the
// font table (colours and external characters) and the cache of rendered glyphs that every text object of
// every manager shares. It lives while a CGMan or a text object holds a reference; every call runs under
// CGMan::ms_cs.
#pragma once

#include "Orn2DGrp/Orn2DGrpDef.h"

#include "platform/platform.h"

#include <map>

class CGCharObj;
namespace gtext {
class FontTable;
}

// One selected font with one smoothing choice. Entries stay until the manager goes.
struct tagFontEntry
{
    HFONT hFont;
    HFONT hDoubleFont; // height and width doubled: smooth glyphs are drawn at twice the size
    BOOL bSmooth;
    DWORD dwGlyphCount; // glyphs rendered with the entry
    WORD wId;           // never 0, which marks external characters
    LOGFONTA lf;
    LONG lAscent; // 0 until the first glyph is rendered
};

// One rendered glyph: the master keeps the bitmap, and the texture while copies live.
struct tagGlyphCacheEntry
{
    DWORD dwKey;          // code << 16 | font id
    volatile LONG lUsers; // live copies; -1 while there is none
    WORD wCode;
    WORD wFontId;
    DWORD dwPopularity;  // copies handed out, counted up to 0x40
    CGCharObj* lpMaster; // owned
};

class ORN2DGRP_API CGFontMan
{
public:
    // References: every CGMan and every text object holds one. The first creates the manager, the last
    // deletes it. AddRef returns the manager.
    static CGFontMan* AddRef();
    static void ReleaseRef();
    // The manager, or NULL while nobody holds a reference.
    static CGFontMan* Get() { return ms_lpInstance; }

    CGFontMan(const CGFontMan&) = delete;
    CGFontMan& operator=(const CGFontMan&) = delete;

    // Holds the device, reads the table (one that does not open is no error), makes the memory DC and the
    // default font and makes that font current. FALSE without a device, a DC or the default font.
    BOOL Init(IDirect3DDevice8* device, const char* tableFile);
    bool IsInit() const { return (m_dwState & STATE_INIT) != 0; }

    // The caller's previous font; NULL when this is not a font, the entry cannot be made or it is the
    // current font already. The caller keeps every handle it passes.
    HFONT SetFont(HFONT font);
    void SetFontSmooth(BOOL smooth);
    BOOL IsFontSmooth() const;
    DWORD GetColor(int index) const;
    BOOL SetDefaultColor(int index);
    DWORD GetDefaultColor() const;
    // The ascent of the current font, or of the entry with that id (the current font when unknown).
    LONG GetAscent();
    LONG GetAscent(WORD fontId);
    // The entry glyphs are rendered with now; NULL before the first font.
    const tagFontEntry* GetCurrentEntry() const { return m_lpCurrent; }
    HDC GetDC() const { return m_hDC; }

    // Fills a text object's slot with a copy of the glyph of `code` in the current font (below 32: the
    // external character). 0, or 0x31000000 when the character cannot be made (the slot is then NULL).
    ErrorCode GetGlyph(CGCharObj** slot, WORD code);
    // The same in the font of the given entry id; the current font when the id is unknown.
    ErrorCode GetGlyph(CGCharObj** slot, WORD code, WORD fontId);
    // Gives the slot's copy back and empties the slot.
    void ReleaseGlyph(CGCharObj** slot);

    ErrorCode InvalidateDevice();
    // 0xF1FFFFFF for no device.
    ErrorCode ValidateDevice(IDirect3DDevice8* device);

    // Erases unused glyphs: all of them, or only the unpopular ones.
    void Purge(bool all);

    // For status reports and tests.
    size_t GetCacheSize() const { return m_cache.size(); }
    const tagGlyphCacheEntry* FindCacheEntry(WORD code, WORD fontId) const;
    size_t GetFontCount() const { return m_fonts.size(); }

    // References, counted from -1.
    static volatile LONG ms_lRef;

private:
    CGFontMan();
    ~CGFontMan();

    enum : DWORD
    {
        STATE_INIT = 0x1,
    };

    tagFontEntry* FindEntry(WORD fontId);
    // The entry with these attributes and smoothing, made when missing; NULL when it cannot be made.
    tagFontEntry* EntryFor(const LOGFONTA& lf, BOOL smooth);
    CGCharObj* FindGlyph(DWORD key);
    CGCharObj* CreateGlyph(WORD code, tagFontEntry* entry, ErrorCode* error);
    ErrorCode RenderGlyph(CGCharObj* obj, WORD code, tagFontEntry* entry);
    // Puts the master's texture back after its last copy went or the device was lost.
    void DropMasterTexture(CGCharObj* master);
    IDirect3DDevice8* Device() const;

    IDirect3DDevice8* m_lpDevice = nullptr;
    HDC m_hDC = nullptr;
    gtext::FontTable* m_lpTable = nullptr;
    DWORD m_dwState = 0;
    HFONT m_hCallerFont = nullptr;
    HFONT m_hOwnedDefault = nullptr; // the default font while it is ours to delete
    tagFontEntry* m_lpCurrent = nullptr;
    std::map<WORD, tagFontEntry> m_fonts;
    std::map<DWORD, tagGlyphCacheEntry> m_cache;
    DWORD m_dwCreated = 0; // glyphs made since the last purge

    static CGFontMan* ms_lpInstance;
    static WORD ms_wLastFontId;
};
