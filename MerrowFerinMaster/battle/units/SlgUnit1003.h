#pragma once

#include "battle/units/SlgUnitSpecial.h"

class CSlgUnit1003 : public CSlgSpecialUnit
{
public:
    using CSlgSpecialUnit::CSlgSpecialUnit;

protected:
    void RunPhase(float) override {}
    void CheckSpecial() override {}
};
