/*
 * Reads keys from the selected section of a CIdxRead table. Each typed reader fetches the key's
 * text through Raw, or its integer through GetIntFromIdx, and converts it. The Or and optional
 * forms fall back to a given value and log nothing, while the required forms call Missing. Missing
 * logs only the reader's first failure and latches m_bOk false, so a caller can read a whole group
 * and test Ok() once. File and the model readers turn a table name into a data path through the
 * world. Models come from the load cache when one was given.
 */
#include "battle/world/load/SlgTableKeys.h"

#include "battle/world/SlgWorld.h"
#include "battle/world/load/SlgLoadCache.h"

#include "Orn3DGrp/CMObjMgr.h"
#include "OrnBase/CIdxRead.h"
#include "OrnBase/CLog.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

constexpr float kDegreesToRadians = 0.017453292f;

bool IsNullName(const char* name)
{
    return strcasecmp(name, "NULL") == 0;
}

// Copies at most size - 1 characters and always terminates; a zero size writes nothing. Example:
// size 5 and "ABCDEFG" leave "ABCD".
void Copy(char* dest, size_t size, const char* text)
{
    if (size == 0)
        return;
    std::strncpy(dest, text, size - 1);
    dest[size - 1] = 0;
}

} // namespace

bool SlgParseInts(const char* text, int* values, int count)
{
    // Example: "12, 34 ,56" with count 3 gives 12, 34 and 56. strtol skips the blanks before each
    // number itself, and the loop before each comma skips the blanks after a number.
    const char* p = text;
    for (int i = 0; i < count; i++)
    {
        if (i > 0)
        {
            while (*p == ' ')
                p++;
            if (*p != ',')
                return false;
            p++;
        }
        char* end = nullptr;
        // errno is cleared first because strtol only sets it on overflow. The bounds test also
        // catches values that fit a wider long but not an int.
        errno = 0;
        const long value = std::strtol(p, &end, 10);
        if (end == p || errno != 0 || value < INT32_MIN || value > INT32_MAX)
            return false;
        values[i] = static_cast<int>(value);
        p = end;
    }
    while (*p == ' ')
        p++;
    return true;
}

const char* SlgKeyReader::Folder(const CSlgWorld& world, SlgUiSection section, int row)
{
    return world.Services().UiPath(section, row);
}

bool SlgKeyReader::Raw(int key, char* buffer, size_t size) const
{
    return m_table.GetStrFromIdx(key, buffer, static_cast<DWORD>(size)) != FALSE;
}

void SlgKeyReader::Missing(int key)
{
    if (m_bOk)
        LogFailure(m_source, "%s: key %d missing or malformed", m_what, key);
    m_bOk = false;
}

int SlgKeyReader::Int(int key) const
{
    return m_table.GetIntFromIdx(key);
}

float SlgKeyReader::Float(int key) const
{
    // The key is read as an integer, so a fractional value cannot be written here; Decimal reads
    // those.
    return static_cast<float>(m_table.GetIntFromIdx(key));
}

float SlgKeyReader::Degrees(int key) const
{
    // Example: 90 in the table gives about 1.5708 radians.
    return Float(key) * kDegreesToRadians;
}

bool SlgKeyReader::Text(int key, char* buffer, size_t size)
{
    if (Raw(key, buffer, size))
        return true;
    buffer[0] = 0;
    Missing(key);
    return false;
}

void SlgKeyReader::TextOr(int key, char* buffer, size_t size, const char* missing) const
{
    if (!Raw(key, buffer, size))
        Copy(buffer, size, missing);
}

float SlgKeyReader::Decimal(int key)
{
    char text[8];
    // The text is read into 8 bytes, which leaves room for seven characters of number.
    if (!Raw(key, text, sizeof text))
    {
        Missing(key);
        return 0.0f;
    }
    return static_cast<float>(std::atof(text));
}

float SlgKeyReader::DecimalOr(int key, float missing) const
{
    char text[8];
    return Raw(key, text, sizeof text) ? static_cast<float>(std::atof(text)) : missing;
}

uint16_t SlgKeyReader::Symbol(int key)
{
    char text[16];
    if (!Raw(key, text, sizeof text))
    {
        Missing(key);
        return 0;
    }
    return static_cast<uint16_t>(CSlgWorld::ParseSymbolCode(text));
}

int SlgKeyReader::Flag(int key)
{
    char text[16];
    if (!Raw(key, text, sizeof text))
    {
        Missing(key);
        return 0;
    }
    return CSlgWorld::ParseBool(text) ? 1 : 0;
}

