// The battle pool kept across inputs. A new pool is eight megabytes of fresh pages, zero-filled, which cost
// more than most inputs; a fuzzer built with KEEP_POOL links with PoolRelease wrapped, so that releasing a
// battle world resets the pool in its own arenas instead: each input still starts from a pool as PoolInit
// builds it.
#include "battle/world/BattlePool.h"

extern "C" void __wrap__Z11PoolReleasev()
{
    PoolReset();
}
