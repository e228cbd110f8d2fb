/*
 * Loads a TAN animation and plays its default sequence by changing which of its pictures is shown.
 * Load keeps a private copy of the file bytes and parses it. It builds one GAnimFrame per image
 * block from that copy and stores the sequence as picture and duration pairs, which clones share.
 * Update counts down the current frame's time and changes m_lpCurrent at most once per call. It
 * then hands the animation's transform, state, position and colours to the shown picture through
 * PassOnState and Follow. Drawing, vertex writing, hit testing and format queries go to the shown
 * picture, while Show and device loss go to every picture.
 */
#include "Orn2DGrp/CGAnimObj.h"

#include "GInternal.h"
#include "GPicture.h"

#include "formats/GFileFormat.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string>

namespace {

using g2d::NameOf;

// Play returns kErrNoSequence. Load returns the others: kErrSequence when building the frame list
// throws bad_alloc, and kErrImageBlock also when the whole-file copy cannot be allocated.
constexpr ErrorCode kErrNotTan = 0xF1260101;
constexpr ErrorCode kErrSequence = 0xF1260102;
constexpr ErrorCode kErrImageBlock = 0x31260104;
constexpr ErrorCode kErrNoSequence = 0xF1260201;

constexpr DWORD kFlagsKept = 0x80D02; // additive, clickable, exact hit, click-through, play once
// The part of the kept flags copied onto the shown picture at load and at each frame change; it is
// kFlagsKept without its 0x80000 bit, which stays with the animation alone.
constexpr DWORD kImageFlags = 0xD02;

// What the shown picture takes over from its animation.
struct tagAnimLook
{
    tagGTransform transform;
    DWORD state;
    // The animation's top-left corner, taken from m_rc and passed to Move.
    LONG x, y;
    D3DCOLOR baseColor;
    DWORD effectType;
    D3DCOLOR drawColor;
    D3DCOLOR targetColor;
    DWORD ops[6]; // colour operation, arguments, alpha operation, arguments
};

// A picture of an animation. It has no file of its own: it refills its cells from its block of the
// animation's file data.
class GAnimFrame final : public CGImageObj
{
public:
    // Records where this picture's block lies in the animation's file data, so Restore can read it
    // again without a file of its own.
    GAnimFrame(IDirect3DDevice8* device, const CMem& file, size_t offset, size_t size)
        : CGImageObj(device), m_file(file), m_offset(offset), m_size(size)
    {}
    GAnimFrame(const GAnimFrame& other) = default;

    // Returns null when allocation fails; CGAnimObj's copy constructor stops at that and its Clone
    // then discards the short copy.
    CGTexObj* Clone() override { return new (std::nothrow) GAnimFrame(*this); }

    // Always returns 0. A failed refill is only logged, so the caller sees success whatever
    // happens to this one picture.
    ErrorCode Restore() override
    {
        // There is nothing to refill if the picture was never loaded or the data is gone; the
        // offset plus size check keeps the read inside the buffer.
        if (!Is(GOBJ_STATE_LOADED) || !m_file.GetPtr() || m_offset + m_size > m_file.GetSize())
            return 0;
        if (const ErrorCode error =
                LoadPieces(static_cast<const BYTE*>(m_file.GetPtr()) + m_offset, m_size, m_bWholeImage))
            g2d::Log("animation picture cannot be refilled after a device reset (0x%08X)",
                     static_cast<unsigned>(error));
        return 0;
    }

    // The animation runs the effect; the picture only shows its colour, so that the effect is neither
    // stepped twice nor ended (and announced) by a picture no caller knows.
    void Follow(const tagAnimLook& look)
    {
        *m_lpTransform = look.transform;
        // Clears only the bits the animation decides and keeps the rest of the picture's own
        // state.
        const DWORD kept = m_dwState & ~(GOBJ_STATE_HIDDEN | GOBJ_STATE_NOTRANSFORM | GOBJ_STATE_EFFECT |
                                         GOBJ_STATE_HELD | GOBJ_STATE_NONOTIFY);
        // HIDDEN and NOTRANSFORM are copied as they are, NONOTIFY is always set, and a running or
        // held effect on the animation becomes HELD on the picture. For example, a look with
        // EFFECT set gives the picture HELD but not EFFECT.
        m_dwState = kept | (look.state & (GOBJ_STATE_HIDDEN | GOBJ_STATE_NOTRANSFORM)) | GOBJ_STATE_NONOTIFY |
                    ((look.state & (GOBJ_STATE_EFFECT | GOBJ_STATE_HELD)) ? DWORD{GOBJ_STATE_HELD} : 0u);
        m_dwBaseColor = look.baseColor;
        m_dwEffectType = look.effectType;
        m_dwDrawColor = look.drawColor;
        m_dwTargetColor = look.targetColor;
        m_dwColorOp = look.ops[0];
        m_dwColorArg1 = look.ops[1];
        m_dwColorArg2 = look.ops[2];
        m_dwAlphaOp = look.ops[3];
        m_dwAlphaArg1 = look.ops[4];
        m_dwAlphaArg2 = look.ops[5];
        // Marks the picture for a vertex rewrite before moving it, so it is rebuilt at the
        // animation's corner.
        Set(GOBJ_STATE_REWRITE);
        Move(look.x, look.y, 0); // rebuilds the corners
    }

private:
    // The animation's file data as handed over at construction; Restore reads m_size bytes at
    // m_offset from it.
    CMem m_file;
    size_t m_offset;
    size_t m_size;
};

} // namespace

