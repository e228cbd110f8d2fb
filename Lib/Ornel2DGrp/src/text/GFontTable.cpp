/*
 * Wraps an indexed table reader as a font table: Open loads or closes the table and refreshes the
 * default colour, GetColor and SetDefaultColor read the colour section, and GetExternal walks from
 * the external section to a section named per character. Each lookup opens its section first, so
 * the reader's current section changes with every call.
 */
#include "text/GFontTable.h"

#include "OrnBase/OrnPath.h"

namespace gtext {
namespace {

const char kColourSection[] = "FONT_COLOR";
const char kExternalSection[] = "FONT_EX";

} // namespace

bool FontTable::Open(const char* path)
{
    bool read = true;
    if (path)
        read = m_table.Open(path) > 0;
    else
        m_table.Close();
    // This runs after both opening and closing the table. The default colour becomes colour 0 when
    // the section exists and otherwise keeps its earlier value.
    if (m_table.OpenSection(kColourSection))
        m_defaultColour = DWORD(m_table.GetIntFromIdx(0)) | 0xFF000000;
    return read;
}

DWORD FontTable::GetColor(int index) const
{
    if (!m_table.OpenSection(kColourSection))
        return m_defaultColour;
    // The top byte is forced to 0xFF, so 0x00FF0000 reads as 0xFFFF0000.
    return DWORD(m_table.GetIntFromIdx(index)) | 0xFF000000;
}

BOOL FontTable::SetDefaultColor(int index)
{
    if (!m_table.OpenSection(kColourSection))
        return FALSE;
    m_defaultColour = DWORD(m_table.GetIntFromIdx(index)) | 0xFF000000;
    return TRUE;
}

ErrorCode FontTable::GetExternal(WORD code, ExternalChar* out) const
{
    if (!m_table.OpenSection(kExternalSection))
        return m_table.GetLastError();
    const char* folder = m_table.GetStrFromKey("Folder");
    // The prefix is copied into a string before the table moves to the named section, so it no
    // longer depends on the folder pointer after that switch.
    const std::string prefix = folder ? folder : "";
    const char* name = m_table.GetStrFromIdx(code);
    if (!name)
        return m_table.GetLastError();
    // The section name lives in the pool, which stays while the table is open.
    if (!m_table.OpenSection(name))
        return m_table.GetLastError();
    const char* file = m_table.GetStrFromKey("File");
    if (!file)
        return m_table.GetLastError();
    out->path = JoinProgramFolder(OrnGetProgramFolder(), prefix.c_str(), file);
    out->orgX = m_table.GetIntFromKey("OrgX");
    out->orgY = m_table.GetIntFromKey("OrgY");
    return 0;
}

std::string JoinProgramFolder(const std::string& programFolder, const char* folder, const char* file)
{
    const std::string name = std::string(folder ? folder : "") + (file ? file : "");
    return ::JoinProgramFolder(programFolder.c_str(), name.c_str());
}

} // namespace gtext
