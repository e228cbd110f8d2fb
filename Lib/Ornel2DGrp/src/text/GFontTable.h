// The font table: a colour palette ("FONT_COLOR", numbered colours) and the external characters
// ("FONT_EX": a "Folder" prefix and, at each code below 32, the name of a section with "File", "OrgX" and
// "OrgY"), plus the default text colour taken from it.
#pragma once

#include "OrnBase/CIdxRead.h"
#include "OrnBase/OrnBaseDef.h"

#include <string>

namespace gtext {

// Before any table with colours is set.
constexpr DWORD kDefaultTextColour = 0xFFFFFFFF;

struct ExternalChar
{
    std::string path; // the picture or animation file, in the program folder unless absolute
    int orgX;         // left edge of the picture right of the pen
    int orgY;         // bottom of the picture below the baseline
};

class FontTable
{
public:
    // A table that does not open (or no name) is no error: it has no colours and no external characters. The
    // default colour becomes colour 0 when the table has colours and stays as it was otherwise. false when a
    // named table gave no sections, so that the caller can say which file was missing.
    bool Open(const char* path);

    // Colour index as opaque ARGB; the default colour when the table has no colours. An index the palette
    // does not define reads as 0, that is opaque black.
    DWORD GetColor(int index) const;
    // FALSE (default unchanged) without colours.
    BOOL SetDefaultColor(int index);
    DWORD GetDefaultColor() const { return m_defaultColour; }

    // The external character of a code below 32; a missing section, index or "File" gives the table's
    // last error. Without "Folder" the file name stands alone.
    ErrorCode GetExternal(WORD code, ExternalChar* out) const;

    const CIdxRead& Table() const { return m_table; }

private:
    CIdxRead m_table;
    DWORD m_defaultColour = kDefaultTextColour;
};

// folder + file, joined to programFolder unless it is absolute already.
std::string JoinProgramFolder(const std::string& programFolder, const char* folder, const char* file);

} // namespace gtext
