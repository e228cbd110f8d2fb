// The story's scenario scripts: UTF-8 sources (SampleData/scenario/CODE.scn.txt) written as code page 932
// .scn files with CR LF line ends, checked on the way; the label-offset table, the scenario table that
// names where each scenario number starts, and the story's sound list.
#pragma once

#include "GameFolder.h"

#include "datakit/IdxWriter.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace mkgame {

// A jump or call line: ">LABEL", "<LABEL", ">CODE->LABEL" or "<CODE->LABEL".
struct ScenarioJump
{
    int line = 0;     // source line, from 1
    std::string code; // empty: the same file
    std::string label;
};

struct ScenarioFile
{
    std::string code;                       // four bytes, the .scn file's name without ".scn"
    std::string source;                     // for messages
    std::vector<uint8_t> bytes;             // code page 932, CR LF
    std::map<std::string, uint32_t> labels; // label -> byte offset of its ":" line
    std::vector<ScenarioJump> jumps;
    std::vector<std::string> voices; // \Voice( names, in order of first use
};

// Converts and checks one source (its lines, commands, blocks, choices and labels); throws WriteError
// naming the source and line of the first fault. Labels of other files are checked by BuildScenario.
ScenarioFile ConvertScenario(const std::string& code, const std::string& utf8, const std::string& source);

// UTF-8 to code page 932, only where every character has an exact form; throws WriteError otherwise.
std::string ToCodePage932(const std::string& utf8, const std::string& where);

// The base table's BASE entries of the story (scenario folder, scenario and label tables, voice and sound
// effect folders). The map's lines already name ADV_SND, ADV_SYS and BGM.
std::vector<datakit::IdxLine> ScenarioBaseLines();

// Writes the .scn files (loose under scn\, the map's event scenes in the pack scn\E100.pak),
// dat\vq_sceid.tbl, dat\vq_sceoff.tbl, the sound list dat\vq_advsnd.tbl and the story's sound effects.
// `sources` is the folder of the scenario sources.
void BuildScenario(GameFolder& out, const std::filesystem::path& sources);

} // namespace mkgame
