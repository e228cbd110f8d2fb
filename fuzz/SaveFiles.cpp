// The settings file and game save readers over arbitrary files, read as the frame and the save screens read
// them. The first byte chooses the file: odd, the rest wrapped in a Z0 container, so that the readers behind
// the expander see every input; even, the rest as it is (bare contents or a container of its own).
// A refused file must leave the record and the time stamp as they were; an accepted settings file holds a
// usable depth and volumes; an accepted save resumes a task a game is saved in and saves back unchanged.
#include "FuzzDir.h"
#include "FuzzLog.h"
#include "frame/CTask.h"
#include "frame/state/SaveData.h"

#include "datakit/Z0Writer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool SameBlob(const CMem& a, const CMem& b)
{
    return a.GetSize() == b.GetSize() &&
           (a.GetSize() == 0 || std::memcmp(a.GetPtr(), b.GetPtr(), a.GetSize()) == 0);
}

bool SameStory(const StoryData& a, const StoryData& b)
{
    const ProgressRecord& p = a.progress;
    const ProgressRecord& q = b.progress;
    return std::memcmp(&a.state, &b.state, sizeof a.state) == 0 &&
           std::memcmp(p.flg, q.flg, sizeof p.flg) == 0 && std::memcmp(p.b2, q.b2, sizeof p.b2) == 0 &&
           std::memcmp(p.b4, q.b4, sizeof p.b4) == 0 && std::memcmp(p.b8, q.b8, sizeof p.b8) == 0 &&
           std::memcmp(p.anRow, q.anRow, sizeof p.anRow) == 0 && p.nValue == q.nValue &&
           SameBlob(p.cBlob[0], q.cBlob[0]) && SameBlob(p.cBlob[1], q.cBlob[1]) &&
           p.nResumeTask == q.nResumeTask && p.nMapBlock == q.nMapBlock && a.byDay == b.byDay &&
           a.byHour == b.byHour && a.byMinute == b.byMinute &&
           std::memcmp(&a.result, &b.result, sizeof a.result) == 0 &&
           a.heroines.size() == b.heroines.size() &&
           (a.heroines.empty() || std::memcmp(a.heroines.data(), b.heroines.data(),
                                              a.heroines.size() * sizeof(HeroineRecord)) == 0);
}

// A game in progress, different from anything a short input decodes to, for what a refused load must keep.
void MakeRunningGame(StoryData* story)
{
    story->state.nChapter = 7;
    story->state.nMapBlock = 2;
    std::memset(story->progress.flg, 0x5A, sizeof story->progress.flg);
    story->progress.nValue = -77;
    std::memcpy(story->progress.cBlob[0].Alloc(3), "abc", 3);
    std::memcpy(story->progress.cBlob[1].Alloc(5), "defgh", 5);
    story->progress.nResumeTask = TASK_ID_MAP;
    story->progress.nMapBlock = 2;
    story->byDay = 4;
    story->byHour = 13;
    story->byMinute = 41;
    story->result.anValue[22] = 0x12345678;
    story->SetHeroineCount(3);
    story->heroines[2].anValue[11] = -1;
}

bool SameTime(const SYSTEMTIME& a, const SYSTEMTIME& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void CheckSettings(const char* path)
{
    SettingsRecord before;
    for (int i = 0; i < SETTING_COUNT; ++i)
        before[i] = -1000 - i;
    SettingsRecord settings = before;
    if (LoadSettingsFile(path, &settings) != 0)
    {
        if (std::memcmp(&settings, &before, sizeof settings) != 0)
            std::abort();
        return;
    }
    if (settings[SETTING_COLOR_DEPTH] != 16 && settings[SETTING_COLOR_DEPTH] != 32)
        std::abort();
    for (int index : {SETTING_BGM_VOLUME, SETTING_VOICE_VOLUME, SETTING_SE_VOLUME})
        if (settings[index] < 0 || settings[index] > SETTING_VOLUME_MAX)
            std::abort();
}

void CheckGame(const char* path, const std::string& resaved)
{
    StoryData before;
    MakeRunningGame(&before);
    StoryData story;
    MakeRunningGame(&story);
    const SYSTEMTIME beforeTime = {1999, 12, 5, 31, 23, 59, 59, 999};
    SYSTEMTIME time = beforeTime;
    if (LoadGameFile(path, &story, &time) != 0)
    {
        if (!SameStory(story, before) || !SameTime(time, beforeTime))
            std::abort();
        return;
    }
    const ProgressRecord& progress = story.progress;
    if ((progress.nResumeTask != TASK_ID_ADV && progress.nResumeTask != TASK_ID_MAP) ||
        progress.nMapBlock < 0 || progress.nMapBlock >= MAP_BLOCK_COUNT ||
        story.heroines.size() > MAX_HEROINE_RECORDS)
        std::abort();

    // What the save screen would write of it loads back the same.
    if (SaveGameFile(resaved.c_str(), &story, time) != 0)
        std::abort();
    StoryData again;
    SYSTEMTIME againTime = {};
    if (LoadGameFile(resaved.c_str(), &again, &againTime) != 0 || !SameStory(again, story) ||
        !SameTime(againTime, time))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string file = FuzzDir::Get().File("vq01.sav");
    static const std::string resaved = FuzzDir::Get().File("vq02.sav");
    static const bool moved = (FuzzLog::Move(), true);
    (void)moved;
    if (size == 0 || size > (1u << 16))
        return 0;

    const bool wrap = data[0] & 1;
    const uint8_t* contents = data + 1;
    const size_t length = size - 1;
    bool written;
    if (wrap)
    {
        const std::vector<uint8_t> container = datakit::MakeZ0(contents, length, datakit::AtLevel(1));
        written = FuzzDir::Write(file, container.data(), container.size());
    }
    else
        written = FuzzDir::Write(file, contents, length);
    if (!written)
        return 0;

    CheckSettings(file.c_str());
    CheckGame(file.c_str(), resaved);
    FuzzLog::Rewind();
    return 0;
}
