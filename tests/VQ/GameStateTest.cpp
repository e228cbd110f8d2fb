/*
 * Checks the game state records without starting the frame: the initial settings and story values,
 * what copying and clearing a progress record does to its allocated blobs, and what
 * StoryData::Reset empties. It also checks the default volumes and the movie volume derived from
 * the music volume. The VoiceData fixture writes a base table, and optionally a settings-screen
 * table, into a temporary folder. It opens the base table into a CIdxRead before each
 * IsVoiceDataPresent call, so the tests vary only the tables and the files on disk.
 */
#include "frame/state/GameState.h"
#include "TempDir.h"
#include "frame/state/VolumeDefaults.h"

#include "datakit/IdxWriter.h"
#include "datakit/PackWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Copies count values from a raw array into a vector, so a whole array compares in one EXPECT_EQ
// that prints both sides.
std::vector<int32_t> Ints(const int32_t* values, size_t count)
{
    return std::vector<int32_t>(values, values + count);
}

TEST(GameState, FreshStateHoldsTheInitialValues)
{
    auto state = std::make_unique<GameState>();
    // Positions 5, 7 and 9 hold 700, 179 and 658, the same values GetDefaultBgmVolume,
    // GetDefaultVoiceVolume and GetDefaultSeVolume return below; the bare record and the head hold
    // 1000, 0 and 300 there instead.
    std::vector<int32_t> settings = {1, 1, 1, 32, 0, 700, 0, 179, 0, 658, 0};
    settings.resize(SETTING_COUNT, 0);
    EXPECT_EQ(Ints(state->settings.anValue, SETTING_COUNT), settings);

    const StoryState& story = state->story.state;
    EXPECT_EQ((std::vector<int32_t>{story.nChapter, story.nChapterTitle, story.nEvent, story.nMapBlock,
                                    story.nPrevMapBlock, story.nPlace, story.nPrevPlace}),
              (std::vector<int32_t>{1, 1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(state->story.progress.nResumeTask, 1);
    EXPECT_EQ(state->story.progress.nMapBlock, 0);
    EXPECT_EQ(state->story.progress.cBlob[0].GetPtr(), nullptr);
    EXPECT_TRUE(state->story.heroines.empty());
    EXPECT_EQ(state->story.byDay + state->story.byHour + state->story.byMinute, 0);
    EXPECT_EQ(state->nAutoMode, 0);
    EXPECT_EQ(state->advImage.nWrite, 0);
    EXPECT_EQ(state->battle.nRows, 0);

    // The record's own initialiser, before the frame's volumes, and the head on its own.
    SettingsRecord record;
    EXPECT_EQ(record[SETTING_BGM_VOLUME], 1000);
    EXPECT_EQ(record[SETTING_VOICE_VOLUME], 0);
    EXPECT_EQ(record[SETTING_SE_VOLUME], 300);
    int32_t head[SETTING_HEAD_COUNT];
    InitSettingsHead(head);
    EXPECT_EQ(Ints(head, SETTING_HEAD_COUNT),
              (std::vector<int32_t>{1, 1, 1, 32, 0, 1000, 0, 0, 0, 300, 0, 0, 0, 0}));
}

TEST(GameState, ProgressCopiesShareTheirBlobs)
{
    ProgressRecord source;
    source.flg[3] = 0x80;
    source.anRow[1][9] = -4;
    source.nResumeTask = 5;
    source.nMapBlock = 2;
    auto* bytes = static_cast<uint8_t*>(source.cBlob[PROGRESS_BLOB_SCRIPT].Alloc(16));
    ASSERT_NE(bytes, nullptr);
    // Zeroed so that the only non-zero byte later is the one written at index 7.
    std::memset(bytes, 0, 16);

    ProgressRecord copy;
    copy = source;
    EXPECT_EQ(copy.flg[3], 0x80);
    EXPECT_EQ(copy.anRow[1][9], -4);
    EXPECT_EQ(copy.nResumeTask, 5);
    EXPECT_EQ(copy.nMapBlock, 2);
    // Written through the source's pointer after the assignment, yet read back through the copy,
    // so copying shares the block rather than duplicating it.
    bytes[7] = 0x5A;
    EXPECT_EQ(static_cast<const uint8_t*>(copy.cBlob[PROGRESS_BLOB_SCRIPT].GetPtr())[7], 0x5A);

    // Clearing the source frees only its own hold on the block.
    source.Clear();
    // Clear puts nResumeTask back to the fresh value 1 and drops the source's pointer, while the
    // copy still reports the 16-byte block.
    EXPECT_EQ(source.nResumeTask, 1);
    EXPECT_EQ(source.cBlob[PROGRESS_BLOB_SCRIPT].GetPtr(), nullptr);
    EXPECT_EQ(copy.cBlob[PROGRESS_BLOB_SCRIPT].GetSize(), 16u);
}

TEST(GameState, ResetEmptiesTheStoryAndTheHeroineList)
{
    StoryData story;
    story.SetHeroineCount(5);
    story.heroines[4].anValue[11] = 9;
    story.state.nEvent = 40;
    story.byHour = 13;
    story.result.anValue[22] = 8;
    story.progress.b8[0] = 1;
    // Growing from 5 to 7 keeps entry 4's value and gives the new entries zeros.
    story.SetHeroineCount(7);
    EXPECT_EQ(story.heroines[4].anValue[11], 9);
    EXPECT_EQ(story.heroines[6].anValue[0], 0);

    story.Reset();
    EXPECT_TRUE(story.heroines.empty());
    EXPECT_EQ(story.state.nEvent, 1);
    EXPECT_EQ(story.byHour, 0);
    EXPECT_EQ(story.result.anValue[22], 0);
    EXPECT_EQ(story.progress.b8[0], 0);
}

TEST(VolumeDefaults, MovieVolumeFollowsTheMusicSteps)
{
    EXPECT_EQ(GetDefaultBgmVolume(), 700);
    EXPECT_EQ(GetDefaultVoiceVolume(), 179);
    EXPECT_EQ(GetDefaultSeVolume(), 658);
    // Pairs of music volume and expected movie volume: 4700 maps to itself; 3050, 2151, 1389 and
    // 879 each lose 700; 700, 500, 0, -1 and 4701 all give 0.
    const int steps[][2] = {{4700, 4700}, {3050, 2350}, {2151, 1451}, {1389, 689}, {879, 179},
                            {700, 0},     {500, 0},     {0, 0},       {-1, 0},     {4701, 0}};
    for (const auto& step : steps)
        EXPECT_EQ(GetMovieVolume(step[0]), step[1]) << step[0];
}

// A game folder with a base table naming the settings screen's table, which names the voice sample.
class VoiceData : public testing::Test
{
protected:
    // The base table names dat\config.tbl only when withConfig is true, but config.tbl is always
    // written, so without the key the sample is named on disk and nothing points to it.
    void WriteTables(bool withConfig, const std::string& voice)
    {
        std::filesystem::create_directories(dir.Path() / "dat");
        datakit::IdxTable base;
        auto& section = base.Section("BASE");
        section.lines.push_back({"SAVEDATA", "save\\vq%02d.dat"});
        if (withConfig)
            section.lines.push_back({"CONFIG", "dat\\config.tbl"});
        WriteText(dir.File("dat/vq_base.tbl"), datakit::WriteIdxText(base));

        datakit::IdxTable config;
        config.Section("SOUND").lines.push_back({"VOICE", voice});
        WriteText(dir.File("dat/config.tbl"), datakit::WriteIdxText(config));
        // The reader gets the path with a backslash separator, in the same form the tables use for
        // their own names, and must report a positive result.
        ASSERT_GT(table.Open((dir.Folder() + "dat\\vq_base.tbl").c_str()), 0);
    }

    TempDir dir;
    CIdxRead table;
};

TEST_F(VoiceData, SampleAsALooseFile)
{
    WriteTables(true, "voice\\v0001.wav");
    EXPECT_EQ(IsVoiceDataPresent(table, dir.Folder().c_str()), 0);
    std::filesystem::create_directories(dir.Path() / "voice");
    WriteText(dir.File("voice/v0001.wav"), "RIFF");
    // A four-byte file is enough to count as present.
    EXPECT_EQ(IsVoiceDataPresent(table, dir.Folder().c_str()), 1);
}

TEST_F(VoiceData, SampleInsideAPackArchive)
{
    // A pack name and a member name joined by '+'; the result stays 0 until the pack exists and
    // holds that member.
    WriteTables(true, "dat\\voice.pak+v0001.wav");
    EXPECT_EQ(IsVoiceDataPresent(table, dir.Folder().c_str()), 0);
    datakit::PackWriter pack;
    pack.Add("v0001.wav", std::string_view("RIFF...."));
    ASSERT_TRUE(pack.Write(dir.File("dat/voice.pak")));
    EXPECT_EQ(IsVoiceDataPresent(table, dir.Folder().c_str()), 1);
}

TEST_F(VoiceData, AbsoluteSampleNameIsNotPutUnderTheProgramFolder)
{
    TempDir elsewhere;
    WriteText(elsewhere.File("v0001.wav"), "RIFF");
    // Written with the system's separators, as a table authored for this folder would name it.
    std::string voice = elsewhere.File("v0001.wav");
    // The name stays absolute but takes the tables' backslash form; the result 1 shows it was not
    // joined onto the game folder.
    std::replace(voice.begin(), voice.end(), '/', '\\');
    WriteTables(true, voice);
    EXPECT_EQ(IsVoiceDataPresent(table, dir.Folder().c_str()), 1);
}

TEST_F(VoiceData, BaseTableWithoutConfigCountsAsPresent)
{
    WriteTables(false, "voice\\v0001.wav");
    // Compared as an unsigned 32-bit value, since this result is neither 0 nor 1.
    EXPECT_EQ(static_cast<uint32_t>(IsVoiceDataPresent(table, dir.Folder().c_str())), 0xF1FF0000u);
}

} // namespace
