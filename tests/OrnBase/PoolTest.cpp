/*
 * Tests fixed-block pools, the pool sets that dispatch requests among them, and the process-wide
 * registry of those sets. A CFixedBlockPool hands out equal blocks from one arena and takes them
 * back last in, first out. A CPoolSet orders its classes by block size and serves each request
 * from the first class that holds it, or returns null. The registry finds the set of the
 * deliverable whose code makes a request or owns a block, and OrnPoolAlloc falls back to malloc
 * when that set's class is full. Registry sets are shared by the whole process, so tests compare
 * free counts before and after rather than absolute values.
 */
#include "OrnBase/OrnPool.h"
#include "OrnBase/OrnPoolClasses.h"
#include "PoolPeer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Walks the registry by index until OrnGetPoolSet returns null, matching on the set's name. It
// returns null when no set has that name, which every caller asserts against.
CPoolSet* FindRegistered(const char* name)
{
    for (size_t i = 0; CPoolSet* set = OrnGetPoolSet(i); ++i)
        if (std::string(set->GetName()) == name)
            return set;
    return nullptr;
}

// Frees through operator delete when OrnBase's replacement is in place, else through the pool directly.
void DeleteFromThisProgram(void* p)
{
    if (OrnPoolReplacesNew())
        ::operator delete(p);
    else
        OrnPoolFree(p);
}

// One dispatch case: the class table a deliverable registers, a request size, and the block size
// of the class expected to serve it.
struct ClassChoice
{
    const char* deliverable;
    std::span<const tagPoolClass> table;
    size_t request;
    uint32_t blockSize; // 0: no class serves it
};

// Boundary sizes traced for OrnBase: 32 fits the 32-byte class, 33 moves to 64, 65 skips to 512,
// and 16385 exceeds the largest class (16384), so Allocate returns null. A request of 0 still
// takes the smallest class.
const ClassChoice kClassChoices[] = {
    {"OrnBase", kOrnBasePoolClasses, 0, 32},
    {"OrnBase", kOrnBasePoolClasses, 1, 32},
    {"OrnBase", kOrnBasePoolClasses, 20, 32},
    {"OrnBase", kOrnBasePoolClasses, 32, 32},
    {"OrnBase", kOrnBasePoolClasses, 33, 64},
    {"OrnBase", kOrnBasePoolClasses, 64, 64},
    {"OrnBase", kOrnBasePoolClasses, 65, 512},
    {"OrnBase", kOrnBasePoolClasses, 512, 512},
    {"OrnBase", kOrnBasePoolClasses, 513, 2048},
    {"OrnBase", kOrnBasePoolClasses, 600, 2048},
    {"OrnBase", kOrnBasePoolClasses, 2048, 2048},
    {"OrnBase", kOrnBasePoolClasses, 2049, 4096},
    {"OrnBase", kOrnBasePoolClasses, 4097, 16384},
    {"OrnBase", kOrnBasePoolClasses, 16384, 16384},
    {"OrnBase", kOrnBasePoolClasses, 16385, 0},
    {"OrnApp", kOrnAppPoolClasses, 32, 32},
    {"OrnApp", kOrnAppPoolClasses, 33, 0},
    {"Orn2DGrp", kOrn2DGrpPoolClasses, 1, 64},
    {"Orn2DGrp", kOrn2DGrpPoolClasses, 257, 512},
    {"Orn2DGrp", kOrn2DGrpPoolClasses, 2049, 0},
    {"OrnSnd", kOrnSndPoolClasses, 100, 128},
    {"OrnSnd", kOrnSndPoolClasses, 513, 0},
    {"Orn3DGrp", kOrn3DGrpPoolClasses, 8193, 16384},
    {"Orn3DGrp", kOrn3DGrpPoolClasses, 16385, 0},
    {"VQ", kVQPoolClasses, 129, 1024},
    {"VQ", kVQPoolClasses, 8193, 0},
};

