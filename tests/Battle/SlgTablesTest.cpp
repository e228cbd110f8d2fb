// The battle tables' common services: symbol codes and switches, data paths and what they refuse, the two
// symbol tables, and the loader's model and table caches.
#include "battle/world/SlgWorld.h"
#include "battle/world/load/SlgLoadCache.h"

#include "TempDir.h"
#include "TestModels.h"
#include "datakit/IdxWriter.h"

#include "Orn3DGrp/CMObjMgr.h"
#include "OrnBase/CIdxRead.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

// Two prefix characters are skipped without being checked, so "MS" works like "MU". Then up to
// four hex digits of either case are read, stopping at the first other character: "MU12g4" gives
// 0x12 and "MU12345" gives 0x1234. Null, empty and a bare prefix give 0xFFFF, while a prefix
// followed by no digit, as in "MUxyz", gives 0.
TEST(SlgTablesTest, ParseSymbolCodeReadsUpToFourHexDigitsAfterThePrefix)
{
    const struct
    {
        const char* text;
        uint32_t code;
    } cases[] = {
        {nullptr, 0xFFFF}, {"", 0xFFFF}, {"MU", 0xFFFF},      {"MU1a2", 0x1A2}, {"MU1A2", 0x1A2},
        {"MUxyz", 0},      {"MU1", 1},   {"MU12345", 0x1234}, {"MU12g4", 0x12}, {"MSffff", 0xFFFF},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CSlgWorld::ParseSymbolCode(c.text), c.code) << (c.text ? c.text : "(null)");
}

// Only exact upper-case YES, ON and AND give 1. Other cases, extra letters, "1" and null give 0.
TEST(SlgTablesTest, ParseBoolTakesOnlyTheThreeUpperCaseWords)
{
    for (const char* on : {"YES", "ON", "AND"})
        EXPECT_EQ(CSlgWorld::ParseBool(on), 1) << on;
    for (const char* off : {"yes", "On", "NO", "", "YESS", "1"})
        EXPECT_EQ(CSlgWorld::ParseBool(off), 0) << off;
    EXPECT_EQ(CSlgWorld::ParseBool(nullptr), 0);
}

// The prefix, the folder (skipped when null) and the name are joined with no separator added, and
// 1 is returned. A name of NULL in any case gives 0 and writes "NULL".
TEST(SlgTablesTest, MakeDataPathJoinsPrefixFolderAndName)
{
    CSlgWorld world;
    std::strcpy(world.m_szDataPrefix, "data\\");
    char dest[SLG_PATH_SIZE];
    EXPECT_EQ(world.MakeDataPath(dest, "ui\\", "face.dds"), 1);
    EXPECT_STREQ(dest, "data\\ui\\face.dds");
    EXPECT_EQ(world.MakeDataPath(dest, nullptr, "a.tbl"), 1);
    EXPECT_STREQ(dest, "data\\a.tbl");
    // Names with dots that are not a ".." step stay.
    EXPECT_EQ(world.MakeDataPath(dest, "..ui\\", "a..b.dds"), 1);
    EXPECT_STREQ(dest, "data\\..ui\\a..b.dds");

    for (const char* none : {"NULL", "null", "NuLl"})
    {
        EXPECT_EQ(world.MakeDataPath(dest, "ui\\", none), 0) << none;
        EXPECT_STREQ(dest, "NULL");
    }
}

// Every case here returns 0 and leaves dest empty; dest starts as "unchanged" so the clearing
// shows. The refused paths are: a ".." step in the name or folder, a leading backslash or slash, a
// drive letter, a forward-slash step, a name of "..", and a null name.
TEST(SlgTablesTest, MakeDataPathRefusesNamesThatLeaveTheDataFolder)
{
    CSlgWorld world;
    std::strcpy(world.m_szDataPrefix, "data\\");
    const struct
    {
        const char* folder;
        const char* name;
    } cases[] = {
        {"", "..\\save.dat"}, {"ui\\", "a\\..\\..\\b.dds"}, {"", "\\etc\\passwd"},
        {"", "/etc/passwd"},  {"", "c:boot.ini"},           {"..\\", "a.dds"},
        {"ui/../", "a.dds"},  {"\\ui\\", "a.dds"},          {"ui\\", ".."},
        {"ui\\", nullptr},
    };
    for (const auto& c : cases)
    {
        char dest[SLG_PATH_SIZE];
        std::strcpy(dest, "unchanged");
        EXPECT_EQ(world.MakeDataPath(dest, c.folder, c.name), 0) << c.folder << (c.name ? c.name : "(null)");
        EXPECT_STREQ(dest, "");
    }
}

