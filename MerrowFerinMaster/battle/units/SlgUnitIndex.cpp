#include "battle/units/SlgUnitIndex.h"

#include "battle/units/SlgUnit.h"

#include <algorithm>
#include <cmath>

namespace {

// A unit whose avoidance box reaches further than this is asked by every separation rather than widening
// the fine grid's cells for all.
constexpr float kWideReach = 2048.0f;
constexpr int kFineCells = 128;
constexpr int kCoarseCells = 16;
// Room for rounding between the grid's arithmetic and the distances the callers measure.
constexpr float kSlack = 1.001f;

bool Finite(const XMath::Vector3& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

} // namespace

CSlgUnitIndex* CSlgUnitIndex::Of(CSlgWorld* world)
{
    if (!world)
        return nullptr;
    if (!world->m_pUnitIndex)
        world->m_pUnitIndex = std::make_unique<CSlgUnitIndex>(*world);
    return static_cast<CSlgUnitIndex*>(world->m_pUnitIndex.get());
}

void CSlgUnitIndex::Grid::Reset(float minX, float minZ, float cellSize, int cells, int layers, size_t slots)
{
    x0 = minX;
    z0 = minZ;
    cell = cellSize;
    size = cells;
    heads.assign(static_cast<size_t>(cells) * cells * layers + 1, -1);
    next.assign(slots, -1);
    prev.assign(slots, -1);
    at.assign(slots, -1);
}

int CSlgUnitIndex::Grid::Clamp(float f) const
{
    if (!(f >= 0.0f))
        return 0;
    if (f >= static_cast<float>(size - 1))
        return size - 1;
    return static_cast<int>(f);
}

void CSlgUnitIndex::Grid::Put(int slot, int cellIndex)
{
    const int old = at[slot];
    if (old == cellIndex)
        return;
    if (old >= 0)
    {
        const int p = prev[slot];
        const int n = next[slot];
        (p >= 0 ? next[p] : heads[old]) = n;
        if (n >= 0)
            prev[n] = p;
    }
    at[slot] = cellIndex;
    prev[slot] = -1;
    next[slot] = -1;
    if (cellIndex < 0)
        return;
    const int head = heads[cellIndex];
    next[slot] = head;
    if (head >= 0)
        prev[head] = slot;
    heads[cellIndex] = slot;
}

void CSlgUnitIndex::BeginWalk()
{
    // Anything may have moved the units since the last walk: the grids are made afresh when first asked.
    m_bWalk = true;
    m_bBuilt = false;
}

void CSlgUnitIndex::Updated(CSlgEntity& object)
{
    if (!m_bBuilt || m_nEdits != m_world.m_nUnitListEdits)
        return;
    CSlgUnit* unit = object.AsUnit();
    if (unit && unit->Identity().nIndexStamp == m_nStamp)
        Place(static_cast<int>(unit->Identity().nIndexSlot));
}

void CSlgUnitIndex::EndWalk()
{
    m_bWalk = false;
    m_bBuilt = false;
}

bool CSlgUnitIndex::Ready()
{
    if (!m_bWalk || !m_bEnabled)
        return false;
    // A unit that joined or left the list moves the list places of the others.
    if (!m_bBuilt || m_nEdits != m_world.m_nUnitListEdits)
        Build();
    return true;
}

void CSlgUnitIndex::Build()
{
    m_entries.clear();
    if (++m_nStamp == 0)
        m_nStamp = 1;
    m_nEdits = m_world.m_nUnitListEdits;
    m_bBuilt = true;

    uint32_t ordinal = 0;
    const CSlgEntity* tail = m_world.m_pTail;
    for (CSlgEntity* o = m_world.m_pHead ? m_world.m_pHead->GetNext() : nullptr;
         o && o != SLG_LIST_END && o != tail && o->GetType() <= SLGTYPE_UNIT_WIDE_LAST;
         o = o->GetNext(), ordinal++)
        if (CSlgUnit* unit = o->AsUnit())
        {
            unit->Identity().nIndexStamp = m_nStamp;
            unit->Identity().nIndexSlot = static_cast<uint32_t>(m_entries.size());
            m_entries.push_back(Entry{unit, ordinal, o->GetType() <= SLGTYPE_UNIT_LAST});
        }

    float minX = 0.0f, maxX = 0.0f, minZ = 0.0f, maxZ = 0.0f;
    float reach = 0.0f;
    bool any = false;
    for (const Entry& e : m_entries)
    {
        const XMath::Vector3& p = e.unit->m_position;
        if (!Finite(p))
            continue;
        minX = any ? std::min(minX, p.x) : p.x;
        maxX = any ? std::max(maxX, p.x) : p.x;
        minZ = any ? std::min(minZ, p.z) : p.z;
        maxZ = any ? std::max(maxZ, p.z) : p.z;
        any = true;
        const float far = e.unit->FarSquared(m_world.m_nFrame);
        if (far >= 0.0f && far <= kWideReach * kWideReach)
            reach = std::max(reach, far);
    }
    const float extent = std::max({maxX - minX, maxZ - minZ, 1.0f});
    const float fineCell = std::max({std::sqrt(reach), extent / kFineCells, 1.0f});
    const int fineSize = std::min(kFineCells, static_cast<int>(extent / fineCell) + 1);
    const int coarseSize =
        std::clamp(static_cast<int>(std::sqrt(static_cast<float>(m_entries.size()))), 1, kCoarseCells);
    m_fine.Reset(minX, minZ, fineCell, fineSize, 1, m_entries.size());
    m_coarse.Reset(minX, minZ, extent / coarseSize, coarseSize, 2, m_entries.size());
    for (Span& span : m_spans)
        span = Span{coarseSize, -1, coarseSize, -1};
    for (size_t i = 0; i < m_entries.size(); i++)
        Place(static_cast<int>(i));
}

void CSlgUnitIndex::Place(int slot)
{
    const Entry& e = m_entries[slot];
    CSlgUnit* unit = e.unit;
    const XMath::Vector3& p = unit->m_position;
    const bool finite = Finite(p);

    // Separation measures every unit without a box, or at a distance that is not finite, in full.
    const float far = unit->FarSquared(m_world.m_nFrame);
    const int fineCells = m_fine.size * m_fine.size;
    const bool gridded = finite && far >= 0.0f && far <= m_fine.cell * m_fine.cell;
    m_fine.Put(slot, gridded ? m_fine.Row(p.z) * m_fine.size + m_fine.Column(p.x) : fineCells);

    // A unit at a distance that is not finite is never the nearest.
    int coarse = -1;
    if (e.combat && finite && unit->Identity().nSide <= SLG_SIDE_ACTIVE_MAX)
    {
        const int layer = (unit->Identity().nSide & SLG_SIDE_BIT) ? 1 : 0;
        const int column = m_coarse.Column(p.x);
        const int row = m_coarse.Row(p.z);
        coarse = layer * m_coarse.size * m_coarse.size + row * m_coarse.size + column;
        // Grows only: a side's span covers every cell it was in since the grid was made.
        Span& span = m_spans[layer];
        span.c0 = std::min(span.c0, column);
        span.c1 = std::max(span.c1, column);
        span.r0 = std::min(span.r0, row);
        span.r1 = std::max(span.r1, row);
    }
    m_coarse.Put(slot, coarse);
}

bool CSlgUnitIndex::WalkStart(uint8_t lastType, uint32_t& ordinal, bool& empty)
{
    ordinal = 0;
    empty = false;
    // The walks start at the cached head of the first unit group, which need not be the group's first object.
    const CSlgEntity* first = m_world.Lookup(m_world.FirstEntityOfGroup(SLGGROUP_UNIT1000));
    if (!first || first->GetType() > lastType)
    {
        empty = true;
        return true;
    }
    const CSlgUnit* unit = const_cast<CSlgEntity*>(first)->AsUnit();
    if (!unit || unit->Identity().nIndexStamp != m_nStamp)
        return false;
    ordinal = m_entries[unit->Identity().nIndexSlot].ordinal;
    return true;
}

const std::vector<CSlgUnit*>* CSlgUnitIndex::Neighbours(const XMath::Vector3& point)
{
    if (!Ready() || !Finite(point))
        return nullptr;
    uint32_t start = 0;
    bool empty = false;
    if (!WalkStart(SLGTYPE_UNIT_WIDE_LAST, start, empty))
        return nullptr;
    m_found.clear();
    if (empty)
        return &m_found;

    m_slots.clear();
    auto gather = [this, start](int cellIndex) {
        for (int s = m_fine.heads[cellIndex]; s >= 0; s = m_fine.next[s])
            if (m_entries[s].ordinal >= start)
                m_slots.push_back(s);
    };
    const float half = m_fine.cell * kSlack + 1.0f;
    const int c0 = m_fine.Column(point.x - half);
    const int c1 = m_fine.Column(point.x + half);
    const int r0 = m_fine.Row(point.z - half);
    const int r1 = m_fine.Row(point.z + half);
    for (int r = r0; r <= r1; r++)
        for (int c = c0; c <= c1; c++)
            gather(r * m_fine.size + c);
    gather(m_fine.size * m_fine.size);
    // Slots follow the list.
    std::sort(m_slots.begin(), m_slots.end());
    for (int s : m_slots)
        m_found.push_back(m_entries[s].unit);
    return &m_found;
}

bool CSlgUnitIndex::Nearest(const XMath::Vector3& from, uint16_t side, float range, CSlgUnit*& nearest)
{
    nearest = nullptr;
    if (!Ready())
        return false;
    uint32_t start = 0;
    bool empty = false;
    if (!WalkStart(SLGTYPE_UNIT_LAST, start, empty))
        return false;
    // From a place that is not finite every distance fails the comparison, as does every one against a
    // range that is not a number.
    if (empty || side > SLG_SIDE_ACTIVE_MAX || !Finite(from) || std::isnan(range))
        return true;

    const int size = m_coarse.size;
    const int layer = (side & SLG_SIDE_BIT) ? 0 : 1;
    const Span& span = m_spans[layer];
    const int base = layer * size * size;
    const double cell = m_coarse.cell;
    float best = range;
    int bestSlot = -1;
    auto reach = [&best] {
        const double r = static_cast<double>(best) * kSlack + 1.0;
        return r * r;
    };
    // The squared distance from the point to a block of cells; the edge cells also hold what lies beyond.
    auto gap = [&](int c0, int c1, int r0, int r1) {
        auto along = [size, cell](double at, double origin, int first, int last) {
            const double lo = origin + first * cell;
            const double hi = origin + (last + 1) * cell;
            if (first > 0 && at < lo)
                return lo - at;
            if (last < size - 1 && at > hi)
                return at - hi;
            return 0.0;
        };
        const double gx = along(from.x, m_coarse.x0, c0, c1);
        const double gz = along(from.z, m_coarse.z0, r0, r1);
        return gx * gx + gz * gz;
    };
    if (span.c0 > span.c1 || gap(span.c0, span.c1, span.r0, span.r1) > reach())
        return true;

    auto visit = [&](int i, int j) {
        const int head = m_coarse.heads[base + j * size + i];
        if (head < 0 || gap(i, i, j, j) > reach())
            return;
        for (int s = head; s >= 0; s = m_coarse.next[s])
        {
            if (m_entries[s].ordinal < start)
                continue;
            CSlgUnit* unit = m_entries[s].unit;
            if (unit->m_fLifeClock < 0.0f || !SlgOpposing(side, unit->Identity().nSide))
                continue;
            const float d = (unit->m_position - from).Length();
            if (d < best || (bestSlot >= 0 && d == best && s < bestSlot))
            {
                best = d;
                bestSlot = s;
            }
        }
    };
    auto row = [&](int j, int i0, int i1) {
        if (j < span.r0 || j > span.r1)
            return;
        for (int i = std::max(i0, span.c0); i <= std::min(i1, span.c1); i++)
            visit(i, j);
    };
    // Rings of cells around the point's cell, nearest first, over the cells the side has been in: every cell
    // of ring k lies at least k - 1 cells away (also when the point lies beyond the grid and its cell is
    // clamped to the edge).
    const int ci = m_coarse.Column(from.x);
    const int cj = m_coarse.Row(from.z);
    const int first = std::max({0, span.c0 - ci, ci - span.c1, span.r0 - cj, cj - span.r1});
    const int last = std::max({ci - span.c0, span.c1 - ci, cj - span.r0, span.r1 - cj});
    for (int ring = first; ring <= last; ring++)
    {
        if (ring > 0 && static_cast<double>(ring - 1) * cell * (ring - 1) * cell > reach())
            break;
        row(cj - ring, ci - ring, ci + ring);
        if (ring == 0)
            continue;
        row(cj + ring, ci - ring, ci + ring);
        for (int j = std::max(cj - ring + 1, span.r0); j <= std::min(cj + ring - 1, span.r1); j++)
        {
            if (ci - ring >= span.c0)
                visit(ci - ring, j);
            if (ci + ring <= span.c1)
                visit(ci + ring, j);
        }
    }
    nearest = bestSlot >= 0 ? m_entries[bestSlot].unit : nullptr;
    return true;
}
