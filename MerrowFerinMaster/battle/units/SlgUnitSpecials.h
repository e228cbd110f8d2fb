// The named units whose specials need no companion objects: 0x1001's charged shot, 0x1004's overdrive and
// 0x1005's repair field.
#pragma once

#include "battle/units/SlgUnitSpecial.h"

class CSlgUnit1001 : public CSlgSpecialUnit
{
public:
    using CSlgSpecialUnit::CSlgSpecialUnit;

protected:
    void RunPhase(float) override {}
    void CheckSpecial() override {}
};

class CSlgUnit1004 : public CSlgSpecialUnit
{
public:
    using CSlgSpecialUnit::CSlgSpecialUnit;

protected:
    void RunPhase(float) override {}
    void CheckSpecial() override {}
};

class CSlgUnit1005 : public CSlgSpecialUnit
{
public:
    using CSlgSpecialUnit::CSlgSpecialUnit;

protected:
    void RunPhase(float) override {}
    void CheckSpecial() override {}
};
