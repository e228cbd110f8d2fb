/*
 * Decides when a battle ends and freezes its results. Each UpdateEnding call adds the step to two
 * timers: one paces calls to TestEndConditions, which checks the stage's end flags in a fixed
 * order, sets m_nEndCode and m_bWon, and starts the matching cut-in. Once a code is set and no
 * cut-in runs, the ending starts: the ending picture fades in and the stage music stops. After
 * kReleaseDelay more time, FreezeResults copies scores and counts, and the world is released.
 */
#include "battle/world/SlgWorld.h"

#include "battle/world/sound/SlgSoundMan.h"

#include "Orn2DGrp/CGMan.h"
#include "OrnBase/CLog.h"

#include "platform/text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Remaining time at or below this counts as run out, so a clock that stops just above zero still
// ends the stage.
constexpr float kTimeUp = 0.0001f;
// Time the ending must run, in the units of step, before results are frozen and the world
// released.
constexpr float kReleaseDelay = 0.6f;
constexpr DWORD kFadeMs = 500;

// Saturates instead of wrapping, so totals summed in 64 bits are stored as the nearest int.
int ClampToInt(int64_t v)
{
    if (v > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

// True for a list of eight empty handles; the end tests use it to spot a condition with nobody to
// check.
bool AllNull(const SlgHandle (&list)[8])
{
    for (const SlgHandle& h : list)
        if (!h.IsNull())
            return false;
    return true;
}

// Empty entries never match, so a null handle is never found in a list with empty slots.
bool InList(const SlgHandle (&list)[8], const SlgHandle& h)
{
    for (const SlgHandle& entry : list)
        if (!entry.IsNull() && entry == h)
            return true;
    return false;
}

// Inside when every edge's midpoint lies on the outward side of its edge, seen from the point. A region
// whose records do not hold together proves nothing, so it never counts as reached.
bool IsInsideArrival(const SlgQuadMesh& region, const XMath::Vector3& p)
{
    if (!region.pVertices || !region.pFaces || !region.pFaceNormals)
        return false;
    // Faces hold four indices each; only the first two are used, as the ends of one edge.
    for (uint32_t e = 0; e < region.nFaces; e++)
    {
        const uint16_t a = region.pFaces[e * 4];
        const uint16_t b = region.pFaces[e * 4 + 1];
        // An index outside the vertex array makes the region unusable, so the point is reported as
        // not inside.
        if (a >= region.nVertices || b >= region.nVertices)
            return false;
        const XMath::Vector3 mid = (region.pVertices[a] + region.pVertices[b]) * 0.5f;
        XMath::Vector3 d = mid - p;
        const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // A point exactly on a midpoint leaves d zero; the dot is then 0, which fails the test
        // below.
        if (len > 0.0f)
            d = d * (1.0f / len);
        // Written as a negation so a NaN dot also counts as outside. Example: for a square with
        // outward normals, a point at its centre gives each edge direction equal to its normal, so
        // each dot is 1.
        if (!(Dot(d, region.pFaceNormals[e]) > 0.0f))
            return false;
    }
    return true;
}

} // namespace

int CSlgWorld::UpdateEnding(float step)
{
    // Parts of the battle that fail mark the ending as started without an outcome; left so, no test and no
    // timer would run again and the battle would never end. It ends as lost instead, with its own code.
    if (m_bEndingStarted && m_nEndCode == SLGEND_CODE_RUNNING)
    {
        LogFailure("CSlgWorld", "the battle stopped without an outcome; it ends with end code %d",
                   SLGEND_CODE_ERROR);
        m_nEndCode = SLGEND_CODE_ERROR;
        m_bWon = 0;
        m_bEndingStarted = 0;
    }

    // Subtracting keeps the leftover: with an interval of 0.5 and 0.7 accumulated, 0.2 carries
    // over. At most one test runs per call.
    m_fEndCheckTime += step;
    if (m_fEndCheckTime >= m_fEndCheckInterval)
    {
        m_fEndCheckTime -= m_fEndCheckInterval;
        if (!m_bEndingStarted)
            TestEndConditions();
    }

    if (m_nEndCode != SLGEND_CODE_RUNNING)
    {
        // This timer only counts from the start of the ending, because it is reset to zero below
        // when the ending starts.
        m_fEndingTimer += step;
        // A cut-in that is gone can no longer clear its flag; the ending must not wait on it.
        const bool cutInRunning = m_bCutIn && IsValid(m_hud.hCutIn);
        if (!cutInRunning && !m_bEndingStarted)
        {
            m_fEndingTimer = 0.0f;
            m_bEndingStarted = 1;
            if (m_services.GMan() && m_hEndingPicture)
            {
                m_services.GMan()->SetDiffuseColor(m_hEndingPicture, 0xFFFFFFFF);
                m_services.GMan()->SetEffect(m_hEndingPicture, GOBJ_EFFECT_FADEIN, kFadeMs, 0, 0);
            }
            CSlgSoundMan* music = m_services.MusicSound();
            // A stage music name of "NULL", in any case, means there is no stage music to stop.
            if (music && lstrcmpiA(m_szStageBgm, "NULL") != 0 && m_hStageBgm)
                music->Stop(m_hStageBgm, 0, 0);
        }
    }

    // Returns 1 only on the call that releases the world.
    if (m_bEndingStarted && m_fEndingTimer > kReleaseDelay)
    {
        FreezeResults();
        Release(1);
        return 1;
    }
    return 0;
}

int CSlgWorld::TestEndConditions()
{
    // Each block below runs only while the code is still running, so the first condition met wins.
    // Time over, a defeat, is checked before every victory. The result is 1 whenever a code is
    // set, including one set before this call.
    const SlgEntityRange all = Units();
    auto units = [all](auto&& visit) {
        for (CSlgEntity* o : all)
            visit(o);
    };
    auto decide = [this](int code, int won, int kind) {
        m_nEndCode = code;
        m_bWon = won;
        if (ISlgCutIn* cutIn = LookupFace<ISlgCutIn>(m_hud.hCutIn))
            cutIn->Start(kind);
    };

    if (m_nEndCode == SLGEND_CODE_RUNNING && (m_dwEndFlags & SLGEND_TIMEOVER) &&
        m_clock.RemainingTime() <= kTimeUp)
    {
        m_clock.SetRemainingTime(0.0f);
        decide(SLGEND_CODE_DEFEAT, 0, DEMO_TIMEOVER);
    }

    // Every stage carries the protect condition; one that protects nobody would be lost at once unless its
    // table says otherwise, so the condition is dropped for it.
    if ((m_dwEndFlags & SLGEND_PROTECT) && !(m_dwEndFlags & SLGEND_PROTECT_ANY) && AllNull(m_hProtects))
    {
        LoggingF("CSlgWorld::TestEndConditions - protect condition without protected units; ignored\r\n");
        m_dwEndFlags &= ~static_cast<DWORD>(SLGEND_PROTECT);
    }
    if (m_nEndCode == SLGEND_CODE_RUNNING && (m_dwEndFlags & SLGEND_PROTECT))
    {
        const bool any = (m_dwEndFlags & SLGEND_PROTECT_ANY) != 0;
        // In any-mode, empty slots count as present, so one listed unit missing loses. Otherwise
        // empty slots count as gone. Example: with slots 0 and 1 listed, losing both units makes 8
        // gone, and the stage is lost.
        int gone[8];
        for (int i = 0; i < 8; i++)
            gone[i] = m_hProtects[i].IsNull() ? (any ? 0 : 1) : 1;
        // A unit listed twice is present for both of its entries.
        units([&](CSlgEntity* o) {
            for (int i = 0; i < 8; i++)
                if (!m_hProtects[i].IsNull() && m_hProtects[i] == o->GetHandle())
                    gone[i] = 0;
        });
        int goneCount = 0;
        for (int g : gone)
            goneCount += g;
        if (any ? goneCount > 0 : goneCount == 8)
            decide(SLGEND_CODE_DEFEAT, 0, DEMO_LOSE);
    }

    if (m_nEndCode == SLGEND_CODE_RUNNING && (m_dwEndFlags & SLGEND_GENOCIDE))
    {
        bool enemyLeft = false;
        units([&](CSlgEntity* o) {
            const ISlgUnit* unit = SlgFace<ISlgUnit>(o);
            const ISlgBody* body = SlgFace<ISlgBody>(o);
            // A unit with side at most 0x80, bit 0x10 clear and a life clock not below zero keeps
            // this condition from winning.
            if (unit && body && unit->GetSide() <= 0x80 && !(unit->GetSide() & 0x10) &&
                body->GetLifeClock() >= 0.0f)
                enemyLeft = true;
        });
        if (!enemyLeft)
            decide(SLGEND_CODE_GENOCIDE, 1, DEMO_GENOCIDE);
    }

    // A stage with no target to destroy would be won at once.
    if ((m_dwEndFlags & SLGEND_DESTROY) && AllNull(m_hTargets))
    {
        LoggingF("CSlgWorld::TestEndConditions - destroy condition without targets; ignored\r\n");
        m_dwEndFlags &= ~static_cast<DWORD>(SLGEND_DESTROY);
    }
    if (m_nEndCode == SLGEND_CODE_RUNNING && (m_dwEndFlags & SLGEND_DESTROY))
    {
        bool targetLeft = false;
        units([&](CSlgEntity* o) {
            if (InList(m_hTargets, o->GetHandle()))
                targetLeft = true;
        });
        if (!targetLeft)
            decide(SLGEND_CODE_DESTROY, 1, DEMO_DESTROY);
    }

    if (m_nEndCode == SLGEND_CODE_RUNNING && (m_dwEndFlags & SLGEND_DESTROY_NUM))
    {
        // Summed in 64 bits: kills held by units of type up to 0x4F, plus the seven tally classes.
        // Example: 3 plus 5 reaches a target of 8.
        int64_t kills = 0;
        units([&](CSlgEntity* o) {
            if (o->GetType() > 0x4F)
                return;
            if (const ISlgUnit* unit = SlgFace<ISlgUnit>(o))
                kills += unit->GetScore().nKills;
        });
        for (int cls = 0; cls < 7; cls++)
            kills += m_tally.kills[cls];
        if (kills >= m_nDestroyTarget)
            decide(SLGEND_CODE_DESTROY_NUM, 1, DEMO_DESTROY_NUM);
    }

    if (m_nEndCode == SLGEND_CODE_RUNNING && (m_dwEndFlags & SLGEND_ARRIVAL) && m_stage.m_arrival.bPresent)
    {
        // Every listed unit with a body and no running death clock must be inside the region.
        // Skipped units do not count, and tested must be above zero, so a stage with no such unit
        // cannot win this way.
        bool failed = false;
        int tested = 0;
        units([&](CSlgEntity* o) {
            if (failed || !InList(m_hArrivals, o->GetHandle()))
                return;
            const ISlgBody* body = SlgFace<ISlgBody>(o);
            const ISlgUnit* unit = SlgFace<ISlgUnit>(o);
            if (!body || (unit && unit->GetDeathClock() > 0.0f))
                return;
            tested++;
            if (!IsInsideArrival(m_stage.m_arrival, body->GetPosition()))
                failed = true;
        });
        if (!failed && tested > 0)
            decide(SLGEND_CODE_ARRIVAL, 1, DEMO_ARRIVAL);
    }

    // When both time flags are set, the time-over defeat above is decided first.
    if (m_nEndCode == SLGEND_CODE_RUNNING && (m_dwEndFlags & SLGEND_PASSTIME) &&
        m_clock.RemainingTime() <= kTimeUp)
    {
        m_clock.SetRemainingTime(0.0f);
        decide(SLGEND_CODE_PASSTIME, 1, DEMO_PASSTIME);
    }

    return m_nEndCode != SLGEND_CODE_RUNNING ? 1 : 0;
}

void CSlgWorld::FreezeResults()
{
    int64_t sum = 0;
    // Handles missing in a slot get an empty score. A missing lead sets durability 0 with a
    // maximum of 1. A missing later slot sets its lost flag at j-1.
    for (int j = 0; j < 6; j++)
    {
        const ISlgUnit* unit = LookupFace<ISlgUnit>(m_hPlayerUnits[j]);
        if (unit)
        {
            m_slotScores[j] = unit->GetScore();
            sum += m_slotScores[j].nTotal;
            m_nPlayerUnits--;
            if (j == 0)
            {
                m_nLeadDurability = unit->GetDurability();
                m_nLeadMaxDurability = unit->GetMaxDurability();
            }
            else
                m_bSlotLost[j - 1] = 0;
        }
        else
        {
            m_slotScores[j] = SlgScore{};
            if (j == 0)
            {
                m_nLeadDurability = 0;
                m_nLeadMaxDurability = 1;
            }
            else
                m_bSlotLost[j - 1] = 1;
        }
    }
    m_nSlotScoreSum = ClampToInt(sum);

    // A negative remaining time becomes 0 and is capped at the int maximum before truncation.
    const double remaining = m_clock.RemainingTime() > 0.0f ? m_clock.RemainingTime() : 0.0;
    m_nRemainingAtEnd = static_cast<int>(std::min<double>(remaining, std::numeric_limits<int>::max()));
    m_nEndCodeAtEnd = m_nEndCode;
    // Adds the escaped counts and clamps the sums to int.
    m_nCountSide30 = ClampToInt(int64_t{CountGroup6Side30()} + m_nEscaped[1]);
    m_nCountSide35 = ClampToInt(int64_t{CountGroup6Side35()} + m_nEscaped[2]);
}

namespace {

int CountGroup6Side(const CSlgWorld& world, uint16_t side)
{
    int count = 0;
    for (CSlgEntity* o : world.ObjectsOfGroup(SLGGROUP_UNIT3000))
    {
        const ISlgUnit* unit = SlgFace<ISlgUnit>(o);
        const ISlgBody* body = SlgFace<ISlgBody>(o);
        // Needs a life clock strictly above zero, unlike the genocide test's not-negative check,
        // and an exact side match.
        if (unit && body && body->GetLifeClock() > 0.0f && unit->GetSide() == side)
            count++;
    }
    return count;
}

} // namespace

int CSlgWorld::CountGroup6Side30() const
{
    return CountGroup6Side(*this, 0x30);
}

int CSlgWorld::CountGroup6Side35() const
{
    return CountGroup6Side(*this, 0x35);
}