// With the 5-character prefix and the 3-character folder, fits is sized so the whole path is
// SLG_PATH_SIZE - 1 characters, the most that fits with the end; one more character is refused.
TEST(SlgTablesTest, MakeDataPathRefusesAPathThatDoesNotFit)
{
    CSlgWorld world;
    std::strcpy(world.m_szDataPrefix, "data\\");
    const std::string folder = "ui\\";
    // SLG_PATH_SIZE holds 260 characters and the end.
    const std::string fits(SLG_PATH_SIZE - 1 - 5 - folder.size(), 'a');
    char dest[SLG_PATH_SIZE + 8];
    // dest is 8 bytes longer and filled with 'x'. dest[SLG_PATH_SIZE] still being 'x' shows
    // nothing is written past the path buffer.
    std::memset(dest, 'x', sizeof dest);
    EXPECT_EQ(world.MakeDataPath(dest, folder.c_str(), fits.c_str()), 1);
    EXPECT_EQ(std::strlen(dest), static_cast<size_t>(SLG_PATH_SIZE - 1));
    EXPECT_EQ(dest[SLG_PATH_SIZE], 'x');

    const std::string over = fits + "b";
    EXPECT_EQ(world.MakeDataPath(dest, folder.c_str(), over.c_str()), 0);
    EXPECT_STREQ(dest, "");
    EXPECT_EQ(dest[SLG_PATH_SIZE], 'x');

    // A folder longer than the buffer on its own is refused too.
    const std::string longFolder(400, 'f');
    EXPECT_EQ(world.MakeDataPath(dest, longFolder.c_str(), "a"), 0);
    EXPECT_STREQ(dest, "");
}

// Two symbol tables: the sound one is written as text with its own section and a second section,
// and the effect one is written through WriteAidx. Both are opened through CIdxRead, where a
// result above 0 means the table opened.
class SlgSymbolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        datakit::IdxTable sound;
        auto& se = sound.Section("SE_Symbol2Number");
        se.lines = {{"SE_SHOT", "12"}, {"SE_ZERO", "0"}, {"SE_HEX", "0x20"}};
        sound.Section("Other").lines = {{"SE_ONLY", "9"}};
        datakit::IdxTable effect;
        auto& ef = effect.Section("EFFECT_Symbol2Number");
        ef.lines = {{"EF_FIRE", "7"}, {"EF_ZERO", "0"}, {"NULL", "3"}};
        WriteText(m_dir.File("se.tbl"), datakit::WriteIdxText(sound));
        WriteAll(m_dir.File("ef.tbl"), datakit::WriteAidx(effect));
        ASSERT_GT(m_sound.Open(m_dir.File("se.tbl").c_str()), 0);
        ASSERT_GT(m_effect.Open(m_dir.File("ef.tbl").c_str()), 0);
    }

    TempDir m_dir;
    CIdxRead m_sound;
    CIdxRead m_effect;
    CSlgWorld m_world;
};

// Without symbol tables, the world answers -1 for both symbols tried.
TEST_F(SlgSymbolTest, WithoutTablesEverySymbolIsUnknown)
{
    EXPECT_EQ(m_world.SoundSymbolToNumber("SE_SHOT"), -1);
    EXPECT_EQ(m_world.EffectSymbolToNumber("EF_FIRE"), -1);
}

