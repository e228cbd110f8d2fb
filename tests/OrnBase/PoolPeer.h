// A library that registers its own pool set, as every deliverable does.
#pragma once

#include "OrnBase/OrnPool.h"

#define PEER_API __attribute__((visibility("default")))

inline constexpr tagPoolClass kPeerPoolClasses[] = {{48, 8}, {96, 8}};
inline constexpr char kPeerPoolName[] = "PoolPeer";

struct PeerRecord
{
    int values[10];
};

// A block of the peer's own classes, NULL when the fitting class is full.
PEER_API void* PeerAllocate(size_t size);
// Made with operator new inside the peer.
PEER_API PeerRecord* PeerNewRecord();
// What the allocator gives the peer's own code.
PEER_API void* PeerPoolAlloc(size_t size);
