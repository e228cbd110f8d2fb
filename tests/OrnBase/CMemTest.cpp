/*
 * Checks CMem's shared blocks through the process-wide map ms_pMan, which pairs each block address
 * with a holder count and is read under ms_cs by HoldersOf. Copies and assignments raise a block's
 * count, while Free, Alloc, assignment and destruction lower it, and a block whose count reaches
 * zero has no entry, so each test states exact counts. Separate tests pin the object's raw byte
 * layout and run copying and assignment from eight threads on one block.
 */
#include "OrnBase/CMem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

// The holders the process-wide table counts for a block; 0 when it has no entry.
int32_t HoldersOf(const void* block)
{
    CMem::ms_cs.Enter();
    auto entry = CMem::ms_pMan->find(const_cast<void*>(block));
    int32_t count = entry == CMem::ms_pMan->end() ? 0 : entry->second;
    CMem::ms_cs.Leave();
    return count;
}

TEST(CMem, OtherLibrariesReadPointerAndSizeAtFixedOffsets)
{
    // The byte offsets read below are a fixed contract in a 32-byte object: error at 8, kind at
    // 12, block pointer at 16, size at 24; reordering or adding fields breaks any reader that
    // copies the raw bytes.
    static_assert(sizeof(CMem) == 32);
    CMem mem;
    void* p = mem.Alloc(77);
    ASSERT_NE(p, nullptr);
    unsigned char raw[sizeof(CMem)];
    std::memcpy(raw, static_cast<void*>(&mem), sizeof raw);
    void* data;
    uint32_t size, lastError, kind;
    std::memcpy(&lastError, raw + 8, 4);
    std::memcpy(&kind, raw + 12, 4);
    std::memcpy(&data, raw + 16, sizeof data);
    std::memcpy(&size, raw + 24, 4);
    EXPECT_EQ(lastError, 0u);
    EXPECT_EQ(kind, 0u);
    EXPECT_EQ(data, p);
    EXPECT_EQ(size, 77u);
}

TEST(CMem, CopiesShareOneCountedBlock)
{
    const LONG liveBefore = CMem::ms_ref;
    CMem a;
    EXPECT_EQ(a.GetPtr(), nullptr);
    EXPECT_EQ(a.GetSize(), 0u);
    EXPECT_EQ(a.GetLastError(), 0u);
    {
        const size_t entriesBefore = CMem::ms_pMan->size();
        CMem emptyCopy(a);
        EXPECT_EQ(emptyCopy.GetPtr(), nullptr);
        EXPECT_EQ(CMem::ms_pMan->size(), entriesBefore);
    }
    void* block = a.Alloc(100);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(HoldersOf(block), 1);
    {
        CMem b(a);
        CMem c;
        c = b;
        EXPECT_EQ(c.GetPtr(), block);
        EXPECT_EQ(c.GetSize(), 100u);
        // a, b and c now hold the block: Alloc gave the first holder, and the copy constructor and
        // the assignment each added one.
        EXPECT_EQ(HoldersOf(block), 3);
        EXPECT_EQ(CMem::ms_ref, liveBefore + 3);
        c = b; // both already share the block
        // Reassigning a block the target already holds, or assigning an object to itself, must
        // leave the count unchanged.
        CMem& same = c;
        c = same;
        EXPECT_EQ(HoldersOf(block), 3);
    }
    // Earlier holders' destruction only lowered the count.
    EXPECT_EQ(HoldersOf(block), 1);
    EXPECT_EQ(a.GetPtr(), block);
    a.Free();
    EXPECT_EQ(HoldersOf(block), 0);
    EXPECT_EQ(a.GetPtr(), nullptr);
    EXPECT_EQ(a.GetSize(), 0u);
}

TEST(CMem, AllocFirstDropsTheBlockHeld)
{
    CMem a;
    void* first = a.Alloc(64);
    CMem shared(a);
    // Size 0 leaves the object empty; the other holder keeps the block.
    EXPECT_EQ(a.Alloc(0), nullptr);
    EXPECT_EQ(a.GetLastError(), 0u);
    EXPECT_EQ(a.GetPtr(), nullptr);
    EXPECT_EQ(a.GetSize(), 0u);
    EXPECT_EQ(HoldersOf(first), 1);
    EXPECT_EQ(shared.GetPtr(), first);

    // A block held alone is released before the new one is made.
    CMem own;
    void* old = own.Alloc(300);
    void* fresh = own.Alloc(500);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(HoldersOf(fresh), 1);
    // Reusing the old address is only possible once that block was released.
    EXPECT_TRUE(fresh == old || HoldersOf(old) == 0);
    EXPECT_EQ(own.GetSize(), 500u);
}

TEST(CMem, AssignmentReleasesTheBlockItLetsGo)
{
    CMem a, b;
    void* x = a.Alloc(40);
    void* y = b.Alloc(50);
    a = b;
    // Assignment let go of a's only holder, so x's entry disappears, while y gains a second
    // holder.
    EXPECT_EQ(HoldersOf(x), 0);
    EXPECT_EQ(HoldersOf(y), 2);
    EXPECT_EQ(a.GetSize(), 50u);
    CMem empty;
    a = empty;
    EXPECT_EQ(a.GetPtr(), nullptr);
    EXPECT_EQ(HoldersOf(y), 1);
}

TEST(CMem, ThreadsCopyAssignAndDropOneBlock)
{
    const LONG liveBefore = CMem::ms_ref;
    CMem origin;
    auto* block = static_cast<unsigned char*>(origin.Alloc(4096));
    ASSERT_NE(block, nullptr);
    std::memset(block, 0x5A, 4096);
    constexpr int kThreads = 8;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&origin] {
            std::vector<CMem> holders(8);
            for (int i = 0; i < 20000; ++i)
            {
                CMem& slot = holders[i % holders.size()];
                if (i % 3 == 0)
                    slot = origin;
                else if (i % 3 == 1)
                {
                    CMem copy(slot);
                    slot.Free();
                    slot = copy;
                }
                else
                {
                    CMem own;
                    own.Alloc(16 + i % 64);
                    slot = own;
                }
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    // Once all thread-local holders are destroyed, only origin holds the block. Its last byte
    // still carries the 0x5A fill, so no thread freed it while it was shared.
    EXPECT_EQ(HoldersOf(block), 1);
    EXPECT_EQ(block[4095], 0x5A);
    EXPECT_EQ(CMem::ms_ref, liveBefore + 1);
}

} // namespace
