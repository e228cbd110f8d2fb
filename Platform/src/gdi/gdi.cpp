/*
 * Provides GDI device contexts and fonts as integer handles in one table, with every call made
 * under a single mutex. Each entry holds either a Font or a Dc. A DC shares ownership of its
 * selected font, so deleting a font leaves it alive while any DC still uses it. Created fonts are
 * realised at creation, while the stock font of new DCs is realised only when first measured or
 * drawn. Text calls find the DC, realise its font and pass through to Font. Two Platform calls
 * report missing font families and a font's file path.
 */
#include "platform/gdi.h"

#include "gdi/face_table.h"
#include "gdi/font.h"
#include "gdi/font_files.h"
#include "kernel/log.h"
#include "text/cp932.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

using platform::LogError;
using platform::gdi::Font;

namespace {

// memory marks DCs from CreateCompatibleDC. It decides whether ReleaseDC or DeleteDC accepts the
// DC, and which object type is reported.
struct Dc
{
    bool memory = false;
    std::shared_ptr<Font> font; // keeps a deleted font usable here until another is selected
    // The map mode is stored and returned only; nothing here reads it back for drawing.
    int mapMode = MM_TEXT;
};

// Registration always sets exactly one of the two members. GetObjectType relies on this when it
// reads dc for any entry without a font.
struct Entry
{
    std::shared_ptr<Font> font;
    std::shared_ptr<Dc> dc;
};

// One lock for every GDI call: FreeType faces and fontconfig are not safe to share between threads.
struct GdiState
{
    std::mutex lock;
    std::unordered_map<uintptr_t, Entry> objects;
    // Values are never reused, so a stale handle cannot reach a new object. They start far from the
    // kernel's handles so that one passed here by mistake finds nothing.
    uintptr_t next = 0x10000000;
    std::shared_ptr<Font> stockFont;
};

GdiState& State()
{
    // Never destroyed: fonts hold FreeType sizes that must not outlive the library during exit.
    static GdiState* state = new GdiState;
    return *state;
}

// The caller holds s.lock. Each new handle is 4 above the last.
uintptr_t Register(GdiState& s, Entry entry)
{
    const uintptr_t value = s.next;
    s.next += 4;
    s.objects.emplace(value, std::move(entry));
    return value;
}

// Any pointer value may be looked up. Null finds nothing, because no handle is zero.
Entry* Find(GdiState& s, const void* handle)
{
    auto it = s.objects.find(reinterpret_cast<uintptr_t>(handle));
    return it == s.objects.end() ? nullptr : &it->second;
}

// Font handles fail here too, since their entries have no Dc.
Dc* FindDc(GdiState& s, HDC hdc, const char* call)
{
    Entry* e = Find(s, hdc);
    if (!e || !e->dc)
    {
        LogError("%s: %p is not a device context", call, static_cast<void*>(hdc));
        return nullptr;
    }
    return e->dc.get();
}

// A new DC's font: a plain font of the default face, realised only when used.
std::shared_ptr<Font> StockFont(GdiState& s)
{
    // The stock font is made and registered under the lock the first time a DC needs it. A DC that
    // never selected another font can then return a real handle from SelectObject.
    if (!s.stockFont)
    {
        LOGFONTA lf{};
        lf.lfHeight = 16;
        lf.lfWeight = FW_NORMAL;
        lf.lfCharSet = SHIFTJIS_CHARSET;
        // Its face goes through FindFace like any other name, so a name the table lacks gets the
        // table's first entry.
        std::strcpy(lf.lfFaceName, "System");
        s.stockFont = std::make_shared<Font>(lf, true);
        s.stockFont->SetHandle(reinterpret_cast<HGDIOBJ>(Register(s, Entry{s.stockFont, nullptr})));
    }
    return s.stockFont;
}

HDC NewDc(bool memory)
{
    GdiState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    auto dc = std::make_shared<Dc>();
    dc->memory = memory;
    dc->font = StockFont(s);
    return reinterpret_cast<HDC>(Register(s, Entry{nullptr, std::move(dc)}));
}

// The face name is converted for the log; "?" replaces a name that cannot be converted.
std::string FaceForLog(const char* face)
{
    std::optional<std::string> utf8 = platform::text::AnsiToUtf8(face);
    return utf8 ? *utf8 : std::string("?");
}

} // namespace

// The window is not used, and every call makes a new DC.
HDC WINAPI GetDC(HWND hWnd)
{
    return NewDc(false);
}

// Memory DCs are refused here and must go through DeleteDC. Erasing the entry drops the DC's hold
// on its font.
int WINAPI ReleaseDC(HWND hWnd, HDC hDC)
{
    GdiState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    Entry* e = Find(s, hDC);
    if (!e || !e->dc || e->dc->memory)
        return 0;
    s.objects.erase(reinterpret_cast<uintptr_t>(hDC));
    return 1;
}

// A given DC is only checked for validity, and null is accepted.
HDC WINAPI CreateCompatibleDC(HDC hdc)
{
    if (hdc)
    {
        GdiState& s = State();
        std::lock_guard<std::mutex> guard(s.lock);
        if (!FindDc(s, hdc, "CreateCompatibleDC"))
            return nullptr;
    }
    return NewDc(true);
}

