// A short-lived beam between two battle objects: a copy of a model built 1000 units long along +z, stretched
// from a model frame of the source to the target's position, following both while they move, fading in at
// its start and out at its end. The supply and repair services show the link between giver and receiver.
#pragma once

#include "battle/world/SlgEntity.h"

#include "Orn3DGrp/Handle.h"
#include "Orn3DGrp/XMath.h"

#include <cstdint>

class CSlgModelFx : public CSlgEntity
{
public:
    static constexpr uint8_t kType = SLGTYPE_LINKEFFECT;
    // Below this length the link has no direction to turn to.
    static constexpr float kMinLength = 0.001f;

    // A new link from source's model frame to target, lasting duration seconds, with a copy of model in the
    // main scene. Null, with nothing left behind, when there is no model to copy, the copy fails or the
    // registry is full: a link that cannot be made simply does not exist.
    static CSlgModelFx* Create(CSlgWorld* world, Handle<tagModel> model, const SlgHandle& source,
                               uint32_t sourceFrame, const SlgHandle& target, float duration);

    // The model's copy and its scene entry go; the root leaves the registry.
    ~CSlgModelFx() override;

    // Fades by age, follows both ends and dies once its time is up or either end is gone.
    void Update(float elapsed) override;

    // The alpha (0 to 255) of a link of duration at age t, and whether it is past its time.
    static int AlphaAt(float t, float duration, bool* expired = nullptr);

    Handle<tagModel> GetModel() const { return m_hModel; }
    const XMath::Matrix& GetWorldMatrix() const { return m_world; }

    Handle<tagModel> m_hModel;
    float m_fDuration = 0.0f;
    XMath::Matrix m_world; // the last placement
    SlgHandle m_hSource;
    SlgHandle m_hTarget;
    uint32_t m_dwSourceFrame = 0;

private:
    explicit CSlgModelFx(CSlgWorld* world);

    // Stretches the model from the source's frame to the target; dead when either is gone.
    void PlaceBeam();

    // The rotation of the last placement with a length, kept for a link that shrinks to nothing.
    XMath::Matrix m_rotation;
    int m_bInScene = 0;

    friend class CSlgEntity;
};
