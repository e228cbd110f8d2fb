// The base of every 3D model the model manager owns: what all models have (world matrix, bounds, colour,
// fade and visibility, the six render states) and the virtual operations through which the manager and the
// scene drive them. The order of the virtual operations is part of the interface: append, never reorder.
#pragma once

#include "Orn3DGrp/CRenderState.h"
#include "Orn3DGrp/Orn3DGrpDef.h"
#include "Orn3DGrp/XMath.h"

#include "platform/d3d8.h"

class CDCMgr;
class CIdxRead;
class CMObjMgr;

// Kind of a model object, written by the manager after construction.
enum : DWORD
{
    MOBJ_KIND_MESH = 0, // model table with a MeshModel section, or a bare .x file
    MOBJ_KIND_BILLBOARD = 1,
    MOBJ_KIND_PARTICLE = 2,
};

// Flags of a model object.
enum : DWORD
{
    MOBJ_HIDDEN = 0x10000,       // not drawn, not queued by the scene
    MOBJ_FROM_TABLE = 0x20000,   // loaded from a model table, not from a bare .x file
    MOBJ_FADING = 0x100000,      // a fade in or out is running
    MOBJ_FADE_DONE = 0x40000000, // a fade ended during the last UpdateEffect; cleared by UpdateColor
};

// Fade modes.
enum : DWORD
{
    MOBJ_FADE_NONE = 0,
    MOBJ_FADE_IN = 2,
    MOBJ_FADE_OUT = 3,
};

enum ModelEffectType
{
    MODEL_EFFECT_NONE = 0,
    MODEL_EFFECT_RESET = 1,
    MODEL_EFFECT_FADEIN = 2,
    MODEL_EFFECT_FADEOUT = 3,
    MODEL_EFFECT_SHOW = 4,
    MODEL_EFFECT_HIDE = 5,
};

// Any value other than play and pause rewinds.
enum ModelAnimation
{
    MODEL_ANIM_PLAY = 0,
    MODEL_ANIM_PAUSE = 1,
    MODEL_ANIM_REWIND = 2,
};

// Results of the frame and animation queries that find nothing.
inline constexpr DWORD kMObjNotFound = 0xFFFFFFFF;

class ORN3DGRP_API CMObj
{
public:
    explicit CMObj(CMObjMgr* owner);
    CMObj(const CMObj&) = delete;
    CMObj& operator=(const CMObj&) = delete;

    virtual ~CMObj();                                             // 0
    virtual int Close() = 0;                                      // 1
    virtual int Open(const char* file) = 0;                       // 2: negative = failure
    virtual int UpdateColor() = 0;                                // 3
    virtual int Render(int level, const XMath::Matrix& view) = 0; // 4
    virtual int SetWorldMatrix(const XMath::Matrix& world);       // 5
    // World = yaw-pitch-roll rotation (yaw rotation.y, pitch rotation.x, roll rotation.z) times the scaling,
    // with the translation row replaced by position.
    virtual int SetWorldTransform(const XMath::Vector3& position, const XMath::Vector3& rotation,
                                  const XMath::Vector3& scale);                  // 6
    virtual DWORD GetFrameIndex(const char* name);                               // 7
    virtual DWORD GetParentFrameIndex(DWORD frame);                              // 8
    virtual DWORD GetFrameWorldMatrix(DWORD frame, XMath::Matrix& matrix);       // 9
    virtual DWORD GetFrameLocalMatrix(DWORD frame, XMath::Matrix& matrix);       // 10
    virtual DWORD SetFrameLocalMatrix(DWORD frame, const XMath::Matrix& matrix); // 11
    virtual void ResetFrameLocalMatrix();                                        // 12
    virtual int SetLight(DWORD index, const D3DLIGHT8& light, BOOL enable);      // 13
    virtual int LightEnable(DWORD index, BOOL enable);                           // 14
    virtual int SetEffect(ModelEffectType type, float seconds);                  // 15
    virtual int Reserved(DWORD value);                                           // 16: never called
    virtual int UpdateEffect(float seconds);                                     // 17
    virtual int SetColor(XMath::Color& color);                                   // 18
    virtual int GetColor(XMath::Color& color);                                   // 19
    virtual int SetAlpha(float alpha);                                           // 20: fog alpha
    virtual float GetAlpha();                                                    // 21
    virtual int SetAnimationTime(DWORD animation, float time);                   // 22
    virtual int AdvanceAnimation(DWORD animation, float seconds);                // 23
    virtual int SetTimeScale(DWORD animation, float scale);                      // 24
    virtual int SetAnimation(DWORD animation, ModelAnimation mode, float value); // 25
    virtual DWORD AddAnimation(const char* file);                                // 26
    virtual DWORD GetAnimationIndex(const char* name);                           // 27
    virtual void UpdateMotion(float seconds);                                    // 28
    virtual void Update();                                                       // 29
    virtual int CheckLevel(float size, int previousLevel);                       // 30
    virtual int GetMaxLevel();                                                   // 31
    // The probes take the box and sphere as stored (relative to the model's position); the line must be in
    // the same frame. Nonzero on a hit.
    virtual int IntersectBox(const XMath::Line& line);    // 32
    virtual int IntersectSphere(const XMath::Line& line); // 33
    virtual int IntersectDetail(int level, const XMath::Line& line, DWORD* face, float* u, float* v,
                                float* distance); // 34
    virtual int ComputeBoundary() = 0;            // 35

