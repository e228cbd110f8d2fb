/*
 * Builds a throwaway scenario folder for interpreter tests and records the interpreter's sound
 * calls as text. AddScript and AddLabel collect scenario files and label offsets in memory. Start
 * then writes every table and file into the temp folder, reopens base.tbl and starts a fresh
 * Esk_Script with this fixture as its screen and m_sound as its sound. So scripts and labels must
 * be added before Start, while StepToStop and PageLine need the interpreter Start made. SetUp
 * gives each test a fresh GameState with all sound switches and volumes at 0.
 */
#include "EskFixture.h"

#include "datakit/IdxWriter.h"
#include "platform/platform.h"

#include <cstdio>
#include <filesystem>

// Converts through UTF-16 in two passes, each API first called with no buffer to learn the length,
// then again to fill it. Lengths are passed explicitly, so no terminator is counted and the result
// carries none.
std::string Sjis(const std::string& utf8)
{
    const int wide = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    // For empty input wide is 0, the vector still holds one unit, bytes comes out 0 and the result
    // is empty.
    std::vector<WCHAR> units(static_cast<size_t>(wide) + 1);
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), units.data(), wide);
    const int bytes = WideCharToMultiByte(932, 0, units.data(), wide, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(932, 0, units.data(), wide, out.data(), bytes, nullptr, nullptr);
    return out;
}

// CR LF follows every line, the last included: {"ID MAIN", ":START"} gives 9 + 8 = 17 bytes, and
// AddScript's offsets count these terminators.
std::string Lines(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines)
        out += line + "\r\n";
    return out;
}

// Writes one line per known kind with the fields in a fixed order, so tests compare whole vectors
// of strings; any other kind adds nothing.
void SoundRecorder::Record(const Call& call)
{
    // Files by their names alone; a wave handle never given shows as "?".
    const std::string name = call.path ? std::filesystem::path(call.path).filename().string() : "?";
    // Decimal text of any numeric field.
    const auto n = [](auto value) { return std::to_string(value); };
    switch (call.kind)
    {
    case ESK_SOUND_BGM_OPEN:
        calls.push_back("BgmOpen " + name);
        break;
    case ESK_SOUND_BGM_PLAY:
        calls.push_back("BgmPlay " + n(call.flags) + " " + n(call.ms));
        break;
    case ESK_SOUND_BGM_STOP:
        calls.push_back("BgmStop");
        break;
    case ESK_SOUND_BGM_CLOSE:
        calls.push_back("BgmClose");
        break;
    case ESK_SOUND_BGM_VOLUME:
        // Volume lines give value, mode, then ms.
        calls.push_back("BgmSetVolume " + n(call.value) + " " + n(call.mode) + " " + n(call.ms));
        break;
    case ESK_SOUND_BGM_FADE_OUT:
        calls.push_back("BgmSetFadeOut " + n(call.ms));
        break;
    case ESK_SOUND_WAVE_OPEN:
        calls.push_back("OpenWave " + name + " " + n(call.flags));
        break;
    case ESK_SOUND_WAVE_CLOSE:
        calls.push_back("CloseWave " + name);
        break;
    case ESK_SOUND_WAVE_PLAY:
        calls.push_back("PlayWave " + name + " " + n(call.flags) + " " + n(call.ms));
        break;
    case ESK_SOUND_WAVE_STOP:
        calls.push_back("StopWave " + name);
        break;
    case ESK_SOUND_WAVE_VOLUME:
        calls.push_back("SetVolume " + name + " " + n(call.value) + " " + n(call.mode) + " " + n(call.ms));
        break;
    }
}

void EskFixture::SetUp()
{
    // An ASSERT here stops the test before anything uses a temp folder that could not be made.
    ASSERT_FALSE(m_dir.Path().empty());
    m_folder = m_dir.Folder();
    m_state = std::make_unique<GameState>();
    m_state->settings[SETTING_BGM_OFF] = 0;
    m_state->settings[SETTING_VOICE_OFF] = 0;
    m_state->settings[SETTING_SE_OFF] = 0;
    m_state->settings[SETTING_BGM_VOLUME] = 0;
    m_state->settings[SETTING_VOICE_VOLUME] = 0;
    m_state->settings[SETTING_SE_VOLUME] = 0;
    m_state->story.state.nEvent = 1;
    // Start writes scenario files under scn/, which base.tbl names as the SCENARIO folder.
    std::filesystem::create_directories(m_dir.Path() / "scn");
}

void EskFixture::TearDown()
{
    // Releases the interpreter while the fixture it uses as screen and its temp folder still
    // exist.
    m_script.reset();
}

