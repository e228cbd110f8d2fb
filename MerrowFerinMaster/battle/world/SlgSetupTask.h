// Work done once inside the running battle, after loading: battle objects that register like any other and
// remove themselves when done, so that they run at the right point of the world's first update.
#pragma once

#include "battle/world/SlgEntity.h"

// The base of such objects: a bare registered object under a chosen type byte. Creation is in two steps, as
// for every battle object: Create builds the object and registers it, and a full registry deletes it again
// and returns null, so the caller learns of the failure instead of holding a freed object.
class CSlgPhaseTask : public CSlgEntity
{
public:
    explicit CSlgPhaseTask(CSlgWorld* world) : CSlgEntity(world) {}

    // A new T registered under T::kType; null when the registry is full.
    template <class T>
    static T* Create(CSlgWorld* world)
    {
        return CSlgEntity::Create<T>(world, T::kType);
    }
};

// The set-up that opens a battle; registered by the loader with type byte 1.
class CSlgSetupTask : public CSlgPhaseTask
{
public:
    static constexpr uint8_t kType = 1;

    explicit CSlgSetupTask(CSlgWorld* world) : CSlgPhaseTask(world) {}

    // The first update: the battle clock, the HUD and the opening cut-in, sound volumes, frame-time history,
    // cursor; then the object is dead and the world deletes it at the end of this update.
    void Update(float elapsed) override;
};
