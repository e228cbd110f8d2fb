// Stands in for the story (task ids 1 and 11) until the scenario interpreter exists, so that the game can be
// played through the screens around it. A new game shows the first chapter's title and the first eyecatch;
// going on from there ends the first scene, which leaves the game on the map at nine in the morning of day 1.
// A scene chosen on the map is logged as not there yet: it raises the heroines' values and takes three hours,
// the parameter screen shows what changed, and the map comes back. The second of them ends the chapter as its
// last scenes will: the parameters, the second chapter's title, and the ending, which unlocks its pictures
// and movie in the settings and leaves to the title, where the album now waits.
#pragma once

#include "frame/ScreenTask.h"

#include <initializer_list>

class CStoryStandInTask : public CTask
{
public:
    explicit CStoryStandInTask(CGameFrame* frame, IScreenFrame* screen = nullptr);

    LONG Init(TaskEntry* entry) override;
    // Updated only once the screen pushed above has popped: the next screen follows.
    LONG OnUpdateFrame(float elapsedSeconds) override;

private:
    struct Step
    {
        int32_t id;
        int32_t mode;
        int32_t param;
    };
    // Requested one after another, each once the screen pushed before it has popped; a replacing step is the
    // last.
    void Then(std::initializer_list<Step> steps);
    // What the chapter's ending leaves in the settings, saved at once as the story saves them.
    void RecordEnding();

    Step m_steps[3] = {};
    int m_nSteps = 0;
    int m_nStep = 0;
    CGameFrameScreen m_frameScreen;
    IScreenFrame* m_pScreen;
};
