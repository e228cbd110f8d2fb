// Short MPEG-1 system-stream clips made by the ffmpeg program at test time: the test pattern's colour bars
// (160x120, 25 frames a second) and a 440 Hz tone in MPEG audio layer 2, and the movie player's scrambling
// of a file's first kilobyte.
#pragma once

#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace movieclips {

inline bool HaveFfmpeg()
{
    static const bool present = std::system("ffmpeg -version >/dev/null 2>&1") == 0;
    return present;
}

// "" when the clip could not be made (the test then fails with the reason).
inline std::string MakeClip(const TempDir& dir, const std::string& name, bool video, bool audio,
                            double seconds = 2.0)
{
    const std::string path = dir.File(name);
    std::string command = "ffmpeg -v error -nostdin -y";
    if (video)
        command += " -f lavfi -i testsrc=size=160x120:rate=25";
    if (audio)
        command += " -f lavfi -i sine=frequency=440:sample_rate=44100";
    command += " -t " + std::to_string(seconds);
    if (video)
        command += " -c:v mpeg1video -b:v 200k";
    if (audio)
        command += " -c:a mp2 -b:a 64k";
    command += " -f mpeg '" + path + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0 ? path : std::string();
}

// A clip made once per test program (starting the ffmpeg program is what costs); callers must not change
// it. "" when it could not be made.
inline std::string SharedClip(bool video, bool audio, double seconds)
{
    static TempDir folder("orn-clips");
    static std::map<std::string, std::string> made;
    const std::string name =
        std::string(video ? "v" : "") + (audio ? "a" : "") + std::to_string(int(seconds * 1000)) + ".mpg";
    auto it = made.find(name);
    if (it == made.end())
        it = made.emplace(name, MakeClip(folder, name, video, audio, seconds)).first;
    return it->second;
}

// The player's rule, applied to a whole file's bytes: the first 256 words XOR the 256 words at the key
// position (the first non-zero word from byte 1024 within the first 64 KiB). Applying it twice restores.
inline void Scramble(std::vector<uint8_t>& bytes)
{
    const size_t n = std::min<size_t>(bytes.size(), 65536);
    ASSERT_GE(n, 2048u);
    const size_t limit = (n & ~size_t(3)) - 1024;
    size_t key = 1024;
    while (key < limit && (bytes[key] | bytes[key + 1] | bytes[key + 2] | bytes[key + 3]) == 0)
        key += 4;
    for (size_t i = 0; i < 1024; ++i)
        bytes[i] ^= bytes[key + i];
}

// The colour bars across the pattern's middle row, at fractions of the picture's width and height.
struct Bar
{
    double x;
    uint8_t r, g, b;
};
constexpr double kBarsY = 65.0 / 120.0;
constexpr Bar kBars[] = {
    {25.0 / 160, 0, 255, 255}, {45.0 / 160, 255, 0, 255}, {65.0 / 160, 0, 0, 255},
    {85.0 / 160, 255, 255, 0}, {105.0 / 160, 0, 255, 0},  {125.0 / 160, 255, 0, 0},
};

// Whether an 0xAARRGGBB picture shows the bars.
inline ::testing::AssertionResult ShowsColourBars(const std::vector<uint32_t>& argb, unsigned width,
                                                  unsigned height)
{
    if (width == 0 || height == 0 || argb.size() != size_t(width) * height)
        return ::testing::AssertionFailure() << "no picture (" << width << "x" << height << ")";
    const unsigned y = unsigned(kBarsY * height);
    for (const Bar& bar : kBars)
    {
        const unsigned x = unsigned(bar.x * width);
        const uint32_t p = argb[size_t(y) * width + x];
        const int r = int((p >> 16) & 0xFF), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
        if (std::abs(r - bar.r) > 60 || std::abs(g - bar.g) > 60 || std::abs(b - bar.b) > 60)
            return ::testing::AssertionFailure()
                   << "pixel (" << x << ", " << y << ") is " << std::hex << p << ", the bar there is "
                   << int(bar.r) << "," << int(bar.g) << "," << int(bar.b);
    }
    return ::testing::AssertionSuccess();
}

} // namespace movieclips
