/*
 * Builds the benchmark script in memory. A Writer appends each line with CR LF to one
 * GeneratedScenario, counting lines and keeping label offsets. GenerateScenario feeds it a header,
 * then rounds of 27 lines whose numbers come from a xorshift state, then the SUB subroutine after
 * \Exit(1).
 */
#include "ScenarioGen.h"

namespace vqbench {

namespace {

// Code page 932 texts: "あいうえおかきくけこ" and the full stop, the page-wait mark "▽".
const char* const kKana = "\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8\x82\xa9\x82\xab\x82\xad\x82\xaf\x82\xb1";
const char* const kStop = "\x81\x42";
const char* const kWait = "\\\x81\xa4";

class Writer
{
public:
    void Line(const std::string& text)
    {
        m_out.bytes.insert(m_out.bytes.end(), text.begin(), text.end());
        m_out.bytes.push_back('\r');
        m_out.bytes.push_back('\n');
        ++m_out.lineCount;
    }
    void Label(const std::string& name)
    {
        // The offset is taken before Line appends, so it points at the ":" of the label's own
        // line.
        m_out.labels.emplace_back(name, static_cast<uint32_t>(m_out.bytes.size()));
        Line(":" + name);
    }
    int Count() const { return m_out.lineCount; }
    GeneratedScenario Take() { return std::move(m_out); }

private:
    GeneratedScenario m_out;
};

} // namespace

GeneratedScenario GenerateScenario(int lines, uint32_t seed)
{
    Writer w;
    // A zero xorshift state stays zero forever, so seed 0 is mapped to 1.
    uint32_t state = seed ? seed : 1;
    const auto next = [&state](uint32_t range) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state % range;
    };
    w.Line("ID BENCH");
    w.Label("START");
    w.Line("w004 = 0");
    // With lines = 100: 3 header lines, then rounds bring the count to 30, 57, 84 and 111 before
    // 111 < 96 fails; the 4 closing lines make 115.
    for (int round = 0; round == 0 || w.Count() < lines - 4; ++round)
    {
        const std::string n = std::to_string(round);
        w.Line("# round " + n);
        w.Line("w004 ++");
        w.Line("w005 = w004 * " + std::to_string(1 + next(7)));
        w.Line("w006 += " + std::to_string(next(100)));
        w.Line("w007 = w006 - w005");
        w.Line("b81 = " + std::to_string(next(256)));
        w.Line("flg" + std::to_string(10 + next(100)) + " = 1");
        // Taken: w004 is at least 1 from the first round on.
        w.Line("[");
        w.Line("w004 >= 1");
        w.Line("b81 < 256");
        w.Line("]{");
        w.Line(std::string(kKana) + "%w004%" + kKana + kStop);
        w.Line("w008 += 2");
        w.Line("}");
        // Skipped, with a nested block the skipping has to step over.
        w.Line("[");
        w.Line("w004 < 0");
        w.Line("]{");
        w.Line("w009 = 1");
        w.Line("[");
        w.Line("w004 == 0");
        w.Line("]{");
        w.Line("w009 = 2");
        w.Line("}");
        w.Line("}");
        w.Line(std::string(kKana) + kKana + kKana + "\\FontColor(3)" + kKana + "\\FontColor(0)" + kStop);
        w.Line(std::string(kKana) + kStop + kWait);
        w.Line("<SUB");
    }
    w.Line("\\Exit(1)");
    w.Label("SUB");
    w.Line("w010 ++");
    w.Line("/");
    return w.Take();
}

} // namespace vqbench
