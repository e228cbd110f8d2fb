// Placement entries over tables written here, on a headless world: an entry's values in the unit record, the
// behaviour word, the order and its target, the record's reuse from entry to entry, the refusals, what the
// pool gets back on every way out, the factory's counters and slots, and the stand-in units it makes.
#include "battle/world/load/SlgPlacement.h"

#include "battle/world/SlgCamera.h"
#include "battle/world/SlgStandInUnit.h"
#include "battle/world/load/SlgLoadCache.h"
#include "battle/world/load/SlgStage.h"

#include "SlgStageFixture.h"
#include "SlgTestObject.h"
#include "TempDir.h"
#include "datakit/IdxWriter.h"
#include "slgsample/SampleTables.h"

#include "OrnBase/CIdxRead.h"

#include "platform/kernel.h"

#include "SlgKeys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Keys = std::map<int, std::string>;

// Shift-JIS order words.
const char* const kWait = "\x91\xD2\x8B\x40";
// Entries name their order with these byte words. The first test shows kAttack becoming
// SLGORDER_ATTACK, the next kWait becoming SLGORDER_WAIT, and RecordServesEntryAfterEntry
// kRepaired becoming SLGORDER_REPAIRED.
const char* const kAttack = "\x8D\x55\x8C\x82";
const char* const kRepaired = "\x94\xED\x8F\x43\x97\x9D";

// Writes each key as a "#<key>" line. Empty values are skipped, so setting a key to "" in a Keys
// map leaves it out of the table; the refusal and score cases depend on this.
void Put(datakit::IdxSection& section, const Keys& keys)
{
    for (const auto& [key, value] : keys)
        if (!value.empty())
            section.lines.push_back({"#" + std::to_string(key), value});
}

// A definition without mounts or attachments, with one frame part (pool arrays to hand on).
Keys Definition(const std::string& name)
{
    // Every field is set, so a placement that reads this definition has nothing missing. Tests
    // remove single keys from it to make it fail.
    Keys k;
    k[slgkey::unitdef::kSymbol] = name;
    k[slgkey::unitdef::kName] = "Unit";
    k[slgkey::unitdef::kSide] = "SD10";
    k[slgkey::unitdef::kClass] = "CL02";
    k[slgkey::unitdef::kName2] = "Second";
    k[slgkey::unitdef::kMarkerColour] = "1,2,3";
    k[slgkey::unitdef::kModel] = "m0.x";
    k[slgkey::unitdef::kDeathEffectFollows] = "NO";
    k[slgkey::unitdef::kMaxDurability] = "900";
    k[slgkey::unitdef::kMaxEnergy] = "300";
    k[slgkey::unitdef::kEvasion] = "1.5";
    k[slgkey::unitdef::kShotFactor] = "0.25";
    // Keys 150 to 153, 160 to 169 and 172 to 175 each get their own file name, formed as "i" plus
    // the key plus ".dds", e.g. key 160 gives i160.dds.
    for (int key : {150, 151, 152, 153, 160, 161, 162, 163, 164, 165, 166, 167, 168, 169, 172, 173, 174, 175})
        k[key] = "i" + std::to_string(key) + ".dds";
    // One frame part, with its fields at kFrameParts plus each shot offset. Its arrays are taken
    // from the battle pool, which the leak checks count through PoolFreeTotal.
    k[slgkey::unitdef::kFramePartCount] = "1";
    k[slgkey::unitdef::kFrameParts + slgkey::shot::kWidth] = "3";
    k[slgkey::unitdef::kFrameParts + slgkey::shot::kColour] = "10,20,30";
    k[slgkey::unitdef::kFrameParts + slgkey::shot::kStyles] = "1,0";
    k[slgkey::unitdef::kFrameParts + slgkey::shot::kRing] = "8,4";
    k[slgkey::unitdef::kFrameParts + slgkey::shot::kInterval] = "0.05";
    k[slgkey::unitdef::kFrameParts + slgkey::shot::kFrame] = "NULL";
    k[slgkey::unitdef::kFrameParts + slgkey::shot::kSpeedScale] = "ON";
    return k;
}

Keys MessageSet(const std::string& name)
{
    // A message set whose lines come from lines.tbl, which SetUp writes with one section per
    // message row.
    Keys k = {{slgkey::messageset::kSymbol, name},           {slgkey::messageset::kPilotName, "Pilot"},
              {slgkey::messageset::kPowerBase, "1.5"},       {slgkey::messageset::kGaugeStart, "40"},
              {slgkey::messageset::kPilotValues[0], "0.25"}, {slgkey::messageset::kPilotValues[1], "0.75"},
              {slgkey::messageset::kPilotValues[2], "0.5"},  {slgkey::messageset::kPilotValues[3], "0.5"},
              {slgkey::messageset::kPilotValues[4], "0.3"},  {slgkey::messageset::kPilotValues[5], "0.4"},
              {slgkey::messageset::kPilotValues[6], "0.6"},  {slgkey::messageset::kPilotValues[7], "0.7"},
              {slgkey::messageset::kLinesTable, "lines.tbl"}};
    // Keys 20 to 79 each name a file in the same "i<key>.dds" form.
    for (int key = 20; key < 80; key++)
        k[key] = "i" + std::to_string(key) + ".dds";
    k[slgkey::messageset::kMachineInfoCaption] = "i92.dds";
    k[slgkey::messageset::kMachineInfoCaption + 1] = "i93.dds";
    return k;
}

