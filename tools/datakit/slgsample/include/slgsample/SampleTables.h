// Small battle tables by named key, written alike by the tests and the fuzzers' seeds: keys by number with
// their texts, the SCENE and STAGE sections of a small map over files the caller writes beside it, and sound
// tables.
#pragma once

#include "datakit/IdxWriter.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace slgsample {

using Keys = std::map<int, std::string>;

// The keys as "#key" lines, in key order.
void Put(datakit::IdxSection& section, const Keys& keys);
// A table of the sections given, in that order.
std::string NumberedTable(const std::vector<std::pair<std::string, Keys>>& sections);

// The SCENE section over stage.mdl, layout.x, bg.x, prop.mdl and flare.tbl: light 0 on frame L0 and light 1
// on light1Frame, one background object (bg.x) on each frame of backgrounds, and one prop group of
// propCount props; fade set A only.
Keys Scene(const std::vector<std::string>& backgrounds, const std::string& light1Frame, int propCount);

// The STAGE section's rules over walls.x, area.x and arrival.x: unit MU1001 leads and is protected, MU2001
// is the target; the placement sections hold the entry counts given, AW_UNIT's first. The tables and the
// tuning are the caller's.
Keys StageRules(const std::vector<int>& placementCounts);

// A sound element: its wave file and the fields given, by their place among the element's keys.
struct SoundRow
{
    std::string file;
    Keys fields;
};
// The sound table's SoundElements section: the element count, the wave folder se\ and the voice slots, then
// each element's keys.
std::string SoundTable(const std::vector<SoundRow>& rows, int voices);

} // namespace slgsample
