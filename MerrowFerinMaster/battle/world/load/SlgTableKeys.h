// Reading the numbered keys of a battle table's selected section in the forms the battle tables use:
// integers, floats, degrees, decimals, symbols, flags, effect and sound symbols, files turned into data paths
// and models. A required key that is missing or malformed is logged once and remembered, so that a reader can
// read a whole group of keys and then ask whether all were there.
#pragma once

#include "battle/world/ui/SlgUiPaths.h"

#include "Orn3DGrp/Handle.h"

#include <cstddef>
#include <cstdint>

class CIdxRead;
class CSlgLoadCache;
class CSlgWorld;

// count comma-separated integers, nothing else but spaces around them; false otherwise.
bool SlgParseInts(const char* text, int* values, int count);

class SlgKeyReader
{
public:
    // source and what name the reader and the section in log lines.
    SlgKeyReader(CSlgWorld& world, CSlgLoadCache* cache, const CIdxRead& table, const char* source,
                 const char* what)
        : m_world(world), m_cache(cache), m_table(table), m_source(source), m_what(what)
    {}
    SlgKeyReader(CSlgWorld& world, CSlgLoadCache& cache, const CIdxRead& table, const char* source,
                 const char* what)
        : SlgKeyReader(world, &cache, table, source, what)
    {}

    // No required key was missing so far.
    bool Ok() const { return m_bOk; }
    // A battle UI path folder; "" without the table.
    static const char* Folder(const CSlgWorld& world, SlgUiSection section, int row);

    // 0 when missing.
    int Int(int key) const;
    float Float(int key) const;
    float Degrees(int key) const;
    // Required text; buffer[0] = 0 when missing.
    bool Text(int key, char* buffer, size_t size);
    void TextOr(int key, char* buffer, size_t size, const char* missing) const;
    // Required decimal of at most 7 characters.
    float Decimal(int key);
    float DecimalOr(int key, float missing) const;
    // Required symbol: its 16-bit number.
    uint16_t Symbol(int key);
    // Required flag; FlagOr gives missing for a missing key.
    int Flag(int key);
    int FlagOr(int key, int missing) const;
    // -1 when missing.
    int Effect(int key) const;
    int Sound(int key) const;
    int RequiredEffect(int key);
    // Required "%d,%d,%d" colour with alpha 0x80.
    uint32_t Color(int key);
    // Required count integers ("%d,%d,..."), or count single digits ("%1d,%1d").
    bool Ints(int key, int* values, int count);
    bool Digits(int key, int* values, int count);
    // The file of key under folder as a data path; missing null: required. Preloaded into the world's
    // cache when asked and the path names a file.
    void File(int key, const char* folder, char* dest, size_t size, const char* missing, bool preload);
    // The file of key under folder through the load cache (or opened by the world's model manager without a
    // cache); none for a missing key or "NULL".
    Handle<tagModel> Model(int key, const char* folder);
    // The same, but the key must be present.
    Handle<tagModel> RequiredModel(int key, const char* folder);

private:
    bool Raw(int key, char* buffer, size_t size) const;
    void Missing(int key);
    Handle<tagModel> OpenModel(const char* name, const char* folder);

    CSlgWorld& m_world;
    CSlgLoadCache* m_cache;
    const CIdxRead& m_table;
    const char* m_source;
    const char* m_what;
    bool m_bOk = true;
};
