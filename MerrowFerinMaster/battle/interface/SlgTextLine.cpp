/*
 * Shows one notice from the battle parameters' text slots on a single text object and fades it out
 * later. ShowText resets the age and clears m_bFaded, and Update ages only timed notices. Update
 * fades once, when the age passes kShowSeconds or time is frozen. Hide sets the age past that
 * limit, so even an untimed notice fades on the next Update.
 */
#include "battle/interface/SlgTextLine.h"

#include "battle/world/SlgWorld.h"
#include "battle/world/load/SlgParams.h"

#include "Orn2DGrp/CGMan.h"

CSlgTextLine::CSlgTextLine(CSlgWorld* world, SlgObjectDesc& desc) : CSlgObject(world, desc, 0)
{
    if (world && world->Services().GMan())
        m_hText = world->Services().GMan()->CreateTextObj("", 15, 100, 0);
}

CSlgTextLine::~CSlgTextLine()
{
    if (m_hText && m_pWorld && m_pWorld->Services().GMan())
        m_pWorld->Services().GMan()->CloseGObj(m_hText);
    m_hText = nullptr;
}

int CSlgTextLine::ShowText(int index, int timed)
{
    CSlgWorld* w = m_pWorld;
    // While time is frozen no notice can be shown, and Update fades the one already up.
    if (!w || w->Clock().IsTimeFrozen())
        return 0;
    // A refused notice leaves the one on screen as it was, timing included.
    const char* text = w->Services().Params() && index >= 0 && index < CSlgParams::kSlots
                           ? w->Services().Params()->m_pSlots[index]
                           : nullptr;
    if (!text || !text[0])
        return 0;
    m_bTimed = timed ? 1 : 0;
    m_fTextAge = 0.0f;
    if (m_hText && w->Services().GMan())
    {
        CGMan& g = *w->Services().GMan();
        g.ResetText(m_hText, text, 0);
        g.SetPriority(m_hText, kPriority);
        g.SetEffect(m_hText, GOBJ_EFFECT_STOP, 0, 0, 0);
        g.Show(m_hText, TRUE);
    }
    // Clearing the flag rearms the single fade in Update.
    m_bFaded = 0;
    return 1;
}

void CSlgTextLine::Update(float elapsed)
{
    CSlgWorld* w = m_pWorld;
    if (w)
    {
        if (m_bTimed)
            m_fTextAge += w->Clock().SmoothElapsed();
        if ((m_fTextAge > kShowSeconds || w->Clock().IsTimeFrozen()) && !m_bFaded)
        {
            if (m_hText && w->Services().GMan())
                w->Services().GMan()->SetEffect(m_hText, GOBJ_EFFECT_FADEOUT, kFadeMs, 0, 0);
            m_bFaded = 1;
        }
    }
    CSlgObject::Update(elapsed);
}
