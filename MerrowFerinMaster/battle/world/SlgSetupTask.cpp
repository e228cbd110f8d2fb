#include "battle/world/SlgSetupTask.h"

#include "battle/world/SlgWorld.h"
#include "battle/world/sound/SlgSoundMan.h"

void CSlgSetupTask::Update(float elapsed)
{
    if (!m_bDead)
    {
        CSlgWorld& w = *m_pWorld;
        w.SetupBattleClock();
        // The panels, the cut-in last, and the opening cut-in started.
        if (w.m_pfnCreateHud)
            w.m_pfnCreateHud(w);
        w.Services().ApplyVolumes();
        // The first smoothed frame times are those of a 60 Hz frame, whatever the loading frames took.
        w.Clock().ResetHistory(0.016f);
        // The opening cut-in releases time and input when it ends; when none started (no cut-in object, or
        // its tables would not load) nothing else would, so the battle starts at once.
        if (!w.m_bCutIn)
        {
            w.Clock().Hold(0);
        }
        m_bDead = 1;
        w.ShowCursor(1);
    }
    CSlgEntity::Update(elapsed);
}