// The entry every test starts from: unit MU1001 with definition UD1000 and message set MS1003,
// attacking MU1002. Tests copy it and overwrite single keys.
Keys Entry()
{
    Keys e;
    e[slgkey::placement::kUnitId] = "MU1001";
    e[slgkey::placement::kDefinition] = "UD1000";
    e[slgkey::placement::kMessageSet] = "MS1003";
    e[slgkey::placement::kFrame] = "NULL";
    // Sixteen numbers in rows of four. The last row, 100,5,200,1, is the translation that becomes
    // the spec's position.
    e[slgkey::placement::kMatrix] = "0,0,1,0,0,1,0,0,-1,0,0,0,100,5,200,1";
    // Read as the creation's fLifeTime (-2) and fLifeSpan (30), as the first test checks.
    e[slgkey::placement::kLife] = "-2,30";
    e[slgkey::placement::kCommandable] = "YES";
    e[slgkey::placement::kOrder] = kAttack;
    e[slgkey::placement::kTarget] = "MU1002";
    e[slgkey::placement::kTargetZ] = "77";
    // With the command word YES, these digits give the behaviour word 0x001 | 0x002 | 0x008 |
    // 0x200.
    e[slgkey::placement::kBehaviour] = "1,0,0,2,1,1,1,1";
    e[slgkey::placement::kScore] = "50";
    e[slgkey::placement::kGrade] = "YES";
    return e;
}

// Sums the free blocks of every pool class. A count taken before an entry and again after the
// loader is gone is equal only if every block taken was handed back.
size_t PoolFreeTotal()
{
    size_t total = 0;
    for (int cls = 0; cls < BATTLE_POOL_CLASSES; cls++)
        total += PoolFreeBlocks(cls);
    return total;
}

// Fixture over a headless world. SetUp writes the lines table once per test. Write rewrites the
// three other tables and replaces the loader for each case.
class SlgPlacementTest : public SlgWorldTest
{
protected:
    void SetUp() override
    {
        SlgWorldTest::SetUp();
        ASSERT_FALSE(m_dir.Path().empty());
        // Points the world's data prefix at the temporary folder, where lines.tbl and the other
        // tables are written.
        std::strcpy(m_world.m_szDataPrefix, m_dir.Folder().c_str());
        m_defs = {{"UD1000", Definition("UD1000")},
                  {"UD1006", Definition("UD1006")},
                  {"UD2000", Definition("UD2000")},
                  {"UD4000", Definition("UD4000")}};
        m_sets = {{"MS1003", MessageSet("MS1003")},
                  {"MS1000", MessageSet("MS1000")},
                  {"MS1006", MessageSet("MS1006")}};
        datakit::IdxTable lines;
        // One section per message row. It is named MESSAGE2 plus row + 1 in two lower-case hex
        // digits: row 0 gives MESSAGE201, row 15 gives MESSAGE210.
        for (int row = 0; row < SLG_MESSAGE_ROWS; row++)
        {
            char name[16];
            std::snprintf(name, sizeof name, "MESSAGE2%02x", row + 1);
            Put(lines.Section(name),
                {{slgkey::messagelines::kValue1, "1"},
                 {slgkey::messagelines::kValue2, "50"},
                 {slgkey::messagelines::kLineCount, "1"},
                 {slgkey::messagelines::kLines + slgkey::messagelines::kLineNumbers, "0,1,0,25"},
                 {slgkey::messagelines::kLines + slgkey::messagelines::kLineText1, "line"}});
        }
        // The lines table is written with WriteAidx. The tables of Write use WriteIdxText.
        WriteAll(m_dir.File("lines.tbl"), datakit::WriteAidx(lines));
    }
    // The placement keeps a reference to *m_cache, so it must go before the cache. The base
    // tear-down runs last, after both are gone.
    void TearDown() override
    {
        m_placement.reset();
        m_cache.reset();
        SlgWorldTest::TearDown();
    }

