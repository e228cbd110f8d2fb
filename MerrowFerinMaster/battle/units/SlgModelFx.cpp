#include "battle/units/SlgModelFx.h"

#include "battle/world/SlgFaces.h"
#include "battle/world/SlgViewMath.h"
#include "battle/world/SlgWorld.h"

#include "Orn3DGrp/CMObjMgr.h"
#include "Orn3DGrp/CMScene.h"

#include <cmath>

namespace {

// Fade of the link's scene entry: near fade, fade start and fade end.
constexpr float kNearFade = 100.0f;
constexpr float kFadeStart = 15000.0f;
constexpr float kFadeEnd = 25000.0f;
// The model's length along +z.
constexpr float kModelLength = 1000.0f;
constexpr float kFadeIn = 0.25f;
constexpr float kFadeOut = 0.5f;

} // namespace

CSlgModelFx::CSlgModelFx(CSlgWorld* world) : CSlgEntity(world) {}

CSlgModelFx* CSlgModelFx::Create(CSlgWorld* world, Handle<tagModel> model, const SlgHandle& source,
                                 uint32_t sourceFrame, const SlgHandle& target, float duration)
{
    if (!world || !world->Services().ObjMgr() || model.IsNull())
        return nullptr;
    CSlgModelFx* fx = CSlgEntity::Create<CSlgModelFx>(world, kType);
    if (!fx)
        return nullptr;
    CMObjMgr& models = *world->Services().ObjMgr();
    fx->m_hModel = models.CopyMObj(model);
    if (fx->m_hModel.IsNull())
    {
        // The root's destructor gives the registry slot back, once.
        delete fx;
        return nullptr;
    }
    fx->m_hSource = source;
    fx->m_hTarget = target;
    fx->m_dwSourceFrame = sourceFrame;
    // A duration that is not a number would keep the link forever.
    fx->m_fDuration = std::isfinite(duration) ? duration : 0.0f;
    fx->PlaceBeam();
    if (world->Services().Scene())
    {
        world->Services().Scene()->AddObj(fx->m_hModel, FALSE, kNearFade, kFadeStart, kFadeEnd);
        fx->m_bInScene = 1;
    }
    models.SetAnimation(fx->m_hModel, 0, MODEL_ANIM_REWIND, 0.0f);
    models.SetAnimation(fx->m_hModel, 0, MODEL_ANIM_PLAY, 0.0f);
    models.SetWorldMatrix(fx->m_hModel, fx->m_world);
    return fx;
}

CSlgModelFx::~CSlgModelFx()
{
    if (!m_hModel.IsNull() && m_pWorld)
    {
        if (m_bInScene && m_pWorld->Services().Scene())
            m_pWorld->Services().Scene()->RemoveObj(m_hModel);
        if (m_pWorld->Services().ObjMgr())
            m_pWorld->Services().ObjMgr()->CloseMObj(m_hModel);
    }
    m_hModel = Handle<tagModel>();
    m_bInScene = 0;
}

int CSlgModelFx::AlphaAt(float t, float duration, bool* expired)
{
    if (expired)
        *expired = t > duration;
    if (t > duration)
        return 255;
    float a = 255.0f;
    if (t < kFadeIn)
        a = t * 1020.0f;
    else if (t > duration - kFadeOut)
        a = (1.0f - (t - duration + kFadeOut) * 2.0f) * 255.0f;
    // Rounding may take the fade a hair outside its range.
    if (!(a > 0.0f))
        return 0;
    return a >= 255.0f ? 255 : static_cast<int>(a);
}

void CSlgModelFx::PlaceBeam()
{
    CSlgWorld* w = m_pWorld;
    const ISlgBody* source = w ? w->LookupFace<ISlgBody>(m_hSource) : nullptr;
    const ISlgBody* target = w ? w->LookupFace<ISlgBody>(m_hTarget) : nullptr;
    if (!source || !target)
    {
        m_bDead = 1;
        return;
    }
    CMObjMgr& models = *w->Services().ObjMgr();

    // A source without its frame (no model, or a frame the model lacks) starts the link at its position.
    XMath::Vector3 p = source->GetPosition();
    XMath::Matrix frame;
    if (models.GetFrameWorldMatrix(source->GetModel(), m_dwSourceFrame, frame) != kMObjNotFound)
        p = XMath::Vector3(frame._41, frame._42, frame._43);
    const XMath::Vector3 d = target->GetPosition() - p;
    const float length = d.Length();

    // Ends that meet leave no direction: the link keeps its last heading and shrinks to nothing there.
    if (std::isfinite(length) && length >= kMinLength)
    {
        D3DXQUATERNION q;
        RotationArc(q, XMath::Vector3(0.0f, 0.0f, 1.0f), d * (1.0f / length), 1);
        D3DXMatrixRotationQuaternion(&m_rotation, &q);
    }
    const float scale = std::isfinite(length) && length >= kMinLength ? length / kModelLength : 0.0f;
    D3DXMATRIX s;
    D3DXMatrixScaling(&s, 1.0f, 1.0f, scale);
    D3DXMatrixMultiply(&m_world, &s, &m_rotation);
    m_world._41 = p.x;
    m_world._42 = p.y;
    m_world._43 = p.z;
    models.SetWorldMatrix(m_hModel, m_world);
}

void CSlgModelFx::Update(float elapsed)
{
    bool expired = false;
    const int alpha = AlphaAt(m_fAge, m_fDuration, &expired);
    if (expired)
        m_bDead = 1;
    if (m_pWorld && m_pWorld->Services().ObjMgr() && !m_hModel.IsNull())
    {
        CMObjMgr& models = *m_pWorld->Services().ObjMgr();
        XMath::Color color(0.0f, 0.0f, 0.0f, static_cast<float>(alpha) / 255.0f);
        models.SetColor(m_hModel, color);
        PlaceBeam();
        models.UpdateMotion(m_hModel, elapsed);
        models.UpdateEffect(m_hModel, elapsed);
        models.Update(m_hModel);
    }
    CSlgEntity::Update(elapsed);
}
