#include "battle/world/SlgWorld.h"

#include "OrnBase/CLog.h"

#include <cstring>

using XMath::Vector3;

namespace {

constexpr float kNodeOffset = 2500.0f;
// Every node links to every node it sees, so the graph grows with the square of its nodes; a stage file
// asking for more than this is refused rather than allowed to exhaust memory.
constexpr int kMaxGraphNodes = 2048;

// Appends a link while the array keeps room for it and its terminator.
bool AddLink(SlgPathNode& node, int room, int target, float length)
{
    if (node.nLinks + 1 >= room)
        return false;
    node.pLinks[node.nLinks] = target;
    node.pLengths[node.nLinks] = length;
    node.nLinks++;
    node.pLinks[node.nLinks] = -1;
    return true;
}

void ClearNode(SlgPathNode& node)
{
    node.position = Vector3();
    node.nLinks = 0;
    node.pLinks[0] = -1;
    node.fCost = 0.0f;
    node.pParent = nullptr;
    node.pNext = nullptr;
}

} // namespace

int CSlgStageGeometry::BuildPathGraph()
{
    FreePathGraph();
    // One node per wall vertex above the ground, wherever it stands in the vertex list.
    int graphNodes = 0;
    for (uint32_t v = 0; v < m_walls.nVertices; ++v)
        if (m_walls.pVertices[v].y > 0.0f)
            ++graphNodes;
    if (graphNodes > kMaxGraphNodes)
    {
        LoggingF("CSlgStageGeometry::BuildPathGraph - %d wall corners are too many for the path graph\r\n",
                 graphNodes);
        return 0;
    }
    int n = graphNodes + 2;
    m_pPathNodes = static_cast<SlgPathNode*>(PoolAlloc(n * sizeof(SlgPathNode)));
    std::memset(static_cast<void*>(m_pPathNodes), 0, n * sizeof(SlgPathNode));
    m_nPathNodes = n;
    for (int i = 0; i < n; ++i)
    {
        m_pPathNodes[i].pLinks = static_cast<int*>(PoolAlloc(n * sizeof(int)));
        m_pPathNodes[i].pLengths = static_cast<float*>(PoolAlloc(n * sizeof(float)));
        ClearNode(m_pPathNodes[i]);
    }

    int next = 2;
    for (uint32_t v = 0; v < m_walls.nVertices; ++v)
    {
        const Vector3& vertex = m_walls.pVertices[v];
        if (!(vertex.y > 0.0f))
            continue;
        Vector3 normal = m_walls.pVertexNormals ? m_walls.pVertexNormals[v] : Vector3();
        Vector3 position = vertex + normal * kNodeOffset;
        position.y = 0.0f;
        m_pPathNodes[next++].position = position;
    }

    for (int j = 2; j < n; ++j)
        for (int m = 2; m < n; ++m)
        {
            if (m == j)
                continue;
            const Vector3& a = m_pPathNodes[j].position;
            const Vector3& b = m_pPathNodes[m].position;
            if (IsSegmentClear(a, b) && !AddLink(m_pPathNodes[j], n, m, (b - a).Length()))
                return 0;
        }
    return 1;
}

int CSlgStageGeometry::FindPath(const Vector3& from, const Vector3& to, ISlgUnit* unit)
{
    if (ClampToArea(from, nullptr, nullptr) || ClampToArea(to, nullptr, nullptr) || !unit)
        return 0;
    unit->SetRoute(&from, 0);
    if (IsSegmentClear(from, to) || !m_pPathNodes || m_nPathNodes < 2)
        return 0;

    for (int i = 0; i < m_nPathNodes; ++i)
    {
        m_pPathNodes[i].fCost = 0.0f;
        m_pPathNodes[i].pParent = nullptr;
        m_pPathNodes[i].pNext = nullptr;
    }
    // Every way out below takes the two ends out of the graph again.
    if (!ConnectPathEnds(from, to))
    {
        ResetPathEnds();
        return 0;
    }
    m_pClosedList = nullptr;
    m_pOpenList = &m_pPathNodes[0];
    while (m_pOpenList)
        ExpandPathNode();

    const SlgPathNode* goal = &m_pPathNodes[1];
    int capacity = unit->GetRouteCapacity();
    if (capacity > SLG_PATH_MAX)
        capacity = SLG_PATH_MAX;
    if (!goal->pParent || capacity <= 0)
    {
        ResetPathEnds();
        return 0;
    }

    // The nodes between the ends, counted from the goal back; parents form a tree, the bound is a guard.
    int length = 0;
    for (const SlgPathNode* p = goal->pParent; p && p->pParent && length < m_nPathNodes; p = p->pParent)
        ++length;
    // A route longer than the unit can hold keeps its first points from the start side: the unit flies
    // towards the goal through them and searches again from there.
    int kept = length < capacity ? length : capacity;
    Vector3 route[SLG_PATH_MAX];
    int index = length - 1;
    for (const SlgPathNode* p = goal->pParent; p && p->pParent && index >= 0; p = p->pParent, --index)
        if (index < kept)
            route[index] = p->position;
    unit->SetRoute(route, kept);
    ResetPathEnds();
    return 1;
}