    // Writes the three tables and opens AW_UNIT of the map table with the entries.
    void Write(const std::vector<Keys>& entries)
    {
        // m_defs and m_sets are rebuilt by SetUp for each test. Any change a test makes to them
        // lasts only for that test's later Writes.
        datakit::IdxTable defs, sets, map;
        for (const auto& [name, keys] : m_defs)
            Put(defs.Section(name), keys);
        for (const auto& [name, keys] : m_sets)
            Put(sets.Section(name), keys);
        datakit::IdxSection& section = map.Section("AW_UNIT");
        // Entry i's key k is stored at kFirst + kStride * i + k. Call uses the same base to find
        // it, e.g. entry 1 starts at kFirst + kStride.
        for (size_t i = 0; i < entries.size(); i++)
            for (const auto& [k, value] : entries[i])
                if (!value.empty())
                    section.lines.push_back(
                        {"#" + std::to_string(slgkey::placement::kFirst + slgkey::placement::kStride * i + k),
                         value});
        WriteText(m_dir.File("defs.tbl"), datakit::WriteIdxText(defs));
        WriteText(m_dir.File("sets.tbl"), datakit::WriteIdxText(sets));
        WriteText(m_dir.File("map.tbl"), datakit::WriteIdxText(map));
        // The old placement refers to the old cache, so it is destroyed before m_cache is replaced
        // on the next line.
        m_placement.reset();
        m_cache = std::make_unique<CSlgLoadCache>(nullptr);
        m_placement = std::make_unique<CSlgPlacement>(m_world, *m_cache);
        m_map = std::make_unique<CIdxRead>();
        // Open returns a positive value on success. The section must then be opened before
        // PlaceEntry reads keys from it.
        ASSERT_GT(m_map->Open(m_dir.File("map.tbl").c_str()), 0);
        ASSERT_TRUE(m_map->OpenSection("AW_UNIT"));
    }

    // One step of one entry. defs.tbl serves as both the unit table and the weapon table, and no
    // frame model is given.
    int Call(int entry)
    {
        return m_placement->PlaceEntry(*m_map, slgkey::placement::kFirst + slgkey::placement::kStride * entry,
                                       m_dir.File("defs.tbl").c_str(), m_dir.File("sets.tbl").c_str(),
                                       m_dir.File("defs.tbl").c_str(), Handle<tagModel>(), "AW_UNIT");
    }
    // Calls until the entry is done; its last result.
    int Place(int entry, int* calls = nullptr)
    {
        // A result of 1 means the entry wants another call. 0 means it finished, -1 means it was
        // refused. calls records how many calls it took, and 99 marks an entry still unfinished
        // after 200 calls.
        for (int n = 1; n <= 200; n++)
        {
            const int r = Call(entry);
            if (r != 1)
            {
                if (calls)
                    *calls = n;
                return r;
            }
        }
        ADD_FAILURE() << "entry never finished";
        return 99;
    }
    CSlgStandInUnit* Unit(uint16_t id) const
    {
        return dynamic_cast<CSlgStandInUnit*>(m_world.Lookup(m_world.FindUnitByCode(id, 1)));
    }
    int UnitCount() const
    {
        int n = 0;
        for (CSlgEntity* o = m_world.m_pHead->GetNext(); o != m_world.m_pTail; o = o->GetNext())
            n += dynamic_cast<CSlgStandInUnit*>(o) != nullptr;
        return n;
    }

    TempDir m_dir;
    std::map<std::string, Keys> m_defs;
    std::map<std::string, Keys> m_sets;
    std::unique_ptr<CSlgLoadCache> m_cache;
    std::unique_ptr<CSlgPlacement> m_placement;
    std::unique_ptr<CIdxRead> m_map;
};

