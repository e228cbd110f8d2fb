// A long scenario script for stepping the interpreter in benchmarks: code page 932 bytes with CR LF line
// ends and the offsets of its labels, made by code so that its size can be chosen.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vqbench {

struct GeneratedScenario
{
    std::vector<uint8_t> bytes;                           // the .scn file
    std::vector<std::pair<std::string, uint32_t>> labels; // label -> byte offset of its ":" line
    int lineCount = 0;
};

// About `lines` lines (at least one round) in rounds of: assignments with every operator, a condition block
// that is taken and one that is skipped with a nested block inside, text lines with a %w004% value, a colour
// code and a line long enough to wrap, a page wait, and a call to a subroutine that returns. The script
// starts at label START and ends with \Exit(1). The same arguments give the same bytes.
GeneratedScenario GenerateScenario(int lines, uint32_t seed = 1);

} // namespace vqbench
