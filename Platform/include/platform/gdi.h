// GDI fonts and device contexts: enough of them to measure text and fetch glyph bitmaps for textures.
// Character codes and face names are code page 932. Faces map to installed fonts through a fixed table.
#pragma once

#include "platform/types.h"

typedef struct HDC__* HDC;
typedef HANDLE HGDIOBJ;
typedef struct HFONT__* HFONT;

#define HGDI_ERROR ((HGDIOBJ)(LONG_PTR)-1)
#define GDI_ERROR 0xFFFFFFFFu

// Object types (GetObjectType).
#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_FONT 6
#define OBJ_MEMDC 10

#define LF_FACESIZE 32

typedef struct tagLOGFONTA
{
    LONG lfHeight; // < 0: character (em) height in pixels; > 0: cell height (ascent + descent); 0: default
    LONG lfWidth;  // 0: natural; otherwise the average character width the glyphs are scaled to
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    CHAR lfFaceName[LF_FACESIZE];
} LOGFONTA, *PLOGFONTA, *LPLOGFONTA;
typedef const LOGFONTA* LPCLOGFONTA;

typedef struct tagTEXTMETRICA
{
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
} TEXTMETRICA, *PTEXTMETRICA, *LPTEXTMETRICA;

typedef struct _GLYPHMETRICS
{
    UINT gmBlackBoxX;
    UINT gmBlackBoxY;
    POINT gmptGlyphOrigin; // left of the black box from the pen, top of it up from the baseline
    SHORT gmCellIncX;      // the advance
    SHORT gmCellIncY;
} GLYPHMETRICS, *LPGLYPHMETRICS;

// 16.16 fixed point: value + fract / 65536.
typedef struct _FIXED
{
    WORD fract;
    SHORT value;
} FIXED;

typedef struct _MAT2
{
    FIXED eM11;
    FIXED eM12;
    FIXED eM21;
    FIXED eM22;
} MAT2, *LPMAT2;

// Character sets.
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define SYMBOL_CHARSET 2
#define SHIFTJIS_CHARSET 128

// Output precision.
#define OUT_DEFAULT_PRECIS 0
#define OUT_STRING_PRECIS 1
#define OUT_CHARACTER_PRECIS 2
#define OUT_STROKE_PRECIS 3
#define OUT_TT_PRECIS 4
#define OUT_DEVICE_PRECIS 5
#define OUT_RASTER_PRECIS 6
#define OUT_TT_ONLY_PRECIS 7
#define OUT_OUTLINE_PRECIS 8

// Clip precision.
#define CLIP_DEFAULT_PRECIS 0
#define CLIP_CHARACTER_PRECIS 1
#define CLIP_STROKE_PRECIS 2

// Quality.
#define DEFAULT_QUALITY 0
#define DRAFT_QUALITY 1
#define PROOF_QUALITY 2
#define NONANTIALIASED_QUALITY 3
#define ANTIALIASED_QUALITY 4
#define CLEARTYPE_QUALITY 5

// Pitch (low bits) and family (high bits) of lfPitchAndFamily.
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE 0x00
#define FF_ROMAN 0x10
#define FF_SWISS 0x20
#define FF_MODERN 0x30
#define FF_SCRIPT 0x40
#define FF_DECORATIVE 0x50

// tmPitchAndFamily bits. TMPF_FIXED_PITCH set means a variable-pitch font.
#define TMPF_FIXED_PITCH 0x01
#define TMPF_VECTOR 0x02
#define TMPF_TRUETYPE 0x04
#define TMPF_DEVICE 0x08

// Weights: 600 and above are drawn bold.
#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_EXTRALIGHT 200
#define FW_ULTRALIGHT 200
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_REGULAR 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_DEMIBOLD 600
#define FW_BOLD 700
#define FW_EXTRABOLD 800
#define FW_ULTRABOLD 800
#define FW_HEAVY 900
#define FW_BLACK 900

// GetGlyphOutlineA formats and flags. Outline formats (GGO_NATIVE, GGO_BEZIER) are not provided.
#define GGO_METRICS 0
#define GGO_BITMAP 1 // 1 bit a pixel, most significant bit first, rows padded to 4 bytes
#define GGO_NATIVE 2
#define GGO_BEZIER 3
#define GGO_GRAY2_BITMAP 4 // one byte a pixel, levels 0-4, rows padded to 4 bytes
#define GGO_GRAY4_BITMAP 5 // levels 0-16
#define GGO_GRAY8_BITMAP 6 // levels 0-64
#define GGO_GLYPH_INDEX 0x0080
#define GGO_UNHINTED 0x0100