    DWORD GetKind() const { return m_kind; }
    void SetKind(DWORD kind) { m_kind = kind; }
    CMObjMgr* GetOwner() const { return m_owner; }
    DWORD GetFlags() const { return m_flags; }
    BOOL IsHidden() const { return (m_flags & MOBJ_HIDDEN) != 0; }
    const XMath::Matrix& GetWorldMatrix() const { return m_world; }
    const XMath::Box& GetBoundaryBox() const { return m_box; }
    const XMath::Sphere& GetBoundarySphere() const { return m_sphere; }
    // The current blend mode (the value of the blend state) and the one the model was loaded with.
    DWORD GetBlendMode() const { return m_states.GetValue(RENDERSTATE_BLEND); }
    DWORD GetConfiguredBlendMode() const { return m_configuredBlend; }
    const CRenderStateSet& GetRenderStates() const { return m_states; }
    float GetFadeFactor() const { return m_fadeFactor; }
    DWORD GetFadeMode() const { return m_fadeMode; }
    const XMath::Color& GetDrawColor() const { return m_drawColor; }

    // A colour as 0xAARRGGBB: 255 for a channel of 1.0 or more, 0 for 0 or less, else value x 255 + 0.5
    // truncated.
    static DWORD ColorToArgb(const XMath::Color& color);

protected:
    // The colour, fade and visibility rules of mesh models, for their slots 3, 15 and 17.
    int UpdateMeshColor();
    int SetMeshEffect(ModelEffectType type, float seconds);
    int UpdateMeshEffect(float seconds);

    // The part of a copy every class shares: kind, box, sphere, configured blend mode and the render-state
    // values; the target's flags become 0. World matrix, colour, fade, fog alpha and draw colour of the
    // target are left as constructed.
    void CopyBaseTo(CMObj& target) const;

    // The "Description" section every model table shares: blend mode (with blendFlags added), lighting,
    // specular, shading, culling and depth test. A missing section reads as one whose keys are all missing.
    // Marks the model as loaded from a table.
    void ReadDescription(const CIdxRead& table, DWORD blendFlags);

    // The model's states through the process-wide cache (E_FAIL without a device).
    HRESULT ApplyRenderStates(IDirect3DDevice8* device) const;
    // The owner's container manager, where the model's meshes and boards live; null without an owner.
    CDCMgr* GetDCMgr() const;
    // Sets the model's states for drawing, the texture's alpha modulated by alphaSource (the vertex colour
    // for boards, the texture factor for meshes), and returns the manager that draws; null (nothing set)
    // without a device or a manager.
    CDCMgr* BeginDraw(DWORD alphaSource) const;

    DWORD m_kind = MOBJ_KIND_MESH;
    CMObjMgr* m_owner;
    XMath::Matrix m_world;
    XMath::Box m_box;
    XMath::Sphere m_sphere;
    float m_fadeTime = 0.f;
    float m_fadeDuration = 0.f;
    DWORD m_fadeMode = MOBJ_FADE_NONE;
    XMath::Color m_color{1.f, 1.f, 1.f, 1.f};
    float m_fadeFactor = 1.f;
    float m_fogAlpha = 1.f;
    DWORD m_flags = 0;
    DWORD m_configuredBlend = kDefaultBlendMode;
    CRenderStateSet m_states;
    XMath::Color m_drawColor{1.f, 1.f, 1.f, 1.f};
};
