#include "adventure/screen/EskDraw.h"

#include "CGMan.h"
#include "CLog.h"
#include "CMMTimer.h"
#include "frame/ButtonSet.h"

// The menu over the adventure, and the screen's saved state.

void Esk_Draw::OpenMenu() {}

LONG Esk_Draw::ReturnFromMenu()
{
    return 0;
}

LONG Esk_Draw::Resume(TaskEntry* entry, Esk_Script* script, int32_t* running)
{
    // A resumed story starts reading with an empty screen.
    if (LONG result = Start(entry, script, running))
        return result;
    ResumeScript();
    return 0;
}

LONG Esk_Draw::StoreScreen()
{
    return 0;
}

void Esk_Draw::Reset() {}
void Esk_Draw::ResetScreen() {}