TEST_F(SlgPlacementTest, EntryBecomesAUnitWithItsValues)
{
    Write({Entry()});
    int calls = 0;
    ASSERT_EQ(0, Place(0, &calls));
    // The definition's calls, the message set's and one more.
    EXPECT_GT(calls, 16 + SLG_MESSAGE_ROWS);
    EXPECT_EQ(1, m_world.m_nPlacedUnits);

    const SlgUnitSpec& spec = m_placement->GetSpec();
    // The digits of MU1001 and UD1000 are read as hex, giving 0x1001 and 0x1000.
    EXPECT_EQ(0x1001, spec.nUnitId);
    EXPECT_EQ(0x1000, spec.nUnitCode);
    // +4 NULL: the matrix of +5, its translation row the position and zeroed in the orientation.
    EXPECT_FLOAT_EQ(100.0f, spec.position.x);
    EXPECT_FLOAT_EQ(5.0f, spec.position.y);
    EXPECT_FLOAT_EQ(200.0f, spec.position.z);
    EXPECT_FLOAT_EQ(0.0f, spec.orientation._41);
    EXPECT_FLOAT_EQ(0.0f, spec.orientation._42);
    EXPECT_FLOAT_EQ(0.0f, spec.orientation._43);
    EXPECT_FLOAT_EQ(1.0f, spec.orientation._44);
    // _13 and _31 are the matrix's 3rd and 9th numbers, 1 and -1, kept as given.
    EXPECT_FLOAT_EQ(1.0f, spec.orientation._13);
    EXPECT_FLOAT_EQ(-1.0f, spec.orientation._31);
    EXPECT_FLOAT_EQ(-2.0f, spec.desc.fLifeTime);
    EXPECT_FLOAT_EQ(30.0f, spec.desc.fLifeSpan);
    // +7 and +8 missing: the definition's maxima.
    EXPECT_EQ(900, spec.nDurability);
    EXPECT_EQ(300, spec.nEnergy);
    // The order and target come from kAttack and MU1002. With a unit as target, the target point
    // stays zero even though kTargetZ holds 77.
    EXPECT_EQ(SLGORDER_ATTACK, spec.nOrder);
    EXPECT_EQ(0x1002, spec.nTargetUnit);
    EXPECT_FLOAT_EQ(0.0f, spec.targetPoint.x);
    EXPECT_FLOAT_EQ(0.0f, spec.targetPoint.z);
    EXPECT_EQ(0x001u | 0x002u | 0x008u | 0x200u, spec.dwBehaviour);
    EXPECT_EQ(50, spec.nScore);
    EXPECT_EQ(1, spec.bGrade);
    // dwFlag and bPartsOn are checked as set in the creation record.
    EXPECT_EQ(1u, spec.desc.dwFlag);
    EXPECT_EQ(1, spec.desc.bPartsOn);
    // The creation pointed at the record only while the unit was made; the unit took the arrays.
    EXPECT_EQ(&SLG_ZERO_VECTOR, spec.desc.pPosition);
    EXPECT_EQ(nullptr, spec.desc.ppParts);
    EXPECT_EQ(0x1003, m_placement->GetMessageSet().nCode);
    EXPECT_EQ(0, m_placement->GetMessageSet().nGaugeStart); // +9 replaces key 4

    CSlgStandInUnit* unit = Unit(0x1001);
    ASSERT_NE(nullptr, unit);
    // Code 0x1000 makes type 0x40. Side 0x10 matches the definition's SD10.
    EXPECT_EQ(0x40, unit->GetType());
    EXPECT_EQ(0x10, unit->GetSide());
    EXPECT_EQ(900, unit->GetDurability());
    EXPECT_EQ(900, unit->GetMaxDurability());
    EXPECT_EQ(300, unit->GetEnergy());
    EXPECT_FLOAT_EQ(200.0f, unit->GetPosition().z);
    // The unit's life clock starts at the entry's first life value, -2.
    EXPECT_FLOAT_EQ(-2.0f, unit->GetLifeClock());
    EXPECT_FLOAT_EQ(0.0f, unit->GetOrientation()._41);
    // Message set 0x1003: the unit is the player's slot 3.
    EXPECT_EQ(unit->GetHandle(), m_world.m_hPlayerUnits[3]);
    EXPECT_EQ(1, m_world.m_nPlayerUnits);
    // A 0x1000 unit counts as tally class 0.
    EXPECT_EQ(1, m_world.m_tally.created[0]);
}

TEST_F(SlgPlacementTest, BehaviourWordFromTheFlags)
{
    struct Case
    {
        const char* command;
        const char* digits;
        uint32_t behaviour;
    };
    // Rows 1 and 2 differ only in the command word, and their words differ only in bit 0x001. The
    // lowercase "yes" is not refused, and its word has no 0x001.
    const Case cases[] = {
        {"YES", "1,0,0,2,1,1,1,1", 0x001 | 0x002 | 0x008 | 0x200},
        {"NO", "1,0,0,2,1,1,1,1", 0x002 | 0x008 | 0x200},
        {"yes", "0,1,1,0,0,0,0,0", 0x004 | 0x010 | 0x200 | 0x020 | 0x040 | 0x080 | 0x100},
        {"AND", "0,0,1,1,1,1,1,1", 0x001},
        {"ON", "0,0,0,3,0,1,0,1", 0x001 | 0x008 | 0x020 | 0x080},
    };
    std::vector<Keys> entries;
    for (const Case& c : cases)
    {
        Keys e = Entry();
        // Each entry gets its own id, MU2001 upward, so every unit is placed under a different
        // code.
        e[slgkey::placement::kUnitId] = "MU" + std::to_string(2001 + entries.size());
        e[slgkey::placement::kCommandable] = c.command;
        e[slgkey::placement::kBehaviour] = c.digits;
        e[slgkey::placement::kOrder] = kWait;
        entries.push_back(e);
    }
    Write(entries);
    for (size_t i = 0; i < entries.size(); i++)
    {
        SCOPED_TRACE(i);
        ASSERT_EQ(0, Place(static_cast<int>(i)));
        EXPECT_EQ(cases[i].behaviour, m_placement->GetSpec().dwBehaviour);
        EXPECT_EQ(SLGORDER_WAIT, m_placement->GetSpec().nOrder);
    }
}

