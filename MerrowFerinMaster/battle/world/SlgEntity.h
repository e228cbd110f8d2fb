// The root of every registered battle object, and the handles by which battle objects name each other.
// Objects never keep pointers to one another across frames: a handle stays safe to hold after the object it
// names is gone, because the slot's serial moves on when the object leaves the registry.
#pragma once

#include "battle/world/BattlePool.h"

#include "platform/types.h"

#include <cstdint>

class CSlgWorld;
class CSlgUnit;

// {slot, serial}: bits 0-11 of the first word are the registry slot, bits 0-19 of the second the serial.
// Serials start at 1, so the null handle {0, 0} never matches a slot.
struct SlgHandle
{
    uint32_t dwSlot = 0;
    uint32_t dwSerial = 0;

    static constexpr uint32_t kSlotMask = 0xFFF;
    static constexpr uint32_t kSerialMask = 0xFFFFF;

    uint32_t Slot() const { return dwSlot & kSlotMask; }
    uint32_t Serial() const { return dwSerial & kSerialMask; }
    bool IsNull() const { return Serial() == 0; }
    // The same object: slot and serial agree in the bits every test reads.
    bool operator==(const SlgHandle& o) const { return Slot() == o.Slot() && Serial() == o.Serial(); }
};

inline constexpr SlgHandle SLG_NULL_HANDLE{};

// The object group is the type byte's high nibble; the list is ordered by type byte, so a group is one run.
inline constexpr int SLG_GROUPS = 16;
inline int SlgGroupOf(uint8_t type)
{
    return type >> 4;
}

enum SlgObjectType : uint8_t
{
    SLGTYPE_HEAD = 0,
    SLGTYPE_RINGMENU = 3,
    SLGTYPE_INFOPANEL = 4,
    SLGTYPE_UNITLIST = 5,
    SLGTYPE_MAPGRID = 8,
    SLGTYPE_CONSOLE = 10,
    SLGTYPE_UNIT_FIRST = 0x40, // group 4: the first unit group
    SLGTYPE_UNIT_LAST = 0x7F,  // combat units end here
    SLGTYPE_UNIT_WIDE_LAST = 0x8F,
    SLGTYPE_SHOT = 0xA0,
    SLGTYPE_POD = 0xB0,
    SLGTYPE_DRONE = 0xB1,
    SLGTYPE_FRAMEPART = 0xC1,
    SLGTYPE_LINKEFFECT = 0xC2,
    SLGTYPE_HUDTEXT = 0xE8,
    SLGTYPE_TAIL = 255,
};

// The unit groups by the unit codes whose objects they hold; the walks over units start at the first.
enum SlgObjectGroup : int
{
    SLGGROUP_UNIT1000 = 4, // 0x1000-0x1FFF, the player's side: the first unit group
    SLGGROUP_UNIT2000 = 5, // 0x2000-0x2FFF
    SLGGROUP_UNIT3000 = 6, // 0x3000-0x34FF
    SLGGROUP_UNIT3500 = 7, // 0x3500-0x3FFF
};

// The last type byte of a group.
inline constexpr uint8_t SlgLastTypeOf(int group)
{
    return static_cast<uint8_t>(group << 4 | 0xF);
}

class CSlgEntity : public CPooledObject
{
public:
    // Not registered: the subclass's creator registers it through CSlgWorld::RegisterEntity and checks the
    // handle it gets, so a full registry never leaves a half-made object behind (see Create).
    explicit CSlgEntity(CSlgWorld* world);
    // Registered objects leave the registry here.
    ~CSlgEntity() override;

    CSlgEntity(const CSlgEntity&) = delete;
    CSlgEntity& operator=(const CSlgEntity&) = delete;

