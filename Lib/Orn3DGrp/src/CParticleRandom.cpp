#include "CParticleRandom.h"

#include <cstdint>

namespace {

thread_local uint32_t t_seed = 1;

} // namespace

int ParticleRand()
{
    t_seed = t_seed * 214013u + 2531011u;
    return static_cast<int>((t_seed >> 16) & 0x7FFF);
}

float ParticleRandUnit()
{
    return static_cast<float>(ParticleRand()) * 3.0518509e-05f;
}

float ParticleRandAround(float base, float range)
{
    return base + ParticleRandUnit() * range - range / 2.0f;
}