TEST(FixedBlockPool, RequestTakesTheFirstClassThatHoldsIt)
{
    for (const ClassChoice& c : kClassChoices)
    {
        SCOPED_TRACE(std::string(c.deliverable) + " request " + std::to_string(c.request));
        // Each case builds a fresh set, so blocks left by earlier cases can never fill a class.
        CPoolSet set(c.deliverable, c.table.data(), c.table.size());
        void* p = set.Allocate(c.request);
        if (c.blockSize == 0)
        {
            EXPECT_EQ(p, nullptr);
            continue;
        }
        ASSERT_NE(p, nullptr);
        CFixedBlockPool* owner = set.FindOwner(p);
        ASSERT_NE(owner, nullptr);
        EXPECT_EQ(owner->GetBlockSize(), c.blockSize);
        // Writing every byte checks that the class's reported block size is really usable memory.
        std::memset(p, 0xA5, c.blockSize); // the user may write every byte of the block
        EXPECT_TRUE(set.Release(p));
        // After the release every block of the class is free again.
        EXPECT_EQ(owner->GetFreeCount(), owner->GetBlockCount());
    }
}

TEST(FixedBlockPool, FullClassDoesNotPassRequestsToALargerOne)
{
    // The set sorts classes by block size, so class 0 is the 32-byte one even though it was listed
    // second.
    const tagPoolClass classes[] = {{64, 4}, {32, 3}}; // given out of order: dispatch is by block size
    CPoolSet set("small", classes, 2);
    ASSERT_EQ(set.GetClass(0)->GetBlockSize(), 32u);
    std::vector<void*> taken;
    for (int i = 0; i < 3; ++i)
    {
        taken.push_back(set.Allocate(20));
        ASSERT_EQ(set.FindOwner(taken.back()), set.GetClass(0));
    }
    // Three 20-byte requests exhaust the 32-byte class. The fourth fails rather than spilling into
    // the 64-byte class, whose four blocks stay untouched.
    EXPECT_EQ(set.Allocate(20), nullptr);
    EXPECT_EQ(set.GetClass(1)->GetFreeCount(), 4u);
    for (void* p : taken)
        EXPECT_TRUE(set.Release(p));
}

TEST(FixedBlockPool, BlocksComeInArenaOrderAndReturnLastInFirstOut)
{
    // Four 32-byte blocks sit at arena offsets 0, 32, 64 and 96. After a and then b are given
    // back, takes return b (the last given), then a, then the untouched 64 and 96.
    CFixedBlockPool pool(32, 4);
    auto* arena = static_cast<const uint8_t*>(pool.GetArena());
    void* a = pool.Take(32);
    void* b = pool.Take(1);
    EXPECT_EQ(a, arena);
    EXPECT_EQ(b, arena + 32);
    EXPECT_EQ(pool.Take(33), nullptr); // larger than the block
    EXPECT_TRUE(pool.Give(a));
    EXPECT_TRUE(pool.Give(b));
    EXPECT_EQ(pool.Take(8), b);
    EXPECT_EQ(pool.Take(8), a);
    EXPECT_EQ(pool.Take(8), arena + 64);
    EXPECT_EQ(pool.Take(8), arena + 96);
    EXPECT_EQ(pool.Take(8), nullptr);
    EXPECT_EQ(pool.GetFreeCount(), 0u);
}

TEST(FixedBlockPool, RefusesWhatItDoesNotOwn)
{
    CFixedBlockPool pool(32, 2);
    int local = 0;
    auto* arena = static_cast<uint8_t*>(const_cast<void*>(pool.GetArena()));
    EXPECT_FALSE(pool.Give(&local));
    EXPECT_FALSE(pool.Give(arena + 64)); // one past the arena
    EXPECT_FALSE(pool.Owns(arena - 1));
    // arena + 63 is the last byte of the second block, so Owns accepts any address inside the
    // arena, not only block starts.
    EXPECT_TRUE(pool.Owns(arena + 63));

    CPoolSet set("empty", kOrnAppPoolClasses, 1);
    // Release answers false for null and for an address no class holds. OrnPoolFree(nullptr) must
    // simply return.
    EXPECT_FALSE(set.Release(nullptr));
    EXPECT_FALSE(set.Release(&local));
    OrnPoolFree(nullptr);
}

TEST(FixedBlockPool, ClassWithoutArenaCountsAsEmpty)
{
    // No heap can give this arena; a block size that breaks new's alignment is refused the same way.
    CFixedBlockPool huge(0xFFFFFFF0u, 0xFFFFFFFFu);
    // This is the case the comment above calls refused for alignment. Both pools must report no
    // blocks, refuse every Take, and not even own their own arena pointer.
    CFixedBlockPool odd(40, 16);
    for (CFixedBlockPool* pool : {&huge, &odd})
    {
        EXPECT_EQ(pool->GetBlockCount(), 0u);
        EXPECT_EQ(pool->Take(1), nullptr);
        EXPECT_FALSE(pool->Owns(pool->GetArena()));
    }
}

