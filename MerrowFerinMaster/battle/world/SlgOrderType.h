// The kinds of order a unit carries: placements name the initial ones, the units run them all.
#pragma once

enum SlgOrderType
{
    SLGORDER_WAIT = 0,
    SLGORDER_MOVE = 1,
    SLGORDER_ATTACK = 2,
    SLGORDER_SPECIAL = 3, // an initial order code only: becomes an attack
    SLGORDER_ESCORT = 4,
    SLGORDER_SUPPLY = 5,
    SLGORDER_REPAIR = 6,
    SLGORDER_REPAIRED = 7, // an initial order code only: becomes a repair
    SLGORDER_NONE = 8,
    SLGORDER_GROUP_MOVE = 12,
    SLGORDER_GROUP_ATTACK = 13,
    SLGORDER_GROUP_ESCORT = 14,
};
