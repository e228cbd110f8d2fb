/*
 * Creates each unit class from its unit code and presents the lead unit's ready and special
 * models. SlgCreateUnit gives codes 0x1000 to 0x1005 their own classes and sends the other codes
 * through SlgUnitTypeOf's ranges. SlgMakeUnit does the creation that every class shares: create,
 * drop a unit whose mounts failed, write the handle back into the record, then call OnCreated.
 * Each frame CSlgUnit1000 keeps a ready model at a frame of its own model while the gauge reads
 * 100. It keeps a special model on its orientation and position while a special is armed or
 * running. Shown and placed flags pair each scene add with one removal.
 */
#include "battle/units/SlgUnitClasses.h"
#include "battle/units/SlgNamedUnits.h"
#include "battle/units/SlgUnit1002.h"
#include "battle/units/SlgUnit1003.h"
#include "battle/units/SlgUnitMath.h"

#include "battle/world/SlgWorld.h"

#include "Orn3DGrp/CMObjMgr.h"
#include "Orn3DGrp/CMScene.h"
#include "OrnBase/CLog.h"

using namespace slgunit;

namespace {

// The ready and special models fade like the unit's own close-up pieces.
constexpr float kNearFade = 100.0f;
constexpr float kFadeStart = 15000.0f;
constexpr float kFadeEnd = 25000.0f;
// UpdateReady tests the gauge with ==, so only a gauge of exactly 100 shows the ready model; 99 or
// 101 do not.
constexpr int kGaugeReady = 100;

} // namespace

// Registered, completed, or null with nothing of it left: the creation every class shares.
template <class T>
T* SlgMakeUnit(CSlgWorld& world, SlgUnitSpec& spec, const SlgMessageSet& messageSet, int creationIndex)
{
    // Create registers the unit under T::kType, its group in the world's list.
    T* unit = CSlgEntity::Create<T>(&world, T::kType, spec, messageSet, creationIndex);
    // A unit whose mount setup failed is deleted before anything else can see it.
    if (unit && unit->Weapons().bMountFailed)
    {
        delete unit;
        unit = nullptr;
    }
    // The record receives either the new handle or the null handle, so it never refers to a
    // deleted unit.
    spec.desc.hWritten = unit ? unit->GetHandle() : SLG_NULL_HANDLE;
    if (unit)
        unit->OnCreated();
    return unit;
}

// Ranges are closed at both ends. For example, 0x3501 falls in 0x3500 to 0x3FFF and gives 0x70,
// while 0x4000 or 0x9000 match no range and give 0.
uint8_t SlgUnitTypeOf(uint16_t code)
{
    if (code >= 0x1000 && code <= 0x1005)
        return CSlgUnit1000::kType;
    if (code >= 0x1006 && code <= 0x1FFF)
        return CSlgUnit1006::kType;
    if (code >= 0x2000 && code <= 0x2FFF)
        return CSlgUnit2000::kType;
    if (code >= 0x3000 && code <= 0x34FF)
        return CSlgUnit3000::kType;
    if (code >= 0x3500 && code <= 0x3FFF)
        return CSlgUnit3500::kType;
    if (code >= 0x8000 && code <= 0x8FFF)
        return CSlgUnit8000::kType;
    return 0;
}

CSlgEntity* SlgCreateUnit(CSlgWorld& world, SlgUnitSpec& spec, const SlgMessageSet& messageSet,
                          int creationIndex)
{
    const uint16_t code = spec.nUnitCode;
    // Exact codes come first, because 0x1001 to 0x1005 fall in the first range of SlgUnitTypeOf
    // but each has a class of its own. Only the remaining codes reach the second switch.
    switch (code)
    {
    case 0x1000:
        return SlgMakeUnit<CSlgUnit1000>(world, spec, messageSet, creationIndex);
    case 0x1001:
        return SlgMakeUnit<CSlgUnit1001>(world, spec, messageSet, creationIndex);
    case 0x1002:
        return SlgMakeUnit<CSlgUnit1002>(world, spec, messageSet, creationIndex);
    case 0x1003:
        return SlgMakeUnit<CSlgUnit1003>(world, spec, messageSet, creationIndex);
    case 0x1004:
        return SlgMakeUnit<CSlgUnit1004>(world, spec, messageSet, creationIndex);
    case 0x1005:
        return SlgMakeUnit<CSlgUnit1005>(world, spec, messageSet, creationIndex);
    default:
        break;
    }
    switch (SlgUnitTypeOf(code))
    {
    case CSlgUnit1006::kType:
        return SlgMakeUnit<CSlgUnit1006>(world, spec, messageSet, creationIndex);
    case CSlgUnit2000::kType:
        return SlgMakeUnit<CSlgUnit2000>(world, spec, messageSet, creationIndex);
    case CSlgUnit3000::kType:
        return SlgMakeUnit<CSlgUnit3000>(world, spec, messageSet, creationIndex);
    case CSlgUnit3500::kType:
        return SlgMakeUnit<CSlgUnit3500>(world, spec, messageSet, creationIndex);
    case CSlgUnit8000::kType:
        return SlgMakeUnit<CSlgUnit8000>(world, spec, messageSet, creationIndex);
    default:
        // A type of 0 lands here; nothing is created and null is returned.
        LogFailure("SlgCreateUnit", "unit %04X: code %04X names no unit class", spec.nUnitId, code);
        return nullptr;
    }
}

