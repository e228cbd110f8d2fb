/*
 * Tests Handle<tag>, a 32-bit value with a slot index in the low 16 bits and a serial in the high
 * 16, and CHandleTable, which maps handles to object pointers. The table refuses any handle whose
 * serial does not match its slot. Each tag defined here gives NextSerial its own static
 * CHandleSerial, so tests that count exact serials use tags no other test touches. Serials run
 * from 1 to 0xFFFF and then wrap to 1; serial 0 appears only in the null handle and in free slots.
 * The table reuses freed slots last-freed-first and fails with the null handle once all 65536
 * indices are live.
 */
#include "Orn3DGrp/Handle.h"
#include "Orn3DGrp/CHandleTable.h"
#include "Orn3DGrp/Orn3DGrpTesting.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Tags of this program, each with a counter of its own that starts at 0 with the program.
struct tagFirst
{
    // A function-local static, made on first call and kept for the whole program, so serials go on
    // counting across tests that share a tag.
    static DWORD NextSerial()
    {
        static CHandleSerial serial;
        return serial.Next();
    }
};

// Used only by the wrap test, which needs to know exactly how many serials were drawn before it.
struct tagWrap
{
    static DWORD NextSerial()
    {
        static CHandleSerial serial;
        return serial.Next();
    }
};

// Used only by the full-table test, which spends 65536 serials.
struct tagFull
{
    static DWORD NextSerial()
    {
        static CHandleSerial serial;
        return serial.Next();
    }
};

// The serial expected after the given one, under the wrap rule. For example, After(5) = 6 and
// After(0xFFFF) = 1.
DWORD After(DWORD serial)
{
    return serial >= 0xFFFF ? 1 : serial + 1;
}

// Only the addresses matter: tables store them and the tests compare pointers.
int g_objects[8];

TEST(Handle, FirstSerialIsOneAndIndexAndSerialArePacked)
{
    const Handle<tagFirst> first = Handle<tagFirst>::Make(7);
    EXPECT_EQ(1u, first.GetSerial());
    EXPECT_EQ(7u, first.GetIndex());
    // Serial 1 sits in the high half and index 7 in the low half: 0x0001 << 16 | 7.
    EXPECT_EQ(0x00010007u, first.GetValue());
    // Every Make draws a fresh serial, even for the same tag. The second and third calls get 2 and
    // 3, so 0x0003FFFF is serial 3 with the largest index, 0xFFFF.
    EXPECT_EQ(2u, Handle<tagFirst>::Make(0xFFFF).GetSerial());
    EXPECT_EQ(0x0003FFFFu, Handle<tagFirst>::Make(0xFFFF).GetValue());
    EXPECT_TRUE(Handle<tagFirst>().IsNull());
    EXPECT_FALSE(static_cast<bool>(Handle<tagFirst>()));
}

TEST(Handle, SerialsWrapFrom65535ToOneNeverZero)
{
    DWORD last = 0;
    // Draws all 65535 serials and checks each equals its count.
    for (DWORD i = 1; i <= 0xFFFF; ++i)
    {
        last = Handle<tagWrap>::Make(0).GetSerial();
        ASSERT_EQ(i, last);
    }
    const Handle<tagWrap> wrapped = Handle<tagWrap>::Make(0);
    EXPECT_EQ(1u, wrapped.GetSerial());
    EXPECT_FALSE(wrapped.IsNull()); // index 0 with serial 1, not the null handle
    EXPECT_EQ(2u, Handle<tagWrap>::Make(0).GetSerial());
}

// The program's copy of Handle<tagModel> and the library's draw from one counter; tagEffect has its own.
TEST(Handle, ModelSerialsAreSharedWithTheLibrary)
{
    const DWORD here = Handle<tagModel>::Make(0).GetSerial();
    const DWORD effect = Handle<tagEffect>::Make(0).GetSerial();
    const DWORD there = Orn3DGrpTesting::MakeModelHandle(3).GetSerial();
    // The check is relative, so it holds whatever earlier tests drew from the shared tagModel
    // counter.
    EXPECT_EQ(After(here), there);
    EXPECT_EQ(After(there), Handle<tagModel>::Make(0).GetSerial());
    EXPECT_EQ(After(effect), Handle<tagEffect>::Make(0).GetSerial());
}

TEST(HandleTable, AllocateGetAndTheValidityRule)
{
    // tagModel's counter is shared with other tests, so serial values are compared only through
    // After.
    CHandleTable<tagModel, int> table;
    using H = Handle<tagModel>;
    // An empty table refuses everything.
    EXPECT_FALSE(table.IsValid(H()));
    // 0x00010000 is index 0 with serial 1, a possible first handle. An empty table has no slot 0
    // to match it against.
    EXPECT_FALSE(table.IsValid(H(0x00010000)));
    EXPECT_EQ(nullptr, table.Get(H(0x00010000)));

    // With no free slots, indices are handed out upward from 0.
    const H a = table.Allocate(&g_objects[0]);
    const H b = table.Allocate(&g_objects[1]);
    EXPECT_EQ(0u, a.GetIndex());
    EXPECT_EQ(1u, b.GetIndex());
    EXPECT_EQ(After(a.GetSerial()), b.GetSerial());
    EXPECT_EQ(&g_objects[0], table.Get(a));
    EXPECT_EQ(&g_objects[1], table.Get(b));
    EXPECT_EQ(2u, table.GetSlotCount());

    const struct
    {
        const char* name;
        H handle;
    } refused[] = {
        {"null", H()},
        {"index past the table", H(b.GetSerial() << 16 | 2)},
        {"serial of another slot", H(b.GetSerial() << 16 | 0)},
    };
    for (const auto& c : refused)
    {
        EXPECT_FALSE(table.IsValid(c.handle)) << c.name;
        EXPECT_EQ(nullptr, table.Get(c.handle)) << c.name;
    }
}

