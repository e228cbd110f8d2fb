#include "adventure/StoryStandInTask.h"

#include "CLog.h"
#include "frame/CTaskStack.h"
#include "frame/state/GameState.h"

#include <algorithm>
#include <utility>

namespace {

constexpr uint8_t kFirstHour = 9;
constexpr int kHoursPerScene = 3;
constexpr int kCharacterSlots = 6;
constexpr int kMapMusicEntry = 6;
constexpr int kFirstChapter = 1;
constexpr int kFirstEyecatch = 1;
// The scenario a new game starts with. The story keeps the scenario it plays in the story state; the map
// writes the scenario of the place chosen there, so an adventure started on this one ends the first scene.
constexpr int32_t kFirstScenario = 1;
// The heroine record's value and its maximum, as the parameter screen shows them.
constexpr int kHeroineValue = 4;
constexpr int kHeroineMaximum = 5;
constexpr size_t kStoryHeroines = 5;
constexpr int32_t kHeroineStart[kStoryHeroines] = {0, 5, 10, 15, 20};
constexpr int32_t kHeroineLimit = 20;

void StartHeroines(StoryData& story)
{
    const size_t count = std::min(story.heroines.size(), kStoryHeroines);
    for (size_t i = 0; i < count; ++i)
    {
        story.heroines[i].anValue[kHeroineValue] = kHeroineStart[i];
        story.heroines[i].anValue[kHeroineMaximum] = kHeroineLimit;
    }
}

// A scene brings its scenario's heroine closer, and the next one a little.
void RaiseHeroines(StoryData& story)
{
    const size_t count = std::min(story.heroines.size(), kStoryHeroines);
    if (count == 0)
        return;
    const size_t first = static_cast<size_t>(story.state.nEvent < 0 ? 0 : story.state.nEvent) % count;
    for (const auto& [index, gain] : {std::pair<size_t, int32_t>{first, 4}, {(first + 1) % count, 2}})
    {
        // The records come from saves too: a value at or past its maximum stays as it is.
        int32_t& value = story.heroines[index].anValue[kHeroineValue];
        const int32_t maximum = story.heroines[index].anValue[kHeroineMaximum];
        if (value < maximum)
            value = static_cast<int32_t>(std::min<int64_t>(maximum, int64_t{value} + gain));
    }
}

} // namespace

CStoryStandInTask::CStoryStandInTask(CGameFrame* frame, IScreenFrame* screen)
    : CTask(frame), m_frameScreen(frame), m_pScreen(screen ? screen : &m_frameScreen)
{}

LONG CStoryStandInTask::Init(TaskEntry* entry)
{
    GameState* state = m_pScreen->GetGameState();
    if (!state)
        return VQERR_OUT_OF_MEMORY;
    StoryData& story = state->story;
    entry->command = TASK_CMD_RUN;
    if (entry->id == TASK_ID_NEW)
    {
        Logging("CStoryStandInTask - the story is not there yet: chapter 1 opens, then the eyecatch\r\n");
        story.state.nEvent = kFirstScenario;
        StartHeroines(story);
        m_nNext = TASK_ID_EYECATCH;
        m_nNextParam = kFirstEyecatch;
        RequestTask(TASK_ID_CHAPTERTITLE, TASK_MODE_CALL, kFirstChapter);
        return 0;
    }
    if (story.state.nEvent == kFirstScenario)
    {
        Logging("CStoryStandInTask - the first scene ends: the map follows\r\n");
        story.byDay = 1;
        story.byHour = kFirstHour;
        story.byMinute = 0;
        // As the first scene leaves them: every character in its first picture, the map's music.
        for (int slot = 0; slot < kCharacterSlots; ++slot)
            story.progress.anRow[0][slot] = 1;
        story.progress.anRow[0][kMapMusicEntry] = 1;
        RequestTask(TASK_ID_MAP, TASK_MODE_REPLACE, 0);
        return 0;
    }
    LoggingF("CStoryStandInTask - scenario %d (place %d) is not there yet\r\n", story.state.nEvent,
             story.state.nPlace);
    const int hour = story.byHour + kHoursPerScene;
    if (hour >= 24 && story.byDay < 99)
        ++story.byDay;
    story.byHour = static_cast<uint8_t>(hour % 24);
    RaiseHeroines(story);
    // A request for a task the program lacks would end the game.
    if (GetStack() && GetStack()->CanMake(TASK_ID_PARAM))
    {
        m_nNext = TASK_ID_MAP;
        m_nNextParam = 0;
        RequestTask(TASK_ID_PARAM, TASK_MODE_CALL, 0);
        return 0;
    }
    RequestTask(TASK_ID_MAP, TASK_MODE_REPLACE, 0);
    return 0;
}

LONG CStoryStandInTask::OnUpdateFrame(float elapsedSeconds)
{
    (void)elapsedSeconds;
    if (m_nNext != TASK_ID_NONE)
    {
        RequestTask(m_nNext, TASK_MODE_REPLACE, m_nNextParam);
        m_nNext = TASK_ID_NONE;
    }
    return 0;
}