BOOL WINAPI DeleteDC(HDC hdc)
{
    GdiState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!FindDc(s, hdc, "DeleteDC"))
        return FALSE;
    s.objects.erase(reinterpret_cast<uintptr_t>(hdc));
    return TRUE;
}

int WINAPI GetDeviceCaps(HDC hdc, int index)
{
    GdiState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!FindDc(s, hdc, "GetDeviceCaps"))
        return 0;
    switch (index)
    {
    case LOGPIXELSX:
    case LOGPIXELSY:
        return 96;
    case BITSPIXEL:
        return 32;
    case PLANES:
        return 1;
    default:
        LogError("GetDeviceCaps: index %d is not provided", index);
        return 0;
    }
}

int WINAPI SetMapMode(HDC hdc, int iMode)
{
    GdiState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    Dc* dc = FindDc(s, hdc, "SetMapMode");
    // Modes outside MM_TEXT..MM_ANISOTROPIC return 0 and leave the DC unchanged.
    if (!dc || iMode < MM_TEXT || iMode > MM_ANISOTROPIC)
        return 0;
    const int previous = dc->mapMode;
    dc->mapMode = iMode;
    return previous;
}

HFONT WINAPI CreateFontIndirectA(const LOGFONTA* lplf)
{
    if (!lplf)
    {
        LogError("CreateFontIndirectA: no LOGFONTA");
        return nullptr;
    }
    LOGFONTA lf = *lplf;
    // GDI keeps the face name as a string: the bytes after its end are not part of the font.
    lf.lfFaceName[LF_FACESIZE - 1] = '\0';
    const size_t faceLength = std::strlen(lf.lfFaceName);
    std::memset(lf.lfFaceName + faceLength, 0, LF_FACESIZE - faceLength);
    // Both sizes are checked in absolute value within 16384. They are widened to 64 bits first, so
    // INT_MIN cannot overflow the check.
    constexpr int64_t kMaxSize = 16384;
    if (std::llabs(int64_t(lf.lfHeight)) > kMaxSize || std::llabs(int64_t(lf.lfWidth)) > kMaxSize)
    {
        LogError("CreateFontIndirectA: size %d x %d is out of range", lf.lfHeight, lf.lfWidth);
        return nullptr;
    }
    if (lf.lfEscapement != 0 || lf.lfOrientation != 0)
    {
        LogError("CreateFontIndirectA: rotated text (escapement %d, orientation %d) is not provided",
                 lf.lfEscapement, lf.lfOrientation);
        return nullptr;
    }

    GdiState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    auto font = std::make_shared<Font>(lf, false);
    // The font is realised before it gets a handle, so a missing installed font yields null here
    // rather than failing later at drawing.
    if (!font->Realize())
    {
        LogError("CreateFontIndirectA: no font for the face \"%s\"", FaceForLog(lf.lfFaceName).c_str());
        return nullptr;
    }
    const uintptr_t handle = Register(s, Entry{font, nullptr});
    font->SetHandle(reinterpret_cast<HGDIOBJ>(handle));
    return reinterpret_cast<HFONT>(handle);
}

HFONT WINAPI CreateFontA(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight,
                         DWORD bItalic, DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet,
                         DWORD iOutPrecision, DWORD iClipPrecision, DWORD iQuality, DWORD iPitchAndFamily,
                         LPCSTR pszFaceName)
{
    LOGFONTA lf{};
    lf.lfHeight = cHeight;
    lf.lfWidth = cWidth;
    lf.lfEscapement = cEscapement;
    lf.lfOrientation = cOrientation;
    lf.lfWeight = cWeight;
    lf.lfItalic = BYTE(bItalic);
    lf.lfUnderline = BYTE(bUnderline);
    lf.lfStrikeOut = BYTE(bStrikeOut);
    lf.lfCharSet = BYTE(iCharSet);
    lf.lfOutPrecision = BYTE(iOutPrecision);
    lf.lfClipPrecision = BYTE(iClipPrecision);
    lf.lfQuality = BYTE(iQuality);
    lf.lfPitchAndFamily = BYTE(iPitchAndFamily);
    // At most 31 bytes are copied, and lf{} has already zeroed the rest.
    if (pszFaceName)
        std::strncpy(lf.lfFaceName, pszFaceName, LF_FACESIZE - 1);
    return CreateFontIndirectA(&lf);
}

HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h)
{
    GdiState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    Dc* dc = FindDc(s, hdc, "SelectObject");
    if (!dc)
        return nullptr;
    Entry* e = Find(s, h);
    if (!e || !e->font)
    {
        LogError("SelectObject: %p is not a font", h);
        return nullptr;
    }
    // A fresh DC returns the stock font's handle here.
    const HGDIOBJ previous = dc->font->Handle();
    dc->font = e->font;
    return previous;
}

