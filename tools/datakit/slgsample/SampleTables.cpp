/*
 * Builds the small numbered tables that tests and fuzz seeds share: Put turns a key map into
 * "#key" lines of a datakit section, NumberedTable renders named key maps through WriteIdxText,
 * Scene and StageRules fill the key maps of a map's sections, and SoundTable lays out sound
 * element columns itself.
 */
#include "slgsample/SampleTables.h"

#include "SlgKeys.h"

namespace slgsample {

void Put(datakit::IdxSection& section, const Keys& keys)
{
    // A std::map iterates in ascending key order, so lines come out sorted however the caller
    // filled the map.
    for (const auto& [key, value] : keys)
        section.lines.push_back({"#" + std::to_string(key), value});
}

std::string NumberedTable(const std::vector<std::pair<std::string, Keys>>& sections)
{
    datakit::IdxTable table;
    for (const auto& [name, keys] : sections)
        Put(table.Section(name), keys);
    return datakit::WriteIdxText(table);
}

Keys Scene(const std::vector<std::string>& backgrounds, const std::string& light1Frame, int propCount)
{
    namespace key = slgkey::scene;
    // Light 0 gets only the colour slots at offsets 0 to 4, 8 and 11 from kLight0Colours; the
    // others are absent from the section.
    Keys k = {
        {key::kStageModel, "stage.mdl"},
        {key::kLight0Animation, "Idle"},
        {key::kLight0Frame, "L0"},
        {key::kLight0Colours, "255"},
        {key::kLight0Colours + 1, "51"},
        {key::kLight0Colours + 2, "0"},
        {key::kLight0Colours + 3, "255"},
        {key::kLight0Colours + 4, "102"},
        {key::kLight0Colours + 8, "0"},
        {key::kLight0Colours + 11, "255"},
        {key::kLight1Frame, light1Frame},
        {key::kBackgroundCount, std::to_string(backgrounds.size())},
        {key::kLayoutModel, "layout.x"},
        {key::kFlareTable, "flare.tbl"},
        {key::kFlareFrame, "Flare"},
        {key::kPropGroupCount, "1"},
        {key::kPropStem, "P"},
        {key::kPropModel, "prop.mdl"},
        {key::kPropAnimation, "Spin"},
        {key::kPropCount, std::to_string(propCount)},
        {key::kPropScaleMin, "50"},
        {key::kPropScaleMax, "150"},
        {key::kPropSpeedMin, "100"},
        {key::kPropSpeedMax, "300"},
        {key::kFadeSetA, "1,2,3"},
        {key::kBattleView, "45,10,1310"},
        {key::kMapView, "30,100,5000"},
    };
    for (size_t i = 0; i < backgrounds.size(); ++i)
    {
        // Background i's keys sit i strides past the first background's: for i = 2 the frame key
        // is kBackgroundFrame + 2 * kBackgroundStride. operator[] replaces an earlier entry on the
        // same key, so a clash with the fixed keys goes to the background.
        const int at = key::kBackgroundStride * static_cast<int>(i);
        k[key::kBackgroundFrame + at] = backgrounds[i];
        k[key::kBackgroundModel + at] = "bg.x";
        k[key::kBackgroundAnimation + at] = "None";
    }
    return k;
}

Keys StageRules(const std::vector<int>& placementCounts)
{
    namespace key = slgkey::stage;
    Keys k = {{key::kName, "ST01"},
              {key::kAreaWidth, "64"},
              {key::kAreaDepth, "48"},
              {key::kStartUnit, "MU1001"},
              {key::kStartCamera, "30,90,5000"},
              {key::kTimeLimit, "15"},
              {key::kProjectileLimit, "40"},
              {key::kGoToResult, "NO"},
              {key::kBgmWaitsForShot, "YES"},
              {key::kMissionTexts, "MISSION-1"},
              {key::kObstacleMesh, "walls.x"},
              {key::kAreaMesh, "area.x"},
              {key::kArrivalMesh, "arrival.x"},
              {key::kWinNoEnemies, "YES"},
              {key::kWinTargetsGone, "YES"},
              {key::kTargetList, "MU2001"},
              {key::kProtect, "YES"},
              {key::kProtectList, "MU1001"}};
    // Count i lands on kPlacementCounts + i and, being assigned after the fixed keys, overrides
    // any of them it meets; an empty vector adds no placement keys.
    for (size_t i = 0; i < placementCounts.size(); ++i)
        k[key::kPlacementCounts + static_cast<int>(i)] = std::to_string(placementCounts[i]);
    return k;
}

std::string SoundTable(const std::vector<SoundRow>& rows, int voices)
{
    namespace key = slgkey::sound;
    datakit::IdxTable table;
    datakit::IdxSection& section = table.Section("SoundElements");
    section.lines = {
        {"Num", std::to_string(rows.size())}, {"Path", "se\\"}, {"VOICE", std::to_string(voices)}};
    for (size_t n = 0; n < rows.size(); ++n)
    {
        // Element n's keys start n strides in: a field at place 3 in row 1 is written as "#" +
        // (kStride + 3). Lines are pushed, not mapped, so a field on the kFile place adds a second
        // line with that key.
        const int column = key::kStride * static_cast<int>(n);
        section.lines.push_back({"#" + std::to_string(column + key::kFile), rows[n].file});
        for (const auto& [field, value] : rows[n].fields)
            section.lines.push_back({"#" + std::to_string(column + field), value});
    }
    return datakit::WriteIdxText(table);
}

} // namespace slgsample
