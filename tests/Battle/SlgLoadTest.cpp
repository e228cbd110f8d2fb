// The battle loader over small tables written here, headless: the slice that ends after one step, the
// tables whose absence fails the load with their codes, the stop event, a second load of a loaded world,
// and that a failed load leaves nothing behind once the world is released.
#include "battle/world/load/SlgLoad.h"

#include "battle/world/BattlePool.h"
#include "battle/world/SlgWorld.h"

#include "TempDir.h"
#include "datakit/IdxWriter.h"

#include "platform/kernel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Builds a table with one section holding the given key/value lines and writes it as index text to
// the named file in the folder.
void WriteTable(const TempDir& dir, const std::string& name, const std::string& section,
                const std::vector<datakit::IdxLine>& lines)
{
    datakit::IdxTable table;
    table.Section(section).lines = lines;
    WriteText(dir.File(name), datakit::WriteIdxText(table));
}

class SlgLoadTest : public ::testing::Test
{
protected:
    // Writes five of the six tables; ui16.tbl and map.tbl are never written, so nothing in these
    // tests may depend on reading them successfully.
    void SetUp() override
    {
        // An ASSERT in SetUp ends the test before any table is written if the temporary folder
        // could not be made.
        ASSERT_FALSE(m_dir.Path().empty());
        WriteTable(m_dir, "efsym.tbl", "EFFECT", {{"#0", "EF0001"}});
        WriteTable(m_dir, "sesym.tbl", "SOUND", {{"#0", "SE0001"}});
        WriteTable(m_dir, "se.tbl", "SoundElements", {{"Num", "0"}, {"Path", "se\\"}, {"VOICE", "2"}});
        // An empty Paths section is still a readable UI table; the first test expects UI paths to
        // exist after the load.
        WriteTable(m_dir, "ui32.tbl", "Paths", {});
        WriteTable(m_dir, "param.tbl", "PARAMS", {{"#100", "1200"}});
        SlgLoadSetup& s = m_world.m_setup;
        // The data root ends in a slash so each file name can be appended to it; snprintf
        // truncates instead of overrunning the fixed buffers.
        std::snprintf(s.szDataRoot, sizeof s.szDataRoot, "%s/", m_dir.Path().c_str());
        // The array is indexed by SLGFILE number, so its order must match those indices; the
        // failure cases replace entries by those same indices.
        const char* files[SLGFILE_COUNT] = {"ui16.tbl", "ui32.tbl",  "sesym.tbl",
                                            "se.tbl",   "efsym.tbl", "param.tbl"};
        for (int i = 0; i < SLGFILE_COUNT; i++)
            std::snprintf(s.szFiles[i], sizeof s.szFiles[i], "%s", files[i]);
        // The map table names a file that does not exist, so the "map table missing" case needs no
        // change of its own.
        std::snprintf(m_world.m_szMapTable, sizeof m_world.m_szMapTable, "%s", m_dir.File("map.tbl").c_str());
    }

    // The world is released before the pool, and the stop event is closed only when a test created
    // one.
    void TearDown() override
    {
        m_world.Release(0);
        PoolRelease();
        if (m_world.m_hStopEvent)
            CloseHandle(m_world.m_hStopEvent);
    }

    TempDir m_dir;
    CSlgWorld m_world;
};

// EndSlice before each Run ends the time slice, so every Run does exactly one step and the state
// can be checked after each.
TEST_F(SlgLoadTest, ACallAfterTheTickRunsOneStep)
{
    CSlgLoader loader(m_world);
    for (int expected : {SLGLS_POOL, SLGLS_SOUND, SLGLS_ARRAYS, SLGLS_SENTINELS, SLGLS_SCENE})
    {
        loader.EndSlice();
        ASSERT_EQ(0u, loader.Run());
        EXPECT_EQ(expected, loader.GetState());
    }
    // Each of the five steps counts, and set-up started the first phase.
    EXPECT_EQ(5, m_world.m_nLoadDone);
    EXPECT_EQ(1, m_world.m_nLoadPhase);
    EXPECT_EQ(10, m_world.m_nLoadExpected);
    EXPECT_NE(nullptr, m_world.m_pEffectSymbols);
    EXPECT_NE(nullptr, m_world.m_pSoundSymbols);
    EXPECT_NE(nullptr, m_world.Services().UiPaths());
    EXPECT_NE(nullptr, m_world.Services().Params());
}

