// The battle pool: the class each request size lands in, classes running dry into larger ones and into the
// heap, last-freed-first-reused lists, the release, pooled objects, and frees of what the pool does not
// hold in use.
#include "battle/world/BattlePool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

class BattlePoolTest : public ::testing::Test
{
protected:
    void SetUp() override { PoolInit(); }
    void TearDown() override
    {
        if (PoolIsBuilt())
            PoolRelease();
    }

    // Empties a class by taking all its blocks with a request that only it serves first.
    std::vector<void*> Drain(int cls)
    {
        std::vector<void*> taken;
        const size_t size = BATTLE_POOL_TABLE[cls].dwBlockSize - BATTLE_POOL_HEADER - 1;
        while (PoolFreeBlocks(cls) != 0)
            taken.push_back(PoolAlloc(size));
        return taken;
    }
};

TEST_F(BattlePoolTest, EachSizeLandsInTheFirstClassLargerThanItsNeed)
{
    // need = size + header; a class serves only needs strictly below its block size.
    struct Case
    {
        size_t size;
        int cls;
    };
    std::vector<Case> cases = {{0, 0}, {1, 0}};
    for (int cls = 0; cls < BATTLE_POOL_CLASSES; ++cls)
    {
        const size_t block = BATTLE_POOL_TABLE[cls].dwBlockSize;
        cases.push_back({block - BATTLE_POOL_HEADER - 1, cls});
        cases.push_back({block - BATTLE_POOL_HEADER, cls + 1 < BATTLE_POOL_CLASSES ? cls + 1 : -1});
    }
    cases.push_back({1u << 20, -1});
    for (const Case& c : cases)
    {
        void* p = PoolAlloc(c.size);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(PoolBlockClass(p), c.cls) << "size " << c.size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << "size " << c.size;
        // The whole request is usable.
        std::memset(p, 0x5A, c.size);
        PoolFree(p);
        EXPECT_EQ(PoolBlockClass(p), -2) << "size " << c.size;
    }
}

TEST_F(BattlePoolTest, FreshListsRunThroughTheArenaInAddressOrder)
{
    for (int cls : {0, 6, 10})
    {
        const size_t block = BATTLE_POOL_TABLE[cls].dwBlockSize;
        EXPECT_EQ(PoolFreeBlocks(cls), BATTLE_POOL_TABLE[cls].dwBlockCount);
        uint8_t* first = static_cast<uint8_t*>(PoolAlloc(block - BATTLE_POOL_HEADER - 1));
        uint8_t* second = static_cast<uint8_t*>(PoolAlloc(block - BATTLE_POOL_HEADER - 1));
        EXPECT_EQ(second - first, static_cast<ptrdiff_t>(block)) << "class " << cls;
        // The arena is zero-filled behind the header.
        EXPECT_EQ(first[0], 0);
        EXPECT_EQ(first[block - BATTLE_POOL_HEADER - 1], 0);
    }
}

TEST_F(BattlePoolTest, LastFreedIsFirstReusedAndFreeingClearsTheTag)
{
    void* a = PoolAlloc(100);
    void* b = PoolAlloc(100);
    uint32_t tag;
    std::memcpy(&tag, static_cast<uint8_t*>(a) - 8, sizeof tag);
    EXPECT_EQ(tag, BATTLE_POOL_TAG);
    PoolFree(a);
    std::memcpy(&tag, static_cast<uint8_t*>(a) - 8, sizeof tag);
    EXPECT_EQ(tag, 0u);
    PoolFree(b);
    EXPECT_EQ(PoolAlloc(100), b);
    EXPECT_EQ(PoolAlloc(100), a);
}

TEST_F(BattlePoolTest, DrainedClassesPassRequestsUpAndFinallyToTheHeap)
{
    std::vector<void*> class0 = Drain(0);
    EXPECT_EQ(class0.size(), BATTLE_POOL_TABLE[0].dwBlockCount);
    void* small = PoolAlloc(10);
    EXPECT_EQ(PoolBlockClass(small), 1);
    PoolFree(small);

    // Only the 64 KiB class holds a 40000-byte request; once it is dry the heap serves.
    std::vector<void*> class10 = Drain(10);
    void* big = PoolAlloc(40000);
    EXPECT_EQ(PoolBlockClass(big), -1);
    std::memset(big, 1, 40000);
    PoolFree(big);
    EXPECT_EQ(PoolBlockClass(big), -2);

    // A block given back makes its class serve again.
    PoolFree(class10.back());
    EXPECT_EQ(PoolBlockClass(PoolAlloc(40000)), 10);
    PoolFree(class0.front());
    EXPECT_EQ(PoolAlloc(10), class0.front());
}

