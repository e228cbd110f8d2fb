/*
 * Turns UTF-8 scenario sources into the interpreter's code page 932 script files and the tables
 * that find them. ConvertScenario checks every line against the interpreter's rules through
 * Checker and its helpers. It copies the bytes with CRLF endings and records each label's byte
 * offset and each jump. BuildScenario converts every source first, then checks all jumps across
 * files, and only then writes the scenario id table, the label offset table, the loose or packed
 * scripts, the sound table and the synthesised effects. Any broken rule stops the build with a
 * WriteError naming the source and line.
 */
#include "Scenario.h"

#include "Noise.h"
#include "Synth.h"

#include "datakit/ByteWriter.h"
#include "datakit/PackWriter.h"
#include "datakit/WaveWriter.h"

#include "platform/platform.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <set>
#include <string_view>

namespace mkgame {

namespace {

// Game-side paths; ScenarioBaseLines passes them on to the base table.
const char* const kScenarioFolder = "scn\\";
const char* const kScenarioTable = "dat\\vq_sceid.tbl";
const char* const kOffsetTable = "dat\\vq_sceoff.tbl";
const char* const kSoundTable = "dat\\vq_advsnd.tbl";
const char* const kVoiceFolder = "snd\\voice\\";
const char* const kSeFolder = "snd\\se\\";

// Where each scenario number starts. The map's event ids (101-122) start the scenes of E100.
struct Start
{
    int id;
    const char* code;
    const char* label;
};
// Each start names a file code and a label inside that file; BuildScenario rejects any pair that
// does not exist.
const std::array<Start, 5> kStarts = {{
    {1, "S001", "START"},  // a new game
    {2, "S001", "MAPIN"},  // after the eyecatch
    {3, "S002", "BRIEF"},  // after the second place on the map; leaves for the battle
    {4, "S002", "RETURN"}, // after the battle
    {5, "S003", "ENDING"}, // chapter two and the ending (also reached by a jump from S002)
}};
// These bounds add 22 further starts, ids 101 to 122, at labels EV101 to EV122 of E100.
constexpr int kFirstEvent = 101;
constexpr int kLastEvent = 122;
const char* const kEventCode = "E100";

// Files kept in a pack of their own under the scenario folder; the scenario table names them as
// "CODE.pak+CODE.scn", whose first four bytes still give the label section. Only their own scenario numbers
// reach them: a "->" jump always loads the loose CODE.scn.
const std::set<std::string> kPacked = {kEventCode};

// The story's music and sound effects by list index. Music reuses the title's and the map's pieces (the map
// reads index 1 from the progress record); sound effects 5 and 7 are the adventure screen's page and
// selection sounds.
struct Sound
{
    int index;
    const char* file;
};
// The index is the number a script passes to \Bgm( or \Se(; the file is what the sound table names
// for that index.
const std::array<Sound, 2> kMusic = {{{1, "map.wav"}, {2, "title.wav"}}};
const std::array<Sound, 5> kEffects = {
    {{1, "engine.wav"}, {2, "alarm.wav"}, {3, "blast.wav"}, {5, "page.wav"}, {7, "select.wav"}}};

// Limits of the interpreter's buffers: a line, a choice, the save label.
constexpr size_t kLineBytes = 511;
// These limits count code page 932 bytes, not UTF-8 bytes, because lines are measured after
// conversion.
constexpr size_t kChoiceBytes = 34;
constexpr size_t kChoiceMax = 5;
constexpr size_t kSaveLabelBytes = 28;

// The command names in the interpreter's order (a name is recognised by its first match in this order,
// compared over the name's length), with the number of comma-separated arguments each takes here.
struct Command
{
    const char* name; // without the backslash
    int args;         // -1: no parentheses
};
// Order matters: FindCommand stops at the first entry whose name prefixes the text, so a name that
// begins with an earlier entry's name could never be reached.
const std::array<Command, 37> kCommands = {{
    {"SceneChg(", 7},   {"gFlash(", 3},     {"gShakeStart(", 4},  {"gShakeOff", -1}, {"gFade(", 3},
    {"bMove(", 3},      {"gCut(", 1},       {"\xE2\x96\xBD", -1}, {"Wait(", 1},      {"CalcForm(", 1},
    {"SelNum(", 0},     {"SelStart", -1},   {"FontColor(", 1},    {"FontSize(", 1},  {"Bgm(", 5},
    {"Voice(", 2},      {"Se(", 4},         {"Movie(", 1},        {"SaveLabel(", 1}, {"GetRand(", 3},
    {"RandJump(", 3},   {"Speaker(", 1},    {"Exit(", 1},         {"ItemWin(", 1},   {"Face(", 4},
    {"TimeSet(", 1},    {"TimeAdd(", 1},    {"ICatch(", 0},       {"ParamWin", -1},  {"TimeCheck(", 1},
    {"RatShow(", 3},    {"RatWait(", 2},    {"RatClear(", 2},     {"Chapter(", 1},   {"FontClear", -1},
    {"SaveEnable(", 1}, {"SeStateChg(", 1},
}};
// The index of the page wait command in kCommands, used wherever a line must end with it.
constexpr size_t kPageWait = 7;

// Commands that ask the screen for something end the text line they stand in (the rest is dropped), so
// inside text only these are allowed: the colour change anywhere, the page wait at the end.
bool AllowedInText(const Command& c)
{
    // This compares names, not pointers, so the check does not depend on which entry FindCommand
    // returned.
    return std::string_view(c.name) == "FontColor(" || std::string_view(c.name) == kCommands[kPageWait].name;
}

// Every check failure ends here, with a message of the form "source:line: what".
[[noreturn]] void Fail(const std::string& where, const std::string& what)
{
    throw WriteError(where + ": " + what);
}

std::string Where(const std::string& source, int line)
{
    return source + ":" + std::to_string(line);
}

// Folds only A to Z, so the bytes of code page 932 characters are compared unchanged.
bool EqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// The command at text[at] (just after the backslash), as the interpreter finds it.
const Command* FindCommand(std::string_view text)
{
    // Case is ignored here only so that a wrongly cased name is still found; CheckCommand then
    // insists on the exact case, so "\wait(1)" fails with a hint to write \Wait(.
    for (const Command& c : kCommands)
    {
        const std::string_view name = c.name;
        if (text.size() >= name.size() && EqualNoCase(text.substr(0, name.size()), name))
            return &c;
    }
    return nullptr;
}

bool IsLabelName(std::string_view name)
{
    // Labels, voice names and file codes share this rule: 1 to 32 ASCII letters, digits or
    // underscores.
    if (name.empty() || name.size() > 32)
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// Accepts an optional minus followed by at least one digit; "-" alone and "+5" fail. value is
// written only on success.
bool IsInteger(const std::string& text, long& value)
{
    if (text.empty())
        return false;
    size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size())
        return false;
    for (size_t k = i; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9')
            return false;
    value = std::strtol(text.c_str(), nullptr, 10);
    return true;
}

bool IsNumber(const std::string& text)
{
    char* end = nullptr;
    // strtod must consume the whole string, so "1.5" and "2" pass while "" and "1s" fail.
    std::strtod(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size();
}

// An operand the interpreter can evaluate: a decimal number, flgN, b2N / b4N / b8N, or w and three digits.
bool IsOperand(const std::string& t)
{
    // Examples that pass are "-3", "flg12", "b4005" and "w004"; "flg" and "w04" fail because their
    // digit part is empty or too short.
    long value = 0;
    if (IsInteger(t, value))
        return true;
    const auto digitsFrom = [&t](size_t at) {
        return at < t.size() && std::all_of(t.begin() + static_cast<long>(at), t.end(),
                                            [](char c) { return c >= '0' && c <= '9'; });
    };
    if (t.rfind("flg", 0) == 0)
        return digitsFrom(3);
    if (t.size() > 2 && t[0] == 'b' && (t[1] == '2' || t[1] == '4' || t[1] == '8'))
        return digitsFrom(2);
    return t.size() == 4 && t[0] == 'w' && digitsFrom(1);
}

bool IsTime(const std::string& t)
{
    // Five characters with digits at positions 0, 1, 3 and 4, as in "12:30".
    return t.size() == 5 && std::isdigit(static_cast<unsigned char>(t[0])) &&
           std::isdigit(static_cast<unsigned char>(t[1])) && std::isdigit(static_cast<unsigned char>(t[3])) &&
           std::isdigit(static_cast<unsigned char>(t[4]));
}

// Empty pieces are kept: "a,,b" gives three parts, "a," gives "a" and "", and "" gives one empty
// part.
std::vector<std::string> Split(const std::string& text, char by)
{
    std::vector<std::string> parts;
    size_t at = 0;
    for (;;)
    {
        const size_t next = text.find(by, at);
        parts.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
        if (next == std::string::npos)
            return parts;
        at = next + 1;
    }
}

template <size_t N>
bool Listed(const std::array<Sound, N>& list, long index)
{
    return std::any_of(list.begin(), list.end(), [index](const Sound& s) { return s.index == index; });
}

// Code page 932 bytes as the interpreter steps through them: a byte 0x81-0xFC takes the next with it, so
// half-width katakana (0xA1-0xDF) would swallow the byte after them. Only ASCII and proper double-byte
// characters are let through.
void CheckBytes(const std::string& bytes, const std::string& where)
{
    // i steps over the trail byte after each lead byte, so trail bytes are not tested against
    // these ranges.
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        const auto c = static_cast<uint8_t>(bytes[i]);
        if (c < 0x20 && c != '\t')
            Fail(where, "a control character in the line");
        if (c < 0x80)
            continue;
        const bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
        if (!lead)
            Fail(where, "a half-width or single high byte, which the script reader takes as a lead byte");
        ++i;
    }
}

// Carries the source name and line number for messages, and the file that collects voice names;
// ConvertScenario sets line before it checks each line.
struct Checker
{
    const std::string& source;
    ScenarioFile& file;
    int line = 0;
    std::string Here() const { return Where(source, line); }

    // One command at text (just after its backslash); returns the bytes it takes (name and arguments).
    size_t CheckCommand(const std::string& text, bool inText)
    {
        // The returned count lets callers skip past the command and tell whether anything follows
        // it.
        const Command* command = FindCommand(text);
        if (!command)
            Fail(Here(), "unknown command \\" + text);
        const std::string_view name = command->name;
        if (text.compare(0, name.size(), name) != 0)
            Fail(Here(), "write the command as \\" + std::string(name));
        if (inText && !AllowedInText(*command))
            Fail(Here(), "\\" + std::string(name) + " inside a text line would drop the rest of the line");
        // A command without parentheses is just its name, for example 9 bytes for "gShakeOff".
        if (command->args < 0)
            return name.size();
        // The first ")" after the name closes the call, so an argument can never contain ")".
        const size_t close = text.find(')', name.size());
        if (close == std::string::npos)
            Fail(Here(), "\\" + std::string(name) + " is not closed by \")\"");
        const std::string inner = text.substr(name.size(), close - name.size());
        // Split of an empty string would give one empty argument, so "SelNum()" is read here as
        // zero arguments.
        const std::vector<std::string> args = inner.empty() ? std::vector<std::string>{} : Split(inner, ',');
        if (static_cast<int>(args.size()) != command->args)
            Fail(Here(), "\\" + std::string(name) + " takes " + std::to_string(command->args) + " arguments");
        CheckArguments(name, args);
        // For "Wait(1.5)", close is 8, so 9 bytes are taken.
        return close + 1;
    }

    void CheckArguments(std::string_view name, const std::vector<std::string>& a)
    {
        // Holds the parsed integers; 8 slots cover the largest argument count in kCommands, which
        // is 7.
        long v[8] = {};
        const auto operands = [&](size_t first, size_t count) {
            for (size_t i = first; i < first + count; ++i)
                if (!IsOperand(a[i]))
                    Fail(Here(), "argument " + std::to_string(i + 1) + " of \\" + std::string(name) +
                                     " is no value: " + a[i]);
        };
        const auto integers = [&](size_t count) {
            for (size_t i = 0; i < count; ++i)
                if (!IsInteger(a[i], v[i]))
                    Fail(Here(), "argument " + std::to_string(i + 1) + " of \\" + std::string(name) +
                                     " must be a number here: " + a[i]);
        };
        if (name == "Exit(")
        {
            integers(1);
            if (v[0] != 0 && v[0] != 1 && v[0] != 2 && v[0] != 4 && v[0] != 5)
                Fail(Here(), "\\Exit( leaves with 0 (next scenario), 1 (map), 2 (battle), 4 (title) or 5 "
                             "(eyecatch)");
        }
        else if (name == "Bgm(")
        {
            // The first three arguments must be integers and the last two numbers; the music index
            // in argument 2 is checked only when argument 1 is not 0.
            integers(3);
            if (!IsNumber(a[3]) || !IsNumber(a[4]))
                Fail(Here(), "the fade times of \\Bgm( are seconds");
            if (v[0] != 0 && !Listed(kMusic, v[1]))
                Fail(Here(), "no music at index " + a[1]);
        }
        else if (name == "Se(")
        {
            integers(4);
            // The index in argument 4 is checked against kEffects only when argument 2 is not 0.
            if (v[1] != 0 && !Listed(kEffects, v[3]))
                Fail(Here(), "no sound effect at index " + a[3]);
        }
        else if (name == "Voice(")
        {
            if (!IsLabelName(a[0]))
                Fail(Here(), "a voice name is ASCII letters, digits and \"_\": " + a[0]);
            operands(1, 1);
            // Each voice name is recorded once per file, in the order it is first used.
            if (std::find(file.voices.begin(), file.voices.end(), a[0]) == file.voices.end())
                file.voices.push_back(a[0]);
        }
        else if (name == "SaveLabel(")
        {
            // The length is measured after conversion, so a save label of 14 double-byte
            // characters is exactly at the limit.
            if (ToCodePage932(a[0], Here()).size() > kSaveLabelBytes)
                Fail(Here(), "a save label holds at most 28 bytes");
        }
        else if (name == "TimeSet(" || name == "TimeAdd(")
        {
            if (!IsTime(a[0]))
                Fail(Here(), "a time is written HH:MM");
        }
        else if (name == "gShakeStart(")
        {
            operands(0, 3);
            if (!IsNumber(a[3]))
                Fail(Here(), "the last argument of \\gShakeStart( is a number");
        }
        else if (name == "Wait(")
        {
            if (!IsNumber(a[0]))
                Fail(Here(), "\\Wait( takes seconds");
        }
        else if (name == "Speaker(" || name == "Face(" || name == "SceneChg(" || name == "Movie(" ||
                 name == "Chapter(" || name == "FontColor(" || name == "gFlash(")
        {
            // Every argument of these commands must be a plain integer literal, not a variable.
            integers(a.size());
            if (name == "Movie(" && (v[0] < 1 || v[0] > 128))
                Fail(Here(), "movie numbers run from 1 to 128");
        }
        else
        {
            // Any other command accepts variables, integers or decimal numbers in every position.
            for (size_t i = 0; i < a.size(); ++i)
                if (!IsOperand(a[i]) && !IsNumber(a[i]))
                    Fail(Here(), "argument " + std::to_string(i + 1) + " of \\" + std::string(name) +
                                     " is no value: " + a[i]);
        }
    }

    // Each backslash starts a command that is checked in text mode; apart from the "%" count, the
    // text between commands is not inspected.
    void CheckText(const std::string& text)
    {
        for (size_t at = 0; at < text.size();)
        {
            if (text[at] != '\\')
            {
                ++at;
                continue;
            }
            const std::string rest = text.substr(at + 1);
            const size_t taken = CheckCommand(rest, true);
            // The page wait may only be the last thing on the line.
            if (FindCommand(rest) == &kCommands[kPageWait] && at + 1 + taken != text.size())
                Fail(Here(), "text after a page wait is never shown");
            at += 1 + taken;
        }
        // "%w004%" is replaced by the value; a lone "%" would swallow the text up to the next one.
        if (std::count(text.begin(), text.end(), '%') % 2)
            Fail(Here(), "an unpaired \"%\" in a text line");
    }

    void CheckAssignment(const std::string& text)
    {
        // Tokens are split on single spaces, so the forms read are "w004 ++", "flg3 = 1" and "w001
        // = w002 + 3"; a double space yields an empty token and fails.
        const std::vector<std::string> t = Split(text, ' ');
        if (t.size() < 2 || !IsOperand(t[0]))
            Fail(Here(), "not an assignment the interpreter reads: " + text);
        long dummy = 0;
        // The target must be a variable, so "5 = 1" fails even though 5 is an operand.
        if (IsInteger(t[0], dummy))
            Fail(Here(), "an assignment needs a variable name: " + text);
        const std::string& op = t[1];
        if (op == "++" || op == "--")
        {
            if (t.size() != 2)
                Fail(Here(), "nothing may follow " + op);
            return;
        }
        static const std::set<std::string> kOps = {"=", "+=", "-=", "*=", "/="};
        if (!kOps.count(op) || t.size() < 3 || !IsOperand(t[2]))
            Fail(Here(), "not an assignment the interpreter reads: " + text);
        if (t.size() == 3)
            return;
        // A right-hand side of three tokens is allowed only with "=" and a single-character
        // operator.
        if (op != "=" || t.size() != 5 || t[3].size() != 1 ||
            std::string("+-*/").find(t[3]) == std::string::npos || !IsOperand(t[4]))
            Fail(Here(), "not an assignment the interpreter reads: " + text);
        // Only a literal "0" divisor can be detected at this point.
        if (t[3] == "/" && t[4] == "0")
            Fail(Here(), "a division by zero");
    }

    void CheckCondition(const std::string& text)
    {
        const std::vector<std::string> t = Split(text, ' ');
        static const std::set<std::string> kOps = {"==", "!=", "<=", ">=", "<", ">"};
        // Exactly three tokens, as in "w001 >= 3".
        if (t.size() != 3 || !IsOperand(t[0]) || !kOps.count(t[1]) || !IsOperand(t[2]))
            Fail(Here(), "a condition is \"A OP B\" with OP one of == != <= >= < >: " + text);
    }
};

bool IsAssignmentStart(const std::string& text)
{
    // Any line that passes through the line-kind switch and starts with b, f or w is checked as an
    // assignment; everything else is checked as text.
    return !text.empty() && (text[0] == 'b' || text[0] == 'f' || text[0] == 'w');
}

// Reads "[CODE->]LABEL" after the first byte of a jump or call line.
ScenarioJump ParseJump(const std::string& text, const std::string& where, int line)
{
    ScenarioJump jump;
    jump.line = line;
    // For ">S002->BRIEF" the arrow is at 5, so the code is "S002" and the label "BRIEF";
    // ">RETURN", with no arrow, gives the label "RETURN" in the same file.
    const size_t arrow = text.find("->");
    if (arrow != std::string::npos)
    {
        if (arrow != 5)
            Fail(where, "a jump to another file is written >CODE->LABEL with a four-byte code");
        jump.code = text.substr(1, 4);
        jump.label = text.substr(7);
    }
    else
        jump.label = text.substr(1);
    if (!IsLabelName(jump.label))
        Fail(where, "not a label name: " + jump.label);
    return jump;
}

// ---- The story's sound effects -----------------------------------------------------------------------

constexpr double kTwoPi = 2 * std::numbers::pi;

std::vector<int16_t> ToPcm16(const std::vector<double>& s, double peak)
{
    // Scales the loudest sample to peak times full range; the tiny starting max keeps silence from
    // dividing by zero. With peak 0.4, the loudest sample becomes 13107.
    double max = 1e-9;
    for (double v : s)
        max = std::max(max, std::fabs(v));
    std::vector<int16_t> out(s.size());
    for (size_t i = 0; i < s.size(); ++i)
        out[i] =
            static_cast<int16_t>(std::lround(std::clamp(s[i] * peak * 32767.0 / max, -32767.0, 32767.0)));
    return out;
}

// A low engine hum that loops: whole cycles of its two tones in two seconds, with a little noise.
std::vector<int16_t> EngineHum()
{
    // Two seconds at the sound rate: the 55 Hz, 110 Hz and 165.5 Hz tones and the 2 Hz wobble
    // complete 110, 220, 331 and 4 whole cycles, so the loop has no seam.
    const size_t n = 2 * kSoundRate;
    std::vector<double> s(n);
    Random random(7);
    double noise = 0;
    for (size_t i = 0; i < n; ++i)
    {
        const double t = double(i) / kSoundRate;
        // A one-pole low-pass over uniform noise gives a soft rumble; the fixed seed makes every
        // build produce the same output.
        noise = 0.97 * noise + 0.03 * random.Range(-1, 1);
        s[i] = std::sin(kTwoPi * 55 * t) + 0.5 * std::sin(kTwoPi * 110 * t + 0.3) +
               0.25 * std::sin(kTwoPi * 165.5 * t) * (0.6 + 0.4 * std::sin(kTwoPi * 2 * t)) + 3 * noise;
    }
    return ToPcm16(s, 0.4);
}

// A two-tone siren that loops once a second.
std::vector<int16_t> Alarm()
{
    const size_t n = kSoundRate;
    std::vector<double> s(n);
    double phase = 0;
    for (size_t i = 0; i < n; ++i)
    {
        // 880 Hz for the first half second and 660 Hz for the second; the phase keeps running, so
        // the change of tone does not jump.
        const double hz = i < n / 2 ? 880.0 : 660.0;
        phase += hz / kSoundRate;
        // Ramps over 200 samples at both ends of each half to avoid clicks: 100 samples into a
        // half, edge is 0.5.
        const double edge = std::min({1.0, double(i % (n / 2)) / 200.0, double(n / 2 - i % (n / 2)) / 200.0});
        s[i] = edge * (phase - std::floor(phase) < 0.5 ? 1.0 : -1.0) * 0.6 +
               edge * 0.4 * std::sin(kTwoPi * phase);
    }
    return ToPcm16(s, 0.45);
}

// A distant blast: filtered noise that falls away over a second.
std::vector<int16_t> Blast()
{
    // 1.2 seconds of low-passed noise with a 10 ms attack and an exponential fall, down to about
    // e^-3.5 after one second.
    const size_t n = static_cast<size_t>(1.2 * kSoundRate);
    std::vector<double> s(n);
    Random random(11);
    double low = 0;
    for (size_t i = 0; i < n; ++i)
    {
        const double t = double(i) / kSoundRate;
        low = 0.9 * low + 0.1 * random.Range(-1, 1);
        s[i] = low * std::exp(-t * 3.5) * std::min(1.0, t / 0.01);
    }
    return ToPcm16(s, 0.7);
}

void WriteEffects(GameFolder& out)
{
    // Every effect is mono 16-bit PCM at kSoundRate; page and select reuse SystemSound 0 and 1
    // instead of being synthesised here.
    const datakit::WaveFormat mono = datakit::PcmFormat(1, kSoundRate, 16);
    const auto wave = [&](const char* name, const std::vector<int16_t>& pcm) {
        out.Write(std::string(kSeFolder) + name, datakit::WaveFile(mono, datakit::Pcm16Bytes(pcm)));
    };
    wave("engine.wav", EngineHum());
    wave("alarm.wav", Alarm());
    wave("blast.wav", Blast());
    wave("page.wav", SystemSound(0));
    wave("select.wav", SystemSound(1));
}

std::string Key(const char* prefix, int n)
{
    // Key("EV", 101) gives "EV101", and Key("#", 5) gives "#5".
    std::string key(prefix);
    key += std::to_string(n);
    return key;
}

} // namespace

std::string ToCodePage932(const std::string& utf8, const std::string& where)
{
    // Empty input returns at once; every later check treats a zero count as a failure.
    if (utf8.empty())
        return {};
    const int length = static_cast<int>(utf8.size());
    // The first pass only sizes the UTF-16 buffer; MB_ERR_INVALID_CHARS makes malformed UTF-8 fail
    // instead of being replaced.
    const int wideCount = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
    if (wideCount <= 0)
        Fail(where, "not UTF-8");
    std::u16string wide(static_cast<size_t>(wideCount), u'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, wide.data(), wideCount);
    BOOL usedDefault = FALSE;
    // WC_NO_BEST_FIT_CHARS stops characters from being mapped to look-alikes, and usedDefault
    // reports any character replaced by the default one.
    const int count = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, wide.data(), wideCount, nullptr, 0,
                                          nullptr, &usedDefault);
    std::string bytes(static_cast<size_t>(std::max(count, 0)), '\0');
    if (count > 0)
        WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, wide.data(), wideCount, bytes.data(), count, nullptr,
                            &usedDefault);
    // A character without its own code page 932 form would come out as "?" or a look-alike; the round trip
    // catches both.
    std::u16string back(wide.size() + 1, u'\0');
    // back is one longer than wide, so a result longer than the original can still be written and
    // then compares unequal.
    const int backCount = count > 0 ? MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes.data(), count,
                                                          back.data(), static_cast<int>(back.size()))
                                    : 0;
    back.resize(static_cast<size_t>(std::max(backCount, 0)));
    if (count <= 0 || usedDefault || back != wide)
        Fail(where, "a character without a code page 932 form");
    return bytes;
}

