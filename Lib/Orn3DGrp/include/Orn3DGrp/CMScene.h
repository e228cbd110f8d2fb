// The set of models one camera draws: each frame the registered models are culled against the view volume,
// given their level of detail and distance fade, and queued opaque first, then blended from far to near.
#pragma once

#include "Orn3DGrp/Handle.h"
#include "Orn3DGrp/Orn3DGrpDef.h"
#include "Orn3DGrp/XMath.h"

#include <map>
#include <vector>

class CMObjMgr;

// The view volume in view space. The side planes pass through the eye and their normals point out.
class ORN3DGRP_API CFrustum
{
public:
    enum Side
    {
        FRUSTUM_LEFT,
        FRUSTUM_RIGHT,
        FRUSTUM_TOP,
        FRUSTUM_BOTTOM,
        FRUSTUM_SIDES
    };

    CFrustum();

    // The volume of a left-handed perspective with the vertical field of view fovY (radians).
    void Set(float fovY, float aspect, float zNear, float zFar);

    // TRUE when the sphere (world centre, radius) touches or crosses the volume seen through view; viewCenter
    // receives the centre in view space either way (it may be null).
    BOOL TestSphere(const XMath::Matrix& view, const XMath::Vector3& center, float radius,
                    XMath::Vector3* viewCenter) const;

    float GetNear() const { return m_near; }
    float GetFar() const { return m_far; }
    const D3DXPLANE& GetPlane(Side side) const { return m_planes[side]; }

private:
    float m_near;
    float m_far;
    D3DXPLANE m_planes[FRUSTUM_SIDES];
};

class ORN3DGRP_API CMScene
{
public:
    explicit CMScene(CMObjMgr& mgr);
    ~CMScene();

    CMScene(const CMScene&) = delete;
    CMScene& operator=(const CMScene&) = delete;

    // Projection matrix and view volume; 0.
    int SetProjection(float fovY, float aspect, float zNear, float zFar);
    // 0.
    int SetView(const XMath::Matrix& view);
    const XMath::Matrix& GetView() const { return m_view; }
    const XMath::Matrix& GetProjection() const { return m_projection; }
    float GetNearClip() const { return m_zNear; }
    float GetFarClip() const { return m_zFar; }
    CMObjMgr& GetObjMgr() const { return m_mgr; }
    const CFrustum& GetFrustum() const { return m_frustum; }

    // Registers the model, or replaces its entry, with its level reset to -1. -1 for the null handle, else 0.
    int AddObj(Handle<tagModel> h, BOOL fogFade, float nearFade, float fadeStart, float fadeEnd);
    // Forgets the model (it stays open); 0.
    int RemoveObj(Handle<tagModel> h);
    // The level the last Update chose: -1 when culled, not updated yet or not registered.
    int GetLevel(Handle<tagModel> h) const;
    // Switches the model's distance fade; each non-null pointer replaces its value. -1 when not registered.
    int SetFogParam(Handle<tagModel> h, BOOL fogFade, float* nearFade, float* fadeStart, float* fadeEnd);
    // Distance fade on or off for every model whose own fog fade is on; 0.
    int FogEnable(BOOL enable);
    BOOL IsFogEnabled() const { return m_fogEnabled; }

    // Culls, chooses levels, fades and sorts the registered models; 0.
    int Update();
    // Draws the opaque models, then the blended ones from the farthest to the nearest; 0.
    int Render();

    // The queues the last Update built, in drawing order for the opaque ones and by ascending depth for the
    // blended ones (Render draws those backwards).
    struct QueueEntry
    {
        Handle<tagModel> handle;
        int level;
        float depth; // view-space depth of the model's centre
    };
    const std::vector<QueueEntry>& GetOpaqueList() const { return m_opaque; }
    const std::vector<QueueEntry>& GetBlendedList() const { return m_blended; }

private:
    struct Entry
    {
        int level;
        BOOL fogFade;
        float nearFade;
        float fadeStart;
        float fadeEnd;
    };

    CMObjMgr& m_mgr;
    std::map<Handle<tagModel>, Entry> m_registry;
    std::vector<QueueEntry> m_opaque;
    std::vector<QueueEntry> m_blended;
    CFrustum m_frustum;
    XMath::Matrix m_projection;
    XMath::Matrix m_view;
    float m_fovY;
    float m_aspect;
    float m_zNear;
    float m_zFar;
    BOOL m_fogEnabled;
    // Nothing is visible before the first SetProjection: there is no volume to test against.
    BOOL m_projectionSet;
};