TEST_F(SlgPlacementTest, RecordServesEntryAfterEntry)
{
    Keys second = Entry();
    second[slgkey::placement::kUnitId] = "MU2001";
    second[slgkey::placement::kDefinition] = "UD2000";
    second[slgkey::placement::kMessageSet] = "MS1000";
    second[slgkey::placement::kFrame] = "FRAME01"; // no placement-frame model headless: the matrix places it
    second[slgkey::placement::kMatrix] = "1,0,0,0,0,1,0,0,0,0,1,0,-50,0,75,1";
    second[slgkey::placement::kLife] = "0,-1";
    second[slgkey::placement::kDurability] = "120";
    second[slgkey::placement::kEnergy] = "10";
    second[slgkey::placement::kGaugeStart] = "100";
    second[slgkey::placement::kOrder] = kRepaired;
    // "500" names no unit. The target unit becomes -1, and 500 and -300 become the target point's
    // x and z.
    second[slgkey::placement::kTarget] = "500";
    second[slgkey::placement::kTargetZ] = "-300";
    // An empty value drops the key, so the score falls back to 0.
    second[slgkey::placement::kScore] = "";
    second[slgkey::placement::kGrade] = "NO";
    Write({Entry(), second});
    ASSERT_EQ(0, Place(0));
    ASSERT_EQ(0, Place(1));
    EXPECT_EQ(2, m_world.m_nPlacedUnits);

    const SlgUnitSpec& spec = m_placement->GetSpec();
    // After the second entry, the spec holds only that entry's values. The record is reused, and
    // nothing from the first entry remains in it.
    EXPECT_EQ(SLGORDER_REPAIRED, spec.nOrder);
    EXPECT_EQ(-1, spec.nTargetUnit);
    EXPECT_FLOAT_EQ(500.0f, spec.targetPoint.x);
    EXPECT_FLOAT_EQ(0.0f, spec.targetPoint.y);
    EXPECT_FLOAT_EQ(-300.0f, spec.targetPoint.z);
    EXPECT_FLOAT_EQ(-50.0f, spec.position.x);
    EXPECT_EQ(0, spec.nScore);
    EXPECT_EQ(0, spec.bGrade);
    // The entry's gauge start, 100, replaces the message set's 40.
    EXPECT_EQ(100, m_placement->GetMessageSet().nGaugeStart);

    // Each unit kept its own values; an enemy carries no energy and takes no player slot.
    CSlgStandInUnit* first = Unit(0x1001);
    CSlgStandInUnit* enemy = Unit(0x2001);
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, enemy);
    EXPECT_FLOAT_EQ(100.0f, first->GetPosition().x);
    EXPECT_FLOAT_EQ(75.0f, enemy->GetPosition().z);
    EXPECT_EQ(0x50, enemy->GetType());
    EXPECT_EQ(120, enemy->GetDurability());
    EXPECT_EQ(0, enemy->GetEnergy());
    EXPECT_TRUE(m_world.m_hPlayerUnits[0].IsNull());
    EXPECT_EQ(first->GetHandle(), m_world.m_hPlayerUnits[3]);
    // The enemy's score: trunc(900 x rate 0) + 0 + 1000.
    EXPECT_EQ(1000, m_world.m_nScoreTotal);
}

