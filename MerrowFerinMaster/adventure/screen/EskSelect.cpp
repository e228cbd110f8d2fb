#include "adventure/screen/EskDraw.h"

#include "CGMan.h"
#include "CLog.h"
#include "CMMTimer.h"
#include "frame/ButtonSet.h"

// The selection window and the item window.

LONG Esk_Draw::StartSelection()
{
    return 0;
}

LONG Esk_Draw::UpdateSelection()
{
    return 0;
}

void Esk_Draw::Choose(int) {}
void Esk_Draw::ReleaseSelection() {}

LONG Esk_Draw::OpenItemWindow()
{
    return 0;
}

LONG Esk_Draw::UpdateItemWindow()
{
    return 0;
}

void Esk_Draw::OnItemNotify(HGOBJ) {}
