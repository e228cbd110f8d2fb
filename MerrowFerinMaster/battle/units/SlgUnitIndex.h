// Where the units stand on the ground plane, so that separation and the automatic mounts' target search
// look at the units nearby instead of at every unit.
#pragma once

#include "battle/world/SlgWorld.h"

#include "Orn3DGrp/XMath.h"

#include <cstdint>
#include <vector>

class CSlgUnit;

// Two grids over x and z of the units in the world's list: a fine one whose cell holds the reach of every
// unit's avoidance box (FarSquared), and a coarse one per side for the nearest opposing unit. Built at the
// first question of each update walk and kept as each unit moves itself in its update. The answers are
// those a walk over the whole list would give, in list order, so sums and first-found choices stay as they
// were; when the index cannot vouch for that (outside the walk, a unit that is not in it heading the list)
// it says so and the caller walks the list.
class CSlgUnitIndex final : public ISlgUnitIndex
{
public:
    explicit CSlgUnitIndex(CSlgWorld& world) : m_world(world) {}
    // The world's index, made on first use (it takes part from the next walk on).
    static CSlgUnitIndex* Of(CSlgWorld* world);

    void BeginWalk() override;
    void Updated(CSlgEntity& object) override;
    void EndWalk() override;
    // Off, every question is left to a walk over the list (for comparing the two).
    void SetEnabled(bool enabled) { m_bEnabled = enabled; }

    // Of the units of the world's UnitsWide walk, every one whose distance to point may be within its
    // FarSquared, in list order (others too). Null when the list must be walked instead.
    const std::vector<CSlgUnit*>* Neighbours(const XMath::Vector3& point);
    // The unit of the world's Units walk that the mounts' search takes: of the units opposing side whose
    // life clock is not negative, the one with the smallest (position - from).Length() below range, the first
    // in list order among equals; null for none. False when the list must be walked instead.
    bool Nearest(const XMath::Vector3& from, uint16_t side, float range, CSlgUnit*& nearest);

private:
    // A uniform grid clamped at its edges (what lies beyond goes into the edge cells), its cells as
    // linked lists of entry slots; `layers` grids of the same cells side by side, and one spare cell.
    struct Grid
    {
        float x0 = 0.0f;
        float z0 = 0.0f;
        float cell = 1.0f;
        int size = 1;
        std::vector<int> heads;
        std::vector<int> next;
        std::vector<int> prev;
        std::vector<int> at; // the slot's cell, -1 for none

        void Reset(float minX, float minZ, float cellSize, int cells, int layers, size_t slots);
        int Column(float x) const { return Clamp((x - x0) / cell); }
        int Row(float z) const { return Clamp((z - z0) / cell); }
        int Clamp(float f) const;
        void Put(int slot, int cellIndex);
    };

    // The columns and rows of the cells that one side's layer of the coarse grid has used.
    struct Span
    {
        int c0, c1, r0, r1;
    };

    struct Entry
    {
        CSlgUnit* unit;
        uint32_t ordinal; // place in the world's list
        bool combat;      // within the Units walk
    };

    bool Ready();
    void Build();
    void Place(int slot);
    // The list place at which the walk starts; false when the index cannot tell.
    bool WalkStart(uint8_t lastType, uint32_t& ordinal, bool& empty);

    CSlgWorld& m_world;
    bool m_bEnabled = true;
    bool m_bWalk = false;
    bool m_bBuilt = false;
    uint32_t m_nStamp = 0;
    uint32_t m_nEdits = 0;
    std::vector<Entry> m_entries;
    Grid m_fine;   // the last cell holds the units every question sees
    Grid m_coarse; // one layer per side
    Span m_spans[2] = {};
    std::vector<int> m_slots;
    std::vector<CSlgUnit*> m_found;
};