    virtual void Update(float elapsed);
    virtual void Draw() {}
    virtual void PlaceModel(float /*elapsed*/) {}
    // Once a frame after the world's update walk, before the dead are removed: the place for changes of
    // registration, which would disturb the walk.
    virtual void AfterWalk() {}
    virtual int IsAlive() { return m_bDead == 0 ? 1 : 0; }
    virtual int OnQuery(const int* /*message*/) { return 0; }
    virtual void OnLButtonDown(POINT /*pt*/) {}
    virtual void OnLButtonUp(POINT /*pt*/) {}
    virtual void OnLButtonDblClk(POINT /*pt*/) {}
    virtual void OnRButtonDown(POINT /*pt*/) {}
    virtual void OnRButtonUp(POINT /*pt*/) {}
    virtual void OnMouseWheel(int /*step*/) {}
    virtual void OnLButtonDrag(POINT /*pt*/) {}
    virtual void OnRButtonDrag(POINT /*pt*/) {}
    virtual void OnMouseMove(POINT /*pt*/) {}
    virtual void OnCancel() {}
    // The unit behind the object, null for anything else: cheaper than a cast down the unit classes' deep
    // hierarchy, which the passes over every pair of units would make once a pair.
    virtual CSlgUnit* AsUnit() { return nullptr; }

    // Registers a new object under type; the object is deleted and null returned when the registry is full.
    template <class T, class... Args>
    static T* Create(CSlgWorld* world, uint8_t type, Args&&... args);

    CSlgWorld* GetWorld() const { return m_pWorld; }
    const SlgHandle& GetHandle() const { return m_hSelf; }
    uint8_t GetType() const { return m_type; }
    int GetGroup() const { return SlgGroupOf(m_type); }
    float GetAge() const { return m_fAge; }
    int IsDead() const { return m_bDead; }
    void SetDead(int dead) { m_bDead = dead; }
    CSlgEntity* GetPrev() const { return m_pPrev; }
    CSlgEntity* GetNext() const { return m_pNext; }

protected:
    CSlgWorld* m_pWorld;
    int m_bDead = 0;
    uint8_t m_type = 0;
    float m_fAge = 0.0f;
    SlgHandle m_hSelf;
    SlgHandle m_hSecond; // the subclass's own
    // List links; the ends hold the list-end marker (SLG_LIST_END) in their outward link.
    CSlgEntity* m_pPrev = nullptr;
    CSlgEntity* m_pNext = nullptr;

    friend class CSlgWorld;
};

// The outward link of the list's two ends.
inline CSlgEntity* const SLG_LIST_END = reinterpret_cast<CSlgEntity*>(~uintptr_t{0});

// A run of the object list in list order, for a range-for: from a first object on, while the type byte is at
// most the last type given, never the tail. Reading an object's successor only after the loop body has run
// lets the body create objects (they land behind the current one and are met) or mark objects dead.
class SlgEntityRange
{
public:
    struct End
    {};
    class Iterator
    {
    public:
        Iterator(CSlgEntity* first, const CSlgEntity* tail, uint8_t last)
            : m_p(first), m_pTail(tail), m_last(last)
        {}
        CSlgEntity* operator*() const { return m_p; }
        Iterator& operator++()
        {
            m_p = m_p->GetNext();
            return *this;
        }
        bool operator!=(End) const
        {
            return m_p && m_p != SLG_LIST_END && m_p != m_pTail && m_p->GetType() <= m_last;
        }

    private:
        CSlgEntity* m_p;
        const CSlgEntity* m_pTail;
        uint8_t m_last;
    };

    SlgEntityRange(CSlgEntity* first, const CSlgEntity* tail, uint8_t last) : m_first(first, tail, last) {}
    Iterator begin() const { return m_first; }
    End end() const { return {}; }
    bool empty() const { return !(m_first != End{}); }

private:
    Iterator m_first;
};

// The two ends of the object list: no registry slot, no ageing.
class CSlgListSentinel : public CSlgEntity
{
public:
    CSlgListSentinel(CSlgWorld* world, uint8_t type) : CSlgEntity(world) { m_type = type; }
    void Update(float) override {}
};
