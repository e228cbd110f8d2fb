// The start-of-battle screen.
#include "battle/world/SlgWorld.h"

void CSlgWorld::SetupBattleClock() {}