BOOL WINAPI DeleteObject(HGDIOBJ ho)
{
    GdiState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    Entry* e = Find(s, ho);
    if (!e || !e->font)
        return FALSE;
    // The stock font is never removed, but deleting it still reports success.
    if (e->font->Stock())
        return TRUE;
    // DCs that still hold the font keep drawing with it; the font goes with the last of them.
    s.objects.erase(reinterpret_cast<uintptr_t>(ho));
    return TRUE;
}

int WINAPI GetObjectA(HGDIOBJ h, int c, LPVOID pv)
{
    GdiState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    Entry* e = Find(s, h);
    if (!e || !e->font)
        return 0;
    // A null buffer asks for the size of the whole record.
    if (!pv)
        return int(sizeof(LOGFONTA));
    if (c <= 0)
        return 0;
    // A smaller buffer receives the first c bytes, and that count is returned.
    const size_t n = std::min(size_t(c), sizeof(LOGFONTA));
    std::memcpy(pv, &e->font->LogFont(), n);
    return int(n);
}

DWORD WINAPI GetObjectType(HGDIOBJ h)
{
    GdiState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    Entry* e = Find(s, h);
    if (!e)
        return 0;
    if (e->font)
        return OBJ_FONT;
    return e->dc->memory ? OBJ_MEMDC : OBJ_DC;
}

BOOL WINAPI GetTextMetricsA(HDC hdc, LPTEXTMETRICA lptm)
{
    GdiState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    Dc* dc = FindDc(s, hdc, "GetTextMetricsA");
    // The stock font is realised here on first use, and this fails if its family is missing.
    if (!dc || !lptm || !dc->font->Realize())
        return FALSE;
    *lptm = dc->font->Metrics();
    return TRUE;
}

DWORD WINAPI GetGlyphOutlineA(HDC hdc, UINT uChar, UINT fuFormat, LPGLYPHMETRICS lpgm, DWORD cjBuffer,
                              LPVOID pvBuffer, const MAT2* lpmat2)
{
    GdiState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    Dc* dc = FindDc(s, hdc, "GetGlyphOutlineA");
    if (!dc || !dc->font->Realize())
        return GDI_ERROR;
    return dc->font->GlyphOutline(uChar, fuFormat, lpgm, cjBuffer, pvBuffer, lpmat2);
}

int WINAPI MulDiv(int nNumber, int nNumerator, int nDenominator)
{
    // -1 stands for both a zero denominator and an overflow.
    if (nDenominator == 0)
        return -1;
    // The product of two 32-bit ints always fits in 64 bits.
    const int64_t product = int64_t(nNumber) * nNumerator;
    const bool negative = (product < 0) != (nDenominator < 0);
    const uint64_t magnitude = uint64_t(product < 0 ? -product : product);
    const uint64_t divisor = uint64_t(nDenominator < 0 ? -int64_t(nDenominator) : int64_t(nDenominator));
    // Halves round away from zero: (7, 1, 2) gives 4, and (-7, 1, 2) gives -4.
    const uint64_t quotient = (magnitude + divisor / 2) / divisor;
    // A negative result may reach INT32_MIN, whose magnitude is 2^31.
    if (quotient > (negative ? uint64_t(INT32_MAX) + 1 : uint64_t(INT32_MAX)))
        return -1;
    return negative ? int(-int64_t(quotient)) : int(quotient);
}

// Each distinct family is opened once, which also fills the font cache. Missing families are
// listed with their packages, and each package is named only once in the install line. The result
// is TRUE, with an empty message, only when every family opened. Longer text is cut to size by
// snprintf.
BOOL PlatformCheckFonts(char* message, size_t size)
{
    GdiState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    std::set<std::string> families;
    std::set<std::string> packageSet;
    std::string missing;
    std::string packages;
    for (const platform::gdi::FaceMapping& face : platform::gdi::FaceTable())
    {
        // Several faces share a family; later ones are skipped.
        if (!families.insert(face.family).second)
            continue;
        if (platform::gdi::OpenFamily(face.family, face.package))
            continue;
        missing += missing.empty() ? "" : ", ";
        missing += face.family;
        missing += " (package ";
        missing += face.package;
        missing += ")";
        if (packageSet.insert(face.package).second)
        {
            packages += " ";
            packages += face.package;
        }
    }
    if (message && size > 0)
    {
        if (missing.empty())
            message[0] = '\0';
        else
            std::snprintf(message, size,
                          "Japanese fonts for the text are not installed: %s.\n"
                          "Install them with: sudo apt-get install%s",
                          missing.c_str(), packages.c_str());
    }
    return missing.empty() ? TRUE : FALSE;
}

BOOL PlatformGetFontFile(HFONT font, char* path, size_t size)
{
    GdiState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    Entry* e = Find(s, font);
    // Realize is needed for FilePath to name a file.
    if (!e || !e->font || !path || !e->font->Realize())
        return FALSE;
    const char* file = e->font->FilePath();
    const size_t length = std::strlen(file);
    // The path plus its terminator must fit, or nothing is written.
    if (length >= size)
        return FALSE;
    std::memcpy(path, file, length + 1);
    return TRUE;
}
