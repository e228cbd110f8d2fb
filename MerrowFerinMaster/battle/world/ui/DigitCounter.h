// A row of digit pictures showing an unsigned number: one 2D object per position, each a copy of one of the
// ten digit images that every counter on the same 2D manager shares. The owner writes the value (or hands
// it to the face's Update), then updates, places, colours and shows the counter.
#pragma once

#include "battle/world/BattlePool.h"
#include "battle/world/SlgFaces.h"

#include "Orn2DGrp/CGObj.h"

#include <cstdint>

class CGMan;
class CSlgWorld;

class CDigitCounter : public CPooledObject, public ISlgDigitCounter
{
public:
    static constexpr int kMaxDigits = 10; // 10^9 is the largest power of ten a 32-bit value holds
    static constexpr int kPitch = 6;      // layout pixels from one position to the next

    // digits is held to 1..kMaxDigits. leadingZeros 1: zeros before the first other digit are shown.
    CDigitCounter(CSlgWorld* world, uint32_t value, int digits, int leadingZeros);
    ~CDigitCounter() override;
    CDigitCounter(const CDigitCounter&) = delete;
    CDigitCounter& operator=(const CDigitCounter&) = delete;

    // Recomputes the digits from m_nValue and replaces the pictures of the digits that changed.
    void Update();
    void Show(int show) override;
    void Move(float x, float y);
    void SetColor(DWORD argb) override;
    void SetPriority(DWORD priority);

    // ISlgDigitCounter: a negative value counts as 0.
    void Update(int value) override;
    void MoveTo(float x, float y) override { Move(x, y); }

    int GetDigitCount() const { return m_nDigits; }
    int GetDigit(int i) const { return i >= 0 && i < m_nDigits ? m_pDigits[i] : -1; }
    HGOBJ GetDigitObject(int i) const { return i >= 0 && i < m_nDigits ? m_pObjects[i] : nullptr; }
    int IsShown() const { return m_bShown; }
    // Counters alive on the world's 2D manager (0 without one): the shared images live while it is above 0.
    static int CountOn(const CSlgWorld* world);

    CSlgWorld* m_pWorld;
    uint32_t m_nValue = 0;

private:
    // Whether position i shows, from the significance carried over the positions before it.
    int IsSignificant(int i, int& significant) const;
    void PlaceDigit(int i);

    CGMan* m_pGMan = nullptr; // the manager the pictures and the shared images belong to
    int m_nDigits = 1;
    uint8_t* m_pDigits = nullptr; // most significant first
    int m_bLeadingZeros = 0;
    int m_bShown = 0;
    HGOBJ* m_pObjects = nullptr;
    float m_fX = 0.0f;
    float m_fY = 0.0f;
    DWORD m_dwColor = 0xFFFFFFFF;
    // Set by SetPriority, so that the pictures a later update makes draw at the same priority.
    DWORD m_dwPriority = 0;
    int m_bPriority = 0;
};
