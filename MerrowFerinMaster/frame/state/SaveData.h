// The settings file and the game saves: fixed little-endian layouts, each written whole into a temporary file
// and compressed into its final name as a Z0 container; read back whole with LoadToCMem, which expands them.
//
// Settings: "VQS1", 144, the 36 settings ints (older "VQS0", 132, 33 ints without ints 11-13).
// Save: "VQP0", a local SYSTEMTIME, 28 and the story state, the progress form (460) and the packed progress
// record with its two blobs, 3 and the clock bytes, 92 and the result block, the heroine count, 48 and the
// heroine records.
#pragma once

#include "frame/state/GameState.h"

#include <string>

inline constexpr char SETTINGS_MAGIC[] = "VQS1";
inline constexpr char SETTINGS_MAGIC_V0[] = "VQS0";
inline constexpr char SAVE_MAGIC[] = "VQP0";
inline constexpr uint32_t SETTINGS_FILE_SIZE = 152;
// The progress form of saves that carry the resume task and the map block.
inline constexpr uint32_t SAVE_PROGRESS_FORM = 460;

// Replaces *out only when the whole file is good; the colour depth and the volumes fall back to their
// defaults when out of range. A file that cannot be loaded creates the folder the path names (one level),
// so the first save can be written there, and returns the load error.
LONG LoadSettingsFile(const char* path, SettingsRecord* out);
LONG SaveSettingsFile(const char* path, const SettingsRecord* settings);

// *out and *time are replaced only by a whole, accepted save; a refused one leaves both as they were. A save
// that resumes a task no save is made in, or whose map block lies outside the map, is refused. The sizes
// and counts the file states are checked against the bytes it holds.
LONG LoadGameFile(const char* path, StoryData* out, SYSTEMTIME* time);
LONG SaveGameFile(const char* path, const StoryData* data, SYSTEMTIME time);

// Writes the bytes to the path's ".tmp" sibling and compresses that at level 8 into the path; the previous
// file is replaced only when the new one is complete. The temporary file is always deleted.
LONG WriteCompressedFile(const char* path, const CMem& data);

// The size of a game save before compression.
size_t GetSaveFileSize(const StoryData& data);

// folder + pattern formatted with the slot (0 the settings file, 1 and up game saves). The pattern must hold
// exactly one integer conversion; the folder is never used as a pattern. false otherwise.
bool FormatSavePath(const char* folder, const char* pattern, int slot, std::string* path);

// Task ids a loaded game may start: the adventure and the map, the only tasks a game is saved in.
bool IsResumableTaskId(int32_t id);
