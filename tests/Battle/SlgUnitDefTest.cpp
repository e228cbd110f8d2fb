// Unit definitions and weapons read step by step from tables written here: values, scales and defaults,
// the calls a definition takes, required keys, counts out of range and the key ranges of mounts.
#include "battle/world/load/SlgUnitDef.h"
#include "battle/world/load/SlgLoadCache.h"

#include "SlgTestObject.h"
#include "TempDir.h"
#include "datakit/IdxWriter.h"
#include "slgsample/SampleTables.h"

#include "OrnBase/CIdxRead.h"

#include "SlgKeys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>

namespace {

using slgsample::Keys;
using slgsample::Put;

// A complete definition without mounts, attachments or parts.
Keys BaseDefinition()
{
    // The required keys are all present, and the model key has three alternatives for detail
    // levels 0 to 2.
    Keys k;
    k[slgkey::unitdef::kSymbol] = "UD1001";
    k[slgkey::unitdef::kName] = "Unit";
    k[slgkey::unitdef::kSide] = "SD20";
    k[slgkey::unitdef::kClass] = "CL11";
    k[slgkey::unitdef::kName2] = "Second";
    k[slgkey::unitdef::kMarkerLength] = "40";
    k[slgkey::unitdef::kMarkerWidth] = "20";
    k[slgkey::unitdef::kMarkerColour] = "1,2,3";
    k[slgkey::unitdef::kModel] = "m0.x";
    k[slgkey::unitdef::kModel + 1] = "m1.x";
    k[slgkey::unitdef::kModel + 2] = "m2.x";
    k[slgkey::unitdef::kPicture + 1] = "img31.dds";
    k[slgkey::unitdef::kDeathEffect] = "EF01";
    k[slgkey::unitdef::kDeathTime] = "1500";
    k[slgkey::unitdef::kDeathEffectFollows] = "YES";
    k[slgkey::unitdef::kReplanInterval] = "250";
    k[slgkey::unitdef::kCruiseFloorTurnRate] = "90";
    k[slgkey::unitdef::kEvasion] = "1.5";
    k[slgkey::unitdef::kShotFactor] = "0.25";
    // Keys 150–175 are images read per depth, mostly in pairs, and are joined with the data
    // prefix.
    for (int key : {150, 151, 152, 153, 160, 161, 162, 163, 164, 165, 166, 167, 168, 169, 172, 173, 174, 175})
        k[key] = "i" + std::to_string(key) + ".dds";
    // Only three grades are given; the other five default to 0x30000, the value ParseGrade gives
    // for "C".
    k[slgkey::unitdef::kGrades] = "A+";
    k[slgkey::unitdef::kGrades + 1] = "E-";
    k[slgkey::unitdef::kGrades + 2] = "X+";
    return k;
}

Keys Weapon(const std::string& name)
{
    Keys k;
    k[slgkey::weapon::kSymbol] = name;
    k[slgkey::weapon::kName] = "Gun";
    k[slgkey::weapon::kName2] = "Gun2";
    k[slgkey::weapon::kModel] = "w0.x";
    k[slgkey::weapon::kModel + 1] = "w1.x";
    k[slgkey::weapon::kAimCone] = "180";
    k[slgkey::weapon::kReloadTime] = "2.5";
    k[slgkey::weapon::kAccuracy] = "0.75";
    // 300 and -4 lie outside a byte, so they are clamped to 255 and 0.
    k[slgkey::weapon::kColour] = "255,300,-4";
    k[slgkey::weapon::kFullAccelerationAngle] = "0.5";
    k[slgkey::weapon::kBrakingAngle] = "1";
    k[slgkey::weapon::kMuzzleEffect] = "EF01";
    k[slgkey::weapon::kMuzzleEffectFollows] = "ON";
    k[slgkey::weapon::kHitEffect] = "EF02";
    k[slgkey::weapon::kTargetClasses] = "CL11";
    k[slgkey::weapon::kTargetClasses + 1] = "CL13";
    k[slgkey::weapon::kTargetClasses + 2] = "CL05";
    return k;
}

// Keys are offset by base so that the same block can be placed at a frame part or at a weapon's
// projectile kinds. When complete is false, kSpeedScale is omitted, which fails the definition.
Keys Shot(int base, bool complete = true)
{
    Keys k;
    k[base + slgkey::shot::kWidth] = "3";
    k[base + slgkey::shot::kColour] = "10,20,30";
    k[base + slgkey::shot::kStyles] = "1,0";
    k[base + slgkey::shot::kRing] = "8,4";
    k[base + slgkey::shot::kInterval] = "0.05";
    k[base + slgkey::shot::kFrame] = "NULL";
    if (complete)
        k[base + slgkey::shot::kSpeedScale] = "ON";
    k[base + slgkey::shot::kPitchRange] = "7";
    return k;
}

class SlgUnitDefTest : public SlgWorldTest
{
protected:
    void SetUp() override
    {
        SlgWorldTest::SetUp();
        // The prefix is joined to every model and image name, so "m0.x" reads back as
        // "data\\m0.x".
        std::strcpy(m_world.m_szDataPrefix, "data\\");
        datakit::IdxTable symbols;
        // Builds the effect symbol table in which EF01 maps to 11 and EF02 to 12; Open must
        // succeed before the world may point at it.
        Put(symbols.Section("EFFECT_Symbol2Number"), {});
        symbols.sections[0].lines = {{"EF01", "11"}, {"EF02", "12"}};
        const std::string path = m_dir.File("effects.tbl");
        WriteText(path, datakit::WriteIdxText(symbols));
        ASSERT_GT(m_effects.Open(path.c_str()), 0);
        m_world.m_pEffectSymbols = &m_effects;
    }
    void TearDown() override
    {
        // Frees the arrays from the last run before the world and the pool go.
        FreeUnitDefArrays(m_spec);
        m_world.m_pEffectSymbols = nullptr;
        SlgWorldTest::TearDown();
    }