int SlgKeyReader::FlagOr(int key, int missing) const
{
    char text[16];
    return Raw(key, text, sizeof text) ? (CSlgWorld::ParseBool(text) ? 1 : 0) : missing;
}

int SlgKeyReader::Effect(int key) const
{
    char text[64];
    // A missing key is not logged: optional effects and sounds report -1 and leave Ok() untouched.
    return Raw(key, text, sizeof text) ? m_world.EffectSymbolToNumber(text) : -1;
}

int SlgKeyReader::Sound(int key) const
{
    char text[64];
    return Raw(key, text, sizeof text) ? m_world.SoundSymbolToNumber(text) : -1;
}

int SlgKeyReader::RequiredEffect(int key)
{
    char text[64];
    if (!Raw(key, text, sizeof text))
    {
        Missing(key);
        return -1;
    }
    return m_world.EffectSymbolToNumber(text);
}

uint32_t SlgKeyReader::Color(int key)
{
    char text[64];
    uint32_t color = 0;
    if (!Raw(key, text, sizeof text))
    {
        Missing(key);
        return 0;
    }
    int rgb[3];
    if (!SlgParseInts(text, rgb, 3))
    {
        Missing(key);
        return 0;
    }
    // Each part is one byte of the colour; a larger value would spill into its neighbour.
    color = 0x80000000u;
    for (int i = 0; i < 3; i++)
        color |= static_cast<uint32_t>(rgb[i] < 0 ? 0 : rgb[i] > 255 ? 255 : rgb[i]) << (16 - 8 * i);
    return color;
}

bool SlgKeyReader::Ints(int key, int* values, int count)
{
    char text[64];
    if (!Raw(key, text, sizeof text) || !SlgParseInts(text, values, count))
    {
        Missing(key);
        return false;
    }
    return true;
}

bool SlgKeyReader::Digits(int key, int* values, int count)
{
    char text[64];
    if (!Raw(key, text, sizeof text))
    {
        Missing(key);
        return false;
    }
    // One digit each, as "%1d": "10,1" reads 1 and 0 and stops; the tables write "0,1".
    const char* p = text;
    for (int i = 0; i < count; i++)
    {
        if (i > 0)
        {
            if (*p != ',')
            {
                Missing(key);
                return false;
            }
            p++;
        }
        if (!std::isdigit(static_cast<unsigned char>(*p)))
        {
            Missing(key);
            return false;
        }
        values[i] = *p++ - '0';
    }
    return true;
}

void SlgKeyReader::File(int key, const char* folder, char* dest, size_t size, const char* missing,
                        bool preload)
{
    char name[SLG_PATH_SIZE];
    if (!Raw(key, name, sizeof name))
    {
        // A non-null fallback makes the key optional: the fallback text, such as "NULL", is stored
        // as it is and nothing is logged.
        if (missing)
            Copy(dest, size, missing);
        else
        {
            Missing(key);
            dest[0] = 0;
        }
        return;
    }
    char path[SLG_PATH_SIZE];
    m_world.MakeDataPath(path, folder, name);
    Copy(dest, size, path);
    // Empty results and the "NULL" placeholder, compared without regard to case, are never handed
    // to the preloader.
    if (preload && dest[0] && !IsNullName(dest))
        m_world.PreloadImage(dest);
}

Handle<tagModel> SlgKeyReader::OpenModel(const char* name, const char* folder)
{
    char path[SLG_PATH_SIZE];
    if (!m_world.MakeDataPath(path, folder, name))
        return Handle<tagModel>();
    // The load cache is preferred. Only without one does the world's object manager open the
    // model, and without either the handle stays empty.
    if (m_cache)
        return m_cache->CacheModel(path);
    return m_world.Services().ObjMgr() ? m_world.Services().ObjMgr()->OpenMObj(path) : Handle<tagModel>();
}

Handle<tagModel> SlgKeyReader::Model(int key, const char* folder)
{
    char name[SLG_PATH_SIZE];
    // A missing key gives an empty handle without marking the reader failed; RequiredModel differs
    // only in logging it.
    if (!Raw(key, name, sizeof name))
        return Handle<tagModel>();
    return OpenModel(name, folder);
}

Handle<tagModel> SlgKeyReader::RequiredModel(int key, const char* folder)
{
    char name[SLG_PATH_SIZE];
    if (!Raw(key, name, sizeof name))
    {
        Missing(key);
        return Handle<tagModel>();
    }
    return OpenModel(name, folder);
}
