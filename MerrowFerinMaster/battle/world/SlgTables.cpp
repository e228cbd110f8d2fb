/*
 * Builds data paths under the world's data prefix and remembers the first file that failed to
 * load. It also reads hex symbol codes and yes/no words, and turns sound and effect symbols into
 * numbers through the two symbol tables.
 */
#include "battle/world/SlgWorld.h"

#include "battle/world/SlgPathRules.h"

#include "OrnBase/CIdxRead.h"
#include "OrnBase/CLog.h"

#include <cstring>
#include <strings.h>

namespace {

bool IsNullName(const char* name)
{
    return strcasecmp(name, "NULL") == 0;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// dest must hold SLG_PATH_SIZE bytes. Every failure leaves dest empty and returns 0, except a
// "NULL" name (any case), which writes "NULL" and still returns 0.
int CSlgWorld::MakeDataPath(char* dest, const char* folder, const char* name) const
{
    dest[0] = '\0';
    if (folder == nullptr)
        folder = "";
    if (name == nullptr)
    {
        LogFailure("CSlgWorld", "no file name under %s", folder);
        return 0;
    }
    if (IsNullName(name))
    {
        std::strcpy(dest, "NULL");
        return 0;
    }
    if (LeavesDataFolder(folder) || LeavesDataFolder(name))
    {
        LogFailure("CSlgWorld", "%s%s leaves the data folder; not used", folder, name);
        return 0;
    }
    // A prefix as long as its buffer has no terminator inside it and is refused.
    const size_t prefix = strnlen(m_szDataPrefix, sizeof m_szDataPrefix);
    const size_t folderLength = std::strlen(folder);
    const size_t nameLength = std::strlen(name);
    // A path cut short would open some other file; an empty one fails plainly.
    if (prefix >= sizeof m_szDataPrefix ||
        prefix + folderLength + nameLength >= static_cast<size_t>(SLG_PATH_SIZE))
    {
        LogFailure("CSlgWorld", "%s%s behind the data prefix is longer than %d characters; not used", folder,
                   name, SLG_PATH_SIZE - 1);
        return 0;
    }
    std::memcpy(dest, m_szDataPrefix, prefix);
    std::memcpy(dest + prefix, folder, folderLength);
    // The name is copied with its terminator. For example, prefix "data/", folder "ui/" and name
    // "a.png" give "data/ui/a.png", whose total length must stay below SLG_PATH_SIZE.
    std::memcpy(dest + prefix + folderLength, name, nameLength + 1);
    return 1;
}

void CSlgWorld::NoteLoadFailedFile(const char* path)
{
    // Only the first failed file is kept, cut to the buffer's size minus one; later calls change
    // nothing.
    if (m_szLoadFailedFile[0] || path == nullptr)
        return;
    const size_t length = strnlen(path, sizeof m_szLoadFailedFile - 1);
    std::memcpy(m_szLoadFailedFile, path, length);
    m_szLoadFailedFile[length] = '\0';
}

// The first two characters are skipped, then at most four hex digits are read, stopping at the
// first non-hex character. "S_1A2F" gives 0x1A2F and "S_1G" gives 0x1. Null or two-character text
// gives 0xFFFF.
uint32_t CSlgWorld::ParseSymbolCode(const char* symbol)
{
    if (symbol == nullptr || strnlen(symbol, 6) <= 2)
        return 0xFFFF;
    uint32_t code = 0;
    for (int i = 2; i < 6; i++)
    {
        const int digit = HexDigit(symbol[i]);
        if (digit < 0)
            break;
        code = code << 4 | static_cast<uint32_t>(digit);
    }
    return code;
}

int CSlgWorld::ParseBool(const char* text)
{
    if (text == nullptr)
        return 0;
    // The match is exact and case-sensitive; any other text, "yes" included, reads as 0.
    return std::strcmp(text, "YES") == 0 || std::strcmp(text, "ON") == 0 || std::strcmp(text, "AND") == 0;
}

// Both look-ups leave the table without a selected section: other readers share it while the battle loads.
int CSlgWorld::SoundSymbolToNumber(const char* symbol) const
{
    // Returns -1 when there is no table, no symbol or no such section.
    if (m_pSoundSymbols == nullptr || symbol == nullptr || !m_pSoundSymbols->OpenSection("SE_Symbol2Number"))
        return -1;
    const int number = m_pSoundSymbols->GetIntFromKey(symbol);
    m_pSoundSymbols->CloseSection();
    // Sound 0 is not a sound: a missing key reads as 0 as well.
    return number == 0 ? -1 : number;
}

int CSlgWorld::EffectSymbolToNumber(const char* symbol) const
{
    // A "NULL" symbol in any case gives -1. Unlike sounds, a number of 0 is returned as it is.
    if (symbol == nullptr || IsNullName(symbol) || m_pEffectSymbols == nullptr ||
        !m_pEffectSymbols->OpenSection("EFFECT_Symbol2Number"))
        return -1;
    const int number = m_pEffectSymbols->GetIntFromKey(symbol);
    m_pEffectSymbols->CloseSection();
    return number;
}
