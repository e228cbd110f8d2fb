/*
 * A per-thread linear congruential generator for particle effects. ParticleRand yields 0..32767
 * from the seed's upper bits, and the helpers scale that to a unit value or spread it around a
 * base.
 */
#include "Orn3DGrp/CParticleRandom.h"
#include "Orn3DGrp/Orn3DGrpTesting.h"

#include <cstdint>

namespace {

constexpr uint32_t kFirstSeed = 1;
thread_local uint32_t t_seed = kFirstSeed;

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
    // The spread is centred on base: with base 10, range 4 and a unit value of 0, the result is 8.
    return base + ParticleRandUnit() * range - range / 2.0f;
}

void Orn3DGrpTesting::RestartParticleSequence()
{
    t_seed = kFirstSeed;
}
