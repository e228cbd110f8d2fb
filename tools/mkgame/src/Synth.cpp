#include "Synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mkgame {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

double NoteHz(int midi)
{
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

// sin(2 pi x) from a table: the music needs millions of them, and the table is exact enough for 16 bits.
double Sine(double cycles)
{
    constexpr int kSize = 4096;
    static const std::vector<double> table = [] {
        std::vector<double> t(kSize + 1);
        for (int i = 0; i <= kSize; ++i)
            t[i] = std::sin(kTwoPi * i / kSize);
        return t;
    }();
    const double at = (cycles - std::floor(cycles)) * kSize;
    const int i = static_cast<int>(at);
    return table[i] + (table[i + 1] - table[i]) * (at - i);
}

// A short bell-like tone: a sine with two softer, faster-fading partials and an exponential decay.
void AddBell(std::vector<double>& out, double start, double hz, double gain, double decay)
{
    const size_t first = static_cast<size_t>(start * kSoundRate);
    const double step = 1.0 / kSoundRate;
    const double fall = std::exp(-step / decay), fall2 = std::exp(-step / 0.05),
                 fall3 = std::exp(-step / 0.03);
    double env = 1, env2 = 1, env3 = 1;
    for (size_t i = first; i < out.size(); ++i)
    {
        const double t = double(i - first) * step;
        const double attack = std::min(1.0, t / 0.004);
        if (env < 1e-4)
            break;
        out[i] += gain * attack * env *
                  (Sine(hz * t) + 0.35 * env2 * Sine(2.0 * hz * t) + 0.12 * env3 * Sine(3.01 * hz * t));
        env *= fall;
        env2 *= fall2;
        env3 *= fall3;
    }
}

std::vector<int16_t> ToPcm(const std::vector<double>& samples, double peak)
{
    double max = 1e-9;
    for (double s : samples)
        max = std::max(max, std::fabs(s));
    std::vector<int16_t> out(samples.size());
    const double scale = peak * 32767.0 / max;
    for (size_t i = 0; i < samples.size(); ++i)
        out[i] = static_cast<int16_t>(std::lround(std::clamp(samples[i] * scale, -32767.0, 32767.0)));
    return out;
}

// Fades the last `seconds` to silence, so no sound ends in a click.
void FadeTail(std::vector<double>& samples, double seconds, int channels = 1)
{
    const size_t frames = samples.size() / channels;
    const size_t fade = std::min(frames, static_cast<size_t>(seconds * kSoundRate));
    for (size_t i = 0; i < fade; ++i)
        for (int c = 0; c < channels; ++c)
            samples[(frames - fade + i) * channels + c] *= 1.0 - double(i + 1) / fade;
}

} // namespace

std::vector<int16_t> SystemSound(int number)
{
    std::vector<double> s;
    switch (number)
    {
    case 0: // focus: one soft high tick
        s.assign(static_cast<size_t>(0.09 * kSoundRate), 0.0);
        AddBell(s, 0.0, 1760.0, 1.0, 0.025);
        return ToPcm(s, 0.35);
    case 1: // decide: a rising fifth
        s.assign(static_cast<size_t>(0.45 * kSoundRate), 0.0);
        AddBell(s, 0.0, NoteHz(81), 1.0, 0.08);
        AddBell(s, 0.07, NoteHz(88), 1.0, 0.16);
        FadeTail(s, 0.05);
        return ToPcm(s, 0.5);
    case 2: // cancel: a falling fourth, darker
        s.assign(static_cast<size_t>(0.35 * kSoundRate), 0.0);
        AddBell(s, 0.0, NoteHz(76), 1.0, 0.06);
        AddBell(s, 0.06, NoteHz(71), 1.0, 0.12);
        FadeTail(s, 0.05);
        return ToPcm(s, 0.45);
    case 3: // the title appears: a rising arpeggio that rings on
        s.assign(static_cast<size_t>(1.4 * kSoundRate), 0.0);
        {
            static const int kSteps[5] = {0, 4, 7, 12, 16};
            for (int i = 0; i < 5; ++i)
                AddBell(s, 0.07 * i, NoteHz(77 + kSteps[i]), 0.7, 0.35);
        }
        FadeTail(s, 0.2);
        return ToPcm(s, 0.4);
    case 4: // a dialog opens: a short soft two-tone
        s.assign(static_cast<size_t>(0.25 * kSoundRate), 0.0);
        AddBell(s, 0.0, NoteHz(84), 0.8, 0.05);
        AddBell(s, 0.04, NoteHz(79), 0.6, 0.08);
        FadeTail(s, 0.04);
        return ToPcm(s, 0.35);
    default:
        return {};
    }
}