// Sound look-ups read only the SE_Symbol2Number section and accept hex numbers. A number of 0, a
// missing key, a key in another section and null all give -1.
TEST_F(SlgSymbolTest, SoundSymbolsOfNumberZeroOrMissingAreUnknown)
{
    m_world.m_pSoundSymbols = &m_sound;
    EXPECT_EQ(m_world.SoundSymbolToNumber("SE_SHOT"), 12);
    EXPECT_EQ(m_world.SoundSymbolToNumber("SE_HEX"), 0x20);
    EXPECT_EQ(m_world.SoundSymbolToNumber("SE_ZERO"), -1);
    EXPECT_EQ(m_world.SoundSymbolToNumber("SE_NONE"), -1);
    EXPECT_EQ(m_world.SoundSymbolToNumber("SE_ONLY"), -1); // another section's key
    EXPECT_EQ(m_world.SoundSymbolToNumber(nullptr), -1);
    // The look-up leaves no section selected: the next reader selects its own.
    ASSERT_TRUE(m_sound.OpenSection("Other"));
    EXPECT_EQ(m_sound.GetIntFromKey("SE_ONLY"), 9);
    EXPECT_EQ(m_world.SoundSymbolToNumber("SE_SHOT"), 12);
    EXPECT_EQ(m_sound.GetStrFromKey("SE_ONLY"), nullptr);

    // A table without the section.
    m_world.m_pSoundSymbols = &m_effect;
    EXPECT_EQ(m_world.SoundSymbolToNumber("EF_FIRE"), -1);
    m_world.m_pSoundSymbols = nullptr;
}