TEST_F(SlgPlacementTest, RefusedEntriesCreateNothingAndGiveEverythingBack)
{
    struct Case
    {
        const char* what;
        int key;
        std::string value;
    };
    // Each key is given an empty value, which Put drops, or a malformed value. Every case must be
    // refused with -1 and leave no unit, no count and no pool block behind.
    const std::vector<Case> cases = {
        {"unit id", 0, ""},
        {"definition", 1, ""},
        {"definition too long", 1, "UD10000"},
        {"message set", 2, ""},
        {"matrix without a frame", 5, ""},
        {"short matrix", 5, "1,0,0"},
        {"matrix that is not a number", 5, "nan,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1"},
        {"life", 6, "5"},
        {"command flag", 10, ""},
        {"order", 11, ""},
        {"order word none of the seven", 11, "wait"},
        {"target", 12, ""},
        {"flags", 14, "1,0,0"},
        {"grade", 16, ""},
        {"negative durability", 7, "-5"},
        {"no such definition", 1, "UD1FFF"},
        {"no such message set", 2, "MS1FFF"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Keys e = Entry();
        e[c.key] = c.value;
        Write({e});
        // Counted after Write and before the first call, so only what the entry itself takes is
        // measured.
        const size_t freeBefore = PoolFreeTotal();
        EXPECT_EQ(-1, Place(0));
        // The placement is destroyed before counting, so anything it still holds goes back to the
        // pool first.
        m_placement.reset();
        EXPECT_EQ(freeBefore, PoolFreeTotal());
        EXPECT_EQ(0, UnitCount());
        EXPECT_EQ(0, m_world.m_nPlacedUnits);
        EXPECT_EQ(0, m_world.m_nPlayerUnits);
    }

    // A code of no unit class: nothing is made, the entry still counts, its arrays go back to the pool.
    {
        Keys e = Entry();
        e[slgkey::placement::kDefinition] = "UD4000";
        Write({e});
        const size_t freeBefore = PoolFreeTotal();
        // Definition UD4000 gives code 0x4000, which the factory test shows makes nothing. The
        // entry is still placed with result 0 and counted in m_nPlacedUnits.
        EXPECT_EQ(0, Place(0));
        EXPECT_EQ(freeBefore, PoolFreeTotal());
        EXPECT_EQ(0, UnitCount());
        EXPECT_EQ(1, m_world.m_nPlacedUnits);
    }

    // A definition that fails part-way, after its frame parts were taken from the pool.
    m_defs["UD1000"][912] = "";
    Write({Entry()});
    const size_t freeBefore = PoolFreeTotal();
    EXPECT_EQ(-1, Place(0));
    m_placement.reset();
    EXPECT_EQ(freeBefore, PoolFreeTotal());
}

TEST_F(SlgPlacementTest, LoaderDeletedMidEntryGivesEverythingBack)
{
    Write({Entry()});
    int calls = 0;
    // One full run counts the calls an entry needs. The world is then released and loaded again,
    // so the unit made here is gone and the ending flag is cleared before the stopped runs.
    ASSERT_EQ(0, Place(0, &calls));
    ASSERT_NO_FATAL_FAILURE(ReleaseBareWorld(m_world));
    ASSERT_NO_FATAL_FAILURE(LoadBareWorld(m_world));
    m_world.m_bEndingStarted = 0;

    // Stopped after each call of the entry's definition and message set.
    for (int stopAfter = 1; stopAfter < calls; stopAfter++)
    {
        SCOPED_TRACE(stopAfter);
        Write({Entry()});
        const size_t freeBefore = PoolFreeTotal();
        // Every call returns 1, so the entry never finishes before the loader is destroyed.
        for (int n = 0; n < stopAfter; n++)
            ASSERT_EQ(1, Call(0));
        m_placement.reset();
        EXPECT_EQ(freeBefore, PoolFreeTotal());
        EXPECT_EQ(0, UnitCount());
    }
}

TEST_F(SlgPlacementTest, StopEventEndsTheSectionAfterTheEntry)
{
    Keys second = Entry();
    second[slgkey::placement::kUnitId] = "MU1002";
    Write({Entry(), second});
    // A manual-reset event, created unsignalled, so placing the first entry goes on as usual.
    HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(nullptr, stop);
    m_world.m_hStopEvent = stop;
    EXPECT_EQ(0, Place(0));
    SetEvent(stop);
    // Once the event is set, the next entry returns -1.
    EXPECT_EQ(-1, Place(1));
    // The unit of the entry was made before the event was seen; the world releases it.
    EXPECT_EQ(2, UnitCount());
    // The world's handle is cleared before the event is closed, so the world keeps no closed
    // handle.
    m_world.m_hStopEvent = nullptr;
    CloseHandle(stop);
}

TEST_F(SlgPlacementTest, FactoryTypesSlotsAndCounters)
{
    // The message set is zeroed; only its code is set below.
    auto spec = std::make_unique<SlgUnitSpec>();
    auto set = std::make_unique<SlgMessageSet>();
    std::memset(set.get(), 0, sizeof *set);
    // The rate 0.5 applies to the score added by units of code 0x2000 upward in this test.
    m_world.m_fScoreRate = 0.5f;
    struct Case
    {
        uint16_t code;
        uint16_t setCode;
        int type; // 0: nothing created
        int cls;  // tally class, -1 none
    };
    // Code bounds for the types: 0x34FF gives 0x60 and 0x3500 gives 0x70. 0x0FFF, 0x4000 and
    // 0x9000 make nothing. Only codes of the 0x1000 range count in a tally class and add a player
    // unit.
    const Case cases[] = {
        {0x1000, 0x1000, 0x40, 0},  {0x1005, 0x1002, 0x40, 5},  {0x1011, 0x1001, 0x48, 1},
        {0x1105, 0x1000, 0x48, 6},  {0x1006, 0x1000, 0x48, 6},  {0x2000, 0x1000, 0x50, -1},
        {0x34FF, 0x1000, 0x60, -1}, {0x3500, 0x1000, 0x70, -1}, {0x8FFF, 0x1000, 0x80, -1},
        {0x4000, 0x1000, 0, -1},    {0x9000, 0x1000, 0, -1},    {0x0FFF, 0x1000, 0, -1},
    };
    // Ids start at 0x101 because each case pre-increments. The first case is 0x101 and the second
    // 0x102.
    uint16_t id = 0x100;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.code);
        const BattleTally before = m_world.m_tally;
        const int playersBefore = m_world.m_nPlayerUnits;
        spec->nUnitId = ++id;
        spec->nUnitCode = c.code;
        spec->nMaxDurability = 100;
        set->nCode = c.setCode;
        // CreateObject returns 1 exactly when an object was made.
        EXPECT_EQ(c.type != 0 ? 1 : 0, m_world.CreateObject(*spec, *set));
        CSlgEntity* made = m_world.Lookup(m_world.FindUnitByCode(id, 1));
        if (c.type == 0)
        {
            EXPECT_EQ(nullptr, made);
            continue;
        }
        ASSERT_NE(nullptr, made);
        EXPECT_EQ(c.type, made->GetType());
        EXPECT_EQ(c.cls >= 0 ? playersBefore + 1 : playersBefore, m_world.m_nPlayerUnits);
        for (int k = 0; k < 8; k++)
            EXPECT_EQ(before.created[k] + (k == c.cls ? 1 : 0), m_world.m_tally.created[k]) << k;
    }
    // Set 0x1000 put unit 0x101 in slot 0, and set 0x1002 put unit 0x102 in slot 2.
    EXPECT_EQ(m_world.Lookup(m_world.m_hPlayerUnits[0]), m_world.Lookup(m_world.FindUnitByCode(0x101, 1)));
    EXPECT_EQ(m_world.Lookup(m_world.m_hPlayerUnits[2]), m_world.Lookup(m_world.FindUnitByCode(0x102, 1)));
    // 0x1011 is a variant: counted as class 1 but given no slot.
    EXPECT_TRUE(m_world.m_hPlayerUnits[1].IsNull());

    // A 0x2000 unit with durability 2000, score value 50 at rate 0.5 adds 2050.
    const int total = m_world.m_nScoreTotal;
    spec->nUnitCode = 0x2ABC;
    spec->nUnitId = 0x7000;
    spec->nMaxDurability = 2000;
    spec->nScore = 50;
    // Traced with the formula from RecordServesEntryAfterEntry: trunc(2000 x 0.5) + 50 + 1000 =
    // 2050.
    EXPECT_EQ(1, m_world.CreateObject(*spec, *set));
    EXPECT_EQ(total + 2050, m_world.m_nScoreTotal);

    // Slots 6 and 7 lie past the six player slots: ignored, the slots stay as they were.
    SlgHandle slots[6];
    // The six slots as they stand, to check that set codes 0x1006, 0x1007 and 0x100F change none
    // of them.
    std::copy(std::begin(m_world.m_hPlayerUnits), std::end(m_world.m_hPlayerUnits), slots);
    for (uint16_t setCode : {0x1006, 0x1007, 0x100F})
    {
        spec->nUnitCode = 0x1000;
        spec->nUnitId = ++id;
        set->nCode = setCode;
        EXPECT_EQ(1, m_world.CreateObject(*spec, *set));
        EXPECT_NE(nullptr, m_world.Lookup(m_world.FindUnitByCode(id, 1)));
        for (int s = 0; s < 6; s++)
            EXPECT_EQ(slots[s], m_world.m_hPlayerUnits[s]) << s;
    }
}

