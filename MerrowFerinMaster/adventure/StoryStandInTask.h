// Stands in for the story (task ids 1 and 11) until the scenario interpreter exists: a new game shows the
// first chapter's title and then starts on the map at nine in the morning of day 1; a scene chosen on the map
// is logged as not there yet, three hours pass, and the map comes back.
#pragma once

#include "frame/ScreenTask.h"

class CStoryStandInTask : public CTask
{
public:
    explicit CStoryStandInTask(CGameFrame* frame, IScreenFrame* screen = nullptr);

    LONG Init(TaskEntry* entry) override;
    // Updated only once the chapter title above has popped: the map follows.
    LONG OnUpdateFrame(float elapsedSeconds) override;

private:
    bool m_bChapterShown = false;
    CGameFrameScreen m_frameScreen;
    IScreenFrame* m_pScreen;
};
