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
// The second scene of the first day ends the chapter.
constexpr uint8_t kEndingHour = kFirstHour + 2 * kHoursPerScene;
constexpr int kSecondChapter = 2;
// What the ending unlocks: the first ending, the album's pictures 500 and 501, movie 1.
constexpr int32_t kFirstEnding = 0x2;
constexpr int32_t kEndingPictures = 0x3;
constexpr int32_t kEndingMovies = 0x1;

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
        Then({{TASK_ID_CHAPTERTITLE, TASK_MODE_CALL, kFirstChapter},
              {TASK_ID_EYECATCH, TASK_MODE_REPLACE, kFirstEyecatch}});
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
    if (!GetStack() || !GetStack()->CanMake(TASK_ID_PARAM))
    {
        Then({{TASK_ID_MAP, TASK_MODE_REPLACE, 0}});
        return 0;
    }
    if (story.byDay == 1 && story.byHour >= kEndingHour)
    {
        Logging("CStoryStandInTask - the chapter ends\r\n");
        Then({{TASK_ID_PARAM, TASK_MODE_CALL, 0},
              {TASK_ID_CHAPTERTITLE, TASK_MODE_CALL, kSecondChapter},
              {TASK_ID_TITLE, TASK_MODE_REPLACE, 1}});
        return 0;
    }
    Then({{TASK_ID_PARAM, TASK_MODE_CALL, 0}, {TASK_ID_MAP, TASK_MODE_REPLACE, 0}});
    return 0;
}

void CStoryStandInTask::Then(std::initializer_list<Step> steps)
{
    m_nSteps = 0;
    for (const Step& step : steps)
        if (m_nSteps < static_cast<int>(std::size(m_steps)))
            m_steps[m_nSteps++] = step;
    m_nStep = 0;
    if (m_nSteps > 0)
    {
        const Step& first = m_steps[m_nStep++];
        RequestTask(first.id, first.mode, first.param);
    }
}

void CStoryStandInTask::RecordEnding()
{
    GameState* state = m_pScreen->GetGameState();
    if (!state)
        return;
    SettingsRecord& settings = state->settings;
    settings[SETTING_TITLE_PICTURE] |= kFirstEnding;
    settings[SETTING_PICTURE_BITS] |= kEndingPictures;
    settings[SETTING_MOVIE_BITS] |= kEndingMovies;
    // As the story's own saves of the settings: a failure costs only the unlocks.
    m_pScreen->SaveSettings();
}

LONG CStoryStandInTask::OnUpdateFrame(float elapsedSeconds)
{
    (void)elapsedSeconds;
    // Updated only while nothing is pushed above: the screen before this step has popped.
    if (m_nStep >= m_nSteps)
        return 0;
    const Step& step = m_steps[m_nStep++];
    if (step.id == TASK_ID_TITLE)
        RecordEnding();
    RequestTask(step.id, step.mode, step.param);
    return 0;
}
