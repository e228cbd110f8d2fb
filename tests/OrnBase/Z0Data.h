// Deterministic payloads for the compression tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Text-like bytes: words, numbers and line ends, compressible as data files are.
inline std::vector<uint8_t> SampleText(size_t size, uint32_t seed)
{
    // The table mixes short tokens, a backslash path, CRLF and a comment marker so the output
    // repeats like config text; bits 16 and up of the state pick the word.
    static const char* const kWords[] = {"MODEL", "=",     "dat\\model\\", "unit",   "0x1F",
                                         "speed", "\r\n",  "TEXTURE",      "battle", "; note",
                                         "1000",  "scene", "flag",         ","};
    std::vector<uint8_t> out;
    out.reserve(size);
    uint32_t x = seed;
    while (out.size() < size)
    {
        // Linear congruential step modulo 2^32, so one seed always yields the same bytes.
        x = x * 214013u + 2531011u;
        std::string word = kWords[(x >> 16) % std::size(kWords)];
        // About one word in five gets a number of up to five digits appended.
        if ((x >> 8) % 5 == 0)
            word += std::to_string(x % 100000);
        word += ' ';
        // The last word is cut off so the result is exactly size bytes.
        for (char c : word)
            if (out.size() < size)
                out.push_back(static_cast<uint8_t>(c));
    }
    return out;
}

// Xorshift bytes, the low byte of each state, are close to incompressible; a seed of 0 stays 0 and
// gives all-zero bytes.
inline std::vector<uint8_t> NoiseBytes(size_t size, uint32_t seed)
{
    std::vector<uint8_t> out(size);
    uint32_t x = seed;
    for (uint8_t& b : out)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    return out;
}
