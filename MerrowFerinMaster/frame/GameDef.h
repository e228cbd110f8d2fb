// Result codes and basic declarations shared by the game's frame and tasks.
#pragma once

#include "OrnBase/OrnBase.h"
#include "platform/platform.h"

#include <cstdint>

// Results of the frame and the tasks: 0, or an error code of the game frame's module.
constexpr LONG MakeGameError(uint32_t code)
{
    return static_cast<LONG>(code);
}

// The codes are the game's own: the final error box picks its text by them, so several meanings share a
// value; each meaning has its own name.
inline constexpr LONG VQERR_OUT_OF_MEMORY = MakeGameError(0x31FFFFFE);
// A caller passed a value the call does not take.
inline constexpr LONG VQERR_BAD_PARAMETER = MakeGameError(0xF1FFFFFF);
// The device answered in a way no path expects (a cooperative level, BeginScene failing).
inline constexpr LONG VQERR_DEVICE_UNEXPECTED = MakeGameError(0x51FF0000);
// The display has no mode for the wanted size and colour depth (the frame's own code for it).
inline constexpr LONG VQERR_NO_SCREEN_MODE = MakeGameError(0x51FFFFFC);
// The base table, or a table read through it (the system sounds'), cannot be read or lacks a section or key.
inline constexpr LONG VQERR_BASE_TABLE = MakeGameError(0x411FFFFC);
// The sound system did not start.
inline constexpr LONG VQERR_SOUND_INIT = MakeGameError(0x511FFFFB);
// A save or the settings file cannot be written (its temporary file, or the compression over it).
inline constexpr LONG VQERR_SAVE_IO = MakeGameError(0x41FFFFFD);
// A picture a screen shows cannot be opened; the box shows the same file-read text as for a save.
inline constexpr LONG VQERR_PICTURE_OPEN = MakeGameError(0x41FFFFFD);
// A table a screen reads (named by the base table) cannot be opened; the same file-read text again.
inline constexpr LONG VQERR_TABLE_OPEN = MakeGameError(0x41FFFFFD);
// Stored data or a table's contents are not what the reader expects (the internal-error text).
inline constexpr LONG VQERR_BAD_DATA = MakeGameError(0xF1FF0000);
// Task dispatcher.
inline constexpr LONG VQERR_TASK_ENDING = MakeGameError(0xF11F0001);
inline constexpr LONG VQERR_TASK_UNKNOWN = MakeGameError(0xF11F0002);

class CGameFrame;
struct IDirect3DDevice8;