void EskFixture::AddScript(const std::string& name, const std::string& bytes)
{
    m_scripts[name] = bytes;
    // The label section is named by the file name's first four characters, "MAIN" for "MAIN.scn";
    // a shorter name is used whole.
    const std::string code = name.substr(0, 4);
    size_t pos = 0;
    while (pos < bytes.size())
    {
        size_t end = bytes.find("\r\n", pos);
        // next starts the following line; a last line without CR LF ends at the file's end.
        const size_t next = end == std::string::npos ? bytes.size() : end + 2;
        if (end == std::string::npos)
            end = bytes.size();
        // A ':' line's label is recorded at the offset just past its CR LF: in "ID
        // MAIN\r\n:START\r\n", START gets offset 17.
        if (bytes[pos] == ':')
            m_labels[code].emplace_back(bytes.substr(pos + 1, end - pos - 1), std::to_string(next));
        pos = next;
    }
}

void EskFixture::AddLabel(const std::string& code, const std::string& label, const std::string& offset)
{
    // Appended after the labels AddScript found, so a section lists labels in call order.
    m_labels[code].emplace_back(label, offset);
}

LONG EskFixture::Start()
{
    // Every table is rewritten on each Start, so labels and scripts added since an earlier Start
    // are included.
    datakit::IdxTable base;
    auto& b = base.Section("BASE");
    b.lines = {
        {"SCE_ID", "sce.tbl"}, {"SCE_OFFSET", "ofs.tbl"}, {"ADV_SYS", "sys.tbl"}, {"ADV_SND", "snd.tbl"},
        {"SCENARIO", "scn\\"}, {"BGM", "bgm\\"},          {"VOICE", "voice\\"},   {"SE", "se\\"}};
    WriteText(m_dir.File("base.tbl"), datakit::WriteIdxText(base));

    datakit::IdxTable sce;
    // Scenarios 1 and 12 both begin at label START; StartScenario runs scenario 1.
    sce.Section("ID_0001").lines = {{"FILENAME", "MAIN.scn"}, {"CODE", "START"}};
    sce.Section("ID_0012").lines = {{"FILENAME", "NEXT.scn"}, {"CODE", "START"}};
    WriteText(m_dir.File("sce.tbl"), datakit::WriteIdxText(sce));

    datakit::IdxTable offsets;
    // m_labels is a std::map, so sections come out sorted by code.
    for (const auto& [code, labels] : m_labels)
    {
        auto& section = offsets.Section(code);
        for (const auto& [label, offset] : labels)
            section.lines.push_back({label, offset});
    }
    WriteText(m_dir.File("ofs.tbl"), datakit::WriteIdxText(offsets));

    datakit::IdxTable sys;
    // Speaker 1's name is stored in code page 932, as the tests compare it later.
    sys.Section("SPEAKER").lines = {{"001", Sjis("ミナ")}, {"002", "Rook"}};
    WriteText(m_dir.File("sys.tbl"), datakit::WriteIdxText(sys));

    datakit::IdxTable snd;
    snd.Section("ADV_BGM").lines = {{"#1", "calm.wav"}, {"#2", "storm.wav"}};
    snd.Section("ADV_SE").lines = {{"#1", "door.wav"}, {"#2", "rain.wav"}};
    WriteText(m_dir.File("snd.tbl"), datakit::WriteIdxText(snd));

    for (const auto& [name, bytes] : m_scripts)
        WriteText(m_dir.File("scn/" + name), bytes);

    // Closes a table an earlier Start opened; if base.tbl cannot be opened, -1 is returned and no
    // interpreter is made.
    m_base.Close();
    if (!m_base.Open(m_dir.File("base.tbl").c_str()))
        return -1;
    m_script = std::make_unique<Esk_Script>(nullptr, this);
    m_script->SetSound(&m_sound);
    // A fixed seed makes random results repeat from run to run.
    m_script->SetRandomSeed(1);
    return m_script->StartScenario();
}

void EskFixture::StartWith(const std::vector<std::string>& lines)
{
    // The header and START label come first, so the given lines are the first ones run.
    std::vector<std::string> all = {"ID MAIN", ":START"};
    all.insert(all.end(), lines.begin(), lines.end());
    AddScript("MAIN.scn", Lines(all));
    // Fails the test at once unless the scenario starts with 0.
    ASSERT_EQ(Start(), 0);
}

int EskFixture::StepToStop(int limit)
{
    for (int i = 0; i < limit; ++i)
    {
        // A nonzero result and a display code both end the loop; after limit steps with neither, 0
        // is returned as well, so callers tell the cases apart with GetDisplayCode.
        const int result = m_script->Step();
        if (result != 0 || m_script->GetDisplayCode() != 0)
            return result;
    }
    return 0;
}

std::string EskFixture::PageLine(int i) const
{
    tagEskDrawState state;
    // The page is read from a fresh draw state on each call; i is not checked against the line
    // count.
    m_script->GetDrawState(&state);
    return state.line[i].text;
}