int CSlgStageGeometry::ConnectPathEnds(const Vector3& from, const Vector3& to)
{
    if (!m_pPathNodes || m_nPathNodes < 2)
        return 0;
    const Vector3 ends[2] = {Vector3(from.x, 0.0f, from.z), Vector3(to.x, 0.0f, to.z)};
    for (int e = 0; e < 2; ++e)
    {
        SlgPathNode& end = m_pPathNodes[e];
        end.position = ends[e];
        end.nLinks = 0;
        end.pLinks[0] = -1;
    }
    for (int e = 0; e < 2; ++e)
    {
        SlgPathNode& end = m_pPathNodes[e];
        for (int m = 2; m < m_nPathNodes; ++m)
        {
            SlgPathNode& node = m_pPathNodes[m];
            if (!IsSegmentClear(end.position, node.position))
                continue;
            float length = (node.position - end.position).Length();
            // Both sides or neither, so that the ends can always be taken out again.
            if (node.nLinks + 1 >= m_nPathNodes || end.nLinks + 1 >= m_nPathNodes)
                continue;
            AddLink(end, m_nPathNodes, m, length);
            AddLink(node, m_nPathNodes, e, length);
        }
        if (end.nLinks == 0)
            return 0;
    }
    return 1;
}

void CSlgStageGeometry::ExpandPathNode()
{
    SlgPathNode* q = m_pOpenList;
    if (!q)
        return;
    m_pOpenList = q->pNext;
    q->pNext = m_pClosedList;
    m_pClosedList = q;
    for (int i = 0; i < q->nLinks && q->pLinks[i] != -1; ++i)
    {
        int target = q->pLinks[i];
        if (target < 0 || target >= m_nPathNodes)
            continue;
        SlgPathNode* m = &m_pPathNodes[target];
        float cost = q->fCost + q->pLengths[i];
        int open = IsNodeInList(m_pOpenList, m);
        int closed = !open && IsNodeInList(m_pClosedList, m);
        if (open || closed)
        {
            if (cost < m->fCost)
            {
                m->fCost = cost;
                m->pParent = q;
                if (closed)
                {
                    RemoveNodeFromList(&m_pClosedList, m);
                    m->pNext = m_pOpenList;
                    m_pOpenList = m;
                }
            }
        }
        else
        {
            m->pParent = q;
            m->fCost = cost;
            m->pNext = m_pOpenList;
            m_pOpenList = m;
        }
    }
}

int CSlgStageGeometry::IsNodeInList(const SlgPathNode* list, const SlgPathNode* node)
{
    for (const SlgPathNode* p = list; p; p = p->pNext)
        if (p == node)
            return 1;
    return 0;
}

void CSlgStageGeometry::RemoveNodeFromList(SlgPathNode** list, SlgPathNode* node)
{
    for (SlgPathNode** link = list; *link; link = &(*link)->pNext)
        if (*link == node)
        {
            *link = node->pNext;
            node->pNext = nullptr;
            return;
        }
}

void CSlgStageGeometry::ResetPathEnds()
{
    m_pOpenList = nullptr;
    m_pClosedList = nullptr;
    if (!m_pPathNodes || m_nPathNodes < 2)
        return;
    ClearNode(m_pPathNodes[0]);
    ClearNode(m_pPathNodes[1]);
    // The ends were linked last, so their links are the last ones of each graph node.
    for (int m = 2; m < m_nPathNodes; ++m)
    {
        SlgPathNode& node = m_pPathNodes[m];
        while (node.nLinks > 0 && (node.pLinks[node.nLinks - 1] == 0 || node.pLinks[node.nLinks - 1] == 1))
            node.pLinks[--node.nLinks] = -1;
    }
}

void CSlgStageGeometry::FreePathGraph()
{
    if (m_pPathNodes)
    {
        for (int i = 0; i < m_nPathNodes; ++i)
        {
            PoolFree(m_pPathNodes[i].pLinks);
            PoolFree(m_pPathNodes[i].pLengths);
        }
        PoolFree(m_pPathNodes);
    }
    m_pPathNodes = nullptr;
    m_nPathNodes = 0;
    m_pOpenList = nullptr;
    m_pClosedList = nullptr;
}

void CSlgStageGeometry::FreeMeshes()
{
    FreePathGraph();
    FreeStageMesh(m_stageArea);
    FreeStageMesh(m_walls);
    FreeStageMesh(m_arrival);
}
