// The link beam between two battle objects on a headless world: its fade by age, the stretch from the
// source's frame to the target, its end when an end goes, a link of no length, what it gives back, and the
// link the supply and repair services start.
#include "UnitTestSupport.h"

#include "battle/units/SlgModelFx.h"
#include "battle/units/SlgOrder.h"
#include "battle/units/SlgOrderService.h"

#include <cmath>
#include <vector>

namespace {

using namespace unittest;
using XMath::Matrix;
using XMath::Vector3;

Vector3 Row(const Matrix& m, int r)
{
    return Vector3(m.m[r][0], m.m[r][1], m.m[r][2]);
}

class SlgModelFxTest : public SlgUnitTest
{
protected:
    void SetUp() override
    {
        SlgUnitTest::SetUp();
        m_beam = m_mgr.OpenMObj(m_ship.c_str());
        ASSERT_FALSE(m_beam.IsNull());
        m_source = End(Vector3(100.0f, 0.0f, 0.0f));
        m_target = End(Vector3(100.0f, 5.0f, 1010.0f));
        ASSERT_TRUE(m_source && m_target);
        m_source->m_hModel = m_mgr.OpenMObj(m_ship.c_str());
        m_turret = m_mgr.GetFrameIndex(m_source->m_hModel, "Turret");
        ASSERT_NE(m_turret, kMObjNotFound);
        PlaceSource();
    }
    void TearDown() override
    {
        // The ends' models are the test's; the world deletes the objects themselves.
        if (m_world.IsValid(m_sourceHandle))
            m_mgr.CloseMObj(m_source->m_hModel);
        m_mgr.CloseMObj(m_beam);
        SlgUnitTest::TearDown();
    }

    CSlgTestObject* End(const Vector3& at)
    {
        CSlgTestObject* o = CSlgEntity::Create<CSlgTestObject>(&m_world, 0x48);
        if (o)
            o->m_position = at;
        return o;
    }
    // The source's model stands at its position, so its turret frame is 5 up and 10 ahead of it.
    void PlaceSource()
    {
        m_sourceHandle = m_source->GetHandle();
        Matrix m;
        m._41 = m_source->m_position.x;
        m._42 = m_source->m_position.y;
        m._43 = m_source->m_position.z;
        m_mgr.SetWorldMatrix(m_source->m_hModel, m);
        m_mgr.Update(m_source->m_hModel);
    }
    Vector3 TurretPoint() const { return m_source->m_position + Vector3(0.0f, 5.0f, 10.0f); }

    CSlgModelFx* Link(float duration = 2.0f)
    {
        return CSlgModelFx::Create(&m_world, m_beam, m_source->GetHandle(), m_turret, m_target->GetHandle(),
                                   duration);
    }
    int Alpha(const CSlgModelFx* fx)
    {
        XMath::Color c;
        EXPECT_EQ(0, m_mgr.GetColor(fx->GetModel(), c));
        return static_cast<int>(std::lround(c.a * 255.0f));
    }
    bool ModelOpen(Handle<tagModel> h) const
    {
        CMObj* object = nullptr;
        return m_mgr.GetMObjPtr(h, &object) == 0;
    }
    bool InScene(Handle<tagModel> h) { return m_scene.SetFogParam(h, FALSE, nullptr, nullptr, nullptr) == 0; }
    int Objects() const
    {
        int n = 0;
        for (CSlgEntity* o = m_world.m_pHead->GetNext(); o && o != m_world.m_pTail; o = o->GetNext())
            n++;
        return n;
    }

