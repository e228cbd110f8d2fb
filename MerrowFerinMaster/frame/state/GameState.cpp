/*
 * Sets the initial values of the game state's records: the settings head, the story position, the
 * cleared progress record, and the zeroed adventure image and battle record.
 */
#include "frame/state/GameState.h"

#include "frame/state/VolumeDefaults.h"

#include <cstring>

void SettingsRecord::Init()
{
    // Eleven ints in SETTING_INDEX order: text wait 1, auto speed 1, effects on, colour depth 32,
    // detail 0, music volume 1000, music on, voice volume 0, voice on, effect volume 300, sound
    // effects on; ints 11 to 35 stay zero.
    static const int32_t kHead[] = {1, 1, 1, 32, 0, 1000, 0, 0, 0, 300, 0};
    std::memset(anValue, 0, sizeof anValue);
    std::memcpy(anValue, kHead, sizeof kHead);
}

void InitSettingsHead(int32_t head[SETTING_HEAD_COUNT])
{
    // The same eleven values, padded with zeros to the 14 ints of the head.
    static const int32_t kHead[SETTING_HEAD_COUNT] = {1, 1, 1, 32, 0, 1000, 0, 0, 0, 300, 0, 0, 0, 0};
    std::memcpy(head, kHead, sizeof kHead);
}

void StoryState::Init()
{
    nChapter = 1;
    nChapterTitle = 1;
    nEvent = 1;
    nMapBlock = 0;
    nPrevMapBlock = 0;
    nPlace = 0;
    nPrevPlace = 0;
}

ProgressRecord::ProgressRecord()
{
    Clear();
}

void ProgressRecord::Clear()
{
    std::memset(flg, 0, sizeof flg);
    std::memset(b2, 0, sizeof b2);
    std::memset(b4, 0, sizeof b4);
    std::memset(b8, 0, sizeof b8);
    std::memset(anRow, 0, sizeof anRow);
    nValue = 0;
    for (CMem& blob : cBlob)
        blob.Free();
    nResumeTask = 1;
    nMapBlock = 0;
}

void StoryData::Reset()
{
    state.Init();
    progress.Clear();
    byDay = byHour = byMinute = 0;
    heroines.clear();
    result = ResultBlock{};
}

void StoryData::SetHeroineCount(size_t count)
{
    heroines.resize(count, HeroineRecord{});
}

GameState::GameState()
{
    // These replace the three volumes that Init put in the settings head.
    settings[SETTING_BGM_VOLUME] = GetDefaultBgmVolume();
    settings[SETTING_VOICE_VOLUME] = GetDefaultVoiceVolume();
    settings[SETTING_SE_VOLUME] = GetDefaultSeVolume();
    story.Reset();
    ResetAdvImage();
}

void GameState::ResetAdvImage()
{
    nAutoMode = 0;
    std::memset(&advImage, 0, sizeof advImage);
    std::memset(&battle, 0, sizeof battle);
}