TEST_F(SlgPlacementTest, DestroyedPlayerUnitIsBookedAsLost)
{
    Keys enemy = Entry();
    enemy[slgkey::placement::kUnitId] = "MU2001";
    enemy[slgkey::placement::kDefinition] = "UD2000";
    Write({Entry(), enemy});
    ASSERT_EQ(0, Place(0));
    ASSERT_EQ(0, Place(1));
    ASSERT_EQ(1, m_world.m_nPlayerUnits);
    CSlgStandInUnit* player = Unit(0x1001);
    ASSERT_NE(nullptr, player);
    // Both units are set to durability 0 before a single update.
    player->SetDurability(0);
    Unit(0x2001)->SetDurability(0);
    // One update at 1/60 s removes both units.
    m_world.Update(1.0f / 60.0f);
    EXPECT_EQ(nullptr, Unit(0x1001));
    EXPECT_EQ(nullptr, Unit(0x2001));
    EXPECT_EQ(0, m_world.m_nPlayerUnits);
    // The lost player unit is booked in class 0, the same class its creation was counted in. Slot
    // 3 no longer resolves to an object.
    EXPECT_EQ(1, m_world.m_tally.lost[0]);
    EXPECT_TRUE(m_world.Lookup(m_world.m_hPlayerUnits[3]) == nullptr);
}

// The stage reader's placement hook over the reader: a whole stage places its units, the empty sections
// among them, and the battle camera finds the flagship in player slot 0.
class PlacingReader : public CSlgStageReader
{
public:
    // The reader and the placement share the same world and cache.
    PlacingReader(CSlgWorld& world, CSlgLoadCache& cache, const char* path)
        : CSlgStageReader(world, cache, path), m_placement(world, cache)
    {}

protected:
    int PlaceUnit(int section, int keyBase, const CIdxRead& table, Handle<tagModel> frames) override
    {
        // The section index passed in, 0 to 4, selects the section name in this order.
        static const char* const kNames[5] = {"AW_UNIT", "EF_UNIT", "MF_UNIT", "LF_UNIT", "MO_UNIT"};
        const int r = m_placement.PlaceEntry(table, keyBase, GetUnitTable(section), GetMessageTable(section),
                                             GetWeaponTable(), frames, kNames[section]);
        // Results of 0 and 1 pass through unchanged. Any other result becomes -1.
        return r == 0 ? 0 : r == 1 ? 1 : -1;
    }

private:
    CSlgPlacement m_placement;
};

