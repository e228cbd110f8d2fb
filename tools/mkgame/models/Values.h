// Value formats the model writers share: colours of table files and numbers in their text.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

namespace samplemodels {

// A colour of components from 0 to 1, clamped, as 0xAARRGGBB.
inline uint32_t Argb(float a, float r, float g, float b)
{
    const auto byte = [](float v) { return static_cast<uint32_t>(std::clamp(v, 0.f, 1.f) * 255.f + 0.5f); };
    return byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
}

// The shortest decimal text of the value ("%g").
inline std::string Decimal(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

} // namespace samplemodels
