/*
 * Places a picture from a parsed picture record, refills it after a device reset and hit-tests it
 * in its own coordinates. Place takes position, size, priority and some flag bits from the record.
 * Restore refills the texture pieces from the kept source bytes, or from the named file when there
 * are none. HitTest maps the screen point through the object's matrix before testing the
 * rectangle.
 */
#include "Orn2DGrp/CGPictureObj.h"

#include "GPicture.h"

namespace {

constexpr DWORD kFlagsKept = 0xD02; // additive, clickable, exact hit, click-through

} // namespace

CGPictureObj::CGPictureObj(IDirect3DDevice8* device) : CGTexObj(device) {}

void CGPictureObj::Place(const gfile::Picture& picture)
{
    m_dwPriority = picture.priority;
    // Bits are only ORed in, so state bits that are already set stay set.
    m_dwState |= picture.flags & kFlagsKept;
    m_rc = {picture.x, picture.y, picture.x + picture.width, picture.y + picture.height};
    m_ptLoad = {picture.x, picture.y};
    Set(GOBJ_STATE_LOADED | GOBJ_STATE_REWRITE);
    Update(0);
}

ErrorCode CGPictureObj::Restore()
{
    if (!Is(GOBJ_STATE_LOADED))
        return 0;
    if (m_source.GetPtr())
    {
        if (const ErrorCode error = FillPieces(m_source.GetPtr(), m_source.GetSize()))
            g2d::Log("%s: cannot be refilled after a device reset (0x%08X)", g2d::NameOf(m_strName),
                     static_cast<unsigned>(error));
        // A refill failure is only logged; Restore reports success either way.
        return 0;
    }
    CMem file;
    g2d::RefillFromFile(m_strName, file,
                        [&](const void* data, size_t size) { return FillPieces(data, size); });
    return 0;
}

DWORD CGPictureObj::HitRectangle(const POINT& pt, POINT* p)
{
    if (!Is(GOBJ_STATE_LOADED))
        return GOBJ_HIT_NONE;
    // A picture that is click-through and not clickable never takes a hit.
    if (!Is(GOBJ_STATE_CLICKABLE) && Is(GOBJ_STATE_CLICKTHROUGH))
        return GOBJ_HIT_NONE;
    if (!g2d::ToPicturePoint(GetMatrix(), m_rc, pt, p))
        return GOBJ_HIT_NONE;
    // Right and bottom edges are exclusive: with m_rc {10,10,20,20}, a mapped point (20,15)
    // misses.
    if (p->x < m_rc.left || p->x >= m_rc.right || p->y < m_rc.top || p->y >= m_rc.bottom)
        return GOBJ_HIT_NONE;
    // Inside the rectangle a clickable picture takes the click, and any other picture blocks it.
    return Is(GOBJ_STATE_CLICKABLE) ? GOBJ_HIT_CLICK : GOBJ_HIT_BLOCK;
}

DWORD CGPictureObj::HitTest(const POINT& pt)
{
    POINT p;
    return HitRectangle(pt, &p);
}
