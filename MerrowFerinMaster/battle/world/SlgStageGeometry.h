// The stage's ground: the battle area centred on the origin, the triangles that block it, the obstacle quads,
// the arrival region, the bitmap of blocked cells and the path-finding graph around the obstacles. The world
// owns one; the loader fills it and the units ask it where they may go.
#pragma once

#include "battle/world/SlgGeometry.h"

#include "Orn3DGrp/XMath.h"

#include <cstdint>

class ISlgUnit;

class CSlgStageGeometry
{
public:
    // --- Area ---
    // Whether the ground point under a pick ray lies outside the area, in its margin or on a blocking
    // triangle.
    int IsPickPointBlocked(const XMath::Vector3& origin, const XMath::Vector3& dir) const;
    int ClampToArea(const XMath::Vector3& p, XMath::Vector3* normal, XMath::Vector3* corrected) const;
    int IsSegmentClear(const XMath::Vector3& from, const XMath::Vector3& to) const;
    static int SegmentCrossesQuad(const XMath::Vector3 corners[4], const XMath::Vector3* normal,
                                  const XMath::Vector3& a, const XMath::Vector3& b, XMath::Vector3* out);
    int BuildBlockedCells();
    int IsCellBlocked(const XMath::Vector3& p) const;
    int CornersTouchTriangles(const XMath::Vector3 corners[4]) const;
    const uint8_t* BlockedCells() const { return m_pBlockedCells; }

    // --- Path finding ---
    int BuildPathGraph();
    // The unit's route from one point to the other around the obstacles; 1 when one was set.
    int FindPath(const XMath::Vector3& from, const XMath::Vector3& to, ISlgUnit* unit);
    int ConnectPathEnds(const XMath::Vector3& from, const XMath::Vector3& to);
    void ExpandPathNode();
    static int IsNodeInList(const SlgPathNode* list, const SlgPathNode* node);
    static void RemoveNodeFromList(SlgPathNode** list, SlgPathNode* node);
    void ResetPathEnds();
    void FreePathGraph();

    // The path graph and the three meshes given back.
    void FreeMeshes();
    void FreeBlockedCells();

    uint32_t m_nAreaWidth = 0;
    uint32_t m_nAreaDepth = 0;
    SlgTriMesh m_stageArea;
    SlgQuadMesh m_walls;
    SlgQuadMesh m_arrival;
    // The graph: the two ends of a search come first.
    int m_nPathNodes = 0;
    SlgPathNode* m_pPathNodes = nullptr;
    SlgPathNode* m_pOpenList = nullptr;
    SlgPathNode* m_pClosedList = nullptr;

private:
    uint8_t* m_pBlockedCells = nullptr;
};
