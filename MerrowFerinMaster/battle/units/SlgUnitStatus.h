// The per-frame steps of a unit that concern the player: picking and clicks, the status sprites beside the
// unit, the command panel of the commanded unit and the order the player is entering. Internal to the units
// library; CSlgUnit::Update runs them in its order.
#pragma once

#include "Orn3DGrp/XMath.h"

class CSlgUnit;

namespace slgunitstatus {

// Where the unit stands on screen this frame: the projected point and the icon's top-left corner.
struct ScreenPlace
{
    XMath::Vector3 projected;
    int iconX = 0;
    int iconY = 0;
};

// The first present frame: images from the cache, the bars, the flare check.
void OpenSprites(CSlgUnit& unit);
// The pick test against the cursor ray and the icon or labels under the cursor.
void OfferForPick(CSlgUnit& unit);
// Snapping of the order being entered, and the world's clicks on the unit under the cursor.
void TakeClicks(CSlgUnit& unit);
// Icon, labels, guide lines, boss markers and corner marks placed for this frame.
ScreenPlace PlaceSprites(CSlgUnit& unit);
// Panel fade in or out and the order icon's colour.
void UpdatePanel(CSlgUnit& unit);
// Runs the order under input and commits or drops it by its answer.
void UpdateInputOrder(CSlgUnit& unit);
// The bars of the unit and of the panel, and which status sprites show.
void UpdateBars(CSlgUnit& unit, const ScreenPlace& place);

} // namespace slgunitstatus