ScenarioFile ConvertScenario(const std::string& code, const std::string& utf8, const std::string& source)
{
    ScenarioFile file;
    file.code = code;
    file.source = source;
    // A code is exactly four characters from the label alphabet, for example "S001".
    if (code.size() != 4 || !IsLabelName(code))
        Fail(source, "a scenario file's code is four letters or digits: " + code);

    std::string text = utf8;
    // A UTF-8 byte order mark at the start is dropped.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);
    std::vector<std::string> lines = Split(text, '\n');
    // A final newline would leave an empty last piece; dropping it keeps the line count equal to
    // the source's.
    if (!lines.empty() && lines.back().empty())
        lines.pop_back();

    Checker check{source, file};
    // State carried across lines: the open block depth, whether condition lines are being read,
    // whether a "{" line is still owed, and the choice count (-1 outside a selection).
    int blocks = 0;           // open "[" blocks
    bool inCondition = false; // between "[" and "]"
    bool wantBrace = false;   // after a "]" without "{"
    int choices = -1;         // -1 outside a choice block
    bool afterSelStart = false;
    std::string
        lastKind; // the kind of the last line that does something: "leave" when it cannot fall through
    for (size_t n = 0; n < lines.size(); ++n)
    {
        std::string line = lines[n];
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        check.line = static_cast<int>(n + 1);
        const std::string here = check.Here();
        // Every line, checked or not, is converted and measured in code page 932 bytes.
        const std::string bytes = ToCodePage932(line, here);
        CheckBytes(bytes, here);
        if (bytes.size() > kLineBytes)
            Fail(here, "a line holds at most 511 bytes");
        // The offset is taken before the line is appended, so a label's offset is the byte where
        // its ":" line begins.
        const uint32_t offset = static_cast<uint32_t>(file.bytes.size());
        file.bytes.insert(file.bytes.end(), bytes.begin(), bytes.end());
        // Lines are stored with CRLF whatever the source used; any "\r" from the source was
        // removed above.
        file.bytes.push_back('\r');
        file.bytes.push_back('\n');
        // Blank and "#" lines stay in the output, which keeps offsets and line numbers in step,
        // but they are not checked.
        if (line.empty() || line[0] == '#')
            continue;

        // Inside a selection, every line up to "@)ss" is a choice; each choice holds at most 34
        // bytes, and there must be 1 to 5 of them.
        if (choices >= 0)
        {
            if (line.rfind("@)ss", 0) == 0)
            {
                if (choices == 0)
                    Fail(here, "a selection without choices");
                choices = -1;
                lastKind = "do";
                continue;
            }
            if (bytes.size() > kChoiceBytes)
                Fail(here, "a choice holds at most 34 bytes");
            if (static_cast<size_t>(++choices) > kChoiceMax)
                Fail(here, "at most five choices");
            continue;
        }
        if (afterSelStart)
            Fail(here, "\\SelStart must be followed by its choices");
        // After a bare "]", the next checked line must start with "{"; that line is not checked
        // any further.
        if (wantBrace)
        {
            if (line[0] != '{')
                Fail(here, "a condition block begins with a \"{\" line after its \"]\" line");
            wantBrace = false;
            continue;
        }
        if (inCondition)
        {
            // Every line before "]" is a condition; "]{" opens the block on the same line, while a
            // bare "]" owes a "{" line.
            if (line[0] == ']')
            {
                inCondition = false;
                wantBrace = line.size() < 2 || line[1] != '{';
                if (line != "]" && line != "]{")
                    Fail(here, "a \"]\" line holds \"]\" or \"]{\" only");
            }
            else
                check.CheckCondition(line);
            continue;
        }

        // The first byte decides the line's kind; lines not handled here fall through to the ID,
        // assignment and text checks below.
        switch (line[0])
        {
        case ':':
        {
            const std::string label = line.substr(1);
            if (!IsLabelName(label))
                Fail(here, "not a label name: " + label);
            // emplace fails on a second definition, so each label keeps its first offset and a
            // duplicate is an error.
            if (!file.labels.emplace(label, offset).second)
                Fail(here, "the label " + label + " is defined twice");
            // A label is a way in: what came before it may have ended the scene.
            lastKind = "label";
            continue;
        }
        case '>':
        case '<':
            file.jumps.push_back(ParseJump(line, here, check.line));
            // ">" jumps away and ends the flow, while "<" is a call that comes back, so only ">"
            // counts as leaving.
            lastKind = line[0] == '>' ? "leave" : "do";
            continue;
        case '/':
            if (line != "/")
                Fail(here, "a return line holds \"/\" only");
            lastKind = "leave";
            continue;
        case '}':
            if (line != "}")
                Fail(here, "a block's end line holds \"}\" only");
            // blocks counts "[" lines against "}" lines; going below zero means a "}" with no open
            // block.
            if (--blocks < 0)
                Fail(here, "a \"}\" without its \"[\"");
            lastKind = "do";
            continue;
        case '[':
            if (line != "[")
                Fail(here, "a condition block's first line holds \"[\" only");
            ++blocks;
            inCondition = true;
            lastKind = "do";
            continue;
        case ']':
        case '{':
            Fail(here, "\"" + line.substr(0, 1) + "\" outside a condition block");
        case '@':
            // "@(ss" on its own is accepted without checks; the \SelStart line that must follow it
            // looks back for it.
            if (line == "@(ss")
                continue;
            if (line == "@)ss")
                Fail(here, "\"@)ss\" without \\SelStart");
            if (line != "@" && line != "@0(" && line != "@1(")
                Fail(here, "a mark line is @(ss, @)ss, @0(, @1( or a bare @ (page wait)");
            lastKind = "do";
            continue;
        case '\\':
        {
            const std::string rest = line.substr(1);
            const size_t taken = check.CheckCommand(rest, false);
            // A command line holds exactly one command, so taken must cover the rest of the line.
            if (taken != rest.size())
                Fail(here, "a command line holds one command; text after it is dropped");
            const Command* command = FindCommand(rest);
            if (std::string_view(command->name) == "SelStart")
            {
                // The previous raw line may still end in "\r", but only its prefix is tested.
                const std::string previous = n > 0 ? lines[n - 1] : std::string();
                if (previous.rfind("@(ss", 0) != 0)
                    Fail(here, "write \"@(ss\" before \\SelStart");
                choices = 0;
            }
            // Among commands, only \Exit( ends the flow.
            lastKind = std::string_view(command->name) == "Exit(" ? "leave" : "do";
            continue;
        }
        default:
            break;
        }
        // Lines that start with "ID" are copied without checks.
        if (line.rfind("ID", 0) == 0)
            continue;
        if (IsAssignmentStart(line))
            check.CheckAssignment(line);
        else
            check.CheckText(line);
        lastKind = "do";
    }
    if (choices >= 0)
        Fail(source, "a selection is not closed by \"@)ss\"");
    if (inCondition || wantBrace || blocks != 0)
        Fail(source, "a condition block is not closed");
    // A label resets lastKind, so a file that ends on a label also fails: the label could be
    // reached and run off the end.
    if (lastKind != "leave")
        Fail(source, "the script runs off its end: finish with \\Exit(, a jump or a return");
    return file;
}

