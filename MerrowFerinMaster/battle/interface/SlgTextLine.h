// The notice line of the battle screen: one text, shown by notice number from the battle parameters' text
// slots (for instance the state of a switch a function key toggled). A timed notice fades out once it has
// been up for four seconds; any notice fades when it is hidden or when a cut-in freezes time.
#pragma once

#include "battle/units/SlgObject.h"

#include "Orn2DGrp/CGObj.h"

class CSlgTextLine : public CSlgObject, public ISlgTextLine
{
public:
    static constexpr float kShowSeconds = 4.0f;
    static constexpr float kHiddenAge = 5.0f;
    static constexpr DWORD kFadeMs = 100;
    static constexpr DWORD kPriority = 0x8800;

    CSlgTextLine(CSlgWorld* world, SlgObjectDesc& desc);
    ~CSlgTextLine() override;

    void Update(float elapsed) override;
    void Draw() override {}

    // ISlgTextLine: 1 when notice index was shown; 0 while time is frozen, for an index outside the text
    // slots or an empty slot (the timed flag is then left as it was).
    int ShowText(int index, int timed) override;
    void Hide() override { m_fTextAge = kHiddenAge; }

    HGOBJ m_hText = nullptr;
    int m_bFaded = 0;
    float m_fTextAge = 0.0f;
    int m_bTimed = 1;
};
