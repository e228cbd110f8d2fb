// What the world asks of the objects built above it. Units, their models and the interface panels live in
// libraries that depend on the world, so the world reaches them through these faces: a battle object
// derives from CSlgEntity and from the faces it answers, and the world finds a face with SlgFace<T>.
#pragma once

#include "battle/world/SlgEntity.h"

#include "Orn2DGrp/CGObj.h"
#include "Orn3DGrp/Handle.h"
#include "Orn3DGrp/XMath.h"

template <class Face>
Face* SlgFace(CSlgEntity* entity)
{
    return entity ? dynamic_cast<Face*>(entity) : nullptr;
}

// An object with a 3D model.
class ISlgBody
{
public:
    virtual ~ISlgBody() = default;
    virtual Handle<tagModel> GetModel() const = 0;
    virtual XMath::Vector3 GetPosition() const = 0;
    // The position one update ago: the camera's listener takes the difference as its velocity.
    virtual XMath::Vector3 GetPrevPosition() const = 0;
    // Negative until the object has entered the battle.
    virtual float GetLifeClock() const = 0;
};

// The four values of a unit's score record.
struct SlgScore
{
    int nKills;
    int nBonus;
    int nPoints;
    int nTotal;
};

// A unit's gauges as it keeps them, and the values the unit list shows, which follow them.
struct SlgUnitGauges
{
    uint32_t nDurability = 0;
    uint32_t nMaxDurability = 0;
    uint32_t nEnergy = 0;
    uint32_t nMaxEnergy = 0;
    uint32_t nGauge = 0;
    uint32_t nShownDurability = 0;
    uint32_t nShownEnergy = 0;
    uint32_t nShownGauge = 0;
};

// A combat unit.
class ISlgUnit
{
public:
    virtual ~ISlgUnit() = default;
    virtual uint16_t GetUnitId() const = 0;   // placement id
    virtual uint16_t GetUnitCode() const = 0; // 0x1000 player ... 0x8000
    virtual uint16_t GetSide() const = 0;     // SlgUnitSide
    virtual void SetFogEnable(int enable) = 0;
    virtual void HideStatus() = 0;
    virtual void SetDistanceRank(int rank) = 0;
    virtual SlgScore GetScore() const = 0;
    virtual int GetDurability() const = 0;
    virtual int GetMaxDurability() const = 0;
    // Above 0 while the unit is dying.
    virtual float GetDeathClock() const = 0;
    // 1 and the point when the unit's order has a target point.
    virtual int GetOrderTarget(XMath::Vector3& out) const = 0;
    // The pictures that take clicks for the unit: two labels and the status picture (null when absent).
    virtual void GetClickPictures(HGOBJ pictures[3]) const = 0;
    // The route the unit flies: at most GetRouteCapacity points, the goal not among them.
    virtual int GetRouteCapacity() const = 0;
    virtual void SetRoute(const XMath::Vector3* points, int count) = 0;
    // The type of the order the player is entering for the unit; 8 when none is.
    virtual int GetInputOrderType() const { return 8; }
    // A command key (1 to 16) for the unit: nonzero when it was taken.
    virtual int IssueCommand(unsigned /*code*/) { return 0; }
    // Its distance to the unit whose order was made last: the target walks step by it.
    virtual float GetWalkDistance() const { return 0.0f; }
    // The forward axis of its world matrix.
    virtual XMath::Vector3 GetForwardAxis() const { return XMath::Vector3(0.0f, 0.0f, 1.0f); }

    // What the interface panels read and set. A unit that is no battle unit of the game (a stand-in) is
    // never live, so the panels pass over it.
    // Registered and not dead, entered, not destroyed and not dying.
    virtual int IsLive() const { return 0; }
    virtual SlgUnitGauges GetGauges() const { return {}; }
    virtual uint32_t GetBehaviour() const { return 0; }
    virtual void SetBehaviourBit(uint32_t /*bit*/, int /*on*/) {}
    // The forward direction of its orientation.
    virtual XMath::Vector3 GetHeading() const { return XMath::Vector3(0.0f, 0.0f, 1.0f); }
    // The machine-info sheet: grades (hidden for some units), pilot values and the unit's own pictures.
    virtual int AreGradesHidden() const { return 0; }
    virtual uint32_t GetGrade(int /*i*/) const { return 0; }
    virtual float GetPilotValue(int /*i*/) const { return 0.0f; }
    virtual const char* GetImagePath(int /*i*/) const { return nullptr; }
    // A command given by a menu, taken at the unit's next update.
    virtual void SetPendingCommand(int /*command*/) {}
    // Under the mouse in the unit list.
    virtual void SetQueried(int /*queried*/) {}
    // 1 applies the initial order, 2 executes the command, 3 opens the command menu.
    virtual void SetStateRoutine(int /*code*/) {}
    virtual void MarkMessageLine(int /*row*/, int /*line*/) {}
    // The battle's scenes hold the units still and release them; reset also clears the unit's order.
    virtual void Suspend(int /*reset*/) {}
    virtual void Resume() {}
    virtual void ApplyInitialOrder() {}
    virtual void SetEnergy(uint32_t /*energy*/) {}
    // A unit of the ending's scene explodes this long into it.
    virtual void SetExplodeAfter(float /*seconds*/) {}
};

