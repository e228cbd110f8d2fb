// The base of every battle object with a place in the 3D battle space: units, shots, frame parts, effects and
// the HUD panels. It keeps an optional model in the battle's main scene, moves along its forward direction
// with a speed held between a floor and a ceiling, ages on a life clock, carries the frame parts it was made
// with, and draws a triangle marker unless a subclass draws something else.
//
// Creation is in two steps: the constructor only copies the creation record and takes what it hands over;
// CSlgObject::Create registers the object and finishes it. A refused object is deleted by its creator and
// gives back everything it took, so a full registry never leaves a half-made object behind.
#pragma once

#include "battle/world/SlgEntity.h"
#include "battle/world/SlgFaces.h"
#include "battle/world/load/SlgUnitRecords.h"

#include "Orn3DGrp/Handle.h"
#include "Orn3DGrp/XMath.h"

#include <cstdint>
#include <utility>

// Below this a length, a speed difference or a knock-back counts as zero.
inline constexpr float SLG_EPSILON = 0.0001f;
// Knock-back strength lost per second.
inline constexpr float SLG_KNOCKBACK_DECAY = 64.0f;
// A whole fade of the frame parts, in seconds.
inline constexpr float SLG_PART_FADE_TIME = 1.5f;
// The marker is appended while the world's line buffer holds at most this many vertices.
inline constexpr int SLG_MARKER_BUFFER_LIMIT = 4090;

// The orientation with the position as its translation: where an object's model and parts are drawn.
inline XMath::Matrix SlgPlacedMatrix(const XMath::Matrix& orientation, const XMath::Vector3& position)
{
    XMath::Matrix m = orientation;
    m._41 = position.x;
    m._42 = position.y;
    m._43 = position.z;
    m._44 = 1.0f;
    return m;
}

// What an object asks of the parts it carries: it hands them its place each frame and fades them, and knows
// nothing more of what they draw.
class ISlgPart
{
public:
    virtual ~ISlgPart() = default;
    // The frame of the parent's model the part hangs on; 0: the parent's own place.
    virtual uint32_t GetFrame() const = 0;
    // The parent's matrix and place for this frame, with how its speed changed and how far it moved.
    virtual void Follow(const XMath::Matrix& matrix, const XMath::Vector3& position, float speedChange,
                        const XMath::Vector3& movement) = 0;
    // Every sample at the parent's present place, so that a part switched on again draws no trail across
    // the gap.
    virtual void ResampleTrail() = 0;
    virtual void SetParent(const SlgHandle& parent) = 0;
    virtual float GetAlpha() const = 0;
    virtual void SetAlpha(float alpha) = 0;
};

// The part of a record, hanging on parent; the record's desc names it afterwards (a null handle when it was
// refused). Defined with the part class, so that objects know their parts only as ISlgPart.
void SlgCreatePart(CSlgWorld* world, SlgShotSpec& record, const SlgHandle& parent);

class CSlgObject : public CSlgEntity, public ISlgBody
{
public:
    // Copies the record and takes over its part records (the record's list is left empty) and opens or
    // copies its model; registers nothing. movable 0: the object never moves by itself.
    CSlgObject(CSlgWorld* world, SlgObjectDesc& desc, int movable);
    // Gives back the part records, the model and its scene entry; the root leaves the registry.
    ~CSlgObject() override;

    // A new T built as T(world, desc, args...) and registered under type. On success the object is
    // finished (model in the scene, lights, parts) and desc's written-back handle names it; when the
    // registry is full the object is deleted again, desc's handle is null and null is returned.
    template <class T, class... Args>
    static T* Create(CSlgWorld* world, uint8_t type, SlgObjectDesc& desc, Args&&... args);

    void Update(float elapsed) override;
    // The default overlay: the triangle marker in the world's line buffer.
    void Draw() override;

    // ISlgBody
    Handle<tagModel> GetModel() const override { return m_hModel; }
    XMath::Vector3 GetPosition() const override { return m_position; }
    XMath::Vector3 GetPrevPosition() const override { return m_prevPosition; }
    float GetLifeClock() const override { return m_fLifeClock; }

