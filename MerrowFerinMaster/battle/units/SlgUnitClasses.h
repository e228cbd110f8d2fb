// The unit classes by unit-code range, and the factory that the world calls through its creation hook. The
// classes differ in the object type they register with (their group in the world's list) and in whether the
// unit carries status bars; the lead unit's class adds the ready and special presentation.
#pragma once

#include "battle/units/SlgUnit.h"

#include "Orn3DGrp/CEffect.h"
#include "Orn3DGrp/Handle.h"

#include <cstdint>

// The class a unit code creates, by its object type; 0 for a code of no class.
uint8_t SlgUnitTypeOf(uint16_t code);

// The world's creation hook: the unit of the record's code, registered and complete; null when the code has
// no class or the unit could not be made (nothing of it is left, and the record holds nothing any more).
CSlgEntity* SlgCreateUnit(CSlgWorld& world, SlgUnitSpec& spec, const SlgMessageSet& messageSet,
                          int creationIndex);

// Makes the world's factory create the unit classes instead of stand-ins.
void SlgInstallUnitFactory(CSlgWorld& world);

// The lead unit (0x1000) and the base of the named player units: while the special gauge stands at exactly
// 100 a ready model rides on the unit with its effect and sound; while a special is armed or runs the special
// model and effect follow it, and the special model stays in the scene until it has stopped showing.
class CSlgUnit1000 : public CSlgUnit
{
public:
    static constexpr uint8_t kType = 0x40;

    CSlgUnit1000(CSlgWorld* world, SlgUnitSpec& spec, const SlgMessageSet& messageSet, int creationIndex);
    // The ready and special models leave the scene before the unit closes them.
    ~CSlgUnit1000() override;

    void Update(float elapsed) override;

    // Seconds since construction; the named units time their specials by it.
    float m_fSpecialClock = 0.0f;
    Handle<tagEffect> m_hReadyEffect;
    int m_bSpecialModelInScene = 0;
    int m_bReadyShown = 0;
    int m_bReadyPlaced = 0;
    int m_bSpecialShown = 0;
    int m_bSpecialPlaced = 0;

private:
    void UpdateReady(float elapsed);
    void UpdateSpecial(float elapsed);
    void AddToScene(Handle<tagModel> model);
    // The model at the unit model's frame, advanced by elapsed.
    void AdvanceAtFrame(Handle<tagModel> model, uint32_t frame, float elapsed);
    // The model at the unit's orientation and position, advanced by elapsed.
    void AdvanceWithUnit(Handle<tagModel> model, float elapsed);
    XMath::Matrix FrameMatrix(uint32_t frame) const;

    template <class T>
    friend T* SlgMakeUnit(CSlgWorld& world, SlgUnitSpec& spec, const SlgMessageSet& messageSet,
                          int creationIndex);
};

// The plain classes: an object type and whether the unit shows status bars.
template <uint8_t Type, int StatusPrimitives>
class CSlgPlainUnit : public CSlgUnit
{
public:
    static constexpr uint8_t kType = Type;

    CSlgPlainUnit(CSlgWorld* world, SlgUnitSpec& spec, const SlgMessageSet& messageSet, int creationIndex)
        : CSlgUnit(world, spec, messageSet, creationIndex)
    {
        m_status.bStatusPrimitives = StatusPrimitives;
    }

private:
    template <class T>
    friend T* SlgMakeUnit(CSlgWorld& world, SlgUnitSpec& spec, const SlgMessageSet& messageSet,
                          int creationIndex);
};

class CSlgUnit1006 : public CSlgPlainUnit<0x48, 1>
{
public:
    using CSlgPlainUnit::CSlgPlainUnit;
};
class CSlgUnit2000 : public CSlgPlainUnit<0x50, 1>
{
public:
    using CSlgPlainUnit::CSlgPlainUnit;
};
class CSlgUnit3000 : public CSlgPlainUnit<0x60, 1>
{
public:
    using CSlgPlainUnit::CSlgPlainUnit;
};
class CSlgUnit3500 : public CSlgPlainUnit<0x70, 1>
{
public:
    using CSlgPlainUnit::CSlgPlainUnit;
};
// Not a combat unit: the target searches stop before its type, and it shows no bars.
class CSlgUnit8000 : public CSlgPlainUnit<0x80, 0>
{
public:
    using CSlgPlainUnit::CSlgPlainUnit;
};
