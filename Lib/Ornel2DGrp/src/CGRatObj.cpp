/*
 * Plays a RAT layout: a group of pictures and buttons animated by a timeline read from a RAT file.
 * The layout owns a private CGMan that opens and draws its pictures, and a button set attached to
 * that manager. Load parses the file, opens or copies each picture, builds the timeline and starts
 * PlayIn. Update steps the timeline and passes its events to RunEvents, which turns them into
 * poses, sounds, button activation and notifications; it then updates the pictures.
 * GetFrameVertexCount, WriteVertices and Draw all walk the private manager's list in the same
 * order, so counts, written vertices and draws line up.
 */
#include "Orn2DGrp/CGRatObj.h"

#include "GInternal.h"
#include "GLock.h"
#include "GRatInput.h"

#include "OrnBase/CMem.h"
#include "formats/GRatFormat.h"
#include "formats/RatTimeline.h"

#include <climits>
#include <string>

using gfile::RatEvent;
using gfile::RatEventKind;

namespace {

constexpr float kDegreesToRadians = 0.017453292f;

float Radians(int32_t degrees)
{
    // A negative angle is shifted by a full turn before conversion: -90 becomes 270, about 4.712
    // radians, the same rotation.
    return static_cast<float>(degrees < 0 ? static_cast<int64_t>(degrees) + 360 : degrees) *
           kDegreesToRadians;
}

LONG Narrow(int64_t v)
{
    // Clamps to the LONG range: 3000000000 becomes INT32_MAX.
    return static_cast<LONG>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

} // namespace

CGRatObj::CGRatObj(IDirect3DDevice8* device) : CGTexObj(device), m_lpDeviceIn(device), m_man(new CGMan)
{
    InitMan();
}

CGRatObj::~CGRatObj()
{
    GLock lock;
    // The buttons leave the input lists while their pictures still exist; the manager, destroyed after
    // them, then closes the pictures.
    m_buttons.Clear();
}

void CGRatObj::InitMan()
{
    // The buttons are attached before the device checks, so they have the manager even when it
    // cannot be initialised.
    m_buttons.Attach(m_man.get(), GetHandle());
    if (!m_lpDeviceIn)
        return;
    D3DDEVICE_CREATION_PARAMETERS params{};
    if (FAILED(m_lpDeviceIn->GetCreationParameters(&params)))
        return;
    if (const ErrorCode error = m_man->Init(params.hFocusWindow, m_lpDeviceIn, 0))
    {
        g2d::Log("RAT: the manager of its pictures cannot be set up (0x%08X)", static_cast<unsigned>(error));
        return;
    }
    // Button input is routed through the private manager's window.
    g2d::ratin::SetInputWindow(m_man->GetHWND());
}

DWORD CGRatObj::GetPlayState() const
{
    // Returns 0 until a timeline has been loaded.
    return m_timeline ? m_timeline->State() : 0;
}

ErrorCode CGRatObj::Load(const CMem& data, const char* name)
{
    GLock lock;
    // Reloading tears down the buttons and restarts the private manager, so no picture of the
    // previous file stays open.
    if (Is(GOBJ_STATE_LOADED))
    {
        Reset(GOBJ_STATE_LOADED);
        SetBlocking(false);
        m_buttons.Clear();
        m_man->Release();
        InitMan();
    }
    m_timeline.reset();
    m_pictures.clear();
    const char* file = name ? name : "";
    // Picture names are resolved relative to the RAT file's folder, which m_strName now holds.
    m_strName = gfile::RatFolder(file);

    gfile::Rat rat;
    std::string why;
    if (!data.GetPtr() || !gfile::ParseRat(data.GetPtr(), data.GetSize(), rat, why))
    {
        g2d::Log("%s: not a usable RAT file (%s)", *file ? file : "(memory)",
                 data.GetPtr() ? why.c_str() : "no data");
        return g2d::kErrInvalid;
    }
    m_dwPriority = static_cast<DWORD>(rat.priority);
    m_buttons.SetExclusiveBit(rat.Exclusive());
    m_timeline = std::make_unique<gfile::RatTimeline>(rat);
    m_pictures.resize(rat.pictures.size());

    for (size_t i = 0; i < rat.pictures.size(); ++i)
    {
        const gfile::RatPicture& record = rat.pictures[i];
        tagRatPicture& pic = m_pictures[i];
        // A record with copyOf -1 opens its own file, or joins the buttons when it carries a
        // button ID. Any other record copies an earlier picture's opened object and is left empty
        // when that one failed to open.
        if (record.copyOf == -1)
        {
            // The reader refuses names that leave the folder; an empty path is a name it let through.
            const std::string path = gfile::RatPicturePath(m_strName, record.name);
            if (path.empty())
                g2d::Log("%s: picture %zu has an unsafe name and is left out", file, i);
            else if (record.buttonId == -1)
                pic.hObj = m_man->OpenGObj(path.c_str(), TRUE);
            else
                m_buttons.AddButton(record.buttonId, record.flags, path.c_str(), &pic.hObj);
        }
        else if (HGOBJ source = m_pictures[static_cast<size_t>(record.copyOf)].hObj)
            pic.hObj = m_man->CopyGObj(source, TRUE);
        if (const CGTexObj* obj = CGTexObj::FromHandle(pic.hObj))
            pic.ptInitial = POINT{obj->Rect().left, obj->Rect().top};
        pic.dwFlags = record.flags;
        pic.lButtonId = record.buttonId;
        pic.lPivotX = record.pivotX;
        pic.lPivotY = record.pivotY;
        // A picture that did not open is marked as not present in the timeline.
        if (!pic.hObj)
            m_timeline->SetPresent(static_cast<uint32_t>(i), false);
    }
    Set(GOBJ_STATE_LOADED | GOBJ_STATE_REWRITE);
    // Loading ends by playing the layout in.
    PlayIn();
    return 0;
}

void CGRatObj::SetBlocking(bool blocking)
{
    if (m_buttons.HasButtons())
        g2d::ratin::SetBlocking(&m_buttons, blocking);
}

void CGRatObj::PlayIn()
{
    if (!m_timeline)
        return;
    std::vector<RatEvent> events;
    m_timeline->PlayIn(events);
    Reset(GOBJ_STATE_HIDDEN);
    RunEvents(events);
    m_buttons.ShowAll(TRUE);
    Set(GOBJ_STATE_REWRITE);
    // The buttons are shown but stay inactive, and input stays blocked, until an IdleReached event
    // in RunEvents activates them.
    m_buttons.SetActive(FALSE);
    SetBlocking(true);
}

void CGRatObj::PlayOut()
{
    if (!m_timeline)
        return;
    m_timeline->PlayOut();
    // Playing out deactivates the buttons at once; the Ended event later hides the layout and
    // lifts the input block.
    m_buttons.SetActive(FALSE);
    SetBlocking(true);
}

ErrorCode CGRatObj::StartEffect(DWORD type, D3DCOLOR, BYTE, BYTE, DWORD)
{
    GLock lock;
    // Type 1 plays in and type 2 plays out; other types and all remaining arguments are ignored,
    // and 0 is returned.
    if (type == 1)
        PlayIn();
    else if (type == 2)
        PlayOut();
    return 0;
}

ErrorCode CGRatObj::Show(BOOL show)
{
    GLock lock;
    if (!m_timeline)
    {
        // Without a timeline, only the hidden flag changes.
        show ? Reset(GOBJ_STATE_HIDDEN) : Set(GOBJ_STATE_HIDDEN);
        return 0;
    }
    std::vector<RatEvent> events;
    m_timeline->Show(show != FALSE, events);
    if (show)
    {
        Reset(GOBJ_STATE_HIDDEN);
        RunEvents(events);
    }
    else
    {
        Set(GOBJ_STATE_HIDDEN);
        // Hiding hides each picture directly instead of running events.
        for (const tagRatPicture& pic : m_pictures)
            if (CGTexObj* obj = CGTexObj::FromHandle(pic.hObj))
                obj->Show(FALSE);
    }
    m_buttons.ShowAll(show);
    // Buttons become active only when the timeline is idle; during a play-in they wait for
    // IdleReached.
    if (m_timeline->Idle())
        m_buttons.SetActive(show);
    Set(GOBJ_STATE_REWRITE);
    return 0;
}

DWORD CGRatObj::Update(DWORD ms)
{
    GLock lock;
    if (!Is(GOBJ_STATE_LOADED) || !m_timeline)
        return 0;
    // A zero step does nothing unless a restart is pending.
    if (ms == 0 && !(m_timeline->State() & gfile::kRatRestartPending))
        return 0;
    std::vector<RatEvent> events;
    const uint32_t passed = m_timeline->Step(ms, events);
    // Once the layout has ended, and RunEvents has hidden it, the pictures are not updated and 0
    // is returned.
    if (RunEvents(events))
        return 0;
    if (passed)
    {
        // A picture's update may re-sort it; walk a snapshot.
        const std::vector<CGTexObj*> objects(m_man->GetList()->begin(), m_man->GetList()->end());
        for (CGTexObj* obj : objects)
            if (obj->Update(passed))
                Set(GOBJ_STATE_REWRITE);
    }
    if (!Is(GOBJ_STATE_REWRITE))
        return 0;
    Reset(GOBJ_STATE_REWRITE);
    // Returns 1 only when a picture or an event asked for a redraw, and clears the flag for the
    // next frame.
    return 1;
}

bool CGRatObj::RunEvents(const std::vector<RatEvent>& events)
{
    bool ended = false;
    for (const RatEvent& e : events)
    {
        switch (e.kind)
        {
        case RatEventKind::Pivot:
        {
            POINT topLeft = {0, 0};
            if (e.picture < m_pictures.size())
                if (const CGTexObj* lead = CGTexObj::FromHandle(m_pictures[e.picture].hObj))
                    topLeft = POINT{lead->Rect().left, lead->Rect().top};
            // The pivot is the lead picture's top-left plus the event's offset, added in 64 bits;
            // without a lead picture the offset is taken from (0,0). Top-left (100,40) with offset
            // (16,8) gives a pivot of (116,48).
            m_vPivot = D3DXVECTOR3(static_cast<float>(static_cast<int64_t>(topLeft.x) + e.pivotX),
                                   static_cast<float>(static_cast<int64_t>(topLeft.y) + e.pivotY), 0.f);
            break;
        }
        case RatEventKind::Apply:
            ApplyPose(e);
            break;
        case RatEventKind::Sound:
            if (m_man->GetHWND())
                PostMessageA(m_man->GetHWND(), WM_RAT_SOUND, static_cast<WPARAM>(e.value), 0);
            break;
        case RatEventKind::GlideStep:
            g2d::ratin::GlideStep(&m_buttons, static_cast<DWORD>(e.value));
            break;
        case RatEventKind::IdleReached:
            // Reaching idle activates the buttons, lifts the input block and notifies the window.
            m_buttons.SetActive(TRUE);
            SetBlocking(false);
            PostNotify();
            break;
        case RatEventKind::Ended:
            PostNotify();
            // An end notifies first, then hides the layout through Show and lifts the input block;
            // the returned true stops Update after this batch.
            Show(FALSE);
            SetBlocking(false);
            ended = true;
            break;
        }
    }
    return ended;
}

void CGRatObj::ApplyPose(const RatEvent& e)
{
    if (e.picture >= m_pictures.size())
        return;
    const tagRatPicture& pic = m_pictures[e.picture];
    CGTexObj* obj = CGTexObj::FromHandle(pic.hObj);
    if (!obj)
        return;
    if (e.show)
        obj->Show(TRUE);
    const gfile::RatPose& pose = e.pose;
    // A button's state picture keeps its own offset to the normal picture the record was opened with.
    const int64_t shiftX = static_cast<int64_t>(obj->GetLoadPoint().x) - pic.ptInitial.x;
    const int64_t shiftY = static_cast<int64_t>(obj->GetLoadPoint().y) - pic.ptInitial.y;
    const int64_t x = (pose.keyed ? pose.x : pic.ptInitial.x) + shiftX;
    const int64_t y = (pose.keyed ? pose.y : pic.ptInitial.y) + shiftY;
    const D3DCOLOR colour = pose.keyed ? pose.colour : obj->GetDiffuseColor();

    D3DXQUATERNION q;
    D3DXQuaternionRotationYawPitchRoll(&q, Radians(pose.yaw), Radians(pose.pitch), Radians(pose.roll));
    // Rotation and scale both turn about the current pivot. Scale is given in percent, so 150
    // becomes 1.5.
    obj->SetRotate(&q, 0x100, &m_vPivot);
    obj->SetScale(static_cast<float>(pose.scaleX) * 0.01f, static_cast<float>(pose.scaleY) * 0.01f, 0x100,
                  &m_vPivot, nullptr);
    obj->SetDiffuseColor(colour);
    // The move goes through the private manager; mode 0 makes x and y an absolute top-left.
    m_man->Move(pic.hObj, Narrow(x), Narrow(y), 0);
    Set(GOBJ_STATE_REWRITE);
}

// ---------------------------------------------------------------------------------------------------------
// Drawing: the pictures write and draw in the private manager's order, and nothing is drawn that was not
// written, or the objects drawn after the layout would read the wrong vertices.

bool CGRatObj::Drawn() const
{
    return Is(GOBJ_STATE_LOADED) && !Is(GOBJ_STATE_HIDDEN) && m_timeline &&
           !(m_timeline->State() & gfile::kRatRestartPending) && m_man->GetList();
}

UINT CGRatObj::GetFrameVertexCount()
{
    GLock lock;
    if (!Drawn())
        return 0;
    UINT total = 0;
    for (CGTexObj* obj : *m_man->GetList())
    {
        const UINT n = obj->GetFrameVertexCount();
        // The sum saturates: counts that would pass UINT_MAX stop at UINT_MAX.
        total = n > UINT_MAX - total ? UINT_MAX : total + n;
    }
    return total;
}

UINT CGRatObj::WriteVertices(tagVSprite* out)
{
    GLock lock;
    if (!Drawn())
        return 0;
    UINT position = 0;
    for (CGTexObj* obj : *m_man->GetList())
    {
        const UINT n = obj->GetFrameVertexCount();
        if (n == 0)
            continue;
        // out must hold GetFrameVertexCount() vertices; each object writes its count at the
        // running position, in list order.
        obj->WriteVertices(out + position);
        position += n;
    }
    return position;
}

ErrorCode CGRatObj::Draw()
{
    GLock lock;
    if (!Drawn())
        return 0;
    ErrorCode first = 0;
    for (CGTexObj* obj : *m_man->GetList())
    {
        // Only what was written: an object that wrote no vertices consumes none.
        if (obj->GetFrameVertexCount() == 0)
            continue;
        const ErrorCode error = obj->Draw();
        // Every object is drawn even after a failure; only the first error is returned.
        if (error && !first)
            first = error;
    }
    return first;
}

ErrorCode CGRatObj::Restore()
{
    GLock lock;
    // Buttons restore their own pictures, so those pictures are skipped below and not refilled
    // twice.
    m_buttons.RestoreAll();
    for (const tagRatPicture& pic : m_pictures)
        if (!m_buttons.IsButtonPicture(pic.hObj))
            if (CGTexObj* obj = CGTexObj::FromHandle(pic.hObj))
                obj->Restore();
    return 0;
}

ErrorCode CGRatObj::InvalidateDevice()
{
    // Device loss and recovery are passed to the private manager, which holds the layout's
    // pictures.
    return m_man->InvalidateDevice();
}

ErrorCode CGRatObj::ValidateDevice(IDirect3DDevice8* device)
{
    return m_man->ValidateDevice(device);
}
