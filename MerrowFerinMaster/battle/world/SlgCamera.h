// A battle camera: the battle view follows the selected unit at a few stops of distance, the map view looks
// at the field from far away. Each frame it eases its eye towards where its mode wants it, keeps the eye out
// of the followed unit's box, builds the view and places the sound listener.
#pragma once

#include "battle/world/BattlePool.h"
#include "battle/world/SlgEntity.h"

#include "Orn3DGrp/XMath.h"

class CSlgWorld;
class ISlgBody;

struct SlgCameraInit
{
    CSlgWorld* pWorld;
    XMath::Vector3 eye;
    XMath::Vector3 lookAt;
};

class CSlgCamera : public CPooledObject
{
public:
    explicit CSlgCamera(const SlgCameraInit& init);
    ~CSlgCamera() override = default;

    void PushEye(const XMath::Vector3& position);
    // Clamped into the battle area (500 inside its edges, height within 4900); returns the stored entry.
    const XMath::Vector3& PushTarget(const XMath::Vector3& position);
    const XMath::Vector3& GetEye() const { return m_eye[m_nEye]; }
    const XMath::Vector3& GetTarget() const { return m_target[m_nTarget]; }

    void LatchView();
    void ResetView();
    void GetZoomLimits(int* nearReached, int* farReached) const;
    void ZoomOut(int mapView, int middleButton);
    void ZoomIn(int mapView, int middleButton);

    // The view matrix of this frame.
    const XMath::Matrix& Update(float elapsed);

    // Fields the world, the command layer and the selection set directly.
    SlgHandle m_hFollow;
    int m_bClampRequest = 0;
    int m_bSnap = 0;
    int m_bRotateWithUnit = 1;
    float m_fDistance;
    float m_fMinDistance = 10.0f;
    float m_fMaxDistance = 999999.0f;
    float m_fPitch;
    float m_fYaw;
    int m_bChase = 0;

    const XMath::Matrix& GetView() const { return m_view; }
    const XMath::Matrix& GetUndampedView() const { return m_undampedView; }
    const XMath::Vector3& GetChaseDirection() const { return m_chaseDir; }
    const XMath::Vector3& GetUp() const { return m_up; }

    // An eye inside the box (given in the frame of world) is moved out along the line from the box's centre
    // to 1.1 times the distance at which that line leaves the box; 1 when it was moved. The box is made
    // symmetric about the frame's origin first.
    static int KeepOutOfBox(XMath::Vector3& eye, const XMath::Box& box, const XMath::Matrix& world,
                            const XMath::Vector3& fallback);

private:
    // The radius of the followed object's model: 40 when there is none, never below a small minimum.
    float FollowRadius() const;
    // The followed object's model matrix; false without a model manager or a model.
    bool FollowMatrix(const ISlgBody* body, XMath::Matrix& world) const;
    // The chase direction turned towards the followed unit's order target.
    void TurnChase(const ISlgBody* body);
    const XMath::Matrix& Place(float elapsed, int snap, const XMath::Vector3& direction,
                               const XMath::Vector3& motion, const ISlgBody* body);

    CSlgWorld* m_pWorld;
    XMath::Vector3 m_eye[4];
    int m_nEye = 0;
    XMath::Vector3 m_target[4];
    int m_nTarget = 0;
    XMath::Vector3 m_up{0.0f, 1.0f, 0.0f};
    XMath::Matrix m_rotation;
    XMath::Matrix m_view;
    XMath::Matrix m_undampedView;
    XMath::Matrix m_spare;
    XMath::Vector3 m_dir{0.0f, 0.0f, 1.0f};
    XMath::Vector3 m_chaseDir{0.0f, 0.0f, 1.0f};
    struct
    {
        XMath::Vector3 eye;
        XMath::Vector3 lookAt;
        float fPitch;
        float fYaw;
        float fDistance;
    } m_home{};
};
