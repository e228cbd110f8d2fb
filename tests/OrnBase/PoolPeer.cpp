#include "PoolPeer.h"

ORN_DEFINE_POOLS(kPeerPoolName, kPeerPoolClasses)

void* PeerAllocate(size_t size)
{
    return s_ornPoolSet ? s_ornPoolSet->Allocate(size) : nullptr;
}

PeerRecord* PeerNewRecord()
{
    auto* record = new PeerRecord;
    for (int i = 0; i < 10; ++i)
        record->values[i] = i * i;
    return record;
}

void* PeerPoolAlloc(size_t size)
{
    // Kept from becoming a jump, so that the allocator sees a call from the peer's code.
    void* volatile block = OrnPoolAlloc(size);
    return block;
}
