// The sample battle's data in the game folder, read with the battle's own readers: the battle UI path tables
// of both depths, the sound-element table and its waves, the sound-symbol table, and the stage's meshes.
#include "GFileFormat.h"
#include "GameFolderFiles.h"
#include "OrnBase/CIdxRead.h"
#include "OrnSnd/CWaveFile.h"
#include "battle/world/BattlePool.h"
#include "battle/world/SlgGeometry.h"
#include "battle/world/sound/SlgSoundMan.h"
#include "battle/world/ui/SlgUiPaths.h"

#include "SlgKeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using gamedata::AlphaAt;
using gamedata::InGame;
using gamedata::LoadBytes;

struct UiDepth
{
    const char* table;
    const char* pictures; // the depth's picture folder
    uint32_t imageMagic;
};
const UiDepth kUiDepths[] = {{"dat\\slg\\slgui32.tbl", "grp32\\", gfile::kMagicT32},
                             {"dat\\slg\\slgui16.tbl", "grp16\\", gfile::kMagic4444}};

void PrintTo(const UiDepth& depth, std::ostream* os)
{
    *os << depth.table;
}

class BattleUiTable : public ::testing::TestWithParam<UiDepth>
{};

TEST_P(BattleUiTable, EverySectionIsReadAndEveryRowHasItsPath)
{
    const UiDepth& depth = GetParam();
    const std::string prefix = GAME_DIR;
    const auto paths = std::make_unique<CSlgUiPaths>(prefix.c_str(), InGame(depth.table).c_str());
    // Reading stops at the first missing section; Tutorials is read last.
    EXPECT_STREQ(paths->Get(SLGUI_TUTORIALS, slgkey::uipath::kFolder), "NULL");
    for (int s = 0; s < SLGUI_SECTIONS; ++s)
        for (int row = 0; row <= 200; ++row)
        {
            const auto section = static_cast<SlgUiSection>(s);
            if (CSlgUiPaths::Position(section, row) < 0)
                continue;
            const std::string text = paths->Get(section, row);
            EXPECT_FALSE(text.empty()) << "section " << s << " row " << row;
            const bool raw = section == SLGUI_PATHS || section == SLGUI_TUTORIALS ||
                             (section == SLGUI_RMENU && row == 2) ||
                             (row == 1 && section != SLGUI_BOSSMARKER);
            // Pictures of the depth's own folder; data folders and table names shared by both depths.
            if (!raw)
            {
                EXPECT_EQ(text.rfind(prefix + depth.pictures + "slg\\", 0), 0u) << text;
            }
        }
    EXPECT_EQ(std::string(paths->Get(SLGUI_PATHS, slgkey::uipath::paths::kStage)), "dat\\slg\\stage\\");
    EXPECT_EQ(std::string(paths->Get(SLGUI_BOSSMARKER, slgkey::uipath::bossmarker::kMarkers + 1))
                  .rfind(prefix + paths->Get(SLGUI_PATHS, slgkey::uipath::paths::kMarkPictures), 0),
              0u);
}

// Whether the pixel is the digit's own light ink rather than its dark rim or clear ground.
bool LightAt(const gfile::Picture& picture, int x, int y)
{
    for (const gfile::Piece& piece : picture.pieces)
    {
        if (x < piece.x || y < piece.y || x >= piece.x + piece.w || y >= piece.y + piece.h)
            continue;
        const uint8_t* row = piece.rows + static_cast<size_t>(y - piece.y) * piece.rowBytes;
        const uint32_t red = picture.magic == gfile::kMagicT32 ? row[(x - piece.x) * 4 + 2]
                                                               : (row[(x - piece.x) * 2 + 1] & 0x0F) * 17u;
        return AlphaAt(picture, x, y) >= 0xC0 && red >= 0x80;
    }
    return false;
}

// The counters draw their digits 6 pixels apart and their rows 10 apart; the clock 12 apart. Each digit's
// light ink must leave a clear column and row to its neighbours, or the numbers run together.
TEST_P(BattleUiTable, DigitPicturesFitTheirPitch)
{
    const UiDepth& depth = GetParam();
    const std::string prefix = GAME_DIR;
    const auto paths = std::make_unique<CSlgUiPaths>(prefix.c_str(), InGame(depth.table).c_str());
    struct Font
    {
        SlgUiSection section;
        int firstRow;
        int pitchX, pitchY;
    };
    const Font fonts[] = {{SLGUI_FONT, slgkey::uipath::font::kDigits, 6, 10},
                          {SLGUI_TIMEFONT, slgkey::uipath::timefont::kDigits, 12, 26}};
    for (const Font& font : fonts)
        for (int d = 0; d < 10; ++d)
        {
            const char* path = paths->Get(font.section, font.firstRow + d);
            std::vector<uint8_t> bytes;
            ASSERT_TRUE(LoadBytes(path, bytes)) << path;
            gfile::Picture picture{};
            std::string why;
            ASSERT_TRUE(gfile::ParseImage(bytes.data(), bytes.size(), picture, why)) << path << ": " << why;
            EXPECT_EQ(picture.magic, depth.imageMagic) << path;
            int left = picture.width, right = -1, top = picture.height, bottom = -1;
            for (int y = 0; y < static_cast<int>(picture.height); ++y)
                for (int x = 0; x < static_cast<int>(picture.width); ++x)
                    if (LightAt(picture, x, y))
                    {
                        left = std::min(left, x);
                        right = std::max(right, x);
                        top = std::min(top, y);
                        bottom = std::max(bottom, y);
                    }
            ASSERT_GE(right, 0) << path << ": no ink";
            EXPECT_LT(right - left + 1, font.pitchX) << path;
            EXPECT_LT(bottom - top + 1, font.pitchY) << path;
            // Ink at least three pixels high and wide: a digit, not a speck.
            EXPECT_GE(bottom - top + 1, 7) << path;
            EXPECT_GE(right - left + 1, 3) << path;
        }
}

