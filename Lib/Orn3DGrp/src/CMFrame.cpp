/*
 * Keeps a named frame hierarchy as a tree of first children and next siblings, where each frame
 * holds a default, a local and a world matrix. UpdateWorld combines each local matrix with its
 * parent's world matrix on the way down, ResetTree puts the local matrices back to their defaults,
 * and CopyTree rebuilds a tree of the same shape. A frame owns its first child and every sibling
 * after it, and Clear and the destructor delete them.
 */
#include "Orn3DGrp/CMFrame.h"

#include "XName.h"

#include <cstring>

CMFrame::CMFrame(const char* name) : m_parent(nullptr), m_child(nullptr), m_sibling(nullptr)
{
    CopyXName(m_name, name);
}

CMFrame::~CMFrame()
{
    Clear();
}

void CMFrame::SetName(const char* name)
{
    CopyXName(m_name, name);
}

// Siblings are walked in a loop and only children recurse, so a long row of frames cannot exhaust the
// stack; the depth is bounded by the nesting the .x reader accepts.
void CMFrame::Clear()
{
    CMFrame* child = m_child;
    m_child = nullptr;
    delete child;
    CMFrame* sibling = m_sibling;
    m_sibling = nullptr;
    while (sibling)
    {
        CMFrame* next = sibling->m_sibling;
        sibling->m_sibling = nullptr;
        delete sibling;
        sibling = next;
    }
}

// Searches this frame, its later siblings and all of their descendants depth first, and returns
// the first frame whose name matches. When names repeat, the match that comes first in this walk
// wins.
CMFrame* CMFrame::FindChild(const char* name)
{
    if (!name)
        return nullptr;
    for (CMFrame* frame = this; frame; frame = frame->m_sibling)
    {
        if (std::strcmp(frame->m_name, name) == 0)
            return frame;
        if (frame->m_child)
            if (CMFrame* found = frame->m_child->FindChild(name))
                return found;
    }
    return nullptr;
}

void CMFrame::UpdateWorld(const XMath::Matrix& parentWorld)
{
    for (CMFrame* frame = this; frame; frame = frame->m_sibling)
    {
        // The local matrix is multiplied by the parent's world matrix in D3DX row-vector order, so
        // the parent's transform applies after the frame's own.
        D3DXMatrixMultiply(&frame->m_world, &frame->m_local, &parentWorld);
        if (frame->m_child)
            frame->m_child->UpdateWorld(frame->m_world);
    }
}

void CMFrame::ResetTree()
{
    for (CMFrame* frame = this; frame; frame = frame->m_sibling)
    {
        frame->m_local = frame->m_default;
        if (frame->m_child)
            frame->m_child->ResetTree();
    }
}

void CMFrame::CopyTree(CMFrame* target) const
{
    if (!target || target == this)
        return;
    target->Clear();
    const CMFrame* source = this;
    CMFrame* copy = target;
    for (;;)
    {
        // The copy takes the source's default matrix as both its default and its local matrix, so
        // a pose set on the source is not copied. World matrices wait for the next UpdateWorld.
        std::memcpy(copy->m_name, source->m_name, sizeof copy->m_name);
        copy->m_default = source->m_default;
        copy->m_local = source->m_default;
        if (source->m_child)
        {
            CMFrame* child = new CMFrame("NullFrame");
            child->m_parent = copy;
            copy->m_child = child;
            source->m_child->CopyTree(child);
        }
        if (!source->m_sibling)
            break;
        CMFrame* sibling = new CMFrame("NullFrame");
        // A sibling gets the same parent as the frame it follows.
        sibling->m_parent = copy->m_parent;
        copy->m_sibling = sibling;
        source = source->m_sibling;
        copy = sibling;
    }
}

void CMFrame::AddChild(CMFrame* child)
{
    if (!child)
        return;
    child->m_parent = this;
    // A new child goes to the end of the sibling row, which keeps the load order; any siblings the
    // child already has come along with it.
    CMFrame** link = &m_child;
    while (*link)
        link = &(*link)->m_sibling;
    *link = child;
}