    // Writes the tables; defs and weapons hold sections by name.
    void Write(const std::map<std::string, Keys>& defs, const std::map<std::string, Keys>& weapons = {})
    {
        datakit::IdxTable d, w;
        for (const auto& [name, keys] : defs)
            Put(d.Section(name), keys);
        for (const auto& [name, keys] : weapons)
            Put(w.Section(name), keys);
        Put(w.Section("UNUSED"), {{slgkey::weapon::kSymbol, "x"}}); // a table without sections does not open
        WriteText(m_dir.File("defs.tbl"), datakit::WriteIdxText(d));
        WriteText(m_dir.File("weapons.tbl"), datakit::WriteIdxText(w));
    }

    // Calls until the definition completes or fails; the calls it took, negative for a failure.
    int Run(const char* section = "UD1001", int limit = 200)
    {
        const std::string defs = m_dir.File("defs.tbl");
        const std::string weapons = m_dir.File("weapons.tbl");
        CSlgLoadCache cache(nullptr); // fresh: the tables are rewritten between runs
        CSlgUnitDefIterator* it = nullptr;
        for (int call = 1; call <= limit; call++)
        {
            // Each call advances one step. A return of 0 means continue, E_FAIL means the
            // definition is complete, and any other value must be -1, meaning a failure. The
            // iterator must be null again at either end.
            const int r = ReadUnitDef(m_world, cache, it, defs.c_str(), section, weapons.c_str(), m_spec);
            if (r == static_cast<int>(E_FAIL))
            {
                EXPECT_EQ(nullptr, it);
                return call;
            }
            if (r != 0)
            {
                EXPECT_EQ(-1, r);
                EXPECT_EQ(nullptr, it);
                return -call;
            }
        }
        // A definition still unfinished after limit calls counts as a failure and returns 0.
        ADD_FAILURE() << "never finished";
        return 0;
    }

