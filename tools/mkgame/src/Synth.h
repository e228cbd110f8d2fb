// Synthesised sounds of the sample game: short system sounds and the title music, as 16-bit PCM.
#pragma once

#include <cstdint>
#include <vector>

namespace mkgame {

constexpr uint32_t kSoundRate = 22050;

// Mono system sounds by number: 0 focus, 1 decide, 2 cancel, 3 title appears, 4 dialog opens.
std::vector<int16_t> SystemSound(int number);
constexpr int kSystemSoundCount = 5;

// A sung vowel on two notes, the settings screen's voice sample (mono).
std::vector<int16_t> VoiceSample();

// Interleaved stereo, kMusicSeconds long: a slow chord progression on a soft pad with a plucked arpeggio
// and a bass line; it begins and ends on the tonic, so it also loops.
constexpr double kMusicSeconds = 20.0;
std::vector<int16_t> TitleMusic();

} // namespace mkgame