std::vector<datakit::IdxLine> ScenarioBaseLines()
{
    return {{"SCENARIO", kScenarioFolder},
            {"SCE_ID", kScenarioTable},
            {"SCE_OFFSET", kOffsetTable},
            {"VOICE", kVoiceFolder},
            {"SE", kSeFolder}};
}

void BuildScenario(GameFolder& out, const std::filesystem::path& sources)
{
    // Every CODE.scn.txt of the folder, in name order.
    std::vector<std::filesystem::path> paths;
    std::error_code error;
    // Errors from listing the folder are collected in error instead of being thrown, and are
    // reported below together with an empty result.
    for (const auto& entry : std::filesystem::directory_iterator(sources, error))
    {
        const std::string name = entry.path().filename().string();
        if (name.size() > 8 && name.compare(name.size() - 8, 8, ".scn.txt") == 0)
            paths.push_back(entry.path());
    }
    if (error || paths.empty())
        throw WriteError("no scenario sources (*.scn.txt) in " + sources.string());
    // Sorting makes the conversion order, and so the first error reported, independent of the
    // listing order.
    std::sort(paths.begin(), paths.end());

    std::map<std::string, ScenarioFile> files;
    for (const std::filesystem::path& path : paths)
    {
        std::vector<uint8_t> raw;
        if (!datakit::ReadFile(path.string(), raw))
            throw WriteError("cannot read " + path.string());
        const std::string name = path.filename().string();
        // The code is the file name without ".scn.txt", so "S001.scn.txt" gives "S001".
        ScenarioFile file = ConvertScenario(name.substr(0, name.size() - 8),
                                            std::string(raw.begin(), raw.end()), path.string());
        const std::string code = file.code;
        // files is a map, so every later loop runs in code order.
        files.emplace(code, std::move(file));
    }

    // Every jump and call lands on a label; a jump to another file reaches it only when that file is loose.
    for (const auto& [code, file] : files)
        for (const ScenarioJump& jump : file.jumps)
        {
            // A jump without a code stays in its own file.
            const std::string target = jump.code.empty() ? code : jump.code;
            const std::string where = Where(file.source, jump.line);
            const auto found = files.find(target);
            if (found == files.end())
                Fail(where, "no scenario file " + target);
            // Only a jump that names another file is refused for a packed target; jumps within a
            // packed file are allowed.
            if (!jump.code.empty() && kPacked.count(target))
                Fail(where, target + " lies in a pack, where a jump from another file does not reach");
            if (!found->second.labels.count(jump.label))
                Fail(where, "no label " + jump.label + " in " + target);
        }

    // The scenario table, and the label table with one section per file.
    std::vector<Start> starts(kStarts.begin(), kStarts.end());
    // All the labels are built before any c_str pointer is taken, so the vector does not
    // reallocate under the Start entries that point into it.
    std::vector<std::string> eventLabels;
    for (int id = kFirstEvent; id <= kLastEvent; ++id)
        eventLabels.push_back(Key("EV", id));
    for (int id = kFirstEvent; id <= kLastEvent; ++id)
        starts.push_back({id, kEventCode, eventLabels[static_cast<size_t>(id - kFirstEvent)].c_str()});
    datakit::IdxTable scenarios;
    for (const Start& start : starts)
    {
        const auto found = files.find(start.code);
        if (found == files.end() || !found->second.labels.count(start.label))
            throw WriteError("scenario " + std::to_string(start.id) + " starts at " + start.code + " " +
                             start.label + ", which does not exist");
        char section[16];
        // For example, id 1 gives "ID_0001" and id 101 gives "ID_0101".
        std::snprintf(section, sizeof section, "ID_%04d", start.id);
        // A packed start is named "E100.pak+E100.scn"; any other start is just "CODE.scn".
        const std::string fileName = kPacked.count(start.code)
                                         ? std::string(start.code) + ".pak+" + start.code + ".scn"
                                         : std::string(start.code) + ".scn";
        scenarios.Section(section).lines = {{"FILENAME", fileName}, {"CODE", start.label}};
    }
    out.Write(kScenarioTable, datakit::WriteIdxText(scenarios));

    datakit::IdxTable offsets;
    // One section per file code, listing each label with its byte offset in decimal.
    for (const auto& [code, file] : files)
    {
        auto& section = offsets.Section(code);
        for (const auto& [label, offset] : file.labels)
            section.lines.push_back({label, std::to_string(offset)});
    }
    out.Write(kOffsetTable, datakit::WriteIdxText(offsets));

    for (const auto& [code, file] : files)
    {
        const std::string name = code + ".scn";
        // Loose files go straight into the scenario folder. Packed ones are added with AddZ0 and
        // written as a directory file CODE.pak plus numbered parts CODE.p00, CODE.p01 and so on.
        if (!kPacked.count(code))
        {
            out.Write(kScenarioFolder + name, file.bytes);
            continue;
        }
        datakit::PackWriter pack;
        pack.AddZ0(name, file.bytes, 9);
        const datakit::PackWriter::Layout layout = pack.Build();
        out.Write(kScenarioFolder + code + ".pak", layout.directory);
        for (size_t part = 0; part < layout.parts.size(); ++part)
        {
            char suffix[8];
            std::snprintf(suffix, sizeof suffix, ".p%02d", static_cast<int>(part));
            out.Write(kScenarioFolder + code + suffix, layout.parts[part]);
        }
    }

    datakit::IdxTable sounds;
    auto& music = sounds.Section("ADV_BGM");
    // Rows such as "#1" name each music and effect file by its index.
    for (const Sound& s : kMusic)
        music.lines.push_back({Key("#", s.index), s.file});
    auto& effects = sounds.Section("ADV_SE");
    for (const Sound& s : kEffects)
        effects.lines.push_back({Key("#", s.index), s.file});
    out.Write(kSoundTable, datakit::WriteIdxText(sounds));
    // The synthesised effect files named in the sound table are written last.
    WriteEffects(out);
}

} // namespace mkgame