std::vector<int16_t> VoiceSample()
{
    // Harmonics of the voice's pitch, weighted by three formant peaks of an open vowel.
    const double formants[3][3] = {{800, 90, 1.0}, {1200, 110, 0.5}, {2600, 160, 0.18}}; // Hz, width, gain
    const auto weight = [&formants](double hz) {
        double w = 0;
        for (const auto& [f, width, gain] : formants)
            w += gain / (1 + std::pow((hz - f) / width, 2));
        return w;
    };
    std::vector<double> s(static_cast<size_t>(0.9 * kSoundRate), 0.0);
    const double notes[2][3] = {{0.0, 0.38, NoteHz(69)}, {0.42, 0.9, NoteHz(72)}}; // start, end, pitch
    for (const auto& [start, end, pitch] : notes)
    {
        std::vector<double> weights;
        for (int h = 1; h * pitch < 5000; ++h)
            weights.push_back(weight(h * pitch) / std::sqrt(double(h)));
        double phase = 0;
        for (size_t i = static_cast<size_t>(start * kSoundRate); i < static_cast<size_t>(end * kSoundRate);
             ++i)
        {
            const double t = double(i) / kSoundRate - start;
            const double length = end - start;
            const double env = std::min({1.0, t / 0.04, (length - t) / 0.08});
            const double f0 = pitch * (1 + 0.006 * Sine(5.5 * t));
            phase += f0 / kSoundRate;
            double v = 0;
            for (size_t h = 0; h < weights.size(); ++h)
                v += weights[h] * Sine((h + 1) * phase);
            s[i] += env * v;
        }
    }
    return ToPcm(s, 0.5);
}

std::vector<int16_t> TitleMusic()
{
    const size_t frames = static_cast<size_t>(kMusicSeconds * kSoundRate);
    std::vector<double> left(frames, 0.0), right(frames, 0.0);

    // F major: I V vi IV I V IV I, one chord every 2.5 seconds. Notes as MIDI numbers, root first.
    static const int kChords[8][4] = {{53, 60, 65, 69}, {48, 55, 64, 67}, {50, 57, 65, 69}, {46, 58, 62, 65},
                                      {53, 60, 65, 69}, {48, 55, 64, 67}, {46, 58, 62, 65}, {53, 60, 65, 69}};
    const double chordSeconds = kMusicSeconds / 8;

    // Pad: two slightly detuned sines per note, one on each side, with slow swells that overlap.
    for (int c = 0; c < 8; ++c)
    {
        const double start = c * chordSeconds;
        const double length = chordSeconds + (c == 7 ? 0.0 : 0.9);
        const size_t first = static_cast<size_t>(start * kSoundRate);
        const size_t last = std::min(frames, static_cast<size_t>((start + length) * kSoundRate));
        for (int n = 1; n < 4; ++n)
        {
            const double hz = NoteHz(kChords[c][n]);
            for (size_t i = first; i < last; ++i)
            {
                const double t = double(i - first) / kSoundRate;
                const double rise = std::min(1.0, t / 0.8);
                const double fall = std::min(1.0, (length - t) / 0.9);
                const double env = Sine(0.25 * std::clamp(std::min(rise, fall), 0.0, 1.0));
                const double g = 0.05 * env;
                left[i] += g * (Sine(hz * 0.998 * t) + 0.2 * Sine(hz * 2 * t));
                right[i] += g * (Sine(hz * 1.002 * t + 0.11) + 0.2 * Sine(hz * 2 * t));
            }
        }
        // Bass: the root an octave down, entering softly.
        const double bassHz = NoteHz(kChords[c][0] - 12);
        for (size_t i = first; i < std::min(frames, static_cast<size_t>((start + chordSeconds) * kSoundRate));
             ++i)
        {
            const double t = double(i - first) / kSoundRate;
            const double env = std::min(1.0, t / 0.05) * std::exp(-t / 1.6);
            const double v = 0.12 * env * (Sine(bassHz * t) + 0.15 * Sine(2 * bassHz * t));
            left[i] += v;
            right[i] += v;
        }
    }

    // Plucked arpeggio, eight notes a chord, silent in the last chord so the music settles.
    static const int kPattern[8] = {1, 2, 3, 2, 1, 2, 3, 4};
    const double step = chordSeconds / 8;
    std::vector<double> pluck(frames, 0.0);
    for (int c = 0; c < 7; ++c)
        for (int k = 0; k < 8; ++k)
        {
            const int index = kPattern[k];
            const int midi = index < 4 ? kChords[c][index] + 12 : kChords[c][1] + 24;
            const double gain = (c == 0 ? 0.35 + 0.08 * k : 1.0) * (k % 4 == 0 ? 0.16 : 0.12);
            AddBell(pluck, c * chordSeconds + k * step, NoteHz(midi), gain, 0.45);
        }
    // The arpeggio sits a little to the right, and an echo of it a little to the left.
    const size_t echo = static_cast<size_t>(0.375 * kSoundRate);
    for (size_t i = 0; i < frames; ++i)
    {
        const double wet = i >= echo ? pluck[i - echo] * 0.35 : 0.0;
        const double wet2 = i >= 2 * echo ? pluck[i - 2 * echo] * 0.12 : 0.0;
        left[i] += pluck[i] * 0.8 + wet + wet2 * 0.3;
        right[i] += pluck[i] * 1.0 + wet * 0.4 + wet2;
    }

    std::vector<double> mixed(frames * 2);
    for (size_t i = 0; i < frames; ++i)
    {
        const double t = double(i) / kSoundRate;
        const double fadeIn = std::min(1.0, t / 0.6);
        mixed[2 * i] = left[i] * fadeIn;
        mixed[2 * i + 1] = right[i] * fadeIn;
    }
    FadeTail(mixed, 1.5, 2);
    return ToPcm(mixed, 0.6);
}

} // namespace mkgame
