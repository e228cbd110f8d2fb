/*
 * Draws a fixed-width unsigned number as a row of 2D objects, each copied from one of ten digit
 * images that are kept once per CGMan in a process-wide table. The table is reference-counted: the
 * constructor acquires an entry, opening the ten images for the first counter on a manager, and
 * the destructor releases it, closing them when the last counter on that manager goes. Update
 * splits m_nValue into digits, most significant first, closes the pictures of blank leading
 * positions and copies a fresh image only where a digit changed. Show, Move, SetColor and
 * SetPriority change the existing pictures and store the setting, so that PlaceDigit gives the
 * same look to copies made later.
 */
#include "battle/world/ui/DigitCounter.h"

#include "battle/world/SlgWorld.h"
#include "battle/world/ui/SlgUiPaths.h"

#include "Orn2DGrp/CGMan.h"

#include "SlgKeys.h"

#include <algorithm>
#include <vector>

namespace {

// The ten digit images of one 2D manager and the counters using them. Kept per manager, so that two
// battles (or a test's two worlds) on different managers never close each other's images.
struct SharedDigits
{
    // Key of the entry; AcquireShared adds an entry only when FindShared finds none, so each
    // manager has at most one.
    CGMan* pGMan = nullptr;
    // Indexed by digit value 0..9; a slot stays null when the table gives no path for that digit.
    HGOBJ images[10] = {};
    // Live counters on this manager; the images are closed when it drops to 0.
    int nCounters = 0;
};

std::vector<SharedDigits>& SharedTable()
{
    // Function-local static, built on first use and shared by every counter in the process.
    static std::vector<SharedDigits> table;
    return table;
}

SharedDigits* FindShared(const CGMan* gman)
{
    for (SharedDigits& shared : SharedTable())
        if (shared.pGMan == gman)
            return &shared;
    return nullptr;
}

void AcquireShared(CSlgWorld& world)
{
    CGMan* gman = world.Services().GMan();
    // Without a manager nothing is counted, and ReleaseShared also returns early on a null
    // manager, so the two calls stay balanced.
    if (!gman)
        return;
    if (SharedDigits* shared = FindShared(gman))
    {
        shared->nCounters++;
        return;
    }
    SharedDigits shared;
    shared.pGMan = gman;
    shared.nCounters = 1;
    for (int d = 0; d < 10; d++)
    {
        // Digit d is read from the Font row kDigits + d; an empty text leaves the image null, and
        // PlaceDigit then leaves that position without a picture.
        const char* path = world.Services().UiPath(SLGUI_FONT, slgkey::uipath::font::kDigits + d);
        if (path[0])
            shared.images[d] = gman->OpenGObj(path, FALSE);
    }
    SharedTable().push_back(shared);
}

void ReleaseShared(CGMan* gman)
{
    if (!gman)
        return;
    std::vector<SharedDigits>& table = SharedTable();
    for (auto it = table.begin(); it != table.end(); ++it)
    {
        if (it->pGMan != gman)
            continue;
        // Only the last counter on the manager closes the shared images.
        if (--it->nCounters > 0)
            return;
        for (HGOBJ image : it->images)
            if (image)
                gman->CloseGObj(image);
        // The iterator is not used after erase; the function returns at once.
        table.erase(it);
        return;
    }
}

} // namespace

CDigitCounter::CDigitCounter(CSlgWorld* world, uint32_t value, int digits, int leadingZeros)
    : m_pWorld(world), m_nValue(value)
{
    // For example, digits 0 becomes 1 and digits 12 becomes kMaxDigits (10).
    m_nDigits = std::clamp(digits, 1, kMaxDigits);
    m_bLeadingZeros = leadingZeros ? 1 : 0;
    if (world)
    {
        m_pGMan = world->Services().GMan();
        AcquireShared(*world);
    }
    m_pDigits = static_cast<uint8_t*>(PoolAlloc(static_cast<size_t>(m_nDigits)));
    m_pObjects = static_cast<HGOBJ*>(PoolAlloc(sizeof(HGOBJ) * static_cast<size_t>(m_nDigits)));
    for (int i = 0; i < m_nDigits; i++)
    {
        m_pDigits[i] = 0;
        m_pObjects[i] = nullptr;
    }
    // m_bShown is still 0, so the first pictures are copied hidden until the owner calls Show.
    Update();
}

// Closes the counter's own copies first, then drops its share, which closes the ten images if this
// was the last counter on the manager.
CDigitCounter::~CDigitCounter()
{
    for (int i = 0; i < m_nDigits; i++)
        if (m_pObjects[i] && m_pGMan)
            m_pGMan->CloseGObj(m_pObjects[i]);
    PoolFree(m_pObjects);
    PoolFree(m_pDigits);
    ReleaseShared(m_pGMan);
}

// Looks the entry up by the world's current manager; 0 when there is no world, no manager, or no
// entry.
int CDigitCounter::CountOn(const CSlgWorld* world)
{
    const SharedDigits* shared = world ? FindShared(world->Services().GMan()) : nullptr;
    return shared ? shared->nCounters : 0;
}

