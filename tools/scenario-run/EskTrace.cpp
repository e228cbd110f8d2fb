/*
 * Runs a scenario through the interpreter one step at a time on a virtual clock and writes a
 * readable text trace of what each step shows, the sound calls it makes and, at the end, the
 * variables. The expected order is Open, which reads the base table and sizes the heroine list,
 * then Start, then Run as often as wanted, then PrintVariables and TakeText. While a step runs,
 * m_bHolding sends Note output into m_held. Run adds that held output after the step's own line,
 * so sound notes follow the step that made them. End does the same for calls made while the script
 * is destroyed.
 */
#include "EskTrace.h"

#include "frame/CGameFrame.h"
#include "frame/sound/BgmChannel.h"

#include "platform/platform.h"
#include "platform/testing.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

std::string EskTraceUtf8(const char* sjis)
{
    // The conversion calls are skipped for an empty string, which returns empty at once.
    const int length = static_cast<int>(std::strlen(sjis));
    if (length == 0)
        return {};
    const int wide = MultiByteToWideChar(932, 0, sjis, length, nullptr, 0);
    // One spare unit beyond the converted length.
    std::vector<WCHAR> units(static_cast<size_t>(wide) + 1);
    MultiByteToWideChar(932, 0, sjis, length, units.data(), wide);
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, units.data(), wide, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, units.data(), wide, out.data(), bytes, nullptr, nullptr);
    std::string shown;
    for (char c : out)
    {
        // In UTF-8 the bytes 0x01 and 0x02 cannot occur inside a multi-byte sequence, so testing
        // single bytes is enough. Writing newlines as \n keeps each trace entry on one line.
        if (c == 0x01 || c == 0x02)
            shown += c == 0x01 ? "<*>" : "<**>";
        else if (c == '\n')
            shown += "\\n";
        else
            shown += c;
    }
    return shown;
}

EskTrace::EskTrace() : m_state(std::make_unique<GameState>())
{
    // m_pState points at the state this object owns, so it stays valid as long as the trace does.
    m_pState = m_state.get();
}

EskTrace::~EskTrace()
{
    // Its destructor still reports sound calls into the text.
    End();
}

void EskTrace::End()
{
    // With no script this does nothing, so End can be called again and the destructor is harmless
    // after an explicit End.
    if (!m_script)
        return;
    // Holding while the script is destroyed catches the sound calls its destructor makes. They are
    // printed under "end:" only if there were any.
    m_bHolding = true;
    m_script.reset();
    m_bHolding = false;
    if (!m_held.empty())
    {
        Print("end:");
        m_text += m_held;
        m_held.clear();
    }
}

void EskTrace::Append(std::string& to, const char* format, va_list args)
{
    va_list again;
    // The first vsnprintf uses up args, so the second call formats from a copy.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    if (length > 0)
    {
        const size_t at = to.size();
        // One extra byte for the terminating null that vsnprintf writes, trimmed off again. For
        // example, "step %d" with 3 gives length 6: resize to at+7, write, then cut back to at+6.
        to.resize(at + static_cast<size_t>(length) + 1);
        std::vsnprintf(to.data() + at, static_cast<size_t>(length) + 1, format, again);
        to.resize(at + static_cast<size_t>(length));
    }
    va_end(again);
    // The newline is added even when the format produced nothing.
    to += '\n';
}

void EskTrace::Print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Append(m_text, format, args);
    va_end(args);
}

void EskTrace::Note(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Append(m_bHolding ? m_held : m_text, format, args);
    va_end(args);
}

std::string EskTrace::TakeText()
{
    std::string text;
    // The swap empties m_text, so each call returns only what was printed since the previous one.
    text.swap(m_text);
    return text;
}

bool EskTrace::Open(const std::string& folder)
{
    m_folder = folder;
    // The trailing slash makes the table paths join correctly and lets Below strip the folder
    // together with its separator.
    if (!m_folder.empty() && m_folder.back() != '/')
        m_folder += '/';
    m_base.Close();
    if (!m_base.Open((m_folder + VQ_BASE_TABLE).c_str()) &&
        !m_base.Open((m_folder + VQ_BASE_TABLE_MEMBER).c_str()))
    {
        Print("cannot open the base table %s%s", m_folder.c_str(), VQ_BASE_TABLE);
        return false;
    }
    // As the frame sizes the heroine list for a new game.
    int heroines = m_base.OpenSection("PARAM") ? m_base.GetIntFromKey("NUM_HEROINES") : 0;
    // A missing, zero, negative or too-large count falls back to VQ_DEFAULT_HEROINES.
    if (heroines <= 0 || static_cast<size_t>(heroines) > MAX_HEROINE_RECORDS)
        heroines = VQ_DEFAULT_HEROINES;
    m_state->story.SetHeroineCount(static_cast<size_t>(heroines));
    return true;
}