// Every cursor mode's picture (Cursor rows 10 to 19) is one piece of one size with the arrow's tip at its
// top-left pixel, so a change of mode keeps the tip where the mouse is; the four corner marks (BossMarker
// rows 10 to 13) each bend round their own outer corner.
TEST_P(BattleUiTable, CursorsAndCornerMarksLoad)
{
    const UiDepth& depth = GetParam();
    const auto paths = std::make_unique<CSlgUiPaths>(GAME_DIR, InGame(depth.table).c_str());
    auto load = [&depth](const char* path, gfile::Picture& picture, std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(LoadBytes(path, bytes)) << path;
        std::string why;
        ASSERT_TRUE(gfile::ParseImage(bytes.data(), bytes.size(), picture, why)) << path << ": " << why;
        EXPECT_EQ(picture.magic, depth.imageMagic) << path;
    };
    int width = 0, height = 0;
    for (int mode = 0; mode < 10; ++mode)
    {
        const char* path = paths->Get(SLGUI_CURSOR, slgkey::uipath::cursor::kModes + mode);
        std::vector<uint8_t> bytes;
        gfile::Picture cursor{};
        ASSERT_NO_FATAL_FAILURE(load(path, cursor, bytes));
        EXPECT_EQ(cursor.pieces.size(), 1u) << path;
        EXPECT_EQ(cursor.x, 0) << path;
        EXPECT_EQ(cursor.y, 0) << path;
        EXPECT_GT(AlphaAt(cursor, 1, 1), 0u) << path << ": the hot spot is not on the arrow";
        if (mode == 0)
        {
            width = cursor.width;
            height = cursor.height;
        }
        EXPECT_EQ(cursor.width, width) << path;
        EXPECT_EQ(cursor.height, height) << path;
    }
    // Inner corner of each mark's bend, then the open corner facing the unit.
    const int bend[4][2] = {{1, 1}, {6, 1}, {1, 6}, {6, 6}};
    for (int i = 0; i < 4; ++i)
    {
        const char* path = paths->Get(SLGUI_BOSSMARKER, slgkey::uipath::bossmarker::kCornerMarks + i);
        std::vector<uint8_t> bytes;
        gfile::Picture mark{};
        ASSERT_NO_FATAL_FAILURE(load(path, mark, bytes));
        EXPECT_EQ(mark.width, 8) << path;
        EXPECT_EQ(mark.height, 8) << path;
        EXPECT_EQ(AlphaAt(mark, bend[i][0], bend[i][1]), 255u) << path;
        EXPECT_EQ(AlphaAt(mark, 7 - bend[i][0], 7 - bend[i][1]), 0u) << path;
        EXPECT_EQ(mark.flags & 0x100u, 0u) << path << ": a mark must not take the clicks meant for the unit";
        // Closing in over a distant unit's icon, a mark that stopped the pick would hide the unit from it.
        EXPECT_NE(mark.flags & 0x800u, 0u) << path << ": a mark must let the pointer through to the unit";
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, BattleUiTable, ::testing::ValuesIn(kUiDepths));

TEST(BattleData, SoundElementsLoadAndEveryWavePlays)
{
    CSlgSoundMan sounds(nullptr, 0);
    ASSERT_EQ(sounds.Load(GAME_DIR, InGame("dat\\slg\\slgse.tbl").c_str()), 0);
    // The interface plays elements 0 to 8 by number.
    ASSERT_GE(sounds.GetElementCount(), 9);
    // Cut-ins and the message window hold slots 0..24; the units take theirs from 25 on.
    EXPECT_GE(sounds.GetVoiceSlotCount(), 35);
    for (int n = 0; n < sounds.GetElementCount(); ++n)
    {
        const SoundElement* element = sounds.GetElement(n);
        ASSERT_NE(element, nullptr);
        EXPECT_GT(element->nMaxVoices, 0) << n;
        EXPECT_GT(element->fRetrigger, 0.0f) << n;
        EXPECT_LE(element->fMinDistance, element->fMaxDistance) << n;
        CWaveFile wave;
        EXPECT_EQ(wave.Open(element->strFile.c_str(), FALSE), 0u) << element->strFile;
    }
    // Selecting an object plays element 2; the interface's sounds are plain, not placed in the battle.
    EXPECT_NE(sounds.GetElement(2)->strFile.find("select"), std::string::npos);
    for (int n : {0, 1, 2, 4, 5, 8})
        EXPECT_EQ(sounds.GetElement(n)->fMaxDistance, 0.0f) << n;
}

TEST(BattleData, SoundSymbolsNameExistingElements)
{
    CSlgSoundMan sounds(nullptr, 0);
    ASSERT_EQ(sounds.Load(GAME_DIR, InGame("dat\\slg\\slgse.tbl").c_str()), 0);
    CIdxRead symbols;
    ASSERT_GT(symbols.Open(InGame("dat\\slg\\slgsesym.tbl").c_str()), 0);
    ASSERT_TRUE(symbols.OpenSection("SE_Symbol2Number"));
    for (const char* symbol : {"SE_SELECT", "SE_CANNON", "SE_BEAM", "SE_EXPLODE_L", "SE_ENGINE"})
    {
        const int number = symbols.GetIntFromKey(symbol);
        // A number of 0 would read as "no sound".
        EXPECT_GT(number, 0) << symbol;
        EXPECT_LT(number, sounds.GetElementCount()) << symbol;
    }
    EXPECT_EQ(symbols.GetIntFromKey("SE_SELECT"), 2);
}

// The meshes come from the battle pool, as when the battle loads.
class StageMeshes : public ::testing::Test
{
protected:
    void SetUp() override { PoolInit(); }
    void TearDown() override
    {
        FreeStageMesh(m_area);
        FreeStageMesh(m_walls);
        FreeStageMesh(m_arrival);
        PoolRelease();
    }
    static std::string Stage(const char* file) { return InGame(std::string("dat\\slg\\stage\\") + file); }

    SlgTriMesh m_area;
    SlgQuadMesh m_walls;
    SlgQuadMesh m_arrival;
};

constexpr float kHalfArea = 24000.0f;

// Every quad's normal is horizontal and points away from the middle of its own block; for the obstacles each
// top corner's path node (2500 along its normal) lies inside the area.
void ExpectOutwardWalls(const SlgQuadMesh& mesh, const char* what, bool pathNodes)
{
    int tops = 0;
    for (uint32_t v = 0; v < mesh.nVertices; ++v)
    {
        const XMath::Vector3& p = mesh.pVertices[v];
        EXPECT_LE(std::fabs(p.x), kHalfArea) << what;
        EXPECT_LE(std::fabs(p.z), kHalfArea) << what;
        if (p.y > 0)
            ++tops;
        if (p.y > 0 && pathNodes)
        {
            const XMath::Vector3& n = mesh.pVertexNormals[v];
            EXPECT_LT(std::fabs(p.x + n.x * 2500), kHalfArea) << what << " vertex " << v;
            EXPECT_LT(std::fabs(p.z + n.z * 2500), kHalfArea) << what << " vertex " << v;
        }
    }
    // The path graph has a node for each top corner and room for half the vertices.
    EXPECT_EQ(tops * 2, static_cast<int>(mesh.nVertices)) << what;
    for (uint32_t f = 0; f < mesh.nFaces; ++f)
    {
        const uint16_t* q = mesh.pFaces + 4 * f;
        const XMath::Vector3& n = mesh.pFaceNormals[f];
        EXPECT_NEAR(n.y, 0.0f, 1e-5f) << what << " face " << f;
        EXPECT_NEAR(std::sqrt(n.x * n.x + n.z * n.z), 1.0f, 1e-4f) << what << " face " << f;
        // The block's centre is the mean of the 8 vertices of its own group.
        const uint32_t group = q[0] / 8 * 8;
        float cx = 0, cz = 0;
        for (uint32_t v = group; v < group + 8; ++v)
        {
            cx += mesh.pVertices[v].x / 8;
            cz += mesh.pVertices[v].z / 8;
        }
        const XMath::Vector3& a = mesh.pVertices[q[0]];
        EXPECT_GT((a.x - cx) * n.x + (a.z - cz) * n.z, 0.0f) << what << " face " << f;
    }
}

TEST_F(StageMeshes, ReadWithTheStageReaders)
{
    ASSERT_EQ(ReadXMesh(Stage("st01area.x").c_str(), m_area), 1);
    EXPECT_EQ(m_area.nFaces, 6u);
    for (uint32_t v = 0; v < m_area.nVertices; ++v)
        EXPECT_EQ(m_area.pVertices[v].y, 0.0f);

    ASSERT_EQ(ReadXMeshQuads(Stage("st01wall.x").c_str(), m_walls), 1);
    EXPECT_EQ(m_walls.nVertices, 24u);
    EXPECT_EQ(m_walls.nFaces, 12u);
    ExpectOutwardWalls(m_walls, "walls", true);

    ASSERT_EQ(ReadXMeshQuads(Stage("st01goal.x").c_str(), m_arrival), 1);
    EXPECT_EQ(m_arrival.nFaces, 4u);
    ExpectOutwardWalls(m_arrival, "arrival", false);
}

} // namespace