void SlgInstallUnitFactory(CSlgWorld& world)
{
    // From here on the world creates units through this hook.
    world.m_pfnCreateUnit = &SlgCreateUnit;
}

CSlgUnit1000::CSlgUnit1000(CSlgWorld* world, SlgUnitSpec& spec, const SlgMessageSet& messageSet,
                           int creationIndex)
    : CSlgUnit(world, spec, messageSet, creationIndex)
{
    // The special effect starts with no effect behind it; UpdateSpecial starts one on the
    // special's first frame.
    m_hSpecialEffect = Handle<tagEffect>();
    m_status.bStatusPrimitives = 1;
}

CSlgUnit1000::~CSlgUnit1000()
{
    // The base closes the models; a closed model left in the scene would be drawn from freed memory.
    CMScene* scene = m_pWorld ? m_pWorld->Services().Scene() : nullptr;
    if (scene)
    {
        if (!m_effects.hReadyModel.IsNull() && (m_bReadyShown || m_bReadyPlaced))
            scene->RemoveObj(m_effects.hReadyModel);
        if (!m_effects.hSpecialModel.IsNull() &&
            (m_bSpecialShown || m_bSpecialPlaced || m_bSpecialModelInScene))
            scene->RemoveObj(m_effects.hSpecialModel);
    }
    // Clearing the flags keeps any later update from removing the models again.
    m_bReadyShown = m_bReadyPlaced = m_bSpecialShown = m_bSpecialPlaced = m_bSpecialModelInScene = 0;
}

void CSlgUnit1000::Update(float elapsed)
{
    m_fSpecialClock += elapsed;
    CSlgUnit::Update(elapsed);
    // The presentation runs after the base update, so it reads the position, orientation and model
    // frames the base has just left.
    UpdateReady(elapsed);
    UpdateSpecial(elapsed);
}

XMath::Matrix CSlgUnit1000::FrameMatrix(uint32_t frame) const
{
    XMath::Matrix m;
    CMObjMgr* models = m_pWorld ? m_pWorld->Services().ObjMgr() : nullptr;
    // Falls back to the unit's world matrix when there is no model manager, when the unit model is
    // hidden, or when the frame is not found.
    if (!models || !m_bModelShown || models->GetFrameWorldMatrix(m_hModel, frame, m) == kMObjNotFound)
        m = GetWorldMatrix();
    return m;
}

void CSlgUnit1000::AddToScene(Handle<tagModel> model)
{
    CSlgWorld* w = m_pWorld;
    if (!w || model.IsNull())
        return;
    if (w->Services().Scene())
        w->Services().Scene()->AddObj(model, FALSE, kNearFade, kFadeStart, kFadeEnd);
    if (w->Services().ObjMgr())
    {
        // Rewinding before play makes each add start the animation from its beginning.
        w->Services().ObjMgr()->SetAnimation(model, 0, MODEL_ANIM_REWIND, 0.0f);
        w->Services().ObjMgr()->SetAnimation(model, 0, MODEL_ANIM_PLAY, 0.0f);
    }
}

void CSlgUnit1000::AdvanceAtFrame(Handle<tagModel> model, uint32_t frame, float elapsed)
{
    CMObjMgr* models = m_pWorld ? m_pWorld->Services().ObjMgr() : nullptr;
    if (!models || model.IsNull())
        return;
    models->SetWorldMatrix(model, FrameMatrix(frame));
    models->UpdateMotion(model, elapsed);
    models->Update(model);
}

void CSlgUnit1000::AdvanceWithUnit(Handle<tagModel> model, float elapsed)
{
    CMObjMgr* models = m_pWorld ? m_pWorld->Services().ObjMgr() : nullptr;
    if (!models || model.IsNull())
        return;
    // The translation goes into the fourth row (_41 to _43) with _44 set to 1, which places the
    // model at the unit's position.
    XMath::Matrix m = m_orientation;
    m._41 = m_position.x;
    m._42 = m_position.y;
    m._43 = m_position.z;
    m._44 = 1.0f;
    models->SetWorldMatrix(model, m);
    models->UpdateMotion(model, elapsed);
    models->Update(model);
}