LONG EskTrace::Start(int scenario)
{
    // Ending the previous script first flushes its closing sound calls into the previous
    // scenario's text.
    End();
    m_bExited = false;
    m_bPlaying = false;
    m_bFading = false;
    // Wave numbers restart at 1 for each scenario, so traces of the same scenario compare line by
    // line.
    ForgetWaves();
    // The interpreter reads the scenario number from the story state, so it must be set before
    // StartScenario.
    m_state->story.state.nEvent = scenario;
    m_script = std::make_unique<Esk_Script>(nullptr, this);
    m_script->SetSound(this);
    // A fixed seed makes random draws repeat from run to run.
    m_script->SetRandomSeed(1);
    const LONG code = m_script->StartScenario();
    if (code)
        Print("scenario %d does not start (0x%08lx)", scenario, static_cast<unsigned long>(code));
    else
        Print("scenario %d: %s", scenario, m_script->GetFileName());
    return code;
}

void EskTrace::PrintStep(int step, int stepped, const tagEskDrawState& drawn)
{
    std::string line = "step " + std::to_string(step) + ": result " + std::to_string(stepped) + " code " +
                       std::to_string(drawn.nDisplayCode);
    // Trailing zero arguments are dropped. For example, {3, 0, 5, 0, ...} prints " args 3,0,5",
    // and an all-zero array prints no args at all.
    int last = ESK_ARGS;
    while (last > 0 && drawn.anArg[last - 1] == 0)
        --last;
    for (int i = 0; i < last; ++i)
        line += (i == 0 ? " args " : ",") + std::to_string(drawn.anArg[i]);
    if (drawn.szSpeaker[0])
        line += " speaker " + EskTraceUtf8(drawn.szSpeaker);
    if (drawn.szVoice[0])
        line += " voice " + EskTraceUtf8(drawn.szVoice);
    if (drawn.nWindowKind == 0)
        line += " telop";
    Print("%s", line.c_str());
    for (int i = 0; i < ESK_PAGE_LINES; ++i)
    {
        // Only lines the step changed and that hold text are printed.
        if (drawn.line[i].changed && drawn.line[i].text[0])
            Print("  page %2d: %s", i, EskTraceUtf8(drawn.line[i].text).c_str());
    }
}

EskTraceEnd EskTrace::Run(int steps, int choice)
{
    if (!m_script)
        return ESK_TRACE_FAILED;
    PlatformTesting::UseVirtualClock(true);
    for (int step = 0; step < steps; ++step)
    {
        m_bHolding = true;
        // A fade-out recorded during the previous step counts as finished now. Playing is cleared
        // and the end message is delivered while still holding, so any calls it triggers belong to
        // this step.
        if (m_bFading)
        {
            // The fade-out started by the last step has ended.
            m_bFading = false;
            m_bPlaying = false;
            m_script->OnBgmEnd(WM_BGM_END);
        }
        const int stepped = m_script->Step();
        m_bHolding = false;
        tagEskDrawState drawn;
        m_script->GetDrawState(&drawn);
        // Each step advances the virtual clock by one frame at 60 per second.
        PlatformTesting::AdvanceVirtualClock(1.0 / 60);
        // Quiet steps are skipped without a line, but step numbers keep counting, so the gaps
        // show.
        if (stepped == 0 && drawn.nDisplayCode == ESK_DISPLAY_NONE && m_held.empty())
            continue;
        PrintStep(step, stepped, drawn);
        m_text += m_held;
        m_held.clear();
        if (stepped < 0)
        {
            Print("failed: %s", EskTraceUtf8(m_script->GetDiagnostic()).c_str());
            return ESK_TRACE_FAILED;
        }
        if (drawn.nDisplayCode == ESK_DISPLAY_SELECTION)
        {
            for (int i = 0; i < drawn.nChoiceCount; ++i)
                Print("  choice %d%s: %s", i, i == choice ? " (taken)" : "",
                      EskTraceUtf8(drawn.szChoice[i]).c_str());
            // An out-of-range choice takes choice 0.
            m_script->SetChoiceFlag(choice < drawn.nChoiceCount ? choice : 0);
        }
        if (drawn.nDisplayCode == ESK_DISPLAY_EXIT)
        {
            m_bExited = true;
            return ESK_TRACE_EXIT;
        }
    }
    // The step budget ran out before the scenario exited or failed.
    return ESK_TRACE_BOUND;
}

namespace {

// The small values of a variable block laid out as the progress record keeps them.
int SmallValue(const ProgressRecord& r, int kind, int n)
{
    // Variables are numbered from 1. Kind 2 packs four 2-bit values per byte, lowest bits first;
    // kind 4 packs two nibbles, with odd n in the low nibble. For example, kind 2, n=6 reads bits
    // 2–3 of b2[1]; kind 4, n=4 reads the high nibble of b4[1].
    const int i = n - 1;
    switch (kind)
    {
    case 2:
        return (r.b2[i / 4] >> (2 * (i % 4))) & 3;
    case 4:
        return (n % 2 ? r.b4[i / 2] : r.b4[i / 2] >> 4) & 15;
    default:
        return r.b8[i];
    }
}

} // namespace