CGAnimObj::CGAnimObj(IDirect3DDevice8* device) : CGTexObj(device) {}

// Copying m_sequence, a shared pointer, makes clones share one frame list, while each picture is
// cloned on its own.
CGAnimObj::CGAnimObj(const CGAnimObj& other)
    : CGTexObj(other), m_file(other.m_file), m_sequence(other.m_sequence), m_uFrame(other.m_uFrame),
      m_lRemaining(other.m_lRemaining)
{
    std::memcpy(m_header, other.m_header, sizeof m_header);
    m_images.reserve(other.m_images.size());
    for (CGImageObj* image : other.m_images)
    {
        auto* copy = static_cast<CGImageObj*>(image->Clone());
        if (!copy)
            return; // Clone sees the short list and gives up
        m_images.push_back(copy);
    }
    // The shown picture is found by index in the source and mapped to the clone at the same index,
    // so the copy never points into the source's pictures.
    const int shown = other.GetImageIndex();
    if (shown >= 0)
        m_lpCurrent = m_images[static_cast<size_t>(shown)];
}

CGAnimObj::~CGAnimObj()
{
    DeleteImages();
}

// A copy with fewer pictures than the source means a picture clone failed part way; it is deleted
// and null is returned.
CGTexObj* CGAnimObj::Clone()
{
    auto* copy = new (std::nothrow) CGAnimObj(*this);
    if (copy && copy->m_images.size() != m_images.size())
    {
        delete copy;
        return nullptr;
    }
    return copy;
}

void CGAnimObj::DeleteImages()
{
    // Cleared first because it points into m_images, which is emptied below.
    m_lpCurrent = nullptr;
    for (CGImageObj* image : m_images)
        delete image;
    m_images.clear();
}

// The position of the shown picture in m_images, or -1 when none is shown or it is not in the
// list.
int CGAnimObj::GetImageIndex() const
{
    const auto it = std::find(m_images.begin(), m_images.end(), m_lpCurrent);
    return m_lpCurrent && it != m_images.end() ? static_cast<int>(it - m_images.begin()) : -1;
}

