// A node of a model's frame tree, as read from the Frame objects of .x data: a name, the transform the file
// gives it, the transform animation or the caller sets now, and the world transform of the last update.
#pragma once

#include "Orn3DGrp/Orn3DGrpDef.h"
#include "Orn3DGrp/XMath.h"

class ORN3DGRP_API CMFrame
{
public:
    // Matrices identity, no links. The name is cut to 63 bytes at a character boundary.
    explicit CMFrame(const char* name = "NullFrame");
    // Deletes the whole subtree and every later sibling, as the tree owns them through these links.
    ~CMFrame();

    CMFrame(const CMFrame&) = delete;
    CMFrame& operator=(const CMFrame&) = delete;

    // The first node in pre-order (this node, its first child's subtree, then its next sibling's) whose name
    // equals name exactly; NULL when none. On the root it searches the whole tree.
    CMFrame* FindChild(const char* name);
    // world = local x parent world, for this node and its following siblings, then for their children.
    void UpdateWorld(const XMath::Matrix& parentWorld);
    // local = default, for this node, its subtree and its following siblings.
    void ResetTree();
    // Deletes the first child and the next sibling (with everything hanging from them); the node stays.
    void Clear();
    // Gives target this node's name and default matrix (its local matrix becomes that default too) and
    // rebuilds under it copies of this node's children and, beside it, copies of its following siblings.
    // Whatever target held in its links before is deleted.
    void CopyTree(CMFrame* target) const;

    // Appends child as the last child of this node; the node owns it from then on.
    void AddChild(CMFrame* child);

    const char* GetName() const { return m_name; }
    void SetName(const char* name);

    const XMath::Matrix& GetDefaultMatrix() const { return m_default; }
    void SetDefaultMatrix(const XMath::Matrix& matrix) { m_default = matrix; }
    const XMath::Matrix& GetLocalMatrix() const { return m_local; }
    void SetLocalMatrix(const XMath::Matrix& matrix) { m_local = matrix; }
    const XMath::Matrix& GetWorldMatrix() const { return m_world; }

    CMFrame* GetParent() const { return m_parent; }
    CMFrame* GetFirstChild() const { return m_child; }
    CMFrame* GetNextSibling() const { return m_sibling; }

private:
    char m_name[64];
    XMath::Matrix m_default;
    XMath::Matrix m_local;
    XMath::Matrix m_world;
    CMFrame* m_parent;
    CMFrame* m_child;
    CMFrame* m_sibling;
};