void CSlgUnit1000::UpdateReady(float elapsed)
{
    CSlgWorld* w = m_pWorld;
    CMObjMgr* models = w ? w->Services().ObjMgr() : nullptr;
    if (m_gauges.nGauge == kGaugeReady)
    {
        // Both flags are set on the first frame at 100, so the add, the effect and the sound
        // happen once per ready period. The sound is positional, at the unit with its
        // orientation's third row as direction.
        if (!m_bReadyShown && !m_bReadyPlaced)
        {
            m_bReadyShown = m_bReadyPlaced = 1;
            AddToScene(m_effects.hReadyModel);
            m_hReadyEffect = StartEffect(w, m_nReadyEffect, FrameMatrix(m_effects.dwReadyEffectFrame));
            PlaySound(w, m_nSounds[4], kSoundPositional, ToD3D(m_position), ToD3D(Row(m_orientation, 2)));
        }
        if (m_bReadyShown && m_bReadyPlaced)
        {
            AdvanceAtFrame(m_effects.hReadyModel, m_dwReadyModelFrame, elapsed);
            if (w && w->Services().Effect() && !m_hReadyEffect.IsNull())
                w->Services().Effect()->SetWorldMatrix(m_hReadyEffect,
                                                       FrameMatrix(m_effects.dwReadyEffectFrame));
        }
    }
    else if (m_bReadyShown)
    {
        m_bReadyShown = 0;
        if (models && !m_effects.hReadyModel.IsNull())
            models->SetAnimation(m_effects.hReadyModel, 0, MODEL_ANIM_PAUSE, 0.0f);
        if (w && w->Services().Scene() && !m_effects.hReadyModel.IsNull())
            w->Services().Scene()->RemoveObj(m_effects.hReadyModel);
        m_bReadyPlaced = 0;
    }

    // Placed again after the ready step: while ready, its animation runs at twice the battle's time.
    if (m_bReadyPlaced)
        AdvanceAtFrame(m_effects.hReadyModel, m_dwReadyModelFrame, elapsed);
}

void CSlgUnit1000::UpdateSpecial(float elapsed)
{
    CSlgWorld* w = m_pWorld;
    CMObjMgr* models = w ? w->Services().ObjMgr() : nullptr;
    // An armed special counts as well as a running one, so the model appears before the special
    // starts.
    const bool special = m_weapons.bSpecialArmed || m_weapons.bSpecialRunning;
    if (special)
    {
        if (!m_bSpecialShown && !m_bSpecialPlaced)
        {
            // m_bSpecialModelInScene is set together with the others, so the model stays tracked
            // after the placed flag clears.
            m_bSpecialShown = m_bSpecialPlaced = 1;
            m_bSpecialModelInScene = 1;
            AddToScene(m_effects.hSpecialModel);
            m_hSpecialEffect = StartEffect(w, m_nSpecialEffect, FrameMatrix(m_effects.dwSpecialEffectFrame));
        }
        if (m_bSpecialShown && m_bSpecialPlaced && w && w->Services().Effect() && !m_hSpecialEffect.IsNull())
            w->Services().Effect()->SetWorldMatrix(m_hSpecialEffect,
                                                   FrameMatrix(m_effects.dwSpecialEffectFrame));
    }
    else if (m_bSpecialShown)
    {
        m_bSpecialShown = 0;
        if (models && !m_effects.hReadyModel.IsNull())
            models->SetAnimation(m_effects.hReadyModel, 0, MODEL_ANIM_PAUSE, 0.0f);
    }

    if (m_bSpecialPlaced)
    {
        AdvanceWithUnit(m_effects.hSpecialModel, elapsed);
        // Once the special ends, both models are paused and the placed flag clears. The model
        // stays in the scene until the block below sees it stop showing.
        if (!special)
        {
            if (models)
                for (Handle<tagModel> model : {m_effects.hReadyModel, m_effects.hSpecialModel})
                    if (!model.IsNull())
                        models->SetAnimation(model, 0, MODEL_ANIM_PAUSE, 0.0f);
            m_bSpecialPlaced = 0;
        }
    }

    // The special model stays in the scene until it has played out.
    if (m_bSpecialModelInScene)
    {
        AdvanceWithUnit(m_effects.hSpecialModel, elapsed);
        // The model is also removed when there is no model manager, since IsShow cannot be asked.
        if (!models || !models->IsShow(m_effects.hSpecialModel))
        {
            if (w && w->Services().Scene() && !m_effects.hSpecialModel.IsNull())
                w->Services().Scene()->RemoveObj(m_effects.hSpecialModel);
            m_bSpecialModelInScene = 0;
        }
    }
}