ErrorCode CGAnimObj::Load(const CMem& data, const char* name)
{
    // Starts from an unloaded object with no pictures, sequence or file copy, so a failed load
    // leaves nothing of an earlier one.
    Reset(GOBJ_STATE_LOADED | STATE_PLAYING | STATE_ENDED | STATE_PLAYONCE);
    DeleteImages();
    m_sequence.reset();
    m_file.Free();
    const std::string shown = name ? name : "";
    // The TAN magic is checked before anything is copied.
    if (!data.GetPtr() || gfile::ReadMagic(data.GetPtr(), data.GetSize()) != gfile::kMagicTan)
    {
        g2d::Log("%s: not a TAN file", NameOf(shown));
        return kErrNotTan;
    }
    // Kept whole: the pictures refill their cells from it after a device reset, and the views into it stay
    // valid because the caller's buffer is not shared.
    const unsigned int size = data.GetSize();
    void* copy = m_file.Alloc(size);
    if (!copy)
        return kErrImageBlock;
    std::memcpy(copy, data.GetPtr(), size);
    // ParseTan works on the private copy, so each image block's data points into m_file, and its
    // offset from base is what each picture keeps.
    gfile::Tan tan;
    std::string why;
    if (!gfile::ParseTan(copy, size, tan, why))
    {
        g2d::Log("%s: damaged TAN file (%s)", NameOf(shown), why.c_str());
        m_file.Free();
        return kErrNotTan;
    }

    std::memcpy(m_header, tan.header, sizeof m_header);
    // Only the default sequence is kept; running out of memory while building it gives
    // kErrSequence.
    try
    {
        auto frames = std::make_shared<std::vector<tagAnimFrame>>();
        for (const gfile::TanFrame& frame : tan.sequences[tan.defaultSequence].frames)
            frames->push_back(tagAnimFrame{frame.image, frame.durationMs});
        m_sequence = std::move(frames);
    }
    catch (const std::bad_alloc&)
    {
        m_file.Free();
        return kErrSequence;
    }
    m_strName = shown;

    IDirect3DDevice8* device = GetSharedDevice();
    const auto* base = static_cast<const BYTE*>(copy);
    // There is one picture per image block, in file order, so a frame's uImage indexes m_images
    // directly.
    for (size_t i = 0; i < tan.images.size(); ++i)
    {
        const gfile::Block& block = tan.images[i];
        auto* image =
            new (std::nothrow) GAnimFrame(device, m_file, static_cast<size_t>(block.data - base), block.size);
        // Each picture loads from its own copy of the block. A picture that fails to load stays in
        // the list, so the frame indexes keep their positions.
        CMem piece;
        void* bytes = image ? piece.Alloc(static_cast<unsigned int>(block.size)) : nullptr;
        // An allocation failure undoes the whole load: the pictures made so far, the sequence and
        // the file copy.
        if (!bytes)
        {
            delete image;
            DeleteImages();
            m_sequence.reset();
            m_file.Free();
            return kErrImageBlock;
        }
        std::memcpy(bytes, block.data, block.size);
        m_images.push_back(image);
        if (const ErrorCode error = image->Load(piece, nullptr))
            g2d::Log("%s: picture %zu cannot be loaded (0x%08X); it draws nothing", NameOf(shown), i,
                     static_cast<unsigned>(error));
    }

    // Starts on the first frame: its picture is placed at the file's position and its duration is
    // counted down.
    const tagAnimFrame& first = m_sequence->front();
    m_uFrame = 0;
    m_lRemaining = first.lDurationMs;
    m_lpCurrent = m_images[first.uImage];
    m_ptLoad = {tan.x, tan.y};
    m_lpCurrent->Move(tan.x, tan.y, 0);
    m_lpCurrent->Update(0);
    m_dwPriority = tan.priority;
    // Only the kept flag bits from the file are merged into the state.
    m_dwState |= tan.flags & kFlagsKept;
    // Holds the file's width and height at the load position; a frame change later resizes it to
    // the shown picture.
    m_rc = {tan.x, tan.y, tan.x + tan.width, tan.y + tan.height};
    m_lpCurrent->Set(m_dwState & kImageFlags);
    Set(GOBJ_STATE_LOADED | GOBJ_STATE_REWRITE | STATE_PLAYING);
    // With REWRITE set, this passes the state to the picture at once.
    Update(0);
    return 0;
}

// Restarts the count at frame 0 with its full duration and clears ENDED; REWRITE makes the next
// Update pass the state on.
ErrorCode CGAnimObj::Play()
{
    if (!m_sequence || m_sequence->empty())
        return kErrNoSequence;
    m_uFrame = 0;
    m_lRemaining = m_sequence->front().lDurationMs;
    Reset(STATE_ENDED);
    Set(STATE_PLAYING | GOBJ_STATE_REWRITE);
    return 0;
}

ErrorCode CGAnimObj::Show(BOOL show)
{
    // Every picture takes the visibility, not only the shown one, and then the animation's own
    // state does too.
    for (CGImageObj* image : m_images)
        image->Show(show);
    return CGTexObj::Show(show);
}

DWORD CGAnimObj::HitTest(const POINT& pt)
{
    if (Is(GOBJ_STATE_HIDDEN) || !m_lpCurrent)
        return GOBJ_HIT_NONE;
    return m_lpCurrent->HitTest(pt);
}

ErrorCode CGAnimObj::SetHitMode(BOOL clickable, BOOL exact)
{
    g2d::SetHitFlags(*this, clickable, exact);
    return 0;
}

