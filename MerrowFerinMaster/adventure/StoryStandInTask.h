// Stands in for the story (task ids 1 and 11) until the scenario interpreter exists, so that the game can be
// played through the screens around it. A new game shows the first chapter's title and the first eyecatch;
// going on from there ends the first scene, which leaves the game on the map at nine in the morning of day 1.
// A scene chosen on the map is logged as not there yet: it raises the heroines' values and takes three hours,
// the parameter screen shows what changed, and the map comes back.
#pragma once

#include "frame/ScreenTask.h"

class CStoryStandInTask : public CTask
{
public:
    explicit CStoryStandInTask(CGameFrame* frame, IScreenFrame* screen = nullptr);

    LONG Init(TaskEntry* entry) override;
    // Updated only once the screen pushed above has popped: the next screen follows.
    LONG OnUpdateFrame(float elapsedSeconds) override;

private:
    // The task that replaces this one once the pushed screen pops; TASK_ID_NONE while nothing is pushed.
    int32_t m_nNext = TASK_ID_NONE;
    int32_t m_nNextParam = 0;
    CGameFrameScreen m_frameScreen;
    IScreenFrame* m_pScreen;
};