void EskTrace::PrintVariables()
{
    const ProgressRecord& record = m_state->story.progress;
    // After an exit the record shows what was written back; before one only the interpreter knows.
    const bool fromRecord = m_bExited || !m_script;
    Print("variables%s:", m_bExited ? " written back" : " (no exit)");
    for (int n = 0; n < 2048; ++n)
    {
        // 2048 flags, flag n being bit n%8 of byte n/8.
        const bool on = fromRecord ? (record.flg[n / 8] >> (n % 8)) & 1 : m_script->GetFlag(n) != FALSE;
        if (on)
            Print("  flg%d = 1", n);
    }
    for (int kind : {2, 4, 8})
    {
        for (int n = 1; n <= 40; ++n)
        {
            const int v = fromRecord ? SmallValue(record, kind, n) : m_script->GetSmallValue(kind, n);
            if (v)
                Print("  b%d%d = %d", kind, n, v);
        }
    }
    for (int n = 0; n < 20; ++n)
    {
        // Twenty work values in two rows of ten, printed with numbers w004 to w023.
        const int32_t v = fromRecord ? record.anRow[n / 10][n % 10] : m_script->GetWork(n);
        if (v)
            Print("  w%03d = %d", n + 4, v);
    }
    const StoryData& story = m_state->story;
    const StoryState& s = story.state;
    Print("  story: chapter %d title %d scenario %d map block %d/%d place %d/%d", s.nChapter, s.nChapterTitle,
          s.nEvent, s.nMapBlock, s.nPrevMapBlock, s.nPlace, s.nPrevPlace);
    Print("  clock: day %d %02d:%02d", story.byDay, story.byHour, story.byMinute);
    for (size_t h = 0; h < story.heroines.size(); ++h)
    {
        std::string values;
        for (int i = 0; i < 12; ++i)
        {
            if (story.heroines[h].anValue[i])
                values += " int" + std::to_string(i) + "=" + std::to_string(story.heroines[h].anValue[i]);
        }
        if (!values.empty())
            Print("  heroine %zu:%s", h, values.c_str());
    }
    for (int i = 0; i < 23; ++i)
    {
        if (story.result.anValue[i])
            Print("  result int %d = %d", i, story.result.anValue[i]);
    }
    for (int i = SETTING_HEAD_COUNT; i < SETTING_COUNT; ++i)
    {
        if (m_state->settings[i])
            Print("  settings int %d = 0x%08x", i, static_cast<unsigned>(m_state->settings[i]));
    }
}

LONG EskTrace::SaveSettings()
{
    // Nothing is written and success is reported. Going through Note keeps this line with the step
    // that saved, like a sound call.
    Note("  settings saved");
    return 0;
}

namespace {

// Paths below the game folder print without it, so that a trace does not depend on where the folder lies.
const char* Below(const std::string& folder, const char* path)
{
    // A path that does not start with the folder prints unchanged.
    return std::strncmp(path, folder.c_str(), folder.size()) == 0 ? path + folder.size() : path;
}

} // namespace

void EskTrace::Record(const Call& call)
{
    const auto ul = [](DWORD value) { return static_cast<unsigned long>(value); };
    switch (call.kind)
    {
    case ESK_SOUND_BGM_OPEN:
        Note("  sound: bgm open %s", Below(m_folder, call.path));
        break;
    case ESK_SOUND_BGM_PLAY:
        Note("  sound: bgm play flags %lu fade-in %lu ms", ul(call.flags), ul(call.ms));
        break;
    case ESK_SOUND_BGM_STOP:
        Note("  sound: bgm stop");
        break;
    case ESK_SOUND_BGM_CLOSE:
        Note("  sound: bgm close");
        break;
    case ESK_SOUND_BGM_VOLUME:
        Note("  sound: bgm volume %ld mode %d over %lu ms", static_cast<long>(call.value), call.mode,
             ul(call.ms));
        break;
    case ESK_SOUND_BGM_FADE_OUT:
        // Run reads this at the start of the next step and treats the fade-out as finished there.
        m_bFading = true;
        Note("  sound: bgm fade-out %lu ms", ul(call.ms));
        break;
    case ESK_SOUND_WAVE_OPEN:
        Note("  sound: wave %zu open %s flags %lu", call.wave, Below(m_folder, call.path), ul(call.flags));
        break;
    case ESK_SOUND_WAVE_CLOSE:
        Note("  sound: wave %zu close", call.wave);
        break;
    case ESK_SOUND_WAVE_PLAY:
        Note("  sound: wave %zu play flags %lu", call.wave, ul(call.flags));
        break;
    case ESK_SOUND_WAVE_STOP:
        Note("  sound: wave %zu stop", call.wave);
        break;
    case ESK_SOUND_WAVE_VOLUME:
        Note("  sound: wave %zu volume %ld mode %d", call.wave, static_cast<long>(call.value), call.mode);
        break;
    }
}
