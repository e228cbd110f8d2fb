// Float colours as the 0xAARRGGBB that vertices and device states take.
#pragma once

#include "Orn3DGrp/XMath.h"

// 255 for a channel of 1.0 or more, 0 for 0 or less, else value x 255 + 0.5 truncated.
inline DWORD ArgbOf(const XMath::Color& color)
{
    const auto channel = [](float value) -> DWORD {
        if (value >= 1.f)
            return 255;
        if (value <= 0.f)
            return 0;
        return static_cast<DWORD>(value * 255.f + 0.5f);
    };
    return channel(color.a) << 24 | channel(color.r) << 16 | channel(color.g) << 8 | channel(color.b);
}