    // Coasts on at the present speed and direction, slowing by the acceleration; only while moving.
    void StartDrift();
    // Every part still alive follows parent from now on.
    void SetPartParent(const SlgHandle& parent);
    void ShowParts();
    void HideParts();
    // The parts fade out over 1.5 s, then hide. Returns whether they were fading already.
    int FadeOutParts();
    // Part i while it lives, else null.
    ISlgPart* GetPart(int i) const;
    // A push that decays by 64 units per second; a direction of no length keeps the previous one.
    void SetKnockBack(const XMath::Vector3& direction, float strength);

    // The forward direction: row 2 of the orientation.
    XMath::Vector3 GetForward() const
    {
        return XMath::Vector3(m_orientation._31, m_orientation._32, m_orientation._33);
    }
    // The marker's three corners (tip, right, left) in world space.
    void GetMarkerCorners(XMath::Vector3 corners[3]) const;

    // --- Creation record values, kept for the subclasses ---
    SlgHandle m_hWords; // words A and B
    float m_fMarkerWidth = 0.0f;
    float m_fMarkerLength = 0.0f;
    uint32_t m_dwFlag = 0;
    uint32_t m_dwMarkerColor = 0;
    int m_bRegistered = 0;
    // --- Parts ---
    int m_bPartsFading = 0;
    float m_fPartFadeClock = 0.0f;
    int m_bPartsOn = 0;
    int m_bPartsFollowSpeed = 0;
    int m_nPartCount = 0;
    SlgHandle* m_pPartHandles = nullptr; // one per part, from the pool
    SlgShotSpec** m_ppPartRecords =
        nullptr; // the records taken from the creation record, until the parts are made
    // --- Model ---
    Handle<tagModel> m_hModel;
    int m_bModelShown = 0; // a model is held
    int m_bModelInScene = 0;
    // --- Life ---
    float m_fLifeClock = 0.0f;
    float m_fLifeSpan = -1.0f;
    // --- Movement ---
    XMath::Vector3 m_position;
    XMath::Vector3 m_prevPosition;
    float m_fSpeed = 0.0f;
    float m_fAcceleration = 0.0f;
    float m_fSpeedCeiling = 0.0f;
    float m_fSpeedFloor = 0.0f;
    float m_fFrameStartSpeed = 0.0f;
    XMath::Matrix m_orientation;
    XMath::Matrix m_second;
    XMath::Matrix m_prevOrientation;
    int m_bUsePrevDirection = 0;
    int m_bUsedPrevDirection = 0; // last frame's copy
    int m_bMovable = 0;
    int m_bClampToArea = 0;
    int m_bClamped = 0;
    XMath::Vector3 m_knockDirection{0.0f, 0.0f, 1.0f};
    float m_fKnockStrength = 0.0f;
    char* m_pszModelFile = nullptr; // SLG_SPEC_PATH bytes from the pool
    XMath::Vector3 m_wallNormal{0.0f, 0.0f, 1.0f};
    XMath::Vector3 m_wallPoint;
    XMath::Vector3 m_drift;
    int m_bDrift = 0;
    float m_fDriftCap = 0.0f;

protected:
    // The second step of creation, once the object holds its registry slot and type: the model enters the
    // main scene (unless the life clock is still negative), takes the stage lights and its world matrix, and
    // the parts are made. Subclasses that override it call it first.
    virtual void OnCreated();
    // The speed law of one step: toward the ceiling on a positive step, toward the floor on a negative one.
    void ApplySpeedStep(float step);
    // The stage lights that are on, onto the model.
    void ApplyStageLights();

private:
    void GiveBackPartRecords();
    void PlaceNewModel();
    // The parts from the records, whose handles land in the handle list; the records go back.
    void CreateParts();
    void ResampleParts();
};

template <class T, class... Args>
T* CSlgObject::Create(CSlgWorld* world, uint8_t type, SlgObjectDesc& desc, Args&&... args)
{
    T* object = CSlgEntity::Create<T>(world, type, desc, std::forward<Args>(args)...);
    desc.hWritten = object ? object->GetHandle() : SLG_NULL_HANDLE;
    if (object)
        static_cast<CSlgObject*>(object)->OnCreated();
    return object;
}