// Each case copies the fixture's setup with one file name replaced, loads a fresh world until it
// stops, and checks the code and that nothing is left attached.
TEST_F(SlgLoadTest, UnusableTablesFailWithTheirCodes)
{
    struct Case
    {
        const char* name;
        int file; // -1: the map table
        const char* replacement;
        ErrorCode code;
    };
    // "efsym.tbl" names a table that exists but lacks the section the step reads, and
    // "..\\param.tbl" is a name that would leave the data folder.
    const Case cases[] = {
        {"effect symbols missing", SLGFILE_EFFECT_SYMBOLS, "none.tbl", 0xF5100002},
        {"sound symbols missing", SLGFILE_SOUND_SYMBOLS, "none.tbl", 0xF5100002},
        {"sound table missing", SLGFILE_SOUNDS, "none.tbl", 0xF5100000},
        {"sound table without elements", SLGFILE_SOUNDS, "efsym.tbl", 0xF5100000},
        {"UI paths missing", SLGFILE_UI32, "none.tbl", 0xF5100002},
        {"parameters missing", SLGFILE_PARAMS, "none.tbl", 0xF5100002},
        {"parameters without PARAMS", SLGFILE_PARAMS, "efsym.tbl", 0xF5100002},
        {"a name leaving the data folder", SLGFILE_PARAMS, "..\\param.tbl", 0xF5100002},
        {"map table missing", -1, nullptr, 0xF5100002},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A copy is taken so the fixture's world keeps its setup unchanged for the following
        // cases.
        SlgLoadSetup setup = m_world.m_setup;
        if (c.file >= 0)
            std::snprintf(setup.szFiles[c.file], sizeof setup.szFiles[c.file], "%s", c.replacement);
        CSlgWorld world;
        world.m_setup = setup;
        std::snprintf(world.m_szMapTable, sizeof world.m_szMapTable, "%s", m_world.m_szMapTable);
        ErrorCode e = SlgLoad(world);
        // Load calls repeat while they return 0 and a loader remains; the cap of 1000 stops a load
        // that never finishes from hanging the test.
        for (int call = 0; call < 1000 && e == 0 && world.m_pLoader != nullptr; call++)
            e = SlgLoad(world);
        EXPECT_EQ(c.code, e);
        EXPECT_EQ(SLGLOAD_FAILED, world.m_nLoadPhase);
        EXPECT_EQ(nullptr, world.m_pLoader);
        EXPECT_EQ(0, world.m_bLoaded);
        // The symbol tables closed with the loader.
        EXPECT_EQ(nullptr, world.m_pEffectSymbols);
        EXPECT_EQ(nullptr, world.m_pSoundSymbols);
        // What was built goes back with the world (the sanitizer suite sees any leak).
        world.Release(0);
        EXPECT_EQ(nullptr, world.Services().Params());
        EXPECT_EQ(nullptr, world.Services().UiPaths());
        EXPECT_EQ(nullptr, world.Services().Sound());
        // The pool is released after every case so the next one starts from an empty pool.
        PoolRelease();
    }
}

// With the stop event already signalled, the very first call fails with its code after one counted
// step.
TEST_F(SlgLoadTest, TheStopEventEndsTheLoadAfterACountedStep)
{
    // Manual reset and initially unsignalled, so after SetEvent it stays signalled for every check
    // the loader makes.
    m_world.m_hStopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(nullptr, m_world.m_hStopEvent);
    SetEvent(m_world.m_hStopEvent);
    EXPECT_EQ(0xF5100000u, SlgLoad(m_world));
    EXPECT_EQ(SLGLOAD_FAILED, m_world.m_nLoadPhase);
    // Set-up counted before the test.
    EXPECT_EQ(1, m_world.m_nLoadDone);
    EXPECT_EQ(nullptr, m_world.m_pLoader);
}

// A world marked as loaded fails immediately with its own code and gets no loader.
TEST_F(SlgLoadTest, ALoadedWorldRefusesASecondLoad)
{
    m_world.m_bLoaded = 1;
    EXPECT_EQ(0xF5100001u, SlgLoad(m_world));
    EXPECT_EQ(SLGLOAD_FAILED, m_world.m_nLoadPhase);
    EXPECT_EQ(nullptr, m_world.m_pLoader);
    // The flag is cleared again so TearDown releases a world that was never loaded.
    m_world.m_bLoaded = 0;
}

// The loader is attached by hand and left mid-load after one step; Release must then delete it and
// close the symbol tables it opened.
TEST_F(SlgLoadTest, ReleasingTheWorldStopsALoaderStillRunning)
{
    CSlgLoader* loader = new CSlgLoader(m_world);
    m_world.m_pLoader = loader;
    loader->EndSlice();
    ASSERT_EQ(0u, SlgLoad(m_world));
    ASSERT_NE(nullptr, m_world.m_pLoader);
    m_world.Release(0);
    EXPECT_EQ(nullptr, m_world.m_pLoader);
    EXPECT_EQ(nullptr, m_world.m_pEffectSymbols);
}

} // namespace
