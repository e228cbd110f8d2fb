// The manager's operations on RAT layouts, and the input entry points of their buttons.
#include "Orn2DGrp/CGMan.h"

#include "GInternal.h"
#include "GLock.h"
#include "GRatInput.h"
#include "Orn2DGrp/CGRatObj.h"

using g2d::kErrInvalid;

namespace {

// Resolves a handle to a RAT layout. A null, unknown or non-RAT handle gives null, which each
// entry point below turns into its failure value.
CGRatObj* AsRat(HGOBJ handle)
{
    CGTexObj* obj = CGTexObj::FromHandle(handle);
    return obj && obj->GetType() == GOBJ_TYPE_RAT ? static_cast<CGRatObj*>(obj) : nullptr;
}

} // namespace

ErrorCode CGMan::EnableRatButton(HGOBJ handle, LONG id, BOOL enable)
{
    GLock lock;
    CGRatObj* rat = AsRat(handle);
    if (!rat || !rat->Buttons().EnableButton(id, enable))
        return kErrInvalid;
    // Marks the layout for rewrite so the changed button shows on the next frame; a failed change
    // returns before this and leaves the flag alone.
    rat->Set(GOBJ_STATE_REWRITE);
    return 0;
}

ErrorCode CGMan::LockRatButton(HGOBJ handle, LONG id, BOOL lock)
{
    GLock guard;
    CGRatObj* rat = AsRat(handle);
    if (!rat || !rat->Buttons().LockButton(id, lock))
        return kErrInvalid;
    rat->Set(GOBJ_STATE_REWRITE);
    return 0;
}

LONG CGMan::EnumRatButtonID(HGOBJ handle)
{
    GLock lock;
    CGRatObj* rat = AsRat(handle);
    // A bad handle returns kErrInvalid cast to LONG, in the same return value that carries a
    // button ID or count.
    return rat ? rat->Buttons().EnumButtonID() : static_cast<LONG>(kErrInvalid);
}

LONG CGMan::GetNumRatButton(HGOBJ handle)
{
    GLock lock;
    CGRatObj* rat = AsRat(handle);
    return rat ? rat->Buttons().GetButtonCount() : static_cast<LONG>(kErrInvalid);
}

ErrorCode CGMan::SetRatExclusiveMode(HGOBJ handle, BOOL exclusive)
{
    GLock lock;
    CGRatObj* rat = AsRat(handle);
    if (!rat)
        return kErrInvalid;
    g2d::ratin::SetExclusive(&rat->Buttons(), exclusive != FALSE);
    return 0;
}

BOOL CGMan::IsRatExclusive(HGOBJ handle)
{
    GLock lock;
    CGRatObj* rat = AsRat(handle);
    // An unknown handle reads as not exclusive rather than as an error.
    return rat && rat->Buttons().IsExclusive() ? TRUE : FALSE;
}

ErrorCode CGMan::SetFocusRat(HGOBJ handle)
{
    GLock lock;
    CGRatObj* rat = AsRat(handle);
    // A bad handle, or a layout without buttons, is not an error here: nothing is brought to the
    // front and 0 is returned.
    if (!rat || !rat->Buttons().HasButtons())
        return 0;
    return g2d::ratin::BringToFront(&rat->Buttons());
}

// ---------------------------------------------------------------------------------------------------------
// Input, from the game window's handlers. Without a manager there is no lock and no layout to take it.

void CGMan::OnKeyDown(int vk, LONG lParam)
{
    // The check runs before GLock is constructed, so input that arrives while ms_ref is negative
    // is dropped without taking the lock.
    if (ms_ref < 0)
        return;
    GLock lock;
    g2d::ratin::KeyDown(vk, lParam);
}

void CGMan::OnLButtonDown(UINT, POINT pt)
{
    if (ms_ref < 0)
        return;
    GLock lock;
    g2d::ratin::LButtonDown(pt);
}

void CGMan::OnLButtonUp(UINT, POINT)
{
    if (ms_ref < 0)
        return;
    GLock lock;
    g2d::ratin::LButtonUp();
}

void CGMan::OnRButtonDown(UINT, POINT)
{
    if (ms_ref < 0)
        return;
    GLock lock;
    g2d::ratin::RButtonDown();
}

void CGMan::OnMouseMove(UINT, POINT pt)
{
    if (ms_ref < 0)
        return;
    GLock lock;
    g2d::ratin::MouseMove(pt);
}
