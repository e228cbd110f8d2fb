#include "adventure/StoryStandInTask.h"

#include "CLog.h"
#include "frame/state/GameState.h"

namespace {

constexpr uint8_t kFirstHour = 9;
constexpr int kHoursPerScene = 3;
constexpr int kCharacterSlots = 6;
constexpr int kMapMusicEntry = 6;
constexpr int kFirstChapter = 1;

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
    if (entry->id == TASK_ID_NEW)
    {
        Logging("CStoryStandInTask - the story is not there yet: chapter 1 opens, then the map\r\n");
        story.byDay = 1;
        story.byHour = kFirstHour;
        story.byMinute = 0;
        // As the first scene leaves them: every character in its first picture, the map's music.
        for (int slot = 0; slot < kCharacterSlots; ++slot)
            story.progress.anRow[0][slot] = 1;
        story.progress.anRow[0][kMapMusicEntry] = 1;
        entry->command = TASK_CMD_RUN;
        m_bChapterShown = true;
        RequestTask(TASK_ID_CHAPTERTITLE, TASK_MODE_CALL, kFirstChapter);
        return 0;
    }
    LoggingF("CStoryStandInTask - scenario %d (place %d) is not there yet\r\n", story.state.nEvent,
             story.state.nPlace);
    const int hour = story.byHour + kHoursPerScene;
    if (hour >= 24 && story.byDay < 99)
        ++story.byDay;
    story.byHour = static_cast<uint8_t>(hour % 24);
    entry->command = TASK_CMD_RUN;
    RequestTask(TASK_ID_MAP, TASK_MODE_REPLACE, 0);
    return 0;
}

LONG CStoryStandInTask::OnUpdateFrame(float elapsedSeconds)
{
    (void)elapsedSeconds;
    if (m_bChapterShown)
    {
        m_bChapterShown = false;
        RequestTask(TASK_ID_MAP, TASK_MODE_REPLACE, 0);
    }
    return 0;
}