TEST_F(SlgPlacementTest, StagePlacesItsUnitsThroughTheReader)
{
    datakit::StageMesh walls;
    // A wall box and an area triangle, each written as its own mesh file for the stage's Area
    // step.
    datakit::AddStageBox(walls, -2000.0f, -2000.0f, 2000.0f, 2000.0f);
    walls.name = datakit::StageMeshName("walls.x");
    ASSERT_TRUE(datakit::WriteStageMeshFile(m_dir.File("walls.x"), {walls}));
    datakit::StageMesh area;
    slgtest::AddTriangle(area, 10000.0f, 10000.0f, 14000.0f, 10000.0f, 10000.0f, 14000.0f);
    area.name = datakit::StageMeshName("area.x");
    ASSERT_TRUE(datakit::WriteStageMeshFile(m_dir.File("area.x"), {area}));

    Keys stage = slgsample::StageRules({1, 0, 1, 0, 0});
    stage[slgkey::stage::kWeaponTable] = "defs.tbl";
    stage[slgkey::stage::kOverlayModels] = "over0.x";
    stage[slgkey::stage::kOverlayModels + 1] = "over1.x";
    stage[slgkey::stage::kArrivalMesh] = "NULL";
    stage[slgkey::stage::kCutInTable] = "cutin.tbl";
    stage[slgkey::stage::kFaceSetTable] = "face.tbl";
    stage[slgkey::stage::kFaceSetTable + 1] = "face.tbl";
    stage[slgkey::stage::kPlacementModel] = "frames.x";
    for (int i = 0; i < 5; i++)
    {
        stage[slgkey::stage::kMessageTables + i] = "sets.tbl";
        stage[slgkey::stage::kUnitTables + i] = "defs.tbl";
    }
    for (int i = 0; i <= 10; i++)
        stage[slgkey::stage::kTuning + i] = "1";
    Keys lead = Entry();
    lead[slgkey::placement::kMessageSet] = "MS1000";
    Keys enemy = Entry();
    enemy[slgkey::placement::kUnitId] = "MU2001";
    enemy[slgkey::placement::kDefinition] = "UD2000";
    // NOFRAME names no frame, so the enemy is placed by its matrix.
    enemy[slgkey::placement::kFrame] = "NOFRAME";

    datakit::IdxTable defs, sets, map;
    for (const auto& [name, keys] : m_defs)
        Put(defs.Section(name), keys);
    for (const auto& [name, keys] : m_sets)
        Put(sets.Section(name), keys);
    Put(map.Section("STAGE"), stage);
    const char* const sections[5] = {"AW_UNIT", "EF_UNIT", "MF_UNIT", "LF_UNIT", "MO_UNIT"};
    // All five unit sections exist, even when empty.
    for (int s = 0; s < 5; s++)
        map.Section(sections[s]);
    // Sections 1 to 5 follow STAGE; AW_UNIT and MF_UNIT hold an entry each.
    for (const auto& [k, value] : lead)
        map.sections[1].lines.push_back({"#" + std::to_string(slgkey::placement::kFirst + k), value});
    for (const auto& [k, value] : enemy)
        map.sections[3].lines.push_back({"#" + std::to_string(slgkey::placement::kFirst + k), value});
    WriteText(m_dir.File("defs.tbl"), datakit::WriteIdxText(defs));
    WriteText(m_dir.File("sets.tbl"), datakit::WriteIdxText(sets));
    WriteText(m_dir.File("map.tbl"), datakit::WriteIdxText(map));
    {
        // The cache and reader are scoped so they are destroyed before the checks. Only the world
        // keeps what they placed.
        CSlgLoadCache cache(nullptr);
        PlacingReader reader(m_world, cache, m_dir.File("map.tbl").c_str());
        using Step = ErrorCode (CSlgStageReader::*)();
        // The reader's steps run in this order, each one returning 0.
        for (Step step : {&CSlgStageReader::Area, &CSlgStageReader::Rules, &CSlgStageReader::Files,
                          &CSlgStageReader::Models, &CSlgStageReader::Projections})
            ASSERT_EQ(0u, (reader.*step)());
        ErrorCode e = 0;
        // EffectsStep is called until it reports done, at most 10 times, and no call may set an
        // error.
        for (int i = 0; i < 10 && !reader.EffectsStep(&e); i++)
            ASSERT_EQ(0u, e);
        // CompleteStep is called until the reader reports complete, at most 500 times. The
        // sub-state is printed on a failing step.
        for (int i = 0; i < 500 && !reader.IsComplete(); i++)
            ASSERT_EQ(0u, reader.CompleteStep()) << "sub-state " << reader.GetCompleteState();
        ASSERT_TRUE(reader.IsComplete());
    }
    EXPECT_EQ(2, m_world.m_nPlacedUnits);
    EXPECT_EQ(2, m_world.m_nLoadDone);
    CSlgStandInUnit* flagship = Unit(0x1001);
    ASSERT_NE(nullptr, flagship);
    // MS1000 gives slot 0, so the flagship is player slot 0, and the camera targets its x of 100
    // from the matrix.
    EXPECT_EQ(flagship->GetHandle(), m_world.m_hPlayerUnits[0]);
    ASSERT_NE(nullptr, m_world.m_pBattleCamera);
    EXPECT_EQ(100.0f, m_world.m_pBattleCamera->GetTarget().x);
    ASSERT_NE(nullptr, Unit(0x2001));
    // The MF_UNIT enemy becomes target 0, and the flagship becomes protect 0.
    EXPECT_EQ(Unit(0x2001)->GetHandle(), m_world.m_hTargets[0]);
    EXPECT_EQ(flagship->GetHandle(), m_world.m_hProtects[0]);
}

} // namespace