// An update of 0 ms advances nothing but still places the picture, so that a move, a show or a new
// transform is drawn at once, as with every other kind.
DWORD CGAnimObj::Update(DWORD ms)
{
    if (!m_lpCurrent)
        return 0;
    // The animation runs the effect itself, and its result bits are combined with the picture's.
    DWORD r = StepEffect(ms);
    // Time advances only while playing and only for a nonzero step.
    if (Is(STATE_PLAYING) && ms != 0 && m_sequence && !m_sequence->empty())
    {
        // Worked in 64 bits so a large ms cannot wrap a LONG. For example, 30 ms left and ms = 50
        // give left = -20, and a next frame of 100 ms then starts with 80 ms.
        const long long left = static_cast<long long>(m_lRemaining) - ms;
        if (left >= 0)
            m_lRemaining = static_cast<LONG>(left);
        else
        {
            // At most one frame change an update; the overshoot is carried into the next frame's time.
            const std::vector<tagAnimFrame>& frames = *m_sequence;
            UINT next = m_uFrame + 1;
            // Past the last frame, a looping animation goes back to 0, while a play-once one gets
            // an index past the end and so ends below.
            if (next >= frames.size())
                next = Is(STATE_PLAYONCE) ? UINT(frames.size()) : 0;
            if (next < frames.size())
            {
                m_uFrame = next;
                const tagAnimFrame& frame = frames[next];
                m_lpCurrent = m_images[frame.uImage];
                const RECT& picture = m_lpCurrent->Rect();
                // The animation keeps its top-left corner and takes the new picture's width and
                // height.
                SetRect(RECT{m_rc.left, m_rc.top, m_rc.left + (picture.right - picture.left),
                             m_rc.top + (picture.bottom - picture.top)});
                const LONG size[2] = {m_rc.right - m_rc.left, m_rc.bottom - m_rc.top};
                // Writes the new width and height, as two LONGs, at byte 32 of the stored header.
                std::memcpy(m_header + 32, size, sizeof size);
                m_lpCurrent->Set(m_dwState & kImageFlags);
                // A frame shorter than the overshoot starts at 0 rather than below it, so it
                // changes on the next nonzero update.
                m_lRemaining = static_cast<LONG>(std::max(0LL, left + frame.lDurationMs));
            }
            else
            {
                // The last frame stays shown, and the animation stops with ENDED set.
                m_lRemaining = 0;
                Reset(STATE_PLAYING);
                Set(STATE_ENDED);
            }
            Set(GOBJ_STATE_REWRITE);
        }
    }
    // Any change since the last pass is pushed to the shown picture once, and bit 0 of the result
    // reports it.
    if (Is(GOBJ_STATE_REWRITE))
    {
        PassOnState();
        Reset(GOBJ_STATE_REWRITE);
        r |= 1;
    }
    // The shown picture's update runs last, so it uses the look just passed on.
    return r | m_lpCurrent->Update(ms);
}

void CGAnimObj::PassOnState()
{
    tagAnimLook look{*m_lpTransform,
                     m_dwState,
                     m_rc.left,
                     m_rc.top,
                     m_dwBaseColor,
                     m_dwEffectType,
                     m_dwDrawColor,
                     m_dwTargetColor,
                     {m_dwColorOp, m_dwColorArg1, m_dwColorArg2, m_dwAlphaOp, m_dwAlphaArg1, m_dwAlphaArg2}};
    // The cast holds because every picture in m_images is a GAnimFrame, either made by Load or
    // cloned from one.
    static_cast<GAnimFrame*>(m_lpCurrent)->Follow(look);
}

ErrorCode CGAnimObj::Draw()
{
    if (Is(GOBJ_STATE_HIDDEN) || !Is(GOBJ_STATE_LOADED) || !m_lpCurrent || !GetSharedDevice())
        return 0;
    return m_lpCurrent->Draw();
}

UINT CGAnimObj::WriteVertices(tagVSprite* out)
{
    if (Is(GOBJ_STATE_HIDDEN) || !Is(GOBJ_STATE_LOADED) || !m_lpCurrent)
        return 0;
    return m_lpCurrent->WriteVertices(out);
}

// The shown picture's count: it writes the vertices and draws them, with as many pieces as it has.
UINT CGAnimObj::GetFrameVertexCount()
{
    if (Is(GOBJ_STATE_HIDDEN) || !Is(GOBJ_STATE_LOADED) || !m_lpCurrent)
        return 0;
    return m_lpCurrent->GetFrameVertexCount();
}

ErrorCode CGAnimObj::InvalidateDevice()
{
    // Every picture is invalidated even after one fails. The first picture error wins over the
    // animation's own.
    ErrorCode first = 0;
    for (CGImageObj* image : m_images)
    {
        const ErrorCode error = image->InvalidateDevice();
        if (error && !first)
            first = error;
    }
    const ErrorCode own = CGTexObj::InvalidateDevice();
    return first ? first : own;
}

ErrorCode CGAnimObj::ValidateDevice(IDirect3DDevice8* device)
{
    // Here the animation's own error comes first, and then the first picture error.
    ErrorCode first = CGTexObj::ValidateDevice(device);
    for (CGImageObj* image : m_images)
    {
        const ErrorCode error = image->ValidateDevice(device);
        if (error && !first)
            first = error;
    }
    return first;
}

D3DFORMAT CGAnimObj::GetTextureFormat()
{
    return m_lpCurrent ? m_lpCurrent->GetTextureFormat() : D3DFMT_UNKNOWN;
}

DWORD CGAnimObj::GetBitDepth()
{
    return m_lpCurrent ? m_lpCurrent->GetBitDepth() : 0;
}
