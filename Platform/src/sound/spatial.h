// Gains of the software mixer: volumes and pans in hundredths of a decibel, and the 3D model documented in
// platform/dsound.h.
#pragma once

#include "platform/dsound.h"

namespace platform::sound {

struct StereoGain
{
    float left = 1.0f;
    float right = 1.0f;
};

// Amplitude of an attenuation in hundredths of a decibel; DSBVOLUME_MIN and below are silence.
float AmplitudeOf(LONG hundredthsDb);

// The other side attenuated by |pan| hundredths of a decibel.
StereoGain PanGain(LONG pan);

// A mono 3D source heard by the listener. muteAtMax: DSBCAPS_MUTE3DATMAXDISTANCE.
StereoGain SpatialGain(const DS3DBUFFER& source, const DS3DLISTENER& listener, bool muteAtMax);

DS3DBUFFER DefaultBuffer3D();
DS3DLISTENER DefaultListener();

// Range checks of the 3D records; a failing field is named in the log line.
bool ValidBuffer3D(const DS3DBUFFER& params, const char* caller);
bool ValidListener(const DS3DLISTENER& params, const char* caller);

} // namespace platform::sound