// The ring command menu's pop-up and target.
class ISlgRingMenu
{
public:
    virtual ~ISlgRingMenu() = default;
    virtual int IsPopupOpen() const = 0;
    // Ready and showing its default animation.
    virtual int IsPopupReadyDefault() const = 0;
    virtual void SetTarget(const SlgHandle& unit) = 0;
    // Opens at pt (back-buffer pixels) for the command target: items by bit, the two behaviour toggles.
    virtual int Open(POINT /*pt*/, uint32_t /*visible*/, uint32_t /*enabled*/, int /*toggleA*/,
                     int /*toggleB*/)
    {
        return 0;
    }
    // Closes without writing a command.
    virtual void CloseMenu() {}
    // Closes and gives the target the command "none".
    virtual void Cancel() {}
};

class ISlgConsole
{
public:
    virtual ~ISlgConsole() = default;
    virtual void Open() = 0;
    virtual void Close() = 0;
    // Mouse events offered by the unit that holds the input capture: nonzero when the console took it.
    virtual int TakeLButtonDown(POINT /*pt*/) { return 0; }
    virtual int TakeLButtonUp(POINT /*pt*/) { return 0; }
    // Nonzero while one of the console's pads is being dragged.
    virtual int TakeLButtonDrag(POINT /*pt*/) { return 0; }
    // The mouse is over one of its buttons: double clicks there are the console's.
    virtual int IsOverButton() const { return 0; }
    // A cut-in puts the console away while it plays and brings it back as it was.
    virtual void HideForCutIn() {}
    virtual void ShowAfterCutIn() {}
};

class ISlgRadar
{
public:
    virtual ~ISlgRadar() = default;
    virtual int IsOpen() const = 0;
    virtual void RequestOpenClose() = 0;
    virtual void RequestMode() = 0;
    // Mouse events offered by the unit that holds the input capture: nonzero when the radar took it.
    virtual int TakeLButtonDown(POINT /*pt*/) { return 0; }
    virtual int TakeLButtonUp(POINT /*pt*/) { return 0; }
    // The line from a unit to its order's target, for the unit under the cursor.
    virtual void AddBlip(const XMath::Vector3& /*from*/, const XMath::Vector3& /*to*/, DWORD /*colour*/) {}
    virtual int IsOverButton() const { return 0; }
    // Draws the radar over the 2D pictures; the world's render calls it once they are drawn.
    virtual void Render() {}
};

// The window in which the units' pilots speak.
class ISlgMessageWindow
{
public:
    virtual ~ISlgMessageWindow() = default;
    // One line of a unit's message row: its two texts, the face picture, the priority word and colour, the
    // voice (voiceNames[voice] of voiceCount names, played on voiceSlot) and where it came from.
    virtual void ShowMessage(const char* text1, const char* text2, const char* face, uint32_t priority,
                             uint32_t colour, const char* const* voiceNames, int voice, int voiceCount,
                             int voiceSlot, const SlgHandle& unit, int row, int line) = 0;
};

class ISlgMapGrid
{
public:
    virtual ~ISlgMapGrid() = default;
    virtual int IsShown() const = 0;
    // Fades to shown or hidden over the seconds.
    virtual void FadeTo(int shown, float seconds) = 0;
    // The grid comes back when the player leaves the map view.
    virtual int IsMarkedToReturn() const = 0;
    virtual void MarkToReturn(int mark) = 0;
};

// The map-info and machine-info panels.
class ISlgInfoPanel
{
public:
    virtual ~ISlgInfoPanel() = default;
    virtual int IsOpen() const = 0;
    // The machine-info panel opens on unit; the map-info panel takes no unit.
    virtual void Open(const SlgHandle& /*unit*/, int /*page*/) {}
    // Keyboard focus: the machine-info panel steps its buttons, the map-info panel moves its one focus.
    virtual void FocusNext() {}
    virtual void FocusPrev() {}
    virtual void OnEnter() {}
    // The machine-info panel's next (1) or previous (0) unit request.
    virtual void RequestUnit(int /*next*/) {}
    // How far the panel has come in, 0 to 1: the radar dims under it.
    virtual float GetPresence() const { return IsOpen() ? 1.0f : 0.0f; }
};

// The notice line.
class ISlgTextLine
{
public:
    virtual ~ISlgTextLine() = default;
    // 1 when notice index is shown; a timed notice fades out after four seconds.
    virtual int ShowText(int index, int timed) = 0;
    // The notice fades out at the next update.
    virtual void Hide() = 0;
};

// One of the counters beside the cursor (not a registered object).
class ISlgDigitCounter
{
public:
    virtual ~ISlgDigitCounter() = default;
    virtual void Update(int value) = 0;
    virtual void Show(int show) = 0;
    virtual void SetColor(DWORD argb) = 0;
    virtual void MoveTo(float x, float y) = 0;
};

// The scenes a cut-in can play: the opening and the seven outcomes of a battle.
enum SlgDemoKind
{
    DEMO_START,
    DEMO_GENOCIDE,
    DEMO_DESTROY,
    DEMO_DESTROY_NUM,
    DEMO_ARRIVAL,
    DEMO_PASSTIME,
    DEMO_TIMEOVER,
    DEMO_LOSE,
};

// The cut-in player. It sets the world's cut-in-running flag while a scene plays and clears it at the end;
// the battle's ending waits for that.
class ISlgCutIn
{
public:
    virtual ~ISlgCutIn() = default;
    virtual int Start(int kind) = 0;
    // Escape: the scene ends at once.
    virtual void End() {}
};
