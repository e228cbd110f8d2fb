// The battle UI table turned into ready-made paths once per battle: panel images, cursor files, digit images,
// the ring menu's own table, the strip textures and a few data folders. Every interface object reads its
// paths here by section and row and never opens the table itself.
//
// Most sections store their folder (row 1) as the raw text and each file row as data prefix + folder + file
// name; `Paths` and `Tutorials` hold raw texts only, `RMenu` 2 is a raw name, and `BossMarker` takes its
// folders from `Paths` 11 and 12. A row missing, a value that does not fit, or a joined path longer than a
// text leaves that text empty; a user then fails to open the file and goes on without it.
#pragma once

#include "battle/world/BattlePool.h"

class CIdxRead;

enum SlgUiSection
{
    SLGUI_CONSOLE,
    SLGUI_MACHINEINFO,
    SLGUI_MAPINFO,
    SLGUI_SHORTCUT,
    SLGUI_RMENU,
    SLGUI_CURSOR,
    SLGUI_UNITSTATUS,
    SLGUI_TIMEFONT,
    SLGUI_SLGTEXTURE,
    SLGUI_MESSAGE,
    SLGUI_RADAR,
    SLGUI_BOSSMARKER,
    SLGUI_FONT,
    SLGUI_PATHS,
    SLGUI_TUTORIALS,
    SLGUI_SECTIONS
};

class CSlgUiPaths : public CPooledObject
{
public:
    static constexpr int kTexts = 288;
    static constexpr int kTextSize = 261;
    static constexpr int kNameSize = 16;

    // dataPrefix: the world's data prefix, which starts every joined path. Reads the table at tablePath;
    // reading stops at the first section missing in the fill order.
    CSlgUiPaths(const char* dataPrefix, const char* tablePath);
    ~CSlgUiPaths() override = default;
    CSlgUiPaths(const CSlgUiPaths&) = delete;
    CSlgUiPaths& operator=(const CSlgUiPaths&) = delete;

    // The text of a section's row; empty for a row the table does not keep.
    const char* Get(SlgUiSection section, int row) const;
    // The position of a section's row among the texts, -1 for a row the table does not keep.
    static int Position(SlgUiSection section, int row);
    const char* GetText(int position) const
    {
        return position >= 0 && position < kTexts ? m_szText[position] : "";
    }

    // Stores the row's file name under folder, joined behind the data prefix; empty when the row is missing,
    // the name does not fit kNameSize or the joined path does not fit a text.
    void ReadPath(const CIdxRead& table, const char* folder, char* dest, int row) const;

private:
    void ReadSection(const CIdxRead& table, SlgUiSection section);
    void ReadRaw(const CIdxRead& table, SlgUiSection section, int row);

    char m_szPrefix[kTextSize];
    char m_szText[kTexts][kTextSize];
};
