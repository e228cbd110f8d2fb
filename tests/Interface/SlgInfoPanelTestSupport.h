// The sample battle on a device, run by the battle task with the game's unit classes and HUD, with the two
// info panels made into their HUD slots: what the machine-info and map-info tests share.
#pragma once

#include "SlgPanelTestSupport.h"
#include "SlgSampleBattleTask.h"
#include "battle/interface/SlgHud.h"
#include "battle/interface/SlgMachineInfo.h"
#include "battle/interface/SlgMapInfo.h"
#include "battle/screen/SlgTask.h"
#include "battle/units/SlgUnit.h"
#include "battle/units/SlgUnitClasses.h"
#include "battle/world/BattlePool.h"
#include "d3d_support.h"

#include "frame/DetachedScreen.h"
#include "frame/state/GameState.h"

#include "Orn2DGrp/CGMan.h"
#include "Orn2DGrp/CGObj.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace infotest {

// The file a picture was opened from ("" for none).
inline std::string PictureName(HGOBJ h)
{
    return h ? reinterpret_cast<CGObj*>(h)->GetName() : "";
}

// Whether the picture was opened from the row's file of its section ("mi021.t32" for MachineInfo 21).
inline bool IsRow(HGOBJ h, const char* stem, int row)
{
    char file[16];
    std::snprintf(file, sizeof file, "%s%03d.", stem, row);
    const std::string name = PictureName(h);
    return name.find(file) != std::string::npos;
}

class SampleBattle : public SlgSamplePlay
{
protected:
    SampleBattle() { m_nSettleFrames = 2; }

    void SetUp() override
    {
        SlgSamplePlay::SetUp();
        if (HasFatalFailure())
            return;
        SkipOpening(30);
        // The panels as the set-up makes them, unless the HUD maker already did.
        CSlgWorld& w = World();
        if (!w.LookupFace<ISlgInfoPanel>(w.m_hud.hMapInfo))
        {
            SlgObjectDesc desc;
            CSlgObject::Create<CSlgMapInfo>(&w, SLGTYPE_INFOPANEL, desc);
            w.m_hud.hMapInfo = desc.hWritten;
        }
        if (!w.LookupFace<ISlgInfoPanel>(w.m_hud.hMachineInfo))
        {
            SlgObjectDesc desc;
            CSlgObject::Create<CSlgMachineInfo>(&w, SLGTYPE_INFOPANEL, desc);
            w.m_hud.hMachineInfo = desc.hWritten;
        }
        ASSERT_NE(MachineInfo(), nullptr);
        ASSERT_NE(MapInfo(), nullptr);
    }

    CGMan& GMan() { return *World().Services().GMan(); }
    CSlgMachineInfo* MachineInfo()
    {
        return dynamic_cast<CSlgMachineInfo*>(World().Lookup(World().m_hud.hMachineInfo));
    }
    CSlgMapInfo* MapInfo() { return dynamic_cast<CSlgMapInfo*>(World().Lookup(World().m_hud.hMapInfo)); }
    CSlgUnit* UnitById(uint16_t id)
    {
        CSlgWorld& w = World();
        for (CSlgEntity* o = w.Lookup(w.FirstEntityOfGroup(4)); o && o != w.m_pTail; o = o->GetNext())
            if (CSlgUnit* u = dynamic_cast<CSlgUnit*>(o); u && u->Identity().nUnitId == id)
                return u;
        return nullptr;
    }

    // The system pointer, in the window's client pixels.
    POINT Pointer()
    {
        POINT pt{0, 0};
        GetCursorPos(&pt);
        ScreenToClient(m_screen.m_hWnd, &pt);
        return pt;
    }
    POINT Centre(HGOBJ h)
    {
        RECT rc{};
        GMan().GetRect(h, &rc);
        return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    }
};

} // namespace infotest
