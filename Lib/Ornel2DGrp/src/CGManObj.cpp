// The manager's operations on one object named by its handle.
#include "Orn2DGrp/CGMan.h"

#include "GInternal.h"
#include "GLock.h"
#include "Orn2DGrp/CGPrimeObj.h"

#include <new>

using g2d::kErrInvalid;
using g2d::kErrNotReady;

namespace {

constexpr ErrorCode kErrCreatePrime = 0x310D0501;

// Casts only after checking the type; a null object or another kind gives nullptr.
CGPrimeObj* AsPrime(CGTexObj* obj)
{
    return obj && obj->GetType() == GOBJ_TYPE_PRIME ? static_cast<CGPrimeObj*>(obj) : nullptr;
}

} // namespace

BOOL CGMan::Show(HGOBJ handle, BOOL show)
{
    GLock lock;
    CGTexObj* obj = CGTexObj::FromHandle(handle);
    // An unknown handle gives FALSE and changes nothing.
    if (!obj)
        return FALSE;
    obj->Show(show);
    return TRUE;
}

BOOL CGMan::IsShow(HGOBJ handle)
{
    GLock lock;
    CGTexObj* obj = CGTexObj::FromHandle(handle);
    return obj && !obj->Is(GOBJ_STATE_HIDDEN) ? TRUE : FALSE;
}

void CGMan::SetClickMode(HGOBJ handle, BOOL a, BOOL b)
{
    GLock lock;
    CGTexObj* obj = CGTexObj::FromHandle(handle);
    if (!obj)
        return;
    // Only the value 1 sets each flag; 0 and any other value, even a nonzero one, clear it.
    if (a == 1)
        obj->Set(GOBJ_STATE_CLICKABLE);
    else
        obj->Reset(GOBJ_STATE_CLICKABLE);
    if (b == 1)
        obj->Set(GOBJ_STATE_CLICKTHROUGH);
    else
        obj->Reset(GOBJ_STATE_CLICKTHROUGH);
}

BOOL CGMan::Move(HGOBJ handle, LONG x, LONG y, UINT mode)
{
    GLock lock;
    // The object's key changes: it must be re-sorted in the list that holds it, which has to be this one.
    CGTexObj* obj = CGTexObj::FromHandle(handle);
    // Only objects in this manager's list can be moved; a handle from another manager gives FALSE.
    const auto it = obj ? m_lpList->find(obj) : m_lpList->end();
    if (it == m_lpList->end())
        return FALSE;
    // The node is extracted before the key changes and reinserted after, so the set never holds a
    // node out of order. Because the owner is cleared meanwhile, any SetKey made by the move does
    // not re-sort on its own.
    TakenNode taken = TakeFromList(it);
    obj->Move(x, y, mode);
    PutInList(std::move(taken));
    return TRUE;
}

BOOL CGMan::SetPriority(HGOBJ handle, DWORD priority)
{
    GLock lock;
    CGTexObj* obj = CGTexObj::FromHandle(handle);
    const auto it = obj ? m_lpList->find(obj) : m_lpList->end();
    if (it == m_lpList->end())
        return FALSE;
    // Follows the same take, change and put sequence as Move.
    TakenNode taken = TakeFromList(it);
    obj->SetPriority(priority);
    PutInList(std::move(taken));
    return TRUE;
}

UINT CGMan::GetPriority(HGOBJ handle)
{
    GLock lock;
    CGTexObj* obj = CGTexObj::FromHandle(handle);
    // Unknown handles read as 0 here, as they do in GetType and GetState.
    return obj ? obj->GetPriority() : 0;
}

BOOL CGMan::GetRect(HGOBJ handle, RECT* rc)
{
    GLock lock;
    CGTexObj* obj = CGTexObj::FromHandle(handle);
    if (!obj)
        return FALSE;
    obj->GetRect(rc);
    return TRUE;
}

DWORD CGMan::GetType(HGOBJ handle)
{
    GLock lock;
    CGTexObj* obj = CGTexObj::FromHandle(handle);
    return obj ? obj->GetType() : 0;
}

DWORD CGMan::GetState(HGOBJ handle, DWORD mask)
{
    GLock lock;
    CGTexObj* obj = CGTexObj::FromHandle(handle);
    return obj ? obj->GetState(mask) : 0;
}

ErrorCode CGMan::SetSaturation(HGOBJ handle, BOOL additive)
{
    GLock lock;
    CGTexObj* obj = CGTexObj::FromHandle(handle);
    if (!obj)
        return kErrInvalid;
    // Unlike SetClickMode, any nonzero value sets the flag here.
    if (additive)
        obj->Set(GOBJ_STATE_ADDITIVE);
    else
        obj->Reset(GOBJ_STATE_ADDITIVE);
    return 0;
}

