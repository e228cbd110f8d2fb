// The manager's operations on animations.
#include "Orn2DGrp/CGMan.h"

#include "GInternal.h"
#include "GLock.h"
#include "Orn2DGrp/CGAnimObj.h"

namespace {

// Casts only after checking the type; a null object or another kind gives nullptr.
CGAnimObj* AsAnim(CGTexObj* obj)
{
    return obj && obj->GetType() == GOBJ_TYPE_ANIM ? static_cast<CGAnimObj*>(obj) : nullptr;
}

} // namespace

ErrorCode CGMan::Play(HGOBJ handle)
{
    GLock lock;
    CGAnimObj* anim = AsAnim(CGTexObj::FromHandle(handle));
    // A handle that is not an animation gives kErrInvalid, while Stop ignores such a handle
    // silently.
    return anim ? anim->Play() : g2d::kErrInvalid;
}

void CGMan::Stop(HGOBJ handle)
{
    GLock lock;
    if (CGAnimObj* anim = AsAnim(CGTexObj::FromHandle(handle)))
        anim->Stop();
}
