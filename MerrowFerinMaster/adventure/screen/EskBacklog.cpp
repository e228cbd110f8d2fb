#include "adventure/screen/EskDraw.h"

#include "CGMan.h"
#include "CLog.h"
#include "CMMTimer.h"
#include "frame/ButtonSet.h"

// The 100-entry backlog and its window.

LONG Esk_Draw::LoadBacklogSet()
{
    return 0;
}

void Esk_Draw::AddBacklogEntry(const char*, bool) {}
void Esk_Draw::AddPageToBacklog() {}

bool Esk_Draw::BacklogHasContent() const
{
    return false;
}

void Esk_Draw::OpenBacklog() {}
void Esk_Draw::CloseBacklog() {}

bool Esk_Draw::BacklogUp()
{
    return false;
}

bool Esk_Draw::BacklogDown()
{
    return false;
}

LONG Esk_Draw::UpdateBacklog()
{
    return 0;
}

void Esk_Draw::DrawBacklog() {}
void Esk_Draw::ArmRepeat(int, DWORD) {}
void Esk_Draw::StopRepeat() {}
void Esk_Draw::RepeatScroll() {}
