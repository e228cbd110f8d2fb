// Deterministic randomness and smooth noise for the drawn pictures, so that every build draws the same.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace mkgame {

// Smoothstep of t clamped to 0..1.
inline float Smooth(float t)
{
    t = std::clamp(t, 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

class Random
{
public:
    explicit Random(uint32_t seed) : m_state(seed) {}
    float Next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return (m_state & 0xFFFFFF) / float(0x1000000);
    }
    float Range(float lo, float hi) { return lo + (hi - lo) * Next(); }

private:
    uint32_t m_state;
};

inline float Hash2(int x, int y)
{
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return ((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

// Smooth value noise in 0..1 with cells of `cell` pixels.
inline float ValueNoise(float x, float y, float cell)
{
    const float fx = x / cell, fy = y / cell;
    const int ix = static_cast<int>(std::floor(fx)), iy = static_cast<int>(std::floor(fy));
    const float tx = Smooth(fx - ix), ty = Smooth(fy - iy);
    const float top = Hash2(ix, iy) + (Hash2(ix + 1, iy) - Hash2(ix, iy)) * tx;
    const float bottom = Hash2(ix, iy + 1) + (Hash2(ix + 1, iy + 1) - Hash2(ix, iy + 1)) * tx;
    return top + (bottom - top) * ty;
}

} // namespace mkgame
