// Work done once inside the running battle, after loading: battle objects that register like any other and
// remove themselves when done, so that they run at the right point of the world's first update.
#pragma once

#include "battle/world/SlgEntity.h"

// The set-up that opens a battle; registered by the loader with type byte 1.
class CSlgSetupTask : public CSlgEntity
{
public:
    static constexpr uint8_t kType = 1;

    explicit CSlgSetupTask(CSlgWorld* world) : CSlgEntity(world) {}

    // The first update: sound volumes, frame-time history, cursor, the start of play; then the object is dead
    // and the world deletes it at the end of this update.
    void Update(float elapsed) override;
};
