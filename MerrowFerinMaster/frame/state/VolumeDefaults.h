// Volume defaults of new settings, the movie volume that goes with a music volume, and the start-up test
// for installed voice data. Volumes are attenuations in hundredths of a decibel (0 full, 4700 silent).
#pragma once

#include "frame/GameDef.h"

// The loudest steps of the settings screen's volume tables.
int GetDefaultBgmVolume();
int GetDefaultVoiceVolume();
int GetDefaultSeVolume();

// Movies play louder than music at the same setting; a value that is not a step of the music table gives 0.
int GetMovieVolume(int bgmAttenuation);

// 1 when the settings screen's voice sample loads, 0 when it does not (or its table does not name it);
// VQERR_BAD_DATA when the base table's BASE section has no CONFIG key, which callers take as "present".
// The base table is left with BASE selected.
int IsVoiceDataPresent(const CIdxRead& baseTable, const char* programFolder);