void CGMan::SetDiffuseColor(HGOBJ handle, DWORD colour)
{
    GLock lock;
    if (CGTexObj* obj = CGTexObj::FromHandle(handle))
        obj->SetDiffuseColor(colour);
}

DWORD CGMan::GetDiffuseColor(HGOBJ handle)
{
    GLock lock;
    CGTexObj* obj = CGTexObj::FromHandle(handle);
    return obj ? obj->GetDiffuseColor() : 0;
}

D3DFORMAT CGMan::GetTextureFormat(HGOBJ handle)
{
    GLock lock;
    CGTexObj* obj = CGTexObj::FromHandle(handle);
    return obj ? obj->GetTextureFormat() : D3DFMT_UNKNOWN;
}

void CGMan::EnableTransform(HGOBJ handle, BOOL enable)
{
    GLock lock;
    CGTexObj* obj = CGTexObj::FromHandle(handle);
    if (!obj)
        return;
    // The flag is inverted, so enabling clears GOBJ_STATE_NOTRANSFORM. Either way the object then
    // recomputes its transform.
    if (enable)
        obj->Reset(GOBJ_STATE_NOTRANSFORM);
    else
        obj->Set(GOBJ_STATE_NOTRANSFORM);
    obj->UpdateTransform();
}

void CGMan::SetScale(HGOBJ handle, float sx, float sy, UINT flags, const D3DXVECTOR3* centre,
                     const D3DXQUATERNION* rotation)
{
    GLock lock;
    if (CGTexObj* obj = CGTexObj::FromHandle(handle))
        obj->SetScale(sx, sy, flags, centre, rotation);
}

void CGMan::SetRotate(HGOBJ handle, const D3DXQUATERNION* rotation, UINT flags, const D3DXVECTOR3* centre)
{
    GLock lock;
    if (CGTexObj* obj = CGTexObj::FromHandle(handle))
        obj->SetRotate(rotation, flags, centre);
}

void CGMan::SetTransform(const D3DXMATRIX& matrix)
{
    // Without a live manager the critical section does not exist, so this static method returns
    // before locking.
    if (ms_ref < 0)
        return;
    GLock lock;
    CGTexObj::ms_mGlobal = matrix;
    bool identity = true;
    // The comparison is exact, so a diagonal entry of 1.0000001 counts as not identity.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (matrix.m[r][c] != (r == c ? 1.f : 0.f))
                identity = false;
    CGTexObj::ms_bGlobalIdentity = identity;
    if (!CGTexObj::ms_lpLive)
        return;
    // Every live object is updated, across all managers, not only those in this list.
    for (const auto& entry : *CGTexObj::ms_lpLive)
        entry.second->UpdateTransform();
}

ErrorCode CGMan::SetEffect(HGOBJ handle, GOBJ_EFFECT effect, DWORD ms, DWORD colour, DWORD count)
{
    GLock lock;
    CGTexObj* obj = CGTexObj::FromHandle(handle);
    if (!obj)
        return kErrInvalid;
    // Objects of type GOBJ_TYPE_RAT get the effect code as given, with no colour, range or time.
    if (obj->GetType() == GOBJ_TYPE_RAT)
        return obj->StartEffect(effect, 0, 0, 0, 0);
    // Fades run between zero and the object's current diffuse alpha. With alpha 0xC0, fade-in goes
    // from 0 to 0xC0 and fade-out from 0xC0 to 0. Blends run from 0 to 255 or back.
    const BYTE baseAlpha = static_cast<BYTE>(obj->GetDiffuseColor() >> 24);
    // Flash counts use only the low byte, so a count of 0x105 passes 5.
    const BYTE times = static_cast<BYTE>(count & 0xFF);
    DWORD type = effect;
    BYTE from = 0;
    BYTE to = 0;
    switch (effect)
    {
    case GOBJ_EFFECT_STOP:
        type = GOBJ_FX_STOP;
        break;
    case GOBJ_EFFECT_FADEIN:
        type = GOBJ_FX_FADE;
        to = baseAlpha;
        break;
    case GOBJ_EFFECT_FADEOUT:
        type = GOBJ_FX_FADE;
        from = baseAlpha;
        break;
    case GOBJ_EFFECT_TOCOLOR:
        type = GOBJ_FX_BLEND;
        to = 255;
        break;
    case GOBJ_EFFECT_FROMCOLOR:
        type = GOBJ_FX_BLEND;
        from = 255;
        break;
    case GOBJ_EFFECT_ADDIN:
        type = GOBJ_FX_ADDBLEND;
        to = 255;
        break;
    case GOBJ_EFFECT_ADDOUT:
        type = GOBJ_FX_ADDBLEND;
        from = 255;
        break;
    case GOBJ_EFFECT_HALFALPHA:
        type = GOBJ_FX_HALFALPHA;
        break;
    case GOBJ_EFFECT_FLASH:
        type = GOBJ_FX_FLASH;
        to = times;
        break;
    case GOBJ_EFFECT_FLASHADD:
        type = GOBJ_FX_FLASHADD;
        to = times;
        break;
    case GOBJ_EFFECT_REVERSE:
        type = GOBJ_FX_REVERSE;
        break;
    // Unmapped effects pass their own value as the type, with both ends zero.
    default:
        break;
    }
    return obj->StartEffect(type, colour, from, to, ms);
}