TEST(FixedBlockPool, ThreadsNeverShareABlock)
{
    // Fewer blocks than threads: the list runs empty and refills all the time.
    CFixedBlockPool pool(64, 6);
    // Each thread fills a block with its own number, yields, then checks every byte. A block
    // handed to two threads at once would show another thread's number.
    constexpr int kThreads = 8;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&pool, &failures, t] {
            for (int i = 0; i < 20000; ++i)
            {
                auto* block = static_cast<uint8_t*>(pool.Take(64));
                if (!block)
                    continue;
                std::memset(block, t, 64);
                std::this_thread::yield();
                for (int k = 0; k < 64; ++k)
                    if (block[k] != t)
                    {
                        ++failures;
                        break;
                    }
                pool.Give(block);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    // Every taken block was given back, so all six are free at the end.
    EXPECT_EQ(pool.GetFreeCount(), 6u);
}

TEST(PoolRegistry, OrnBaseDispatchesFirstAndPeersFollowInLoadOrder)
{
    // Index 0 must be OrnBase's set, built from kOrnBasePoolClasses in table order, which the loop
    // checks class by class.
    CPoolSet* base = OrnGetPoolSet(0);
    ASSERT_NE(base, nullptr);
    EXPECT_STREQ(base->GetName(), "OrnBase");
    ASSERT_EQ(base->GetClassCount(), std::size(kOrnBasePoolClasses));
    for (size_t i = 0; i < base->GetClassCount(); ++i)
    {
        EXPECT_EQ(base->GetClass(i)->GetBlockSize(), kOrnBasePoolClasses[i].dwBlockSize);
        EXPECT_EQ(base->GetClass(i)->GetBlockCount(), kOrnBasePoolClasses[i].dwBlockCount);
    }
    // The peer registered its own set through ORN_DEFINE_POOLS; it must be found and be a
    // different object from OrnBase's.
    CPoolSet* peer = FindRegistered(kPeerPoolName);
    ASSERT_NE(peer, nullptr);
    EXPECT_NE(peer, base);
}

// Each deliverable's code is served by its own set only: a full class sends the request to malloc, never to
// a larger class or to another deliverable's pools. Code of no deliverable (this program) counts as
// OrnBase's.
TEST(PoolRegistry, CodeIsServedByItsOwnSetAndAFullClassGoesToMalloc)
{
    CPoolSet* base = OrnGetPoolSet(0);
    CPoolSet* peer = FindRegistered(kPeerPoolName);
    ASSERT_NE(peer, nullptr);
    // OrnPoolSetFor maps a code address to its deliverable's set. The peer's function maps to the
    // peer's set; this program's and OrnBase's functions both map to OrnBase's set.
    EXPECT_EQ(OrnPoolSetFor(reinterpret_cast<const void*>(&PeerPoolAlloc)), peer);
    EXPECT_EQ(OrnPoolSetFor(reinterpret_cast<const void*>(&FindRegistered)), base);
    EXPECT_EQ(OrnPoolSetFor(reinterpret_cast<const void*>(&OrnPoolAlloc)), base);

    struct Case
    {
        const char* who;
        void* (*allocate)(size_t);
        CPoolSet* own;
        CPoolSet* other;
    };
    const Case cases[] = {
        {"the peer", PeerPoolAlloc, peer, base},
        {"this program", OrnPoolAlloc, base, peer},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.who);
        // own is the class a 20-byte request selects, larger the next class up, and other the
        // matching class in the other set. Their counts are read first because only changes can be
        // compared in shared sets.
        CFixedBlockPool* own = c.own->ClassFor(20);
        CFixedBlockPool* larger = c.own->ClassFor(own->GetBlockSize() + 1);
        CFixedBlockPool* other = c.other->ClassFor(20);
        const uint32_t ownFree = own->GetFreeCount();
        const uint32_t largerFree = larger->GetFreeCount();
        const uint32_t otherFree = other->GetFreeCount();

        std::vector<void*> blocks;
        blocks.reserve(ownFree + 1);
        void* fromMalloc = nullptr;
        // Allocates until a block comes back that no registered set owns (malloc's), or until one
        // more than the free count has been taken. Exactly ownFree pool blocks must come before
        // the malloc block.
        while (!fromMalloc && blocks.size() <= ownFree)
        {
            void* p = c.allocate(20);
            ASSERT_NE(p, nullptr);
            if (OrnFindPoolSet(p))
            {
                EXPECT_EQ(c.own->FindOwner(p), own);
                blocks.push_back(p);
            }
            else
                fromMalloc = p;
        }
        ASSERT_NE(fromMalloc, nullptr);
        EXPECT_EQ(blocks.size(), ownFree);
        EXPECT_EQ(own->GetFreeCount(), 0u);
        // The full class passed nothing to the larger class or to the other deliverable's set.
        EXPECT_EQ(larger->GetFreeCount(), largerFree);
        EXPECT_EQ(other->GetFreeCount(), otherFree);
        // Every block comes back to its own class, the malloc block goes to free.
        OrnPoolFree(fromMalloc);
        for (void* p : blocks)
            OrnPoolFree(p);
        // OrnPoolFree finds each block's class from its address alone, so the own class is full
        // again.
        EXPECT_EQ(own->GetFreeCount(), ownFree);
    }

    // operator new in the peer's code takes the peer's classes too.
    if (OrnPoolReplacesNew())
    {
        PeerRecord* record = PeerNewRecord();
        EXPECT_EQ(OrnFindPoolSet(record), peer);
        delete record;
    }
}