// GetDeviceCaps indices.
#define BITSPIXEL 12
#define PLANES 14
#define LOGPIXELSX 88
#define LOGPIXELSY 90

// Mapping modes.
#define MM_TEXT 1
#define MM_LOMETRIC 2
#define MM_HIMETRIC 3
#define MM_LOENGLISH 4
#define MM_HIENGLISH 5
#define MM_TWIPS 6
#define MM_ISOTROPIC 7
#define MM_ANISOTROPIC 8

static_assert(sizeof(LOGFONTA) == 60, "LOGFONTA layout");
static_assert(sizeof(GLYPHMETRICS) == 20, "GLYPHMETRICS layout");
static_assert(sizeof(MAT2) == 16, "MAT2 layout");

// A window DC for any window; NULL gives the screen DC. Give it back with ReleaseDC.
PLATFORM_API HDC WINAPI GetDC(HWND hWnd);
PLATFORM_API int WINAPI ReleaseDC(HWND hWnd, HDC hDC);
PLATFORM_API HDC WINAPI CreateCompatibleDC(HDC hdc);
PLATFORM_API BOOL WINAPI DeleteDC(HDC hdc);
PLATFORM_API int WINAPI GetDeviceCaps(HDC hdc, int index);
// Accepted and remembered; text metrics and glyphs are always in device pixels.
PLATFORM_API int WINAPI SetMapMode(HDC hdc, int iMode);

// NULL (with a log line) when the face's font is not installed; PlatformCheckFonts says which.
PLATFORM_API HFONT WINAPI CreateFontIndirectA(const LOGFONTA* lplf);
PLATFORM_API HFONT WINAPI CreateFontA(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight,
                                      DWORD bItalic, DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet,
                                      DWORD iOutPrecision, DWORD iClipPrecision, DWORD iQuality,
                                      DWORD iPitchAndFamily, LPCSTR pszFaceName);
// Selecting a font returns the font it replaces (a new DC starts with a default font).
PLATFORM_API HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h);
// A font still selected into a DC keeps working there until another is selected; a stale handle gives FALSE.
PLATFORM_API BOOL WINAPI DeleteObject(HGDIOBJ ho);
PLATFORM_API int WINAPI GetObjectA(HGDIOBJ h, int c, LPVOID pv);
PLATFORM_API DWORD WINAPI GetObjectType(HGDIOBJ h);

// Stock brushes and pens (the window class background): fixed handles that need no deleting. Stock fonts
// and the palette are not offered (NULL with a log line).
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
PLATFORM_API HGDIOBJ WINAPI GetStockObject(int i);

PLATFORM_API BOOL WINAPI GetTextMetricsA(HDC hdc, LPTEXTMETRICA lptm);
// uChar: a single-byte code, or a double-byte code with its lead byte in bits 8-15. With no buffer (or size
// 0) the result is the size the bitmap needs. A blank glyph (a space) has size 0 and a 1x1 black box at the
// pen. GGO_METRICS returns 1. lpmat2 transforms the glyph; the identity and values within 2/65536 of it
// leave it untouched.
PLATFORM_API DWORD WINAPI GetGlyphOutlineA(HDC hdc, UINT uChar, UINT fuFormat, LPGLYPHMETRICS lpgm,
                                           DWORD cjBuffer, LPVOID pvBuffer, const MAT2* lpmat2);

// nNumber * nNumerator / nDenominator with a 64-bit intermediate, rounded half away from zero; -1 when
// nDenominator is 0 or the result does not fit.
PLATFORM_API int WINAPI MulDiv(int nNumber, int nNumerator, int nDenominator);

// Whether the installed fonts cover every face of the face table (an unknown face is drawn with the first
// one's font). FALSE with a message naming the missing fonts and their packages (plain ASCII) for the
// start-up to show; message may be NULL.
PLATFORM_API BOOL PlatformCheckFonts(char* message, size_t size);
// The font file a font handle draws with (UTF-8 path); FALSE for a stale handle or a too small buffer.
PLATFORM_API BOOL PlatformGetFontFile(HFONT font, char* path, size_t size);