TEST(HandleTable, StaleHandleIsRefusedAfterItsSlotIsReused)
{
    CHandleTable<tagModel, int> table;
    // The first allocation takes slot 0, so old gets slot 1.
    table.Allocate(&g_objects[3]);
    const Handle<tagModel> old = table.Allocate(&g_objects[0]);
    EXPECT_TRUE(table.Free(old));
    EXPECT_FALSE(table.IsValid(old));
    // A free slot holds serial 0; a value with serial 0 must not reach the object left in it.
    ASSERT_EQ(1u, old.GetIndex());
    // Value 1 is index 1 with serial 0.
    EXPECT_FALSE(table.IsValid(Handle<tagModel>(1)));
    EXPECT_EQ(nullptr, table.Get(Handle<tagModel>(1)));

    const Handle<tagModel> reused = table.Allocate(&g_objects[1]);
    EXPECT_EQ(old.GetIndex(), reused.GetIndex());
    // Same index, new serial: the handles differ, and the old one no longer reaches the slot.
    EXPECT_NE(old, reused);
    EXPECT_EQ(nullptr, table.Get(old));
    EXPECT_EQ(&g_objects[1], table.Get(reused));
    EXPECT_EQ(2u, table.GetSlotCount());
}

TEST(HandleTable, FreedSlotsAreReusedLastFreedFirst)
{
    CHandleTable<tagModel, int> table;
    std::vector<Handle<tagModel>> h;
    for (int i = 0; i < 4; ++i)
        h.push_back(table.Allocate(&g_objects[i]));
    // Slot 1 is freed, then slot 3, so slot 3 comes back first.
    EXPECT_TRUE(table.Free(h[1]));
    EXPECT_TRUE(table.Free(h[3]));
    EXPECT_EQ(3u, table.Allocate(&g_objects[5]).GetIndex());
    EXPECT_EQ(1u, table.Allocate(&g_objects[6]).GetIndex());
    EXPECT_EQ(4u, table.Allocate(&g_objects[7]).GetIndex()); // stack empty: a new slot
    EXPECT_EQ(5u, table.GetSlotCount());
}

TEST(HandleTable, FreeingTwiceDoesNotHandOutASlotTwice)
{
    CHandleTable<tagModel, int> table;
    const Handle<tagModel> h = table.Allocate(&g_objects[0]);
    EXPECT_TRUE(table.Free(h));
    // The second Free fails because the slot's serial no longer matches. The free list therefore
    // holds slot 0 only once, and the next two allocations get different slots.
    EXPECT_FALSE(table.Free(h));
    EXPECT_FALSE(table.Free(Handle<tagModel>()));
    EXPECT_EQ(1u, table.GetFreeCount());
    const Handle<tagModel> a = table.Allocate(&g_objects[1]);
    const Handle<tagModel> b = table.Allocate(&g_objects[2]);
    EXPECT_NE(a.GetIndex(), b.GetIndex());
    EXPECT_EQ(&g_objects[1], table.Get(a));
    EXPECT_EQ(&g_objects[2], table.Get(b));
}

TEST(HandleTable, ClearRestartsIndicesButNotSerials)
{
    CHandleTable<tagModel, int> table;
    const Handle<tagModel> before = table.Allocate(&g_objects[0]);
    table.Allocate(&g_objects[1]);
    table.Free(before);
    // Clear empties the slots and the free list. The next allocation gets index 0 again, but with
    // a fresh serial from the tag's counter, so 'before' stays refused.
    table.Clear();
    EXPECT_EQ(0u, table.GetSlotCount());
    EXPECT_EQ(0u, table.GetFreeCount());
    EXPECT_FALSE(table.IsValid(before));
    const Handle<tagModel> after = table.Allocate(&g_objects[2]);
    EXPECT_EQ(0u, after.GetIndex());
    EXPECT_NE(before, after);
    EXPECT_FALSE(table.IsValid(before));
}

// Every one of the 65536 indices live: the next allocation fails without spending a serial.
TEST(HandleTable, FullTableGivesTheNullHandle)
{
    // tagFull's counter starts fresh: allocations 1 to 65535 get serials 1 to 65535, and the
    // 65536th wraps to 1.
    CHandleTable<tagFull, int> table;
    Handle<tagFull> last;
    for (size_t i = 0; i < 0x10000; ++i)
        last = table.Allocate(&g_objects[0]);
    EXPECT_EQ(0xFFFFu, last.GetIndex());
    EXPECT_EQ(1u, last.GetSerial()); // the 65536th serial wrapped
    // The failed call spends no serial: after the 1 of the wrap, the reused slot gets 2.
    EXPECT_TRUE(table.Allocate(&g_objects[1]).IsNull());
    EXPECT_TRUE(table.Free(last));
    const Handle<tagFull> again = table.Allocate(&g_objects[2]);
    EXPECT_EQ(0xFFFFu, again.GetIndex());
    EXPECT_EQ(2u, again.GetSerial());
}

} // namespace
