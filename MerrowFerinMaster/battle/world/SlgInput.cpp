/*
 * Runs the battle mouse's capture and its idle watch, turns latched clicks into one-frame clicks,
 * and builds the pick ray. Capture and Release act only when no one holds the capture or the
 * caller already does. WatchCapture, fed the battle time step, frees a capture that one holder
 * keeps too long. PromoteLatches empties the latches whatever the freeze state.
 */
#include "battle/world/SlgInput.h"
#include "battle/world/SlgWorld.h"

#include <cmath>

namespace {

// Battle seconds that one unchanged holder may keep the capture.
constexpr float kCaptureIdleLimit = 1.5f;

} // namespace

void CSlgInput::Capture(const SlgHandle& holder, DWORD flags)
{
    // Another holder is refused; the same holder taking it again gets the new flags and loses its
    // latches.
    if (!m_hCapture.IsNull() && !(m_hCapture == holder))
        return;
    m_hCapture = holder;
    m_dwCaptureFlags = flags;
    m_bLatchLeft = m_bLatchRight = m_bLatchDouble = 0;
}

void CSlgInput::Release(const SlgHandle& holder)
{
    if (!m_hCapture.IsNull() && !(m_hCapture == holder))
        return;
    m_hCapture = SLG_NULL_HANDLE;
    m_dwCaptureFlags = 0;
}

void CSlgInput::WatchCapture(float step)
{
    // Idle time grows only while the same holder is seen again. With steps of 0.5 it reads 0.5,
    // 1.0, 1.5, 2.0 on the frames after the capture, so the fourth one releases it.
    if (!m_hCapture.IsNull() && m_hCapture == m_hLastCapture)
        m_fCaptureIdle += step;
    else
        m_fCaptureIdle = 0.0f;
    if (m_fCaptureIdle > kCaptureIdleLimit)
    {
        // The command layer's release of the capture; it also hands the window capture back once it exists.
        m_hCapture = SLG_NULL_HANDLE;
        m_dwCaptureFlags = 0;
        m_fCaptureIdle = 0.0f;
    }
    // Taken after any release, so the next frame starts from a null holder.
    m_hLastCapture = m_hCapture;
}

void CSlgInput::ResetWatch()
{
    m_fCaptureIdle = 0.0f;
    m_hLastCapture = SLG_NULL_HANDLE;
}

void CSlgInput::PromoteLatches(int frozen, int allowDouble)
{
    // While frozen, right and double clicks still go but a left click keeps its value, and the
    // emptied latches lose any click made meanwhile.
    m_bClickRight = 0;
    if (m_bClickDouble)
        m_bClickDouble = 0;
    if (!frozen)
    {
        m_bClickLeft = m_bLatchLeft ? 1 : 0;
        m_bClickRight = m_bLatchRight ? 1 : 0;
        if (allowDouble)
            m_bClickDouble = m_bLatchDouble ? 1 : 0;
    }
    m_bLatchLeft = m_bLatchRight = m_bLatchDouble = 0;
}

void CSlgInput::UpdatePickRay(const XMath::Matrix& view, const XMath::Matrix& projection, float width,
                              float height)
{
    XMath::Matrix& inv = m_matViewInverse;
    inv = XMath::Matrix();
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            inv.m[r][c] = view.m[c][r];
    for (int c = 0; c < 3; c++)
        inv.m[3][c] = -(view._41 * view.m[c][0] + view._42 * view.m[c][1] + view._43 * view.m[c][2]);
    m_pickOrigin = XMath::Vector3(inv._41, inv._42, inv._43);

    // A degenerate projection or back buffer would divide by zero: keep the last direction.
    if (std::fabs(projection._11) < 1e-6f || std::fabs(projection._22) < 1e-6f || !(width > 0.0f) ||
        !(height > 0.0f))
        return;
    // Back-buffer pixels are scaled to layout units, so a mouse at the buffer's centre gives half
    // the layout width.
    const float x = static_cast<float>(m_ptMouse.x) / (width / SLG_LAYOUT_WIDTH);
    const float y = static_cast<float>(m_ptMouse.y) / (height / SLG_LAYOUT_HEIGHT);
    // That centre maps to 0 in the -1..1 range, and dividing by the projection scale gives the
    // view-space slope at depth 1.
    const float dx = (2.0f * x / SLG_LAYOUT_WIDTH - 1.0f) / projection._11;
    // Screen y grows downward, so it is flipped.
    const float dy = -(2.0f * y / SLG_LAYOUT_HEIGHT - 1.0f) / projection._22;
    const float dz = 1.0f;
    // The view-space direction is turned into world space by the inverse's rotation rows.
    XMath::Vector3 dir(dx * inv._11 + dy * inv._21 + dz * inv._31, dx * inv._12 + dy * inv._22 + dz * inv._32,
                       dx * inv._13 + dy * inv._23 + dz * inv._33);
    const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    if (len > 0.0f)
        m_pickDir = dir * (1.0f / len);
}