TEST(PoolRegistry, BlockOfAnotherLibraryGoesBackToItsOwnPool)
{
    CPoolSet* peer = FindRegistered(kPeerPoolName);
    ASSERT_NE(peer, nullptr);
    // 90 bytes selects the peer's 96-byte class, the first of kPeerPoolClasses' {48, 96} that
    // holds it.
    CFixedBlockPool* peer96 = peer->ClassFor(90);
    const uint32_t before = peer96->GetFreeCount();
    void* block = PeerAllocate(90);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(OrnFindPoolSet(block), peer);
    EXPECT_EQ(peer96->GetFreeCount(), before - 1);
    // Freed from this program's code, the block must still go back to the peer's 96-byte class.
    DeleteFromThisProgram(block);
    EXPECT_EQ(peer96->GetFreeCount(), before);

    // An object made with operator new inside the peer, deleted here.
    PeerRecord* record = PeerNewRecord();
    // values[9] is 9 * 9 as PeerNewRecord filled it, so the record came back intact.
    EXPECT_EQ(record->values[9], 81);
    delete record;
}

TEST(PoolRegistry, GlobalNewUsesThePoolsUnlessASanitizerOwnsIt)
{
    // 24 bytes fits a pool class, while 20000 exceeds OrnBase's largest class (16384).
    auto* small = new char[24];
    auto* large = new char[20000];
    if (OrnPoolReplacesNew())
    {
        EXPECT_NE(OrnFindPoolSet(small), nullptr);
        // Only the small array lands in a pool; the large one was served outside every set.
        EXPECT_EQ(OrnFindPoolSet(large), nullptr);
    }
    else
    {
        // Without the replacement, new never reaches the pools, so no set owns even the small
        // array.
        EXPECT_EQ(OrnFindPoolSet(small), nullptr);
    }
    delete[] small;
    delete[] large;
}

TEST(PoolRegistry, ThreadsAllocateAndFreeAcrossClasses)
{
    constexpr int kThreads = 8;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&failures, t] {
            // Sizes span several OrnBase classes, plus 20000 that no class holds. Each thread
            // starts at a different size.
            const size_t sizes[] = {24, 40, 100, 600, 3000, 20000};
            std::vector<std::pair<uint8_t*, size_t>> held;
            for (int i = 0; i < 5000; ++i)
            {
                size_t size = sizes[(i + t) % std::size(sizes)];
                auto* p = static_cast<uint8_t*>(OrnPoolAlloc(size));
                std::memset(p, t + 1, size);
                held.emplace_back(p, size);
                // Each thread keeps up to 16 blocks alive and frees the oldest first, so blocks of
                // different sizes and threads interleave in every class.
                if (held.size() > 16)
                {
                    auto [q, n] = held.front();
                    held.erase(held.begin());
                    // The last bytes are where a free block keeps its link.
                    if (q[0] != t + 1 || q[n - 1] != t + 1)
                        ++failures;
                    OrnPoolFree(q);
                }
            }
            for (auto [q, n] : held)
                OrnPoolFree(q);
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
