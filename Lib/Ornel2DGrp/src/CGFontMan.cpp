/*
 * Provides one shared, reference-counted font manager that turns character codes into CGCharObj
 * copies, backed by a glyph cache. Fonts are entries keyed by a 16-bit id, each holding a normal
 * and a double-size GDI font, and SetFont and SetFontSmooth pick the current entry. GetGlyph looks
 * up a key made of code and font id in m_cache. There, one master character per key holds the
 * drawn glyph and its texture and hands out clones counted in lUsers. Codes below 32 are external
 * characters named by the font table. Creations lead to a periodic Purge of unused, unpopular
 * masters, and device loss drops the masters' textures and rebuilds the used ones on the new
 * device.
 */
#include "Orn2DGrp/CGFontMan.h"

#include "GInternal.h"
#include "Orn2DGrp/CGCharObj.h"
#include "Orn2DGrpTexts.h"

#include "text/GFontTable.h"
#include "text/GGlyphCacheRules.h"

#include <cstring>
#include <new>

// -1 means no instance. The first AddRef raises the count to 0, creates the instance and raises it
// to 1; the last ReleaseRef brings it from 1 back to -1 and deletes the instance.
volatile LONG CGFontMan::ms_lRef = -1;
CGFontMan* CGFontMan::ms_lpInstance = nullptr;
// The last font id given out. It is shared by every instance and never reset.
WORD CGFontMan::ms_wLastFontId = 0;

