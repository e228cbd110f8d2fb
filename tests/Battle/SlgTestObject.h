// A battle object standing in for the units until they exist: it answers the world's unit and body faces
// from plain fields the tests set.
#pragma once

#include "battle/world/SlgWorld.h"

#include <gtest/gtest.h>

#include <vector>

// Stands in for a unit in the world tests. Every getter returns a public field the test sets
// beforehand, and every setter or notification records what the world passed or how often it
// called, so a test can drive the world and read back its effect.
class CSlgTestObject : public CSlgEntity, public ISlgBody, public ISlgUnit
{
public:
    // The world goes to CSlgEntity; id, code and side are returned unchanged by GetUnitId,
    // GetUnitCode and GetSide, defaulting to 0, 0x2000 and 0x20.
    explicit CSlgTestObject(CSlgWorld* world, uint16_t id = 0, uint16_t code = 0x2000, uint16_t side = 0x20)
        : CSlgEntity(world), m_nId(id), m_nCode(code), m_nSide(side)
    {}

    void Update(float elapsed) override
    {
        // Counts the call and keeps the step before passing it on, so the entity's own update
        // still runs and a test can check how many frames and which elapsed time reached this
        // object.
        m_nUpdates++;
        m_fLastElapsed = elapsed;
        CSlgEntity::Update(elapsed);
    }
    // Draw does nothing but count, so tests can check which objects the world chose to draw.
    void Draw() override { m_nDraws++; }

    Handle<tagModel> GetModel() const override { return m_hModel; }
    XMath::Vector3 GetPosition() const override { return m_position; }
    XMath::Vector3 GetPrevPosition() const override { return m_prevPosition; }
    float GetLifeClock() const override { return m_fLifeClock; }

    uint16_t GetUnitId() const override { return m_nId; }
    uint16_t GetUnitCode() const override { return m_nCode; }
    uint16_t GetSide() const override { return m_nSide; }
    void SetFogEnable(int enable) override { m_nFog = enable; }
    // A counter rather than a flag, so a test can tell one call from several.
    void HideStatus() override { m_nStatusHidden++; }
    void SetDistanceRank(int rank) override { m_nRank = rank; }
    SlgScore GetScore() const override { return m_score; }
    int GetDurability() const override { return m_nDurability; }
    int GetMaxDurability() const override { return m_nMaxDurability; }
    float GetDeathClock() const override { return m_fDeathClock; }
    // Writes out only when a target is set; with m_bHasTarget zero, out keeps whatever the caller
    // passed and 0 is returned.
    int GetOrderTarget(XMath::Vector3& out) const override
    {
        if (!m_bHasTarget)
            return 0;
        out = m_orderTarget;
        return 1;
    }
    void GetClickPictures(HGOBJ pictures[3]) const override
    {
        for (int i = 0; i < 3; i++)
            pictures[i] = m_hPictures[i];
    }
    // A fixed capacity, so a world that limits routes to it can be checked against a known bound.
    int GetRouteCapacity() const override { return 16; }
    void SetRoute(const XMath::Vector3* points, int count) override
    {
        // Replaces any earlier route with a copy of the count points given; a count of 0 leaves it
        // empty.
        m_route.assign(points, points + count);
    }

    uint16_t m_nId;
    uint16_t m_nCode;
    uint16_t m_nSide;
    Handle<tagModel> m_hModel;
    XMath::Vector3 m_position;
    XMath::Vector3 m_prevPosition;
    float m_fLifeClock = 0.0f;
    // Starts at -1 so a test can tell whether SetFogEnable was called; m_nRank works the same way
    // for SetDistanceRank.
    int m_nFog = -1;
    int m_nStatusHidden = 0;
    int m_nRank = -1;
    SlgScore m_score{};
    int m_nDurability = 100;
    int m_nMaxDurability = 100;
    float m_fDeathClock = 0.0f;
    int m_bHasTarget = 0;
    XMath::Vector3 m_orderTarget;
    HGOBJ m_hPictures[3] = {};
    std::vector<XMath::Vector3> m_route;
    int m_nUpdates = 0;
    int m_nDraws = 0;
    // Starts at -1 so an object that was never updated shows a value distinct from any step a test
    // passes.
    float m_fLastElapsed = -1.0f;
};

// A loaded world without managers: the registry, the list ends and the vertex arrays, as the loader leaves
// them.
inline void LoadBareWorld(CSlgWorld& world)
{
    // A failing ASSERT returns from this void function at once, so later steps are skipped and
    // m_bLoaded stays unset; callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test too.
    ASSERT_EQ(0, world.CreateRegistry());
    ASSERT_EQ(0, world.CreateSentinels());
    ASSERT_EQ(0, world.CreateVertexArrays());
    world.m_bLoaded = 1;
}

// Released, and the pool with it.
inline void ReleaseBareWorld(CSlgWorld& world)
{
    // The world is released before the pool is.
    world.Release(0);
    PoolRelease();
}

class SlgWorldTest : public ::testing::Test
{
protected:
    // Without this wrapper, a load that failed inside LoadBareWorld would let the test body run on
    // a half-built world.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(LoadBareWorld(m_world)); }
    void TearDown() override { ReleaseBareWorld(m_world); }

    CSlgTestObject* Add(uint8_t type, uint16_t id = 0, uint16_t code = 0x2000, uint16_t side = 0x20)
    {
        // The type byte goes to Create, and id, code and side are forwarded to the CSlgTestObject
        // constructor.
        return CSlgEntity::Create<CSlgTestObject>(&m_world, type, id, code, side);
    }
    // The type bytes from the head to the tail, ends excluded.
    std::vector<int> Types() const
    {
        std::vector<int> types;
        // Starts after the head and stops at the tail, so the two sentinels never appear; a world
        // with no objects gives an empty vector.
        for (CSlgEntity* o = m_world.m_pHead->GetNext(); o != m_world.m_pTail; o = o->GetNext())
            types.push_back(o->GetType());
        return types;
    }

    CSlgWorld m_world;
};