TEST_F(BattlePoolTest, FreesOfBlocksNotInUseChangeNothing)
{
    void* a = PoolAlloc(100);
    void* b = PoolAlloc(100);
    PoolFree(a);
    const size_t freeAfterOne = PoolFreeBlocks(1);

    int onStack = 0;
    void* fromHeap = ::operator new(64);
    void* notGiven[] = {
        a,                                    // freed twice
        static_cast<uint8_t*>(b) + 16,        // inside a block in use
        static_cast<uint8_t*>(b) - 16,        // the header's address
        static_cast<uint8_t*>(b) + 128,       // a block never handed out
        &onStack,                             // not the pool's at all
        static_cast<uint8_t*>(fromHeap) + 16, // heap memory the pool did not give
    };
    for (void* p : notGiven)
    {
        PoolFree(p);
        EXPECT_EQ(PoolFreeBlocks(1), freeAfterOne);
    }
    ::operator delete(fromHeap);

    // The list is intact: a once, then fresh blocks, never a twice.
    EXPECT_EQ(PoolAlloc(100), a);
    void* next = PoolAlloc(100);
    EXPECT_NE(next, a);
    EXPECT_NE(next, b);
    EXPECT_EQ(PoolBlockClass(b), 1);
}

TEST_F(BattlePoolTest, ReleaseThrowsEverythingAwayAndLaterFreesAreRefused)
{
    void* pooled = PoolAlloc(100);
    void* heap = PoolAlloc(100000);
    void* heapKept = PoolAlloc(70000);
    PoolFree(heap);
    PoolRelease();
    EXPECT_FALSE(PoolIsBuilt());
    EXPECT_EQ(PoolFreeBlocks(1), 0u);
    EXPECT_EQ(PoolBlockClass(pooled), -2);
    // Both point into freed memory: only their addresses may be looked at.
    PoolFree(pooled);
    PoolFree(heapKept);

    // A stale block of the old pool that falls into the new one's arena is not taken for one in use.
    PoolInit();
    const size_t fresh = PoolFreeBlocks(1);
    PoolFree(pooled);
    EXPECT_EQ(PoolFreeBlocks(1), fresh);

    // Without a pool every request goes to the heap.
    PoolRelease();
    void* late = PoolAlloc(8);
    EXPECT_EQ(PoolBlockClass(late), -1);
    PoolFree(late);
}

TEST_F(BattlePoolTest, InitOverABuiltPoolStartsAFreshOne)
{
    Drain(2);
    PoolInit();
    EXPECT_EQ(PoolFreeBlocks(2), BATTLE_POOL_TABLE[2].dwBlockCount);
}

TEST_F(BattlePoolTest, ResetTakesEveryBlockBackInTheSameArenas)
{
    uint8_t* first = static_cast<uint8_t*>(PoolAlloc(100));
    std::memset(first, 0x5A, 100);
    void* heap = PoolAlloc(100000);
    Drain(2);
    PoolReset();
    EXPECT_TRUE(PoolIsBuilt());
    for (int cls = 0; cls < BATTLE_POOL_CLASSES; ++cls)
        EXPECT_EQ(PoolFreeBlocks(cls), BATTLE_POOL_TABLE[cls].dwBlockCount) << "class " << cls;
    EXPECT_EQ(PoolBlockClass(heap), -2);
    // The same block again, zero-filled as a new pool's.
    EXPECT_EQ(PoolAlloc(100), first);
    EXPECT_EQ(first[0], 0);
    EXPECT_EQ(first[99], 0);

    // Over no pool it builds one.
    PoolRelease();
    PoolReset();
    EXPECT_TRUE(PoolIsBuilt());
    EXPECT_EQ(PoolFreeBlocks(1), BATTLE_POOL_TABLE[1].dwBlockCount);
}

struct Probe : CPooledObject
{
    explicit Probe(int* destroyed) : pDestroyed(destroyed) {}
    ~Probe() override { ++*pDestroyed; }
    int* pDestroyed;
    uint8_t payload[200] = {};
};

struct HugeProbe : CPooledObject
{
    uint8_t payload[70000] = {};
};

TEST_F(BattlePoolTest, PooledObjectsComeFromThePoolAndGoBackToIt)
{
    int destroyed = 0;
    CPooledObject* probe = new Probe(&destroyed);
    EXPECT_EQ(PoolBlockClass(probe), 2);
    delete probe;
    EXPECT_EQ(destroyed, 1);
    Probe* again = new Probe(&destroyed);
    EXPECT_EQ(static_cast<CPooledObject*>(again), probe);
    delete again;

    CPooledObject* huge = new HugeProbe;
    EXPECT_EQ(PoolBlockClass(huge), -1);
    delete huge;
    EXPECT_EQ(PoolBlockClass(huge), -2);
}

} // namespace
