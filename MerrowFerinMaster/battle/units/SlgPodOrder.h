#pragma once

#include <cstdint>

// Command and status words exchanged between a unit and its companion
// objects (drones, pods). As a command the unit writes it; as a status the
// companion reports it back.
enum SlgPodOrder : int32_t
{
    SLGPOD_NONE_DOCKED = 0,      // command: none      / status: docked
    SLGPOD_LAUNCH_OUTBOUND = 1,  // command: launch    / status: outbound
    SLGPOD_STRUCK = 2,           // command: (copied)  / status: has struck the target
    SLGPOD_RECALL_RETURNING = 3, // command: recall    / status: returning
    SLGPOD_FORMATION = 4,        // command: go to formation / status: in formation
    SLGPOD_RALLY = 5,            // command: go to the rally point / status: rallying
    SLGPOD_ATTACK = 6,           // command: attack    / status: attacking
};

// Number of companion slots a special unit keeps.
constexpr int kSlgPodSlots = 8;
