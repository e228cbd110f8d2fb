// Result codes and basic declarations shared by the game's frame and tasks.
#pragma once

#include "OrnBase.h"
#include "platform/platform.h"

#include <cstdint>

// Results of the frame and the tasks: 0, or an error code of the game frame's module.
constexpr LONG MakeGameError(uint32_t code)
{
    return static_cast<LONG>(code);
}

inline constexpr LONG VQERR_OUT_OF_MEMORY = MakeGameError(0x31FFFFFE);
inline constexpr LONG VQERR_BAD_PARAMETER = MakeGameError(0xF1FFFFFF);
inline constexpr LONG VQERR_DEVICE = MakeGameError(0x51FF0000);
// The display has no mode for the wanted size and colour depth (the frame's own code for it).
inline constexpr LONG VQERR_NO_SCREEN_MODE = MakeGameError(0x51FFFFFC);
// Settings file and saves.
inline constexpr LONG VQERR_SAVE_IO = MakeGameError(0x41FFFFFD);
inline constexpr LONG VQERR_BAD_DATA = MakeGameError(0xF1FF0000);
// Task dispatcher.
inline constexpr LONG VQERR_TASK_ENDING = MakeGameError(0xF11F0001);
inline constexpr LONG VQERR_TASK_UNKNOWN = MakeGameError(0xF11F0002);

class CGameFrame;
struct IDirect3DDevice8;