    Handle<tagModel> m_beam;
    CSlgTestObject* m_source = nullptr;
    CSlgTestObject* m_target = nullptr;
    SlgHandle m_sourceHandle;
    DWORD m_turret = 0;
};

TEST_F(SlgModelFxTest, AlphaFadesInAndOutByAgeAndTheLinkDiesAfterItsTime)
{
    struct Case
    {
        float duration, t;
        int alpha;
        bool expired;
    };
    const Case cases[] = {
        // 0.4 s: the fade-in never reaches 255 before the fade-out takes over.
        {0.4f, 0.0f, 0, false},
        {0.4f, 0.1f, 102, false},
        {0.4f, 0.2f, 204, false},
        {0.4f, 0.25f, 76, false},
        {0.4f, 0.375f, 12, false},
        {0.4f, 0.4f, 0, false},
        {0.4f, 0.41f, 255, true},
        // 2.0 s: in over 0.25 s, full until 1.5 s, out by 2.0 s.
        {2.0f, 0.125f, 127, false},
        {2.0f, 0.25f, 255, false},
        {2.0f, 1.0f, 255, false},
        {2.0f, 1.5f, 255, false},
        {2.0f, 1.75f, 127, false},
        {2.0f, 2.0f, 0, false},
        {2.0f, 2.01f, 255, true},
    };
    for (const Case& c : cases)
    {
        bool expired = !c.expired;
        EXPECT_EQ(c.alpha, CSlgModelFx::AlphaAt(c.t, c.duration, &expired)) << c.duration << " at " << c.t;
        EXPECT_EQ(c.expired, expired) << c.duration << " at " << c.t;
    }

    // The model takes the alpha of the age before each update; past its time the link is dead.
    CSlgModelFx* fx = Link(0.4f);
    ASSERT_NE(fx, nullptr);
    const int expected[] = {0, 127, 76, 12};
    for (int alpha : expected)
    {
        fx->Update(0.125f);
        EXPECT_EQ(alpha, Alpha(fx));
        EXPECT_FALSE(fx->IsDead());
    }
    fx->Update(0.125f); // aged 0.5
    EXPECT_TRUE(fx->IsDead());
}

TEST_F(SlgModelFxTest, StretchesFromTheSourceFrameToTheTargetAndFollowsThem)
{
    CSlgModelFx* fx = Link();
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(SLGTYPE_LINKEFFECT, fx->GetType());
    EXPECT_TRUE(InScene(fx->GetModel()));
    EXPECT_NE(fx->GetModel(), m_beam); // a copy of its own

    // Straight ahead, 1000 long: +z unturned, no stretch.
    Matrix m = fx->GetWorldMatrix();
    EXPECT_TRUE(Near(TurretPoint(), Row(m, 3)));
    EXPECT_TRUE(Near(Vector3(0.0f, 0.0f, 1.0f), Row(m, 2)));

    // Both ends move: the link starts at the turret's new place and its +z row is d x 0.001.
    m_source->m_position = Vector3(-200.0f, 50.0f, 300.0f);
    PlaceSource();
    const Vector3 d(300.0f, 0.0f, 400.0f);
    m_target->m_position = TurretPoint() + d;
    fx->Update(0.1f);
    m = fx->GetWorldMatrix();
    EXPECT_TRUE(Near(TurretPoint(), Row(m, 3)));
    EXPECT_TRUE(Near(d * 0.001f, Row(m, 2)));
    // The cross-section keeps its size and stands square to the link.
    for (int r : {0, 1})
    {
        EXPECT_NEAR(1.0f, Row(m, r).Length(), 1e-5f);
        EXPECT_NEAR(0.0f, Row(m, r).Dot(d), 1e-3f);
    }
    // The model's own (1000 units along +z) end lands on the target.
    const Vector3 end(0.0f, 0.0f, 1000.0f);
    Vector3 tip;
    D3DXVec3TransformCoord(&tip, &end, &m);
    EXPECT_TRUE(Near(m_target->m_position, tip, 1e-2f));
    Matrix placed;
    ASSERT_EQ(0, m_mgr.GetWorldMatrix(fx->GetModel(), placed));
    EXPECT_TRUE(Near(Row(m, 2), Row(placed, 2)));
    EXPECT_TRUE(Near(Row(m, 3), Row(placed, 3)));
}

TEST_F(SlgModelFxTest, AnEndThatGoesEndsTheLinkAtItsNextUpdate)
{
    for (bool sourceGoes : {true, false})
    {
        SCOPED_TRACE(sourceGoes ? "source" : "target");
        CSlgModelFx* fx = Link(10.0f);
        ASSERT_NE(fx, nullptr);
        const SlgHandle fxHandle = fx->GetHandle();
        const Handle<tagModel> copy = fx->GetModel();
        fx->Update(0.1f);
        EXPECT_FALSE(fx->IsDead());

        CSlgTestObject*& gone = sourceGoes ? m_source : m_target;
        if (sourceGoes)
            m_mgr.CloseMObj(m_source->m_hModel);
        delete gone;
        fx->Update(0.1f);
        EXPECT_TRUE(fx->IsDead());
        m_world.Update(0.0f);
        EXPECT_FALSE(m_world.IsValid(fxHandle));
        EXPECT_FALSE(ModelOpen(copy));
        EXPECT_FALSE(InScene(copy));

        gone = End(sourceGoes ? Vector3(100.0f, 0.0f, 0.0f) : Vector3(100.0f, 5.0f, 1010.0f));
        ASSERT_NE(gone, nullptr);
        if (sourceGoes)
        {
            m_source->m_hModel = m_mgr.OpenMObj(m_ship.c_str());
            PlaceSource();
        }
    }
}

TEST_F(SlgModelFxTest, ALinkOfNoLengthStaysFiniteAndKeepsItsHeading)
{
    // Created with both ends at one point: a beam of no length at the turret.
    m_target->m_position = TurretPoint();
    CSlgModelFx* fx = Link();
    ASSERT_NE(fx, nullptr);
    Matrix m = fx->GetWorldMatrix();
    EXPECT_TRUE(Finite(m));
    EXPECT_TRUE(Near(Vector3(), Row(m, 2)));
    EXPECT_TRUE(Near(TurretPoint(), Row(m, 3)));

    // Heading off along +x, then collapsing again: the last heading stays, the length goes.
    m_target->m_position = TurretPoint() + Vector3(500.0f, 0.0f, 0.0f);
    fx->Update(0.1f);
    const Vector3 side = Row(fx->GetWorldMatrix(), 0);
    EXPECT_TRUE(Near(Vector3(0.5f, 0.0f, 0.0f), Row(fx->GetWorldMatrix(), 2)));
    m_target->m_position = TurretPoint();
    fx->Update(0.1f);
    m = fx->GetWorldMatrix();
    EXPECT_TRUE(Finite(m));
    EXPECT_TRUE(Near(Vector3(), Row(m, 2)));
    EXPECT_TRUE(Near(side, Row(m, 0)));
    Matrix placed;
    ASSERT_EQ(0, m_mgr.GetWorldMatrix(fx->GetModel(), placed));
    EXPECT_TRUE(Finite(placed));
}

TEST_F(SlgModelFxTest, EverythingGoesBackOnceTheLinkHasDied)
{
    const size_t free = FreeBlocks();
    const int objects = Objects();
    CSlgModelFx* fx = Link(0.4f);
    ASSERT_NE(fx, nullptr);
    const SlgHandle handle = fx->GetHandle();
    const Handle<tagModel> copy = fx->GetModel();
    EXPECT_EQ(objects + 1, Objects());
    EXPECT_TRUE(ModelOpen(copy));
    int frames = 0;
    while (m_world.IsValid(handle) && frames < 100)
    {
        m_world.Update(0.05f);
        frames++;
    }
    EXPECT_FALSE(m_world.IsValid(handle));
    EXPECT_GT(frames, 3);
    EXPECT_EQ(objects, Objects());
    EXPECT_EQ(free, FreeBlocks());
    EXPECT_FALSE(ModelOpen(copy));
    EXPECT_FALSE(InScene(copy));
    EXPECT_TRUE(ModelOpen(m_beam)); // the model copied from stays its owner's
}

TEST_F(SlgModelFxTest, ALinkThatCannotBeMadeLeavesNothingBehind)
{
    const size_t free = FreeBlocks();
    const int objects = Objects();
    // No model, and a model already closed: the copy fails after the registration.
    EXPECT_EQ(nullptr, CSlgModelFx::Create(&m_world, Handle<tagModel>(), m_source->GetHandle(), m_turret,
                                           m_target->GetHandle(), 1.0f));
    const Handle<tagModel> closed = m_mgr.OpenMObj(m_ship.c_str());
    m_mgr.CloseMObj(closed);
    EXPECT_EQ(nullptr, CSlgModelFx::Create(&m_world, closed, m_source->GetHandle(), m_turret,
                                           m_target->GetHandle(), 1.0f));
    EXPECT_EQ(objects, Objects());
    EXPECT_EQ(free, FreeBlocks());
    // The slot went back once: the next object registers and links into the list as usual.
    CSlgModelFx* fx = Link();
    ASSERT_NE(fx, nullptr);
    EXPECT_TRUE(m_world.IsValid(fx->GetHandle()));
    EXPECT_EQ(objects + 1, Objects());
    delete fx;
    EXPECT_EQ(objects, Objects());

    // A full registry refuses the link before any copy is made.
    std::vector<CSlgTestObject*> fillers;
    while (CSlgTestObject* o = CSlgEntity::Create<CSlgTestObject>(&m_world, 0x90))
        fillers.push_back(o);
    ASSERT_FALSE(fillers.empty());
    EXPECT_EQ(nullptr, Link());
    for (CSlgTestObject* o : fillers)
        delete o;
    EXPECT_EQ(objects, Objects());
    EXPECT_EQ(free, FreeBlocks());
}

class SlgServiceLinkTest : public SlgUnitTest
{
protected:
    void SetUp() override
    {
        SlgUnitTest::SetUp();
        m_world.Stage().m_nAreaWidth = m_world.Stage().m_nAreaDepth = 200000;
        m_world.m_fSupplyCostRate = 1.0f;
        FakeRingMenu* menu = CSlgEntity::Create<FakeRingMenu>(&m_world, 3);
        ASSERT_NE(menu, nullptr);
        m_world.m_hud.hRingMenu = menu->GetHandle();
    }

