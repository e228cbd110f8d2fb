#include "MapMusic.h"

#include "Synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mkgame {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kBeat = 60.0 / 92; // seconds
constexpr int kBars = 8;
constexpr double kLength = kBars * 4 * kBeat;

double NoteHz(int midi)
{
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

// Every voice writes around the end of the buffer back into its start, so the last bar's tails ring into
// the first and the loop point cannot be heard.
class LoopBuffer
{
public:
    explicit LoopBuffer(size_t frames) : m_s(frames, 0.0) {}
    void Add(size_t at, double v) { m_s[at % m_s.size()] += v; }
    const std::vector<double>& Samples() const { return m_s; }

private:
    std::vector<double> m_s;
};

// A mallet: a sine with a softer octave and a quickly fading inharmonic knock.
void Mallet(LoopBuffer& out, double start, int midi, double gain, double decay)
{
    const double hz = NoteHz(midi);
    const size_t first = static_cast<size_t>(start * kSoundRate);
    const size_t length = static_cast<size_t>(decay * 7 * kSoundRate);
    for (size_t i = 0; i < length; ++i)
    {
        const double t = double(i) / kSoundRate;
        const double env = std::min(1.0, t / 0.003) * std::exp(-t / decay);
        const double v = std::sin(kTwoPi * hz * t) +
                         0.25 * std::exp(-t / (decay * 0.4)) * std::sin(kTwoPi * 2 * hz * t) +
                         0.18 * std::exp(-t / 0.02) * std::sin(kTwoPi * 3.9 * hz * t);
        out.Add(first + i, gain * env * v);
    }
}

// A soft sustained chord tone with a slow swell, for the pad.
void Pad(LoopBuffer& out, double start, double seconds, int midi, double gain)
{
    const double hz = NoteHz(midi);
    const size_t first = static_cast<size_t>(start * kSoundRate);
    const size_t length = static_cast<size_t>((seconds + 0.6) * kSoundRate);
    for (size_t i = 0; i < length; ++i)
    {
        const double t = double(i) / kSoundRate;
        const double env = std::min({1.0, t / 0.5, std::max(0.0, (seconds + 0.6 - t) / 0.6)});
        const double v = std::sin(kTwoPi * hz * 0.997 * t) + std::sin(kTwoPi * hz * 1.003 * t + 1.1);
        out.Add(first + i, gain * env * env * 0.5 * v);
    }
}

} // namespace

std::vector<int16_t> MapMusic()
{
    const size_t frames = static_cast<size_t>(kLength * kSoundRate);
    LoopBuffer out(frames);

    // D major: I vi IV V I iii IV V, one bar each; notes as MIDI numbers, root first.
    static const int kChords[kBars][4] = {{50, 62, 66, 69}, {47, 62, 66, 71}, {43, 62, 67, 71},
                                          {45, 61, 64, 69}, {50, 62, 66, 69}, {54, 61, 66, 69},
                                          {43, 62, 67, 71}, {45, 61, 64, 67}};
    // The tune in eighths over each bar: steps of the chord's upper tones and the scale (0 rests).
    static const int kTune[kBars][8] = {{74, 0, 78, 81, 0, 78, 76, 74}, {74, 0, 71, 74, 78, 0, 76, 0},
                                        {79, 0, 78, 76, 74, 0, 71, 0},  {73, 76, 0, 81, 0, 79, 78, 76},
                                        {74, 0, 78, 81, 0, 83, 81, 78}, {78, 0, 76, 73, 0, 76, 78, 0},
                                        {79, 0, 81, 83, 0, 81, 79, 76}, {76, 0, 73, 76, 79, 0, 78, 76}};
    for (int bar = 0; bar < kBars; ++bar)
    {
        const double t0 = bar * 4 * kBeat;
        for (int n = 1; n < 4; ++n)
            Pad(out, t0, 4 * kBeat, kChords[bar][n], 0.035);
        // Bass on one and three, a passing fifth before the next bar.
        Mallet(out, t0, kChords[bar][0] - 12, 0.30, 0.35);
        Mallet(out, t0 + 2 * kBeat, kChords[bar][0] - 12, 0.22, 0.3);
        Mallet(out, t0 + 3.5 * kBeat, kChords[bar][0] - 5, 0.14, 0.2);
        for (int e = 0; e < 8; ++e)
            if (kTune[bar][e])
                Mallet(out, t0 + e * kBeat / 2, kTune[bar][e], e % 2 ? 0.13 : 0.17, 0.22);
        // Off-beat chord stabs, quiet, for the walking feel.
        for (int b = 0; b < 4; ++b)
            for (int n = 1; n < 4; ++n)
                Mallet(out, t0 + (b + 0.5) * kBeat, kChords[bar][n], 0.035, 0.09);
    }

    // A light echo, also wrapping around.
    const std::vector<double>& dry = out.Samples();
    std::vector<double> mixed(dry);
    const size_t delay = static_cast<size_t>(0.75 * kBeat * kSoundRate);
    for (size_t i = 0; i < frames; ++i)
        mixed[i] += 0.22 * dry[(i + frames - delay) % frames];

    double peak = 1e-9;
    for (double s : mixed)
        peak = std::max(peak, std::fabs(s));
    std::vector<int16_t> pcm(frames);
    for (size_t i = 0; i < frames; ++i)
        pcm[i] =
            static_cast<int16_t>(std::lround(std::clamp(mixed[i] / peak * 0.6 * 32767.0, -32767.0, 32767.0)));
    return pcm;
}

} // namespace mkgame