    TempDir m_dir;
    CIdxRead m_effects;
    SlgUnitSpec m_spec;
};

TEST_F(SlgUnitDefTest, BareDefinitionTakesSixteenCallsWithItsValuesAndDefaults)
{
    Write({{"UD1001", BaseDefinition()}});
    // Thirteen fixed steps, plus one call each for the empty mount, attachment and part stages.
    EXPECT_EQ(16, Run());
    EXPECT_STREQ("UD1001", m_spec.szSection);
    EXPECT_STREQ("Unit", m_spec.szName);
    // "SD20" and "CL11" are read as hexadecimal after their two-letter prefix, giving 0x20 and
    // 0x11.
    EXPECT_EQ(0x20, m_spec.nSide);
    EXPECT_EQ(0x11, m_spec.nClass);
    EXPECT_FLOAT_EQ(40.0f, m_spec.desc.fMarkerLength);
    EXPECT_FLOAT_EQ(20.0f, m_spec.desc.fMarkerWidth);
    // Three parts 1, 2, 3 become 0x010203 under a fixed 0x80 alpha.
    EXPECT_EQ(0x80010203u, m_spec.desc.dwMarkerColor);
    EXPECT_STREQ("data\\m0.x", m_spec.desc.szModelFile); // c = 0
    EXPECT_STREQ("NULL", m_spec.szImage30);              // 30 + e with e = 0 missing
    EXPECT_EQ(11, m_spec.nDeathEffect);
    // Times in milliseconds become seconds: 1500 gives 1.5, and 250 below gives 0.25.
    EXPECT_FLOAT_EQ(1.5f, m_spec.fDeathTime);
    EXPECT_EQ(1, m_spec.bDeathEffectFollows);
    // Keys left out fall back to defaults: -1 for effects and sounds, and "NULL" for frames and
    // images.
    EXPECT_EQ(-1, m_spec.nArrivalEffect);
    EXPECT_STREQ("NULL", m_spec.szFrame51);
    EXPECT_EQ(-1, m_spec.nSounds[4]);
    EXPECT_FLOAT_EQ(0.25f, m_spec.fReplanInterval);
    EXPECT_FLOAT_EQ(90.0f, m_spec.fCruiseFloorTurnRate);
    EXPECT_FLOAT_EQ(1.5f, m_spec.fWeaponValue132);
    EXPECT_FLOAT_EQ(0.25f, m_spec.fShotValue134);
    EXPECT_STREQ("data\\i160.dds", m_spec.szStatusImages[0]);
    EXPECT_STREQ("data\\i174.dds", m_spec.szMachineInfoImages[1]);
    // "A+" gives 0x10001, "E-" gives 0x50002, and "X+" gives 1 because its letter adds nothing.
    const uint32_t grades[8] = {0x10001, 0x50002, 1, 0x30000, 0x30000, 0x30000, 0x30000, 0x30000};
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(grades[i], m_spec.dwGrades[i]) << i;
    EXPECT_EQ(0, m_spec.nWeapons);
    EXPECT_EQ(0, m_spec.nAttachments);
    EXPECT_EQ(0, m_spec.desc.nPartCount);
}

TEST_F(SlgUnitDefTest, DetailAndDepthPickTheirKeys)
{
    Write({{"UD1001", BaseDefinition()}});
    // Detail 2 picks the third model key, and depth 1 picks the second image of each pair.
    m_world.m_nDetailClamped = 2;
    m_world.m_nDepthIndex = 1;
    EXPECT_EQ(16, Run());
    EXPECT_STREQ("data\\m2.x", m_spec.desc.szModelFile);
    EXPECT_STREQ("data\\img31.dds", m_spec.szImage30);
    EXPECT_STREQ("data\\i151.dds", m_spec.szImages150[0]);
    EXPECT_STREQ("data\\i175.dds", m_spec.szMachineInfoImages[1]);
    // A detail beyond the tables' alternatives reads the last one, not the next key's value.
    m_world.m_nDetailClamped = 7;
    m_world.m_nDepthIndex = 5;
    EXPECT_EQ(16, Run());
    EXPECT_STREQ("data\\m2.x", m_spec.desc.szModelFile);
    EXPECT_STREQ("data\\i175.dds", m_spec.szMachineInfoImages[1]);
}

TEST_F(SlgUnitDefTest, EveryRequiredKeyFailsTheDefinition)
{
    Keys base = BaseDefinition();
    base[slgkey::unitdef::kSymbol] = "UD1001";
    for (int key : {1, 2, 3, 4, 5, 15, 42, 132, 134, 150, 152, 160, 168, 172, 174})
    {
        Keys k = base;
        // Erases each required key in turn; every missing one must fail the definition.
        k.erase(key);
        Write({{"UD1001", k}});
        EXPECT_LT(Run(), 0) << "key " << key;
    }
    Keys wrongName = base;
    wrongName[slgkey::unitdef::kSymbol] = "UD1002";
    Write({{"UD1001", wrongName}});
    // A symbol that differs from the section name, a colour of only two parts, and a missing
    // section each fail on the first call.
    EXPECT_EQ(-1, Run());
    Keys badColour = base;
    badColour[slgkey::unitdef::kMarkerColour] = "1,2";
    Write({{"UD1001", badColour}});
    EXPECT_EQ(-1, Run());
    Write({{"UD1002", base}});
    EXPECT_EQ(-1, Run());
}

TEST_F(SlgUnitDefTest, MountsAttachmentsAndPartsOnePerCall)
{
    Keys d = BaseDefinition();
    d[slgkey::unitdef::kMountCount] = "2";
    for (int n = 0; n < 2; n++)
    {
        const int b = slgkey::unitdef::kMounts + slgkey::unitdef::kMountStride * n;
        d[b + slgkey::unitdef::kMountFrame] = "turret" + std::to_string(n);
        d[b + slgkey::unitdef::kMountTurnRate] = "90";
        d[b + slgkey::unitdef::kMountAutomatic] = "YES";
        d[b + slgkey::unitdef::kMountMuzzleInterval] = "200";
        d[b + slgkey::unitdef::kMountWeapon] = "WP0001";
        d[b + slgkey::unitdef::kMountMuzzleCount] = "2";
        d[b + slgkey::unitdef::kMountMuzzles] = "mz0";
        d[b + slgkey::unitdef::kMountMuzzles + 1] = "mz1";
    }
    d[slgkey::unitdef::kAttachmentCount] = "1";
    d[slgkey::unitdef::kAttachments + slgkey::unitdef::kAttachmentModel] = "NULL";
    d[slgkey::unitdef::kAttachments + slgkey::unitdef::kAttachmentFrame] = "hardpoint";
    d[slgkey::unitdef::kFramePartCount] = "2";
    for (int n = 0; n < 2; n++)
        for (const auto& [key, value] :
             Shot(slgkey::unitdef::kFrameParts + slgkey::unitdef::kFramePartStride * n))
            d[key] = value;
    Keys w = Weapon("WP0001");
    w[slgkey::weapon::kProjectileKindCount] = "1";
    for (const auto& [key, value] : Shot(slgkey::weapon::kProjectileKinds))
        w[key] = value;
    Write({{"UD1001", d}}, {{"WP0001", w}});
    // Thirteen fixed steps, one call per mount (2), one per attachment (1) and one per frame part
    // (2).
    EXPECT_EQ(13 + 2 + 1 + 2, Run());

    ASSERT_EQ(2, m_spec.nWeapons);
    const SlgWeaponSpec& weapon = m_spec.pWeapons[1];
    EXPECT_STREQ("turret1", weapon.szMount);
    // Degrees become radians: 90 gives pi/2, and the aim cone of 180 gives pi.
    EXPECT_NEAR(1.5707964f, weapon.fTurnRate, 1e-6f);
    EXPECT_EQ(1, weapon.bAutomatic);
    // Milliseconds become seconds: 200 gives 0.2.
    EXPECT_FLOAT_EQ(0.2f, weapon.fMuzzleInterval);
    EXPECT_EQ(2u, weapon.nMuzzles);
    EXPECT_STREQ("mz1", weapon.szMuzzles[1]);
    // The weapon code comes from the digits of "WP0001".
    EXPECT_EQ(1, weapon.nWeaponCode);
    EXPECT_EQ(1, weapon.nWeaponCodeKey);
    EXPECT_STREQ("data\\w0.x", weapon.szModel);
    EXPECT_NEAR(3.1415927f, weapon.fAimCone, 1e-6f);
    EXPECT_FLOAT_EQ(2.5f, weapon.fReloadTime);
    EXPECT_EQ(0x80FFFF00u, weapon.dwColor); // parts limited to a byte each
    // These two angles are read in half-turns and multiplied by pi: 0.5 gives pi/2 and 1 gives pi.
    EXPECT_NEAR(0.5f * 3.1415927f, weapon.fFullAccelerationAngle, 1e-6f);
    EXPECT_NEAR(3.1415927f, weapon.fBrakingAngle, 1e-6f);
    EXPECT_EQ(11, weapon.nMuzzleEffect);
    EXPECT_EQ(12, weapon.nHitEffect);
    EXPECT_EQ(0x14u, weapon.dwTargetClasses); // 17 and 19; 5 adds nothing
    ASSERT_EQ(1, weapon.nKinds);
    EXPECT_EQ(0, weapon.pKinds[0].nPitchRange); // only the unit's own parts read it
    // From the ring "8,4", weapon kinds keep 8 as nRingSize, and unit parts keep 4 as
    // nReducedCount.
    EXPECT_EQ(8, weapon.pKinds[0].nRingSize);

    EXPECT_EQ(1, m_spec.nAttachments);
    EXPECT_TRUE(m_spec.hAttachments[0].IsNull());
    EXPECT_STREQ("hardpoint", m_spec.szAttachmentFrames[0]);

    ASSERT_EQ(2, m_spec.desc.nPartCount);
    const SlgShotSpec& part = *m_spec.desc.ppParts[1];
    EXPECT_FLOAT_EQ(3.0f, part.fWidth);
    EXPECT_EQ(20, part.nGreen);
    EXPECT_EQ(1, part.bStyle1);
    EXPECT_EQ(0, part.bStyle2);
    EXPECT_EQ(4, part.nReducedCount);
    EXPECT_FLOAT_EQ(0.05f, part.fInterval);
    EXPECT_EQ(1, part.bSpeedScale);
    EXPECT_EQ(-1, part.nSound);
    EXPECT_EQ(7, part.nPitchRange);
    // No life span key gives -1, and every part uses the shared identity matrix.
    EXPECT_FLOAT_EQ(-1.0f, part.desc.fLifeSpan);
    EXPECT_EQ(&SLG_IDENTITY_MATRIX, part.desc.pMatrix);
}

TEST_F(SlgUnitDefTest, CountsAndKeyRangesAreBounded)
{
    struct Case
    {
        int key;
        std::string value;
    } cases[] = {{slgkey::unitdef::kMountCount, "26"},
                 {slgkey::unitdef::kMountCount, "-1"},
                 {slgkey::unitdef::kAttachmentCount, "21"},
                 {slgkey::unitdef::kFramePartCount, "17"},
                 {slgkey::unitdef::kFramePartCount, "-5"}};
    for (const Case& c : cases)
    {
        Keys d = BaseDefinition();
        d[c.key] = c.value;
        Write({{"UD1001", d}});
        EXPECT_LT(Run(), 0) << c.key << "=" << c.value;
        EXPECT_EQ(nullptr, m_spec.pWeapons);
        EXPECT_EQ(nullptr, m_spec.desc.ppParts);
    }

    // Eleven muzzles would read the next mount's keys; the last mount's muzzles end before key 799.
    Keys d = BaseDefinition();
    d[slgkey::unitdef::kMountCount] = "1";
    d[slgkey::unitdef::kMounts + slgkey::unitdef::kMountFrame] = "t";
    d[slgkey::unitdef::kMounts + slgkey::unitdef::kMountWeapon] = "WP0001";
    // More than 10 muzzles fails even for the first mount.
    d[slgkey::unitdef::kMounts + slgkey::unitdef::kMountMuzzleCount] = "11";
    Write({{"UD1001", d}}, {{"WP0001", Weapon("WP0001")}});
    EXPECT_LT(Run(), 0);
    Keys last = BaseDefinition();
    last[slgkey::unitdef::kMountCount] = "25";
    for (int n = 0; n < 25; n++)
    {
        last[slgkey::unitdef::kMounts + slgkey::unitdef::kMountStride * n + slgkey::unitdef::kMountFrame] =
            "t";
        last[slgkey::unitdef::kMounts + slgkey::unitdef::kMountStride * n + slgkey::unitdef::kMountWeapon] =
            "WP0001";
    }
    // On mount 24, even 10 muzzles runs past the key range, while 9 fits.
    last[slgkey::unitdef::kMounts + 24 * slgkey::unitdef::kMountStride + slgkey::unitdef::kMountMuzzleCount] =
        "10";
    Write({{"UD1001", last}}, {{"WP0001", Weapon("WP0001")}});
    EXPECT_LT(Run(), 0);
    last[slgkey::unitdef::kMounts + 24 * slgkey::unitdef::kMountStride + slgkey::unitdef::kMountMuzzleCount] =
        "9";
    for (int m = 0; m < 9; m++)
        last[slgkey::unitdef::kMounts + 24 * slgkey::unitdef::kMountStride + slgkey::unitdef::kMountMuzzles +
             m] = "mz";
    Write({{"UD1001", last}}, {{"WP0001", Weapon("WP0001")}});
    // Thirteen fixed steps, 25 mount calls, and one call each for the empty attachments and parts.
    EXPECT_EQ(13 + 25 + 1 + 1, Run());

    // Projectile kinds beyond the limit, and a kind block missing a required key.
    Keys one = BaseDefinition();
    one[slgkey::unitdef::kMountCount] = "1";
    one[slgkey::unitdef::kMounts + slgkey::unitdef::kMountFrame] = "t";
    one[slgkey::unitdef::kMounts + slgkey::unitdef::kMountWeapon] = "WP0001";
    Keys w = Weapon("WP0001");
    // More than 16 projectile kinds fails.
    w[slgkey::weapon::kProjectileKindCount] = "17";
    Write({{"UD1001", one}}, {{"WP0001", w}});
    EXPECT_LT(Run(), 0);
    w[slgkey::weapon::kProjectileKindCount] = "1";
    for (const auto& [key, value] : Shot(slgkey::weapon::kProjectileKinds, false))
        w[key] = value;
    Write({{"UD1001", one}}, {{"WP0001", w}});
    EXPECT_LT(Run(), 0);
}

TEST_F(SlgUnitDefTest, WeaponSectionsMustExistAndNameThemselves)
{
    Keys d = BaseDefinition();
    d[slgkey::unitdef::kMountCount] = "1";
    d[slgkey::unitdef::kMounts + slgkey::unitdef::kMountFrame] = "t";
    d[slgkey::unitdef::kMounts + slgkey::unitdef::kMountWeapon] = "WP0001";
    // The weapon section must exist, and its symbol must name that same section.
    Write({{"UD1001", d}}, {{"WP0002", Weapon("WP0002")}});
    EXPECT_LT(Run(), 0);
    Write({{"UD1001", d}}, {{"WP0001", Weapon("WP0002")}});
    EXPECT_LT(Run(), 0);
    for (int key : {2, 3, 4, 13, 15, 24, 38, 39, 50, 51, 52})
    {
        Keys w = Weapon("WP0001");
        // Each of these weapon keys is required.
        w.erase(key);
        Write({{"UD1001", d}}, {{"WP0001", w}});
        EXPECT_LT(Run(), 0) << "weapon key " << key;
    }
}

TEST_F(SlgUnitDefTest, MissingTablesFail)
{
    Write({{"UD1001", BaseDefinition()}});
    CSlgLoadCache cache(nullptr);
    CSlgUnitDefIterator* it = nullptr;
    const std::string defs = m_dir.File("defs.tbl");
    EXPECT_EQ(
        -1, ReadUnitDef(m_world, cache, it, defs.c_str(), "UD1001", m_dir.File("none.tbl").c_str(), m_spec));
    EXPECT_EQ(nullptr, it);
    // A section name not found in the definitions table also fails at once.
    EXPECT_EQ(-1, ReadUnitDef(m_world, cache, it, defs.c_str(), "UD10011234", defs.c_str(), m_spec));
}

TEST(SlgGradeTest, Grades)
{
    // The letter sets the upper half (A is 1, C is 3, E is 5), and "+" or "-" sets 1 or 2 in the
    // lower half. An unknown letter such as "Z" adds nothing, and an empty text gives 0.
    EXPECT_EQ(0x30000u, ParseGrade("C"));
    EXPECT_EQ(0x10001u, ParseGrade("A+"));
    EXPECT_EQ(0x50002u, ParseGrade("E-"));
    EXPECT_EQ(2u, ParseGrade("Z-"));
    EXPECT_EQ(0u, ParseGrade(""));
}

} // namespace
