// A unit's pilot: name, pilot values that the heroine's standing raises or lowers, faces and panel images,
// the lines the battle shows in each situation, and the named numbers (the voice table). Read while the
// battle loads, a few keys per call, into a plain record that the placement reader embeds and the unit
// classes copy from.
#pragma once

#include "battle/world/SlgWorld.h"

#include <cstdint>
#include <memory>

class CIdxRead;
class CSlgLoadCache;

inline constexpr int SLG_MESSAGE_ROWS = 28;
// Room of the fixed record: a table announcing more is refused rather than read past it.
inline constexpr int SLG_MESSAGE_LINES = 16;
inline constexpr int SLG_MESSAGE_NUMBERS = 128;
inline constexpr int SLG_MESSAGE_IMAGES = 20;
inline constexpr int SLG_MESSAGE_TEXT = 50;
inline constexpr int SLG_PILOT_NAME = 31;
inline constexpr int SLG_NUMBER_NAME = 32;
inline constexpr int SLG_HEROINES = 5;

// The situations a unit speaks in; each is one row of lines.
enum SlgMessageRow
{
    SLGMSG_ORDER = 0,
    SLGMSG_IDLE = 1,
    SLGMSG_KILL = 2,
    SLGMSG_ENGAGE = 3,
    SLGMSG_ENGAGE_HURT = 4,
    SLGMSG_CRITICAL_DEALT = 5,
    SLGMSG_HIT_DEALT = 6,
    SLGMSG_SHOT_ON_WAY = 7,
    SLGMSG_SHOT_MISSED = 8,
    SLGMSG_CRITICAL_TAKEN = 9,
    SLGMSG_HIT_TAKEN = 10,
    SLGMSG_SHOT_DODGED = 11,
    SLGMSG_DAMAGE_2 = 12,
    SLGMSG_DAMAGE_1 = 13,
    SLGMSG_DAMAGE_0 = 14,
    SLGMSG_ENERGY_2 = 15,
    SLGMSG_ENERGY_1 = 16,
    SLGMSG_ENERGY_0 = 17,
    SLGMSG_AUTO_ENGAGE = 18,
    SLGMSG_SIGHTED = 19,
    SLGMSG_SPECIAL = 20,
    SLGMSG_REPAIRED = 21,
    SLGMSG_SUPPLIED = 22,
    SLGMSG_SERVICE_DONE = 23,
    SLGMSG_DESTROYED = 24,
    SLGMSG_CAMERA = 25,
    SLGMSG_ARRIVED = 26,
    SLGMSG_LEAVING = 27,
};

struct SlgMessageLine
{
    int32_t nState;  // 0 may repeat, 1 once, 2 used up
    uint16_t nFace;  // into the twenty message-window images
    uint16_t nVoice; // into the named numbers
    int32_t nValue;  // priority bits, ORed into the row's priority word
    float fWeight;
    char szText1[SLG_MESSAGE_TEXT];
    char szText2[SLG_MESSAGE_TEXT];
};

struct SlgMessageRowLines
{
    int32_t nValue1; // priority word
    float fValue2;   // chance; 1.0 or more always
    int32_t nLines;  // lines actually read
    uint32_t dwColor;
    SlgMessageLine lines[SLG_MESSAGE_LINES];
};

// About 64 KB: keep it off the stack.
struct SlgMessageSet
{
    uint16_t nCode;
    char szPilotName[SLG_PILOT_NAME];
    float fPowerBase;    // key 3
    int32_t nGaugeStart; // key 4
    float fPilot5;       // keys 5 and 6 as read
    float fPilot6;
    float fPilot7; // keys 7, 10 to 13: first heroine rule
    float fPilot8; // second heroine rule
    float fPilot10;
    float fPilot11;
    float fPilot12;
    float fPilot13;
    char szFace[SLG_PATH_SIZE];
    char szMachineInfo[SLG_PATH_SIZE];
    char szMachineInfo2[SLG_PATH_SIZE];
    char szMessageImages[SLG_MESSAGE_IMAGES][SLG_PATH_SIZE];
    SlgMessageRowLines rows[SLG_MESSAGE_ROWS];
    int32_t nNumbers;
    char szNumberNames[SLG_MESSAGE_NUMBERS][SLG_NUMBER_NAME];
    int32_t nNumberValues[SLG_MESSAGE_NUMBERS];
};

// Where one message set's reading stands between calls, and the MESSAGE table it opened (never cached: it
// is read once per set). The reader resets it when the set ends, completed or failed, so one iterator
// serves one set after another.
class CSlgMessageSetIterator
{
public:
    CSlgMessageSetIterator();
    ~CSlgMessageSetIterator();
    CSlgMessageSetIterator(const CSlgMessageSetIterator&) = delete;
    CSlgMessageSetIterator& operator=(const CSlgMessageSetIterator&) = delete;

    // True between the first call of a set and its end.
    bool IsActive() const { return m_nStep != 0; }
    void Reset();

    int m_nStep = 0; // the sub-step the next call runs; 0 before a set starts
    int m_nMood = 2; // m: 2 without a heroine
    int m_nRow = 0;  // the next MESSAGE row
    std::unique_ptr<CIdxRead> m_pLines;
};

// One sub-step of reading section `section` of the message-set table at tablePath (fetched through the
// cache on every call) into set: 0 = call again, E_FAIL = complete, -1 = failure (logged). heroineFirst
// (0..20) and heroineSecond (-2..2) hold the five heroines' battle values.
int ReadMessageSet(CSlgMessageSetIterator& iterator, CSlgWorld& world, CSlgLoadCache& cache,
                   const char* tablePath, const char* section, SlgMessageSet& set,
                   const int heroineFirst[SLG_HEROINES], const int heroineSecond[SLG_HEROINES]);

// Fills row `row` from the MESSAGE section `section`: 1, or 0 with the row unchanged when the section is
// missing or announces more lines than the record holds. Leaves the table without a selected section.
int ReadMessageLines(const CIdxRead& table, const char* section, int row, SlgMessageSet& set);