ErrorCode CGMan::SetColorOp(HGOBJ handle, DWORD operation, DWORD argument1, DWORD argument2)
{
    GLock lock;
    CGTexObj* obj = CGTexObj::FromHandle(handle);
    if (!obj)
        return kErrInvalid;
    return obj->SetColorOp(operation, argument1, argument2);
}

ErrorCode CGMan::SetAlphaOp(HGOBJ handle, DWORD operation, DWORD argument1, DWORD argument2)
{
    GLock lock;
    CGTexObj* obj = CGTexObj::FromHandle(handle);
    if (!obj)
        return kErrInvalid;
    return obj->SetAlphaOp(operation, argument1, argument2);
}

ErrorCode CGMan::GetColorOp(HGOBJ handle, DWORD* operation, DWORD* argument1, DWORD* argument2)
{
    GLock lock;
    if (!CGTexObj::FromHandle(handle))
        return kErrInvalid;
    // Reads stage 0 of the shared device, not a per-object setting. Null outputs are skipped, and
    // with no device the outputs are left as they were while 0 is still returned.
    if (IDirect3DDevice8* device = CGTexObj::ms_lpDevice)
    {
        if (operation)
            device->GetTextureStageState(0, D3DTSS_COLOROP, operation);
        if (argument1)
            device->GetTextureStageState(0, D3DTSS_COLORARG1, argument1);
        if (argument2)
            device->GetTextureStageState(0, D3DTSS_COLORARG2, argument2);
    }
    return 0;
}

ErrorCode CGMan::GetAlphaOp(HGOBJ handle, DWORD* operation, DWORD* argument1, DWORD* argument2)
{
    GLock lock;
    if (!CGTexObj::FromHandle(handle))
        return kErrInvalid;
    if (IDirect3DDevice8* device = CGTexObj::ms_lpDevice)
    {
        if (operation)
            device->GetTextureStageState(0, D3DTSS_ALPHAOP, operation);
        if (argument1)
            device->GetTextureStageState(0, D3DTSS_ALPHAARG1, argument1);
        if (argument2)
            device->GetTextureStageState(0, D3DTSS_ALPHAARG2, argument2);
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Primitive objects

HGOBJ CGMan::CreatePrimeObj(DWORD vertexCount, D3DPRIMITIVETYPE type, DWORD colour)
{
    GLock lock;
    ResetLastError();
    // An uninitialised manager gives kErrNotReady, while a missing device returns nullptr without
    // setting an error.
    if (!Is(STATE_INIT))
    {
        SetLastError(kErrNotReady);
        return nullptr;
    }
    if (!m_lpDevice)
        return nullptr;
    auto* obj = new (std::nothrow) CGPrimeObj(m_lpDevice);
    // A failed allocation or vertex set-up deletes the object (deleting nullptr does nothing) and
    // reports kErrCreatePrime.
    if (!obj || obj->SetVertices(vertexCount, type) != 0)
    {
        delete obj;
        SetLastError(kErrCreatePrime);
        return nullptr;
    }
    obj->SetDiffuseColor(colour);
    return SetGObjToList(obj);
}

ErrorCode CGMan::GetPrimeInfo(HGOBJ handle, DWORD* vertexCount, D3DPRIMITIVETYPE* type)
{
    GLock lock;
    CGPrimeObj* prime = AsPrime(CGTexObj::FromHandle(handle));
    if (!prime)
        return kErrInvalid;
    // Null outputs are skipped.
    if (vertexCount)
        *vertexCount = prime->GetVertexCount();
    if (type)
        *type = prime->GetPrimitiveType();
    return 0;
}

tagVSprite* CGMan::LockPrimeVertex(HGOBJ handle, BOOL lock)
{
    GLock guard;
    CGPrimeObj* prime = AsPrime(CGTexObj::FromHandle(handle));
    if (!prime)
        return nullptr;
    // TRUE marks the object for rewriting and hands out its source vertices for the caller to
    // fill. FALSE ends the edit by calling Update(0) and returns nullptr.
    if (lock)
    {
        prime->Set(GOBJ_STATE_REWRITE);
        return prime->GetSourceVertices();
    }
    prime->Update(0);
    return nullptr;
}
