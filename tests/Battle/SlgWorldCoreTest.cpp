/*
 * Exercises the world's object registry: handles that pair a slot with a serial, the doubly linked
 * object list kept in type order between head and tail sentinels, the cached first object of each
 * group, the named ranges over runs of that list, release and the constructor's starting values.
 * Each test uses the SlgWorldTest fixture's m_world, its Add helper, which creates and registers
 * an object and yields nullptr when registration is refused, and Types, which lists the type bytes
 * between the sentinels. Objects leave the registry by being deleted or by dying in their own
 * Update, and later lookups and group heads must follow at once.
 */
#include <gtest/gtest.h>

#include "SlgTestObject.h"

#include <cstdint>
#include <vector>

namespace {

using WorldCore = SlgWorldTest;

TEST_F(WorldCore, StaleHandleNeverFindsTheObjectReusingItsSlot)
{
    CSlgTestObject* first = Add(0x40);
    ASSERT_NE(nullptr, first);
    // A handle carries both the slot and a serial, which is what tells a reused slot's new object
    // from the old one.
    SlgHandle old = first->GetHandle();
    EXPECT_EQ(first, m_world.Lookup(old));
    // Deleting the object is enough to unregister it; no separate call is made.
    delete first;
    EXPECT_EQ(nullptr, m_world.Lookup(old));

    CSlgTestObject* second = Add(0x40);
    ASSERT_NE(nullptr, second);
    // The freed slot is handed to the next object, yet the old handle must still find nothing
    // because its serial no longer matches.
    EXPECT_EQ(old.Slot(), second->GetHandle().Slot()); // the slot is reused
    EXPECT_EQ(nullptr, m_world.Lookup(old));
    EXPECT_EQ(second, m_world.Lookup(second->GetHandle()));
    EXPECT_EQ(nullptr, m_world.Lookup(SLG_NULL_HANDLE));
}

TEST_F(WorldCore, UpperHandleBitsAreIgnored)
{
    CSlgTestObject* object = Add(0x40);
    SlgHandle h = object->GetHandle();
    // Bits set above the slot and serial ranges are masked off before the lookup compares them.
    h.dwSlot |= 0xABC000;
    h.dwSerial |= 0xFFF00000;
    EXPECT_EQ(object, m_world.Lookup(h));
}

TEST_F(WorldCore, FullRegistryRefusesAndLeavesTheListUnchanged)
{
    // Every registry slot is filled, so the next registration has nowhere to go.
    for (int i = 0; i < SLG_REGISTRY_SLOTS; i++)
        ASSERT_NE(nullptr, Add(0x50)) << i;
    std::vector<int> before = Types();
    // Two-phase creation: the refused object is deleted by its creator, never left half-made.
    EXPECT_EQ(nullptr, Add(0x40));
    CSlgTestObject* loose = new CSlgTestObject(&m_world);
    EXPECT_TRUE(m_world.RegisterEntity(loose, 0x40).IsNull());
    // A refused object is left unlinked, with no neighbour set.
    EXPECT_EQ(nullptr, loose->GetPrev());
    delete loose;
    EXPECT_EQ(before, Types());
}

TEST_F(WorldCore, ListIsOrderedByTypeWithCreationOrderWithinAType)
{
    CSlgTestObject* a = Add(0x40);
    CSlgTestObject* b = Add(0x40);
    CSlgTestObject* c = Add(0x48);
    CSlgTestObject* shot = Add(SLGTYPE_SHOT);
    CSlgTestObject* hud = Add(SLGTYPE_RINGMENU);
    CSlgTestObject* d = Add(0x40);
    // Objects sort by type, and a new object goes after the last one of its type, so d, made last,
    // lands before c of type 0x48.
    EXPECT_EQ((std::vector<int>{3, 0x40, 0x40, 0x40, 0x48, 0xA0}), Types());
    EXPECT_EQ(hud, m_world.m_pHead->GetNext());
    EXPECT_EQ(b, a->GetNext());
    EXPECT_EQ(d, b->GetNext());
    EXPECT_EQ(c, d->GetNext());
    EXPECT_EQ(shot, m_world.m_pTail->GetPrev());
    // The sentinels end the list with SLG_LIST_END rather than null.
    EXPECT_EQ(SLG_LIST_END, m_world.m_pHead->GetPrev());
    EXPECT_EQ(SLG_LIST_END, m_world.m_pTail->GetNext());
}

TEST_F(WorldCore, GroupHeadIsSetAtOnceAndHandedOnWhenItDies)
{
    CSlgTestObject* first = Add(0x40);
    // Types 0x40 and 0x48 both fall in group 4, and the first one registered becomes its head at
    // once.
    EXPECT_EQ(first->GetHandle(), m_world.m_hGroupHeads[4]);
    CSlgTestObject* second = Add(0x48);
    EXPECT_EQ(first->GetHandle(), m_world.m_hGroupHeads[4]);

    first->SetDead(1);
    // The dead object's own Update passes the group head on to the next object of the same group.
    first->Update(0.016f);
    EXPECT_EQ(second->GetHandle(), m_world.m_hGroupHeads[4]);

    second->SetDead(1);
    second->Update(0.016f);
    // With no object of the group left, the head becomes null instead of pointing at another
    // group.
    EXPECT_TRUE(m_world.m_hGroupHeads[4].IsNull());
    EXPECT_TRUE(m_world.FirstEntityOfGroup(4).IsNull());
}

TEST_F(WorldCore, ObjectsBehindTheHeadSentinelHeadTheirGroup)
{
    // Group 0 starts right behind the head sentinel, which has type 0 too.
    CSlgTestObject* menu = Add(SLGTYPE_RINGMENU);
    EXPECT_EQ(menu->GetHandle(), m_world.m_hGroupHeads[0]);
    // The cache is cleared by hand to check that an ordinary Update refills it.
    m_world.m_hGroupHeads[0] = SLG_NULL_HANDLE;
    menu->Update(0.016f); // the default update repairs the cache
    EXPECT_EQ(menu->GetHandle(), m_world.m_hGroupHeads[0]);
}

TEST_F(WorldCore, HeadCacheRepairsItselfAfterAnInsertionInFront)
{
    CSlgTestObject* later = Add(0x48);
    // Type 0x40 sorts before 0x48, so this later object is linked ahead of the current group head.
    CSlgTestObject* earlier = Add(0x40);
    // Inserted in front of the head; the registration already names it, the old head leaves it alone.
    EXPECT_EQ(earlier->GetHandle(), m_world.m_hGroupHeads[4]);
    later->Update(0.016f);
    EXPECT_EQ(earlier->GetHandle(), m_world.m_hGroupHeads[4]);
}

TEST_F(WorldCore, FirstEntityOfGroupFallsThroughToTheNextGroup)
{
    CSlgTestObject* text = Add(SLGTYPE_HUDTEXT);
    // With group 4 empty, the search returns the first object of a later group.
    EXPECT_EQ(text->GetHandle(), m_world.FirstEntityOfGroup(4));
    CSlgTestObject* shot = Add(SLGTYPE_SHOT);
    EXPECT_EQ(shot->GetHandle(), m_world.FirstEntityOfGroup(4));
    // No group at or past 15 holds an object, so the search finds nothing.
    EXPECT_TRUE(m_world.FirstEntityOfGroup(15).IsNull());
}

TEST_F(WorldCore, FindUnitByCodeWalksTheUnitsAndWideAlsoTheNextGroup)
{
    // The ring menu carries code 7 too, but it lies outside the unit run, so the player is found
    // instead.
    Add(SLGTYPE_RINGMENU, 7);
    CSlgTestObject* player = Add(0x40, 7, 0x1000, 0x10);
    CSlgTestObject* enemy = Add(0x60, 9);
    CSlgTestObject* big = Add(0x80, 11, 0x8000);
    Add(SLGTYPE_SHOT, 12);

    EXPECT_EQ(player->GetHandle(), m_world.FindUnitByCode(7, 0));
    EXPECT_EQ(enemy->GetHandle(), m_world.FindUnitByCode(9, 0));
    EXPECT_TRUE(m_world.FindUnitByCode(11, 0).IsNull());
    // Type 0x80 is searched only when the second argument is 1, which widens the walk to the next
    // group.
    EXPECT_EQ(big->GetHandle(), m_world.FindUnitByCode(11, 1));
    EXPECT_TRUE(m_world.FindUnitByCode(12, 1).IsNull());
}

// The type bytes a range walks, in order.
std::vector<int> TypesOf(const SlgEntityRange& range)
{
    std::vector<int> types;
    for (CSlgEntity* o : range)
        types.push_back(o->GetType());
    return types;
}

TEST_F(WorldCore, NamedRangesWalkTheirRunsOfTheList)
{
    for (uint8_t type :
         {uint8_t{SLGTYPE_RINGMENU}, uint8_t{0x40}, uint8_t{0x48}, uint8_t{0x50}, uint8_t{0x60},
          uint8_t{0x7F}, uint8_t{0x80}, uint8_t{SLGTYPE_SHOT}, uint8_t{SLGTYPE_HUDTEXT}})
        ASSERT_NE(nullptr, Add(type));

    EXPECT_EQ((std::vector<int>{0x40, 0x48, 0x50, 0x60, 0x7F}), TypesOf(m_world.Units()));
    EXPECT_EQ((std::vector<int>{0x40, 0x48, 0x50, 0x60, 0x7F, 0x80}), TypesOf(m_world.UnitsWide()));
    EXPECT_EQ((std::vector<int>{0x40, 0x48}), TypesOf(m_world.ObjectsOfGroup(SLGGROUP_UNIT1000)));
    EXPECT_EQ((std::vector<int>{0x50}), TypesOf(m_world.ObjectsOfGroup(SLGGROUP_UNIT2000)));
    // The walk starts at group 5 and stops after the last type up to 0xAF, so the shot is taken
    // and HUD text is not.
    EXPECT_EQ((std::vector<int>{0x50, 0x60, 0x7F, 0x80, SLGTYPE_SHOT}),
              TypesOf(m_world.ObjectsFrom(5, 0xAF)));
    EXPECT_EQ(Types(), TypesOf(m_world.Objects()));
    EXPECT_EQ((std::vector<int>{0x7F}), TypesOf(m_world.ObjectsOfGroup(SLGGROUP_UNIT3500)));
    // An empty group starts at the next group that has objects, whose types lie past its own run.
    EXPECT_TRUE(m_world.ObjectsOfGroup(9).empty());
}

TEST_F(WorldCore, RangesOfAnEmptyOrUnloadedWorldAreEmpty)
{
    EXPECT_TRUE(m_world.Objects().empty());
    EXPECT_TRUE(m_world.Units().empty());
    // A world that was never loaded has no list, and its ranges must still come out empty.
    CSlgWorld unloaded;
    EXPECT_TRUE(unloaded.Objects().empty());
    EXPECT_TRUE(unloaded.UnitsWide().empty());
}

TEST_F(WorldCore, AnObjectCreatedDuringAWalkBehindTheCurrentOneIsMet)
{
    ASSERT_NE(nullptr, Add(0x40));
    std::vector<int> seen;
    // The range finds each next object only when it moves on, so an object linked in behind the
    // current one is met.
    for (CSlgEntity* o : m_world.Units())
    {
        seen.push_back(o->GetType());
        if (seen.size() == 1)
        {
            ASSERT_NE(nullptr, Add(0x48));
        }
    }
    EXPECT_EQ((std::vector<int>{0x40, 0x48}), seen);
}

TEST_F(WorldCore, DefaultUpdateAgesAndIsAliveFollowsTheDeadFlag)
{
    CSlgTestObject* object = Add(0x40);
    // Each default Update adds its time step to the age: 0.25 + 0.25 = 0.5.
    object->Update(0.25f);
    object->Update(0.25f);
    EXPECT_FLOAT_EQ(0.5f, object->GetAge());
    EXPECT_EQ(1, object->IsAlive());
    object->SetDead(1);
    EXPECT_EQ(0, object->IsAlive());
    // The head sentinel does not age when it is updated.
    m_world.m_pHead->Update(1.0f);
    EXPECT_EQ(0.0f, m_world.m_pHead->GetAge());
}

TEST_F(WorldCore, ReleaseDeletesEveryObjectAndFreesThePool)
{
    // An object that takes another with it when it goes.
    struct Owner : CSlgTestObject
    {
        using CSlgTestObject::CSlgTestObject;
        // Deletes a second registered object from inside a destructor, so Release must cope with
        // objects leaving the list during its own walk.
        ~Owner() override { delete m_pWorld->Lookup(m_hSecond); }
        void Own(const SlgHandle& h) { m_hSecond = h; }
    };
    Owner* owner = CSlgEntity::Create<Owner>(&m_world, 0x40);
    CSlgTestObject* owned = Add(0x48);
    owner->Own(owned->GetHandle());
    Add(SLGTYPE_SHOT);

    // Release returns 0 and clears the list, the object table and the pool, setting the released
    // and ending flags.
    EXPECT_EQ(0, m_world.Release(0));
    EXPECT_EQ(0, m_world.m_bLoaded);
    EXPECT_EQ(1, m_world.m_bReleased);
    EXPECT_EQ(1, m_world.m_bEndingStarted);
    EXPECT_EQ(nullptr, m_world.m_pHead);
    EXPECT_EQ(nullptr, m_world.m_ppObjects);
    EXPECT_FALSE(PoolIsBuilt());
    EXPECT_EQ(0, m_world.Release(0)); // nothing happens twice
}

TEST(WorldConstruction, FieldsStartAsTheBattleExpects)
{
    CSlgWorld world;
    // These are the constructor's starting values, which the battle code relies on before any
    // load.
    EXPECT_EQ(-1, world.m_nEndCode);
    EXPECT_EQ(-1, world.m_nLoadDone);
    EXPECT_EQ(-1, world.m_nLoadPhase);
    EXPECT_EQ(1, world.m_nLoadExpected);
    EXPECT_EQ(-1, world.m_nSupplyUnit);
    EXPECT_EQ(-1, world.m_nRepairUnit);
    EXPECT_FLOAT_EQ(5.0f, world.m_fEndCheckInterval);
    EXPECT_FLOAT_EQ(999999.0f, world.m_fNearestCandidate);
    EXPECT_EQ(0, world.m_bLoaded);
    // Nothing is registered before the registry exists.
    CSlgTestObject loose(&world);
    // Before loading there is no registry, so registration yields the null handle.
    EXPECT_TRUE(world.RegisterEntity(&loose, 0x40).IsNull());
}

} // namespace