    CSlgUnit* Unit(uint16_t id, uint16_t code, const Vector3& at, bool link)
    {
        CSlgUnit* u = MakeUnit(id, code, 0x10, 0x40, 0, at);
        EXPECT_NE(u, nullptr);
        if (!u)
            return nullptr;
        u->SetRoutine(&CSlgUnit::IdleRoutine);
        if (link)
        {
            // The unit owns its link model, as the definition reader hands it over.
            u->Effects().hFurtherModel = m_mgr.OpenMObj(m_ship.c_str());
            u->Effects().dwFurtherModelFrame = m_mgr.GetFrameIndex(u->m_hModel, "Turret");
            u->Effects().fTime76 = 1.5f;
        }
        return u;
    }

    std::vector<CSlgModelFx*> Links() const
    {
        std::vector<CSlgModelFx*> links;
        for (CSlgEntity* o = m_world.m_pHead->GetNext(); o && o != m_world.m_pTail; o = o->GetNext())
            if (o->GetType() == SLGTYPE_LINKEFFECT)
                links.push_back(static_cast<CSlgModelFx*>(o));
        return links;
    }
};

TEST_F(SlgServiceLinkTest, ARepairLinksRepairerToTargetAndASupplyTheSupplyUnitToTheUnit)
{
    CSlgUnit* s = Unit(1, 0x1000, Vector3(0.0f, 0.0f, 400.0f), true);
    CSlgUnit* u = Unit(2, 0x1005, Vector3(), true);
    CSlgUnit* t = Unit(3, 0x1002, Vector3(600.0f, 0.0f, 0.0f), false);
    ASSERT_TRUE(s && u && t);
    m_world.m_hPlayerUnits[0] = s->GetHandle();
    t->Gauges().nDurability = 500;

    CSlgOrderRepair* repair = new CSlgOrderRepair(u, &m_world);
    repair->SetTarget(t->GetHandle());
    EXPECT_EQ(1, repair->Update(0.1f));
    delete repair;
    std::vector<CSlgModelFx*> links = Links();
    ASSERT_EQ(1u, links.size());
    EXPECT_EQ(u->GetHandle(), links[0]->m_hSource);
    EXPECT_EQ(t->GetHandle(), links[0]->m_hTarget);
    EXPECT_EQ(u->Effects().dwFurtherModelFrame, links[0]->m_dwSourceFrame);
    EXPECT_FLOAT_EQ(1.5f, links[0]->m_fDuration);

    CSlgOrderSupply* supply = new CSlgOrderSupply(t, &m_world);
    EXPECT_EQ(1, supply->Update(0.1f));
    delete supply;
    links = Links();
    ASSERT_EQ(2u, links.size());
    const CSlgModelFx* second = links[0]->m_hSource == s->GetHandle() ? links[0] : links[1];
    EXPECT_EQ(s->GetHandle(), second->m_hSource);
    EXPECT_EQ(t->GetHandle(), second->m_hTarget);

    // A repairer without a link model serves without a link.
    t->Gauges().nDurability = 500;
    repair = new CSlgOrderRepair(t, &m_world);
    repair->SetTarget(u->GetHandle());
    u->Gauges().nDurability = 10;
    t->Gauges().nMaxEnergy = t->Gauges().nEnergy = 1000;
    EXPECT_EQ(1, repair->Update(0.1f));
    delete repair;
    EXPECT_EQ(2u, Links().size());
}

} // namespace