namespace {

constexpr ErrorCode kErrNoGlyph = 0x31000000;
constexpr ErrorCode kErrNoDC = 0x610C0201;

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Life

CGFontMan* CGFontMan::AddRef()
{
    // Only the caller that moves the count from -1 to 0 creates the instance. The second increment
    // makes the count 1 for that caller.
    if (InterlockedIncrement(&ms_lRef) == 0)
    {
        ms_lpInstance = new CGFontMan;
        InterlockedIncrement(&ms_lRef);
    }
    return ms_lpInstance;
}

void CGFontMan::ReleaseRef()
{
    // Without an instance a release does nothing.
    if (ms_lRef < 0)
        return;
    if (InterlockedDecrement(&ms_lRef) == 0)
    {
        InterlockedDecrement(&ms_lRef);
        CGFontMan* last = ms_lpInstance;
        ms_lpInstance = nullptr;
        delete last;
    }
}

CGFontMan::CGFontMan() : m_lpTable(new gtext::FontTable) {}

CGFontMan::~CGFontMan()
{
    // Masters are deleted first, then the DC, both fonts of every entry, the default font if still
    // owned and the device reference. The shared glyph format goes with the manager.
    for (auto& entry : m_cache)
        delete entry.second.lpMaster;
    m_cache.clear();
    if (m_hDC)
        DeleteDC(m_hDC);
    for (auto& entry : m_fonts)
    {
        DeleteObject(entry.second.hFont);
        DeleteObject(entry.second.hDoubleFont);
    }
    if (m_hOwnedDefault)
        DeleteObject(m_hOwnedDefault);
    if (m_lpDevice)
        m_lpDevice->Release();
    delete m_lpTable;
    CGCharObj::ForgetGlyphFormat();
}

BOOL CGFontMan::Init(IDirect3DDevice8* device, const char* tableFile)
{
    // AddRef comes before Release, so passing the same device again cannot drop its last
    // reference.
    if (device)
        device->AddRef();
    if (m_lpDevice)
        m_lpDevice->Release();
    m_lpDevice = device;

    // A missing or unreadable table is only logged; Init goes on.
    if (!m_lpTable->Open(tableFile && *tableFile ? tableFile : nullptr))
        g2d::Log("fonts: the font table %s cannot be read; text keeps the default colours", tableFile);

    if (m_hDC)
    {
        DeleteDC(m_hDC);
        m_hDC = nullptr;
    }
    // The DC matches the device's focus window, or the screen when there is none.
    HWND window = nullptr;
    D3DDEVICE_CREATION_PARAMETERS params{};
    if (device && SUCCEEDED(device->GetCreationParameters(&params)))
        window = params.hFocusWindow;
    if (HDC windowDC = ::GetDC(window))
    {
        m_hDC = CreateCompatibleDC(windowDC);
        ReleaseDC(window, windowDC);
    }
    if (!m_hDC)
    {
        g2d::Log("fonts: no memory device context");
        return FALSE;
    }

    LOGFONTA lf{};
    // A 15-point default at 96 dpi: MulDiv(15, 96, 72) is 20, so lfHeight is -20, and the negative
    // value asks GDI to match character height.
    lf.lfHeight = -MulDiv(15, 96, 72);
    lf.lfWeight = FW_DONTCARE;
    lf.lfCharSet = SHIFTJIS_CHARSET;
    lf.lfOutPrecision = OUT_CHARACTER_PRECIS;
    lf.lfClipPrecision = CLIP_CHARACTER_PRECIS;
    lf.lfQuality = PROOF_QUALITY;
    lf.lfPitchAndFamily = FIXED_PITCH;
    static_assert(sizeof kDefaultFace <= LF_FACESIZE, "the face name fits");
    std::memcpy(lf.lfFaceName, kDefaultFace, sizeof kDefaultFace);
    HFONT font = CreateFontIndirectA(&lf);
    if (!font)
    {
        g2d::Log("fonts: the default font cannot be made");
        return FALSE;
    }
    // SetFont hands back the previous caller font. If the new default became current the manager
    // owns it; if SetFont refused it because its entry is current already, the new handle is
    // deleted. An earlier owned default is deleted only when it is the one handed back.
    const HFONT ownedBefore = m_hOwnedDefault;
    const HFONT previous = SetFont(font);
    if (m_hCallerFont == font)
        m_hOwnedDefault = font;
    else
        DeleteObject(font); // the default font is current already
    if (ownedBefore && previous == ownedBefore)
        DeleteObject(ownedBefore);
    m_dwState |= STATE_INIT;
    return TRUE;
}

// ---------------------------------------------------------------------------------------------------------
// Fonts

tagFontEntry* CGFontMan::FindEntry(WORD fontId)
{
    const auto it = m_fonts.find(fontId);
    return it == m_fonts.end() ? nullptr : &it->second;
}

tagFontEntry* CGFontMan::EntryFor(const LOGFONTA& lf, BOOL smooth)
{
    // An entry with the same font and smoothing, as SameFont judges them, is reused.
    for (auto& entry : m_fonts)
        if (gtext::SameFont(entry.second.lf, entry.second.bSmooth, lf, smooth))
            return &entry.second;

    // Id 0 marks external characters; a wrapped counter skips it and every id still in use.
    WORD id = 0;
    // At most one full turn of the 16-bit counter. For example, after 0xFFFF the counter wraps to
    // 0, which is skipped, and then 1 is tried; if every nonzero id is taken, no entry is made.
    for (int tries = 0; tries < 0x10000 && id == 0; ++tries)
    {
        const WORD next = ++ms_wLastFontId;
        if (next != 0 && m_fonts.count(next) == 0)
            id = next;
    }
    if (id == 0)
        return nullptr;
    tagFontEntry entry{};
    entry.lf = lf;
    entry.bSmooth = smooth ? TRUE : FALSE;
    entry.wId = id;
    // Each entry also gets the font DoubleFont derives from lf, which RenderFromFont uses for its
    // twice-size pass.
    const LOGFONTA twice = gtext::DoubleFont(lf);
    entry.hFont = CreateFontIndirectA(&lf);
    entry.hDoubleFont = CreateFontIndirectA(&twice);
    // Both fonts or neither: a half-made entry is never kept.
    if (!entry.hFont || !entry.hDoubleFont)
    {
        if (entry.hFont)
            DeleteObject(entry.hFont);
        if (entry.hDoubleFont)
            DeleteObject(entry.hDoubleFont);
        return nullptr;
    }
    // References to entries stay valid as others are added, which m_lpCurrent and the characters'
    // font entries rely on.
    return &m_fonts.emplace(id, entry).first->second;
}

HFONT CGFontMan::SetFont(HFONT font)
{
    // Returns null and changes nothing when the handle is not a font, cannot be read, gives no
    // entry or maps to the entry already current.
    if (!font || GetObjectType(font) != OBJ_FONT)
        return nullptr;
    // A new font takes the current smoothing, and before Init or with no current entry it is
    // smooth.
    const BOOL smooth = IsInit() && m_lpCurrent ? m_lpCurrent->bSmooth : TRUE;
    LOGFONTA lf{};
    if (GetObjectA(font, sizeof lf, &lf) == 0)
        return nullptr;
    tagFontEntry* entry = EntryFor(lf, smooth);
    if (!entry || entry == m_lpCurrent)
        return nullptr;
    const HFONT previous = m_hCallerFont;
    m_hCallerFont = font;
    m_lpCurrent = entry;
    // Handed back, the default font is the caller's to delete.
    if (previous && previous == m_hOwnedDefault)
        m_hOwnedDefault = nullptr;
    return previous;
}

void CGFontMan::SetFontSmooth(BOOL smooth)
{
    // Switches to the entry with the same LOGFONT and the other smoothing, making it if needed; if
    // that fails, the current entry stays.
    if (!m_lpCurrent || (m_lpCurrent->bSmooth != FALSE) == (smooth != FALSE))
        return;
    if (tagFontEntry* entry = EntryFor(m_lpCurrent->lf, smooth ? TRUE : FALSE))
        m_lpCurrent = entry;
}

BOOL CGFontMan::IsFontSmooth() const
{
    if (!IsInit() || !m_lpCurrent)
        return TRUE;
    return m_lpCurrent->bSmooth;
}

DWORD CGFontMan::GetColor(int index) const
{
    return m_lpTable->GetColor(index);
}

BOOL CGFontMan::SetDefaultColor(int index)
{
    return m_lpTable->SetDefaultColor(index);
}

DWORD CGFontMan::GetDefaultColor() const
{
    return m_lpTable->GetDefaultColor();
}

LONG CGFontMan::GetAscent(WORD fontId)
{
    tagFontEntry* entry = FindEntry(fontId);
    // An unknown id falls back to the current entry. The measured ascent is cached in the entry.
    if (!entry)
        entry = m_lpCurrent;
    if (!entry)
        return 0;
    // A text of external characters alone renders no glyph of its font: measure it here.
    if (entry->lAscent == 0 && m_hDC)
    {
        SelectObject(m_hDC, entry->hFont);
        TEXTMETRICA tm{};
        if (::GetTextMetricsA(m_hDC, &tm))
            entry->lAscent = tm.tmAscent;
    }
    return entry->lAscent;
}

LONG CGFontMan::GetAscent()
{
    return GetAscent(m_lpCurrent ? m_lpCurrent->wId : 0);
}

// ---------------------------------------------------------------------------------------------------------
// Glyph cache

IDirect3DDevice8* CGFontMan::Device() const
{
    // Before Init, or after device loss, the shared device is used.
    return m_lpDevice ? m_lpDevice : CGTexObj::GetSharedDevice();
}

const tagGlyphCacheEntry* CGFontMan::FindCacheEntry(WORD code, WORD fontId) const
{
    const auto it = m_cache.find(gtext::GlyphKey(code, fontId));
    return it == m_cache.end() ? nullptr : &it->second;
}

ErrorCode CGFontMan::GetGlyph(CGCharObj** slot, WORD code)
{
    return GetGlyph(slot, code, m_lpCurrent ? m_lpCurrent->wId : 0);
}

ErrorCode CGFontMan::GetGlyph(CGCharObj** slot, WORD code, WORD fontId)
{
    if (!slot)
        return kErrNoGlyph;
    tagFontEntry* entry = nullptr;
    WORD id = 0;
    // Codes below 32 are external characters with font id 0 and need no font.
    if (code >= 32)
    {
        entry = FindEntry(fontId);
        if (!entry)
            entry = m_lpCurrent;
        if (!entry)
        {
            ReleaseGlyph(slot);
            g2d::Log("fonts: no font for character 0x%04X", code);
            return kErrNoGlyph;
        }
        id = entry->wId;
    }
    if (CGCharObj* held = *slot)
    {
        // A held copy with the same code is reused if it is external or of the same font; only its
        // effect is stopped with GOBJ_FX_STOP.
        if (held->GetCode() == code && (held->GetExternal() || held->GetFontId() == id))
        {
            held->StartEffect(GOBJ_FX_STOP, 0, 0, 0, 0);
            return 0;
        }
        // Otherwise the slot's copy is released first, so the slot never holds two.
        ReleaseGlyph(slot);
    }
    // A cached master gives a copy; otherwise one is drawn, cached and copied.
    CGCharObj* copy = FindGlyph(gtext::GlyphKey(code, id));
    if (!copy)
    {
        ErrorCode why = 0;
        copy = CreateGlyph(code, entry, &why);
        if (!copy)
        {
            g2d::Log("fonts: character 0x%04X cannot be made (0x%08X)", code, static_cast<unsigned>(why));
            return kErrNoGlyph;
        }
    }
    *slot = copy;
    return 0;
}

void CGFontMan::DropMasterTexture(CGCharObj* master)
{
    // An external picture keeps its cells: only the device's loss takes them.
    if (!master->GetExternal())
        master->ReleaseTexture();
}

CGCharObj* CGFontMan::FindGlyph(DWORD key)
{
    const auto it = m_cache.find(key);
    if (it == m_cache.end())
        return nullptr;
    tagGlyphCacheEntry& entry = it->second;
    CGCharObj* master = entry.lpMaster;
    // AcquireGlyphCopy gets three steps: build the master's texture (restoring an external picture
    // after a loss), clone the master, and drop the texture again. The lUsers count decides which
    // of them run.
    CGCharObj* copy = gtext::AcquireGlyphCopy(
        &entry.lUsers,
        [master]() -> ErrorCode {
            if (CGTexObj* picture = master->GetExternal())
            {
                // Refilled only when the device was lost since it was made.
                if (!master->Is(GOBJ_STATE_LOADED))
                    if (const ErrorCode error = picture->Restore())
                        return error;
            }
            return master->BuildTexture();
        },
        [master]() { return static_cast<CGCharObj*>(master->Clone()); },
        [this, master]() { DropMasterTexture(master); });
    // Popularity counts successful copies and stops growing once the kPopularityCap bit is set.
    if (copy && !(entry.dwPopularity & gtext::kPopularityCap))
        ++entry.dwPopularity;
    return copy;
}

CGCharObj* CGFontMan::CreateGlyph(WORD code, tagFontEntry* entry, ErrorCode* error)
{
    // Every kGlyphsPerPurge creations, unpopular unused masters are purged before this one is
    // added.
    if (++m_dwCreated >= gtext::kGlyphsPerPurge)
    {
        m_dwCreated = 0;
        Purge(false);
    }
    auto* master = new (std::nothrow) CGCharObj(Device());
    if (!master)
    {
        *error = kErrNoGlyph;
        return nullptr;
    }
    if ((*error = RenderGlyph(master, code, entry)) != 0)
    {
        delete master;
        return nullptr;
    }
    // Codes below 32 are keyed with font id 0, as in GetGlyph.
    const WORD id = code < 32 ? 0 : entry->wId;
    const DWORD key = gtext::GlyphKey(code, id);
    auto it = m_cache.find(key);
    const bool made = it == m_cache.end();
    if (made)
        it = m_cache.emplace(key, tagGlyphCacheEntry{key, -1, code, id, 1, master}).first;
    else
    {
        // The old master's texture could not be rebuilt: the new one takes its place, and its copies keep
        // their own cells.
        delete it->second.lpMaster;
        it->second.lpMaster = master;
        // If the old master had users, the new master's texture is built now.
        if (it->second.lUsers >= 0)
            master->BuildTexture();
    }
    // The copy comes through FindGlyph, so it is counted like any other use.
    CGCharObj* copy = FindGlyph(key);
    if (!copy && made)
    {
        // A failed creation leaves the cache as it was.
        m_cache.erase(it);
        delete master;
    }
    // A failure that gave no error code of its own still reports kErrNoGlyph.
    if (!copy && *error == 0)
        *error = kErrNoGlyph;
    return copy;
}

ErrorCode CGFontMan::RenderGlyph(CGCharObj* obj, WORD code, tagFontEntry* entry)
{
    // Codes below 32 load the picture the font table names for them; other codes are drawn from
    // the entry's font on the manager's DC.
    if (code < 32)
    {
        gtext::ExternalChar external{};
        if (const ErrorCode error = m_lpTable->GetExternal(code, &external))
            return error;
        return obj->LoadExternal(external.path.c_str(), code, external.orgX, external.orgY);
    }
    if (!entry || !m_hDC)
        return kErrNoDC;
    SelectObject(m_hDC, entry->hFont);
    // The ascent is measured on the first glyph drawn with each font, while that font is selected.
    if (entry->lAscent == 0)
    {
        TEXTMETRICA tm{};
        if (::GetTextMetricsA(m_hDC, &tm))
            entry->lAscent = tm.tmAscent;
    }
    const ErrorCode error = obj->RenderFromFont(m_hDC, code, entry);
    if (!error)
        ++entry->dwGlyphCount;
    return error;
}

void CGFontMan::ReleaseGlyph(CGCharObj** slot)
{
    if (!slot || !*slot)
        return;
    CGCharObj* obj = *slot;
    // The copy's code and font id find its master. Masters at -1 have no recorded users and are
    // not counted down; the copy is always deleted and the slot cleared.
    const auto it = m_cache.find(gtext::GlyphKey(obj->GetCode(), obj->GetFontId()));
    if (it != m_cache.end() && it->second.lUsers >= 0)
    {
        CGCharObj* master = it->second.lpMaster;
        gtext::ReleaseGlyphUse(&it->second.lUsers, [this, master]() { DropMasterTexture(master); });
    }
    delete obj;
    *slot = nullptr;
}

void CGFontMan::Purge(bool all)
{
    // Summed in 64 bits so many popular entries cannot wrap the total.
    unsigned long long sum = 0;
    for (const auto& entry : m_cache)
        sum += entry.second.dwPopularity;
    const DWORD threshold = gtext::PurgeThreshold(m_cache.size(), sum, all);
    // A threshold of 0 removes nothing. Otherwise only masters with no users (-1) at or below the
    // threshold are deleted.
    if (threshold == 0)
        return;
    for (auto it = m_cache.begin(); it != m_cache.end();)
    {
        tagGlyphCacheEntry& entry = it->second;
        if (entry.lpMaster && entry.lUsers == -1 && entry.dwPopularity <= threshold)
        {
            delete entry.lpMaster;
            it = m_cache.erase(it);
        }
        else
            ++it;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Device loss

ErrorCode CGFontMan::InvalidateDevice()
{
    // Acts once per loss: without a device reference it does nothing.
    if (!m_lpDevice)
        return 0;
    m_lpDevice->Release();
    m_lpDevice = nullptr;
    for (auto& item : m_cache)
    {
        tagGlyphCacheEntry& entry = item.second;
        CGCharObj* master = entry.lpMaster;
        // Unused font glyphs are left as they are here; Purge(true) below may remove them.
        if (entry.lUsers < 0 && !master->GetExternal())
            continue;
        // Used and external masters lose their texture and LOADED, so ValidateDevice knows to
        // rebuild them.
        DropMasterTexture(master);
        master->Reset(GOBJ_STATE_LOADED);
        master->InvalidateDevice();
    }
    Purge(true);
    return 0;
}

ErrorCode CGFontMan::ValidateDevice(IDirect3DDevice8* device)
{
    if (!device)
        return g2d::kErrInvalid;
    // A second call with no loss in between does nothing.
    if (m_lpDevice)
        return 0;
    device->AddRef();
    m_lpDevice = device;
    for (auto& item : m_cache)
    {
        tagGlyphCacheEntry& entry = item.second;
        CGCharObj* master = entry.lpMaster;
        if (entry.lUsers < 0 && !master->GetExternal())
            continue;
        master->ValidateDevice(device);
        // For an external master, BuildTexture only copies the picture's LOADED state after its
        // own device validation.
        if (!master->Is(GOBJ_STATE_LOADED))
            master->BuildTexture();
    }
    return 0;
}
