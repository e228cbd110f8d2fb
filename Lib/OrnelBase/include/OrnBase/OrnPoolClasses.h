// The size classes of every deliverable's allocator, smallest block first.
#pragma once

#include "OrnBase/CPoolSet.h"

// Each row is {block size, block count}, and the arena is their product: 32 × 2048 = 64 KiB. A
// 100-byte request takes a 512-byte block here, or goes to malloc when that class is full.
inline constexpr tagPoolClass kOrnBasePoolClasses[] = {{32, 2048}, {64, 4096}, {512, 1024},
                                                       {2048, 32}, {4096, 64}, {16384, 64}};
// This set has one class only, so every request above 32 bytes goes to malloc.
inline constexpr tagPoolClass kOrnAppPoolClasses[] = {{32, 256}};
inline constexpr tagPoolClass kOrn2DGrpPoolClasses[] = {{64, 1536}, {256, 4096}, {512, 128}, {2048, 64}};
inline constexpr tagPoolClass kOrnSndPoolClasses[] = {{32, 64}, {128, 32}, {512, 32}};
// The first class alone takes 64 × 32768 = 2 MiB.
inline constexpr tagPoolClass kOrn3DGrpPoolClasses[] = {{64, 32768}, {128, 4096}, {256, 6144},
                                                        {512, 6144}, {1024, 384}, {2048, 1024},
                                                        {4096, 128}, {8192, 32},  {16384, 128}};
inline constexpr tagPoolClass kVQPoolClasses[] = {{32, 4096}, {128, 128}, {1024, 32}, {8192, 32}};