// Effect look-ups differ from sound ones: a number of 0 and a missing key both give 0. The name
// NULL in any case gives -1, even though the table maps it to 3.
TEST_F(SlgSymbolTest, EffectSymbolsOfNumberZeroStayZeroAndNullIsNone)
{
    m_world.m_pEffectSymbols = &m_effect;
    EXPECT_EQ(m_world.EffectSymbolToNumber("EF_FIRE"), 7);
    EXPECT_EQ(m_world.EffectSymbolToNumber("EF_ZERO"), 0);
    EXPECT_EQ(m_world.EffectSymbolToNumber("EF_NONE"), 0);
    EXPECT_EQ(m_world.EffectSymbolToNumber("NULL"), -1);
    EXPECT_EQ(m_world.EffectSymbolToNumber("null"), -1);
    EXPECT_EQ(m_world.EffectSymbolToNumber(nullptr), -1);

    // The sound table has no effect section, so the look-up gives -1.
    m_world.m_pEffectSymbols = &m_sound;
    EXPECT_EQ(m_world.EffectSymbolToNumber("SE_SHOT"), -1);
    m_world.m_pEffectSymbols = nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Load caches

std::string WriteTable(const TempDir& dir, const std::string& name, const std::string& value)
{
    // Writes a one-section table, S, with "#1" set to value, creating the parent folders so names
    // like "a/units.tbl" work; returns the path.
    std::filesystem::create_directories(std::filesystem::path(dir.File(name)).parent_path());
    datakit::IdxTable table;
    table.Section("S").lines = {{"#1", value}};
    const std::string path = dir.File(name);
    WriteText(path, datakit::WriteIdxText(table));
    return path;
}

// The cache keys tables by their whole path. The same path returns the same reader, the same file
// name in another folder returns another reader, and null returns null.
TEST(SlgLoadCacheTest, TablesAreSharedPerWholePath)
{
    TempDir dir;
    const std::string a = WriteTable(dir, "a/units.tbl", "first");
    const std::string b = WriteTable(dir, "b/units.tbl", "second");
    CSlgLoadCache cache(nullptr);
    EXPECT_EQ(cache.CacheTable(nullptr), nullptr);

    CIdxRead* first = cache.CacheTable(a.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(cache.CacheTable(a.c_str()), first);
    CIdxRead* second = cache.CacheTable(b.c_str());
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    ASSERT_TRUE(second->OpenSection("S"));
    EXPECT_STREQ(second->GetStrFromIdx(1), "second");
    // Closing the section leaves the shared reader with no section selected for its next user.
    second->CloseSection();
    EXPECT_EQ(cache.GetTableCount(), 2);
}

// A failed open is not kept, so a later request for the same path tries again and succeeds once
// the file exists.
TEST(SlgLoadCacheTest, TableThatDoesNotOpenIsRefusedAndNotKept)
{
    TempDir dir;
    const std::string missing = dir.File("missing.tbl");
    CSlgLoadCache cache(nullptr);
    EXPECT_EQ(cache.CacheTable(missing.c_str()), nullptr);
    EXPECT_EQ(cache.GetTableCount(), 0);
    // Once the file is there, it opens.
    WriteTable(dir, "missing.tbl", "late");
    EXPECT_NE(cache.CacheTable(missing.c_str()), nullptr);
}

// Once kTables tables are kept, both a new path and one already cached return null, and the count
// stays at kTables.
TEST(SlgLoadCacheTest, FullTableCacheRefusesEvenCachedTables)
{
    TempDir dir;
    CSlgLoadCache cache(nullptr);
    std::string first;
    for (int i = 0; i < CSlgLoadCache::kTables; i++)
    {
        const std::string path = WriteTable(dir, "t" + std::to_string(i) + ".tbl", "v");
        if (i == 0)
            first = path;
        ASSERT_NE(cache.CacheTable(path.c_str()), nullptr) << i;
    }
    const std::string extra = WriteTable(dir, "extra.tbl", "v");
    EXPECT_EQ(cache.CacheTable(extra.c_str()), nullptr);
    EXPECT_EQ(cache.CacheTable(first.c_str()), nullptr);
    EXPECT_EQ(cache.GetTableCount(), CSlgLoadCache::kTables);
}

// Model files are written as squares of a given half size in their own folders. Radius computes a
// model's boundary and returns its sphere's radius, or -1 when the manager reports failure.
// TearDown releases the manager after each test.
class SlgModelCacheTest : public ::testing::Test
{
protected:
    void TearDown() override { m_mgr.Release(); }
    std::string Model(const std::string& name, float half)
    {
        std::filesystem::create_directories(std::filesystem::path(m_dir.File(name)).parent_path());
        return m_dir.Write(name, orntest::SquareX(half, {1.f, 0.f, 0.f}));
    }
    float Radius(Handle<tagModel> h)
    {
        m_mgr.ComputeBoundary(h);
        XMath::Sphere sphere;
        return m_mgr.GetBoundarySphere(h, sphere) == 0 ? sphere.radius : -1.0f;
    }

    TempDir m_dir;
    CMObjMgr m_mgr;
};

// The first request for a path returns the model the cache keeps. A later request returns a new
// copy with the same radius, and that copy outlives the closing of the first handle. A cache built
// without a manager returns null models.
TEST_F(SlgModelCacheTest, FirstRequestOwnsTheModelLaterOnesGetCopies)
{
    const std::string a = Model("a/ship.x", 1.0f);
    const std::string b = Model("b/ship.x", 5.0f);
    CSlgLoadCache cache(&m_mgr);
    EXPECT_TRUE(cache.CacheModel(nullptr).IsNull());

    const Handle<tagModel> first = cache.CacheModel(a.c_str());
    ASSERT_FALSE(first.IsNull());
    const Handle<tagModel> copy = cache.CacheModel(a.c_str());
    ASSERT_FALSE(copy.IsNull());
    EXPECT_NE(copy, first);
    EXPECT_NEAR(Radius(copy), Radius(first), 1e-4f);
    // The copy lives on when the owner closes its model.
    EXPECT_EQ(m_mgr.CloseMObj(first), 0);
    EXPECT_GT(Radius(copy), 0.0f);

    // The same file name in another folder is another model.
    const Handle<tagModel> other = cache.CacheModel(b.c_str());
    ASSERT_FALSE(other.IsNull());
    // The model in b has half size 5 against 1, so its radius is more than twice the copy's.
    EXPECT_GT(Radius(other), Radius(copy) * 2.0f);
    EXPECT_EQ(cache.GetModelCount(), 2);

    CSlgLoadCache without(nullptr);
    EXPECT_TRUE(without.CacheModel(a.c_str()).IsNull());
}

// Each file that fails to open takes a cache slot as the null model. Once kModels slots are used,
// a new path still opens, but each request opens it again as a different handle, and the count
// stays at kModels.
TEST_F(SlgModelCacheTest, FullModelCacheOpensWithoutKeeping)
{
    CSlgLoadCache cache(&m_mgr);
    // Files that do not open are kept too (as the null model): they fill the cache cheaply.
    for (int i = 0; i < CSlgLoadCache::kModels; i++)
        EXPECT_TRUE(cache.CacheModel(m_dir.File("none" + std::to_string(i) + ".x").c_str()).IsNull());
    EXPECT_EQ(cache.GetModelCount(), CSlgLoadCache::kModels);

    const std::string late = Model("late.x", 1.0f);
    const Handle<tagModel> first = cache.CacheModel(late.c_str());
    const Handle<tagModel> second = cache.CacheModel(late.c_str());
    EXPECT_FALSE(first.IsNull());
    EXPECT_FALSE(second.IsNull());
    EXPECT_NE(first, second);
    EXPECT_EQ(cache.GetModelCount(), CSlgLoadCache::kModels);
}

} // namespace