// significant is carried from call to call, so the caller must walk the positions in order
// starting from m_bLeadingZeros; once a nonzero digit sets it, every later position shows.
int CDigitCounter::IsSignificant(int i, int& significant) const
{
    if (m_pDigits[i] != 0)
        significant = 1;
    // The last position always shows, so that 0 reads as 0 rather than as nothing.
    return significant || i == m_nDigits - 1;
}

void CDigitCounter::Update(int value)
{
    // A negative value becomes 0, which still shows a single 0 in the last position.
    m_nValue = value > 0 ? static_cast<uint32_t>(value) : 0u;
    Update();
}

void CDigitCounter::Update()
{
    // divisor = 10^(digits-1), for example 100 for 3 digits; at 10 digits it reaches 10^9, which
    // still fits in 32 bits.
    uint32_t divisor = 1;
    for (int i = 1; i < m_nDigits; i++)
        divisor *= 10;
    uint32_t rest = m_nValue;
    int significant = m_bLeadingZeros;
    for (int i = 0; i < m_nDigits; i++)
    {
        // Trace for 1234 in 3 digits: 1234/100 = 12 leaves 34 and shows min(12, 9) = 9, then 34/10
        // = 3 leaves 4, then 4; the row reads 934.
        const uint32_t quotient = rest / divisor;
        rest -= quotient * divisor;
        divisor /= 10;
        // A value too wide for the counter shows 9 in the first position.
        const uint8_t digit = static_cast<uint8_t>(std::min<uint32_t>(quotient, 9));
        if (digit != 0)
            significant = 1;
        HGOBJ& object = m_pObjects[i];
        // Trace for 7 in 3 digits without leading zeros: positions 0 and 1 are blank, and position
        // 2 shows 7.
        if (!significant && i != m_nDigits - 1)
        {
            // A leading zero shows nothing: the picture of a wider value before it must not linger.
            if (object && m_pGMan)
                m_pGMan->CloseGObj(object);
            object = nullptr;
            m_pDigits[i] = 0;
            continue;
        }
        // A stored 0 also marks a blank position, so a zero digit is always copied afresh rather
        // than reused.
        if (digit == m_pDigits[i] && digit != 0 && object)
        {
            if (m_pGMan)
                m_pGMan->Show(object, m_bShown ? TRUE : FALSE);
            continue;
        }
        m_pDigits[i] = digit;
        PlaceDigit(i);
    }
}

void CDigitCounter::PlaceDigit(int i)
{
    // Drops the old copy, copies the shared image of m_pDigits[i], then applies the stored colour,
    // place, saturation and any stored priority.
    HGOBJ& object = m_pObjects[i];
    if (!m_pGMan)
    {
        object = nullptr;
        return;
    }
    if (object)
        m_pGMan->CloseGObj(object);
    object = nullptr;
    const SharedDigits* shared = FindShared(m_pGMan);
    const HGOBJ image = shared ? shared->images[m_pDigits[i]] : nullptr;
    if (!image)
        return;
    object = m_pGMan->CopyGObj(image, m_bShown ? TRUE : FALSE);
    if (!object)
        return;
    m_pGMan->SetDiffuseColor(object, m_dwColor);
    // Position i sits kPitch pixels right of the truncated x: for x = 100.7 and i = 2 it goes to
    // 112.
    m_pGMan->Move(object, static_cast<LONG>(static_cast<int>(m_fX) + kPitch * i), static_cast<LONG>(m_fY), 0);
    m_pGMan->SetSaturation(object, TRUE);
    // Without an earlier SetPriority the copy keeps the manager's default priority.
    if (m_bPriority)
        m_pGMan->SetPriority(object, m_dwPriority);
}

void CDigitCounter::Show(int show)
{
    m_bShown = show;
    // Recomputes significance from the stored digits; blank positions already hold null objects
    // and are skipped.
    int significant = m_bLeadingZeros;
    for (int i = 0; i < m_nDigits; i++)
    {
        const int shows = IsSignificant(i, significant);
        if (m_pObjects[i] && m_pGMan)
            m_pGMan->Show(m_pObjects[i], shows && show ? TRUE : FALSE);
    }
}

void CDigitCounter::Move(float x, float y)
{
    // Stored even without a manager, so that pictures placed later start at this point.
    m_fX = x;
    m_fY = y;
    if (!m_pGMan)
        return;
    for (int i = 0; i < m_nDigits; i++)
        if (m_pObjects[i])
            m_pGMan->Move(m_pObjects[i], static_cast<LONG>(static_cast<int>(x) + kPitch * i),
                          static_cast<LONG>(y), 0);
}

void CDigitCounter::SetColor(DWORD argb)
{
    // Stored for copies that later updates make.
    m_dwColor = argb;
    if (!m_pGMan)
        return;
    for (int i = 0; i < m_nDigits; i++)
        if (m_pObjects[i])
            m_pGMan->SetDiffuseColor(m_pObjects[i], argb);
}

void CDigitCounter::SetPriority(DWORD priority)
{
    m_dwPriority = priority;
    // From now on PlaceDigit applies the stored priority to each new copy.
    m_bPriority = 1;
    if (!m_pGMan)
        return;
    for (int i = 0; i < m_nDigits; i++)
        if (m_pObjects[i])
            m_pGMan->SetPriority(m_pObjects[i], priority);
}
