/*
 * Runs the backslash commands found in script lines. FindCommand matches a command name at the
 * cursor, and DoCommand reads that command's arguments into m_anArg through the Next* readers.
 * DoCommand then returns an ESK_DISPLAY_* code, which tells the caller what to show next. Many
 * commands also change shared game state: unlock bits in the settings, the story clock, script
 * variables and flags. The sound commands look up file names in the ADV_BGM and ADV_SE sections of
 * the sound table and scale each volume by a script level and the player's setting. They also keep
 * per-slot records and the current music index, so RestartBgm and RestartSe can replay them later,
 * and a music change made during play waits for a fade-out that OnBgmEnd completes.
 */
#include "adventure/script/EskScript.h"

#include "AdvTexts.h"
#include "OrnBase/CIdxRead.h"
#include "OrnBase/CLog.h"
#include "frame/sound/BgmChannel.h"
#include "frame/state/GameState.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// Each value indexes kCommandName, so the two lists must keep the same order, and CMD_COUNT
// doubles as FindCommand's not-found result.
enum EskCommand : int
{
    CMD_SCENE_CHG,
    CMD_G_FLASH,
    CMD_G_SHAKE_START,
    CMD_G_SHAKE_OFF,
    CMD_G_FADE,
    CMD_B_MOVE,
    CMD_G_CUT,
    CMD_PAGE_WAIT,
    CMD_WAIT,
    CMD_CALC_FORM,
    CMD_SEL_NUM,
    CMD_SEL_START,
    CMD_FONT_COLOR,
    CMD_FONT_SIZE,
    CMD_BGM,
    CMD_VOICE,
    CMD_SE,
    CMD_MOVIE,
    CMD_SAVE_LABEL,
    CMD_GET_RAND,
    CMD_RAND_JUMP,
    CMD_SPEAKER,
    CMD_EXIT,
    CMD_ITEM_WIN,
    CMD_FACE,
    CMD_TIME_SET,
    CMD_TIME_ADD,
    CMD_I_CATCH,
    CMD_PARAM_WIN,
    CMD_TIME_CHECK,
    CMD_RAT_SHOW,
    CMD_RAT_WAIT,
    CMD_RAT_CLEAR,
    CMD_CHAPTER,
    CMD_FONT_CLEAR,
    CMD_SAVE_ENABLE,
    CMD_SE_STATE_CHG,
    CMD_COUNT,
};

// In this order: the first name that matches wins.
const char* const kCommandName[CMD_COUNT] = {
    "\\SceneChg(",   "\\gFlash(",         "\\gShakeStart(", "\\gShakeOff", "\\gFade(",    "\\bMove(",
    "\\gCut(",       kEskPageWaitCommand, "\\Wait(",        "\\CalcForm(", "\\SelNum(",   "\\SelStart",
    "\\FontColor(",  "\\FontSize(",       "\\Bgm(",         "\\Voice(",    "\\Se(",       "\\Movie(",
    "\\SaveLabel(",  "\\GetRand(",        "\\RandJump(",    "\\Speaker(",  "\\Exit(",     "\\ItemWin(",
    "\\Face(",       "\\TimeSet(",        "\\TimeAdd(",     "\\ICatch(",   "\\ParamWin",  "\\TimeCheck(",
    "\\RatShow(",    "\\RatWait(",        "\\RatClear(",    "\\Chapter(",  "\\FontClear", "\\SaveEnable(",
    "\\SeStateChg(",
};

// Attenuation of the script's levels 0-5 before the player's own volume is added.
constexpr LONG kLevelAttenuation[6] = {4699, 1880, 940, 0, -940, -1880};
// Sound kinds for SoundVolume: the first two pick the SE and voice settings, and any other value
// picks the music setting.
constexpr int kSoundSe = 1;
constexpr int kSoundVoice = 2;
constexpr int kSoundBgm = 3;
// CommandBgm raises any nonzero fade shorter than this to it, so 0.2 s (200 ms) becomes 500 ms.
constexpr DWORD kMinFadeMs = 500;

// Truncates toward zero, so 0.0004 s * 1000 becomes 0 and the fade or wait is skipped.
int32_t ToInt(double v)
{
    // The float readers hold values to +-1e6, so this stays defined.
    return static_cast<int32_t>(v);
}

} // namespace

// Called after each settings bit this file sets.
void Esk_Script::SaveSettings()
{
    m_pScreen->SaveSettings();
}

// Compares each name case-insensitively against the text at the cursor, which must sit on the
// backslash, and takes the first prefix match in table order. A match moves the cursor past the
// name; a miss returns CMD_COUNT with the cursor unmoved.
int Esk_Script::FindCommand()
{
    const char* at = m_szLine + m_nCursor;
    for (int i = 0; i < CMD_COUNT; ++i)
    {
        const size_t length = std::strlen(kCommandName[i]);
        if (strncasecmp(at, kCommandName[i], length) == 0)
        {
            m_nCursor += static_cast<int>(length);
            // Names without '(' still accept one, so both "\gShakeOff" and "\gShakeOff(" leave the
            // cursor where an argument would start.
            if (kCommandName[i][length - 1] != '(' && m_szLine[m_nCursor] == '(')
                ++m_nCursor;
            return i;
        }
    }
    return CMD_COUNT;
}

// Fills m_anArg[0..n-1] in order and stops at the first failed read; earlier slots keep their new
// values and later ones keep whatever they held before.
BOOL Esk_Script::ReadArgs(int n)
{
    for (int i = 0; i < n; ++i)
    {
        int32_t value = 0;
        if (!NextArgValue(&value))
            return FALSE;
        m_anArg[i] = value;
    }
    return TRUE;
}

// Negative levels become huge when cast to unsigned, so they clamp to index 5 like levels above 5.
// For example, level 3 adds 0 and leaves the player's setting as is, while level 0 adds 4699
// before the result is clamped to 0..SETTING_VOLUME_MAX.
LONG Esk_Script::SoundVolume(int level, int kind) const
{
    const unsigned index = static_cast<unsigned>(level) > 5 ? 5 : static_cast<unsigned>(level);
    const SettingsRecord& settings = State().settings;
    const int setting = kind == kSoundSe      ? SETTING_SE_VOLUME
                        : kind == kSoundVoice ? SETTING_VOICE_VOLUME
                                              : SETTING_BGM_VOLUME;
    LONG v = kLevelAttenuation[index] + settings[setting];
    if (v < 0)
        v = 0;
    if (v > SETTING_VOLUME_MAX)
        v = SETTING_VOLUME_MAX;
    return v;
}

// Expects "HH?MM" with any non-NUL byte in the middle, so "07:30" gives 7 and 30. The range is not
// checked, so "99:99" gives 99 and 99. Because of short-circuit evaluation, a token such as "07"
// fails at t[2] before t[3] is read.
bool Esk_Script::ReadTime(int* hours, int* minutes)
{
    NextArg();
    const char* t = m_szToken;
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!digit(t[0]) || !digit(t[1]) || t[2] == 0 || !digit(t[3]) || !digit(t[4]))
    {
        SetDiagnostic(kEskNoNumber, m_szLine);
        return false;
    }
    *hours = (t[0] - '0') * 10 + (t[1] - '0');
    *minutes = (t[3] - '0') * 10 + (t[4] - '0');
    return true;
}

// The diagnostic for an unknown name quotes the line from its second byte whenever the line is not
// empty.
int Esk_Script::DoCommand()
{
    const int command = FindCommand();
    if (command == CMD_COUNT)
    {
        SetDiagnostic(kEskUnknownCommand, m_szLine + (m_nLineLength > 0 ? 1 : 0));
        return ESK_DISPLAY_ERROR;
    }
    GameState& state = State();
    StoryData& story = state.story;
    switch (command)
    {
    case CMD_SCENE_CHG:
        if (!ReadArgs(7))
            return ESK_DISPLAY_ERROR;
        // Arguments 500..1011 map to 512 picture bits across sixteen words: 533 gives bit 33,
        // which is word SETTING_PICTURE_BITS+1, bit 1.
        if (m_anArg[1] >= 500 && m_anArg[1] <= 1011)
        {
            const int bit = m_anArg[1] - 500;
            state.settings[SETTING_PICTURE_BITS + bit / 32] |= static_cast<int32_t>(1u << (bit % 32));
            SaveSettings();
        }
        return ESK_DISPLAY_SCENE_CHANGE;
    case CMD_G_FLASH:
        return ReadArgs(3) ? ESK_DISPLAY_FLASH : ESK_DISPLAY_ERROR;
    case CMD_G_SHAKE_START:
    {
        // The fourth argument is read as a float only to move past it.
        double unused = 0;
        if (!ReadArgs(3) || !NextArgFloat(&unused))
            return ESK_DISPLAY_ERROR;
        return ESK_DISPLAY_SHAKE_START;
    }
    case CMD_G_SHAKE_OFF:
        return ESK_DISPLAY_SHAKE_OFF;
    case CMD_G_FADE:
    {
        int32_t v = 0, value = 0;
        double seconds = 0;
        // A missing argument returns ESK_DISPLAY_NONE rather than an error; a direction other than
        // 0 or 1 is reported.
        if (!NextArgValue(&v) || !NextArgValue(&value) || !NextArgFloat(&seconds))
            return ESK_DISPLAY_NONE;
        if (v == 0)
        {
            m_anArg[0] = value;
            // Fades are passed on in tenths of a second: 1.5 s becomes 15.
            m_anArg[1] = ToInt(seconds * 10);
            return ESK_DISPLAY_FADE_OUT;
        }
        if (v == 1)
        {
            m_anArg[0] = ToInt(seconds * 10);
            return ESK_DISPLAY_FADE_IN;
        }
        SetDiagnostic(kEskCannotRead, m_szLine);
        return ESK_DISPLAY_ERROR;
    }
    case CMD_B_MOVE:
        return ReadArgs(3) ? ESK_DISPLAY_BG_MOVE : ESK_DISPLAY_ERROR;
    case CMD_G_CUT:
        return ReadArgs(1) ? ESK_DISPLAY_CUT : ESK_DISPLAY_ERROR;
    case CMD_PAGE_WAIT:
    {
        int line = m_nPageLine > 0 ? m_nPageLine - 1 : 0;
        if (line >= ESK_PAGE_LINES)
            line = ESK_PAGE_LINES - 1;
        m_page[line].changed = 1;
        m_nTextState = ESK_TEXT_PAGE_SHOWN;
        return ESK_DISPLAY_PAGE_WAIT;
    }
    case CMD_WAIT:
    {
        double seconds = 0;
        if (!NextArgFloat(&seconds))
            return ESK_DISPLAY_ERROR;
        // When IsControlDown reports true, the wait is skipped, though its argument has already
        // been read.
        if (IsControlDown())
            return ESK_DISPLAY_NONE;
        // The deadline is tick-based: 0.25 s ends 250 ms after now.
        m_dwWaitEnd = GetTickCount() + static_cast<DWORD>(ToInt(seconds * 1000));
        m_bTimedWait = true;
        return ESK_DISPLAY_WAIT;
    }
    case CMD_CALC_FORM:
        if (!ReadArgs(1))
            return ESK_DISPLAY_ERROR;
        m_nNumberForm = m_anArg[0];
        return ESK_DISPLAY_NONE;
    // Accepted but ignored; their arguments are not read here.
    case CMD_SEL_NUM:
    case CMD_I_CATCH:
        return ESK_DISPLAY_NONE;
    case CMD_SEL_START:
        return CommandSelStart();
    case CMD_FONT_COLOR:
    {
        int32_t color = 0;
        if (!NextArgValue(&color))
            return ESK_DISPLAY_ERROR;
        char code[24];
        // Rewrites the command as an inline code in the page text, so colour 3 becomes "\c(3)"; 24
        // bytes hold any int32.
        const int length = std::snprintf(code, sizeof code, "\\c(%d)", color);
        return AppendToPage(code, length, false) ? ESK_DISPLAY_NONE : ESK_DISPLAY_ERROR;
    }
    case CMD_FONT_SIZE:
        if (!ReadArgs(1))
            return ESK_DISPLAY_ERROR;
        m_nFontSize = m_anArg[0];
        return ESK_DISPLAY_FONT_SIZE;
    case CMD_BGM:
        return CommandBgm();
    case CMD_VOICE:
        return CommandVoice();
    case CMD_SE:
        return CommandSe();
    case CMD_MOVIE:
        if (!ReadArgs(1))
            return ESK_DISPLAY_ERROR;
        // Movie numbers 1..128 set one of 128 bits across four words: 40 gives bit 39, which is
        // word +1, bit 7.
        if (m_anArg[0] >= 1 && m_anArg[0] <= 128)
        {
            const int bit = m_anArg[0] - 1;
            state.settings[SETTING_MOVIE_BITS + bit / 32] |= static_cast<int32_t>(1u << (bit % 32));
            SaveSettings();
        }
        return ESK_DISPLAY_MOVIE;
    case CMD_SAVE_LABEL:
    {
        NextArg();
        // Cut at 28 bytes, never inside a character.
        int n = 0;
        while (m_szToken[n])
        {
            const uint8_t c = static_cast<uint8_t>(m_szToken[n]);
            // A byte in 0x81..0xFC takes the next byte with it unless that byte is the terminator.
            // A pair that would pass the limit is dropped whole, so 27 bytes followed by a pair
            // stop at 27.
            const int take = c >= 0x81 && c <= 0xFC && m_szToken[n + 1] ? 2 : 1;
            if (n + take > static_cast<int>(sizeof m_szSaveLabel) - 1)
                break;
            n += take;
        }
        std::memcpy(m_szSaveLabel, m_szToken, n);
        m_szSaveLabel[n] = 0;
        return ESK_DISPLAY_NONE;
    }
    case CMD_GET_RAND:
    {
        NextArg();
        char name[ESK_LINE_SIZE];
        // The name is copied out first, because the following NextArgValue calls overwrite
        // m_szToken.
        std::memcpy(name, m_szToken, sizeof name);
        int32_t lo = 0, hi = 0;
        if (!NextArgValue(&lo) || !NextArgValue(&hi))
            return ESK_DISPLAY_ERROR;
        if (hi < 1)
        {
            SetDiagnostic(kEskBadRange, m_szLine);
            return ESK_DISPLAY_ERROR;
        }
        // The draw is 0..hi-1, and a draw below lo has lo added to it. With lo 3 and hi 10, a draw
        // of 2 becomes 5 while a draw of 7 stays 7.
        int32_t r = static_cast<int32_t>(NextRandom() % static_cast<uint32_t>(hi));
        if (r < lo)
            r = static_cast<int32_t>(static_cast<uint32_t>(r) + static_cast<uint32_t>(lo));
        JudgeWordsCalcSet(name, r);
        return ESK_DISPLAY_NONE;
    }
    case CMD_RAND_JUMP:
        return CommandRandJump();
    case CMD_SPEAKER:
        // The result of ReadArgs is not checked here.
        ReadArgs(1);
        m_bySpeaker = static_cast<uint8_t>(m_anArg[0]);
        m_szSpeaker[0] = 0;
        // A nonzero id looks up the speaker's name under a three-digit key (7 gives "007"). Id 0,
        // or no system table, leaves the name empty.
        if (m_anArg[0] != 0 && m_pSystem)
        {
            char key[16];
            std::snprintf(key, sizeof key, "%03d", m_anArg[0]);
            m_pSystem->GetStrFromKey(key, m_szSpeaker, sizeof m_szSpeaker);
        }
        return ESK_DISPLAY_NONE;
    case CMD_EXIT:
        return CommandExit();
    case CMD_ITEM_WIN:
        return ReadArgs(1) ? ESK_DISPLAY_ITEM_WINDOW : ESK_DISPLAY_ERROR;
    case CMD_FACE:
        return ReadArgs(4) ? ESK_DISPLAY_FACE : ESK_DISPLAY_ERROR;
    case CMD_TIME_SET:
    {
        int hours = 0, minutes = 0;
        if (!ReadTime(&hours, &minutes))
            return ESK_DISPLAY_NONE;
        // The map's events compare against the clock: a time past 23:59 would match none of them, so the
        // clock keeps its time and the writer is told.
        if (hours >= 24 || minutes >= 60)
        {
            SetDiagnostic(kEskBadTime, m_szLine);
            LoggingF("Esk_Script - %s\r\n", m_szDiagnostic);
            return ESK_DISPLAY_NONE;
        }
        story.byHour = static_cast<uint8_t>(hours);
        story.byMinute = static_cast<uint8_t>(minutes);
        return ESK_DISPLAY_NONE;
    }
    case CMD_TIME_ADD:
    {
        int hours = 0, minutes = 0;
        if (!ReadTime(&hours, &minutes))
            return ESK_DISPLAY_NONE;
        // Carries whole days into byDay: 22:30 plus "03:45" is 1575 minutes, which is one day and
        // 135 minutes, giving 02:15. Because the parts are not range-checked, "00:90" adds 90
        // minutes.
        int t = story.byHour * 60 + story.byMinute + minutes + 60 * hours;
        story.byDay = static_cast<uint8_t>(story.byDay + t / 1440);
        t %= 1440;
        story.byHour = static_cast<uint8_t>(t / 60);
        story.byMinute = static_cast<uint8_t>(t % 60);
        return ESK_DISPLAY_NONE;
    }
    case CMD_PARAM_WIN:
        return ESK_DISPLAY_PARAM_WINDOW;
    case CMD_TIME_CHECK:
    {
        int hours = 0, minutes = 0;
        if (!ReadTime(&hours, &minutes))
            return ESK_DISPLAY_NONE;
        // An optional ')' after the time is skipped before the variable name is read.
        if (m_nCursor < m_nLineLength && m_szLine[m_nCursor] == ')')
            ++m_nCursor;
        if (!NextToken())
            return ESK_DISPLAY_NONE;
        const int now = story.byHour * 60 + story.byMinute;
        const int then = hours * 60 + minutes;
        // Stores 1 when the clock equals the given time, 2 when it is later and 3 when it is
        // earlier. For example, a clock at 10:00 checked against "09:30" stores 2; the day is not
        // compared.
        JudgeWordsCalcSet(m_szToken, now == then ? 1 : now > then ? 2 : 3);
        return ESK_DISPLAY_NONE;
    }
    case CMD_RAT_SHOW:
        return ReadArgs(3) ? ESK_DISPLAY_RAT_SHOW : ESK_DISPLAY_ERROR;
    case CMD_RAT_WAIT:
        return ReadArgs(2) ? ESK_DISPLAY_RAT_WAIT : ESK_DISPLAY_ERROR;
    case CMD_RAT_CLEAR:
        return ReadArgs(2) ? ESK_DISPLAY_RAT_CLEAR : ESK_DISPLAY_ERROR;
    case CMD_CHAPTER:
        return ReadArgs(1) ? ESK_DISPLAY_CHAPTER : ESK_DISPLAY_ERROR;
    case CMD_FONT_CLEAR:
        return ESK_DISPLAY_FONT_CLEAR;
    case CMD_SAVE_ENABLE:
        return ReadArgs(1) ? ESK_DISPLAY_SAVE_ENABLE : ESK_DISPLAY_ERROR;
    case CMD_SE_STATE_CHG:
        ReadArgs(1);
        // Clearing nActive makes RestartSe skip this slot; a sound already playing in it is not
        // stopped here.
        if (m_anArg[0] >= 1 && m_anArg[0] <= ESK_SE_SLOTS)
            m_seSlot[m_anArg[0] - 1].nActive = 0;
        return ESK_DISPLAY_NONE;
    default:
        return ESK_DISPLAY_ERROR;
    }
}

// Reads the following lines as choices until one starts with "@)ss". Lines beyond ESK_CHOICES are
// read but dropped. A read of 0 reports end of data, while a negative read returns an error with
// no diagnostic set here.
int Esk_Script::CommandSelStart()
{
    m_nChoiceCount = 0;
    std::memset(m_szChoice, 0, sizeof m_szChoice);
    for (;;)
    {
        const int read = ReadLine();
        if (read <= 0)
        {
            if (read == 0)
                SetDiagnostic(kEskEndOfData);
            return ESK_DISPLAY_ERROR;
        }
        // The terminator is matched case-sensitively, before the count check, so it ends the block
        // even when the choices are full.
        if (std::strncmp(m_szLine, "@)ss", 4) == 0)
            break;
        if (m_nChoiceCount >= ESK_CHOICES)
            continue;
        if (!ExpandNumbers())
            return ESK_DISPLAY_ERROR;
        ReplaceStars();
        // At most 34 bytes, never cut inside a character.
        int n = 0;
        while (n < m_nLineLength)
        {
            const uint8_t c = static_cast<uint8_t>(m_szLine[n]);
            // A lead byte in the last position counts as a single byte.
            const int take = c >= 0x81 && c <= 0xFC && n + 1 < m_nLineLength ? 2 : 1;
            if (n + take > ESK_CHOICE_SIZE - 1)
                break;
            n += take;
        }
        std::memcpy(m_szChoice[m_nChoiceCount], m_szLine, n);
        m_szChoice[m_nChoiceCount][n] = 0;
        ++m_nChoiceCount;
    }
    m_nTextState = ESK_TEXT_SELECTION_SHOWN;
    POINT point{0, 0};
    // The mouse position is stored in client coordinates, or left in screen coordinates when the
    // screen has no window.
    GetCursorPos(&point);
    if (HWND hwnd = m_pScreen->GetHWND())
        ScreenToClient(hwnd, &point);
    m_nMouseX = point.x;
    m_nMouseY = point.y;
    return ESK_DISPLAY_SELECTION;
}

// The arguments are a sample label, a flag term whose text after its first three bytes DrawCalc
// evaluates to a base flag, and a count n. A clear flag among base..base+n-1 is picked uniformly
// and then set, so each target is used once until all are set. For example, with label "ev_a01", n
// 3 and only the base flag set, pick 1 gives index 2 and the jump goes to ":ev_a03".
int Esk_Script::CommandRandJump()
{
    NextArg();
    char prefix[ESK_LINE_SIZE];
    std::memcpy(prefix, m_szToken, sizeof prefix);
    NextArg();
    const int base = std::strlen(m_szToken) > 3 ? DrawCalc(m_szToken + 3) : ESK_NO_VALUE;
    int32_t n = 0;
    if (base == ESK_NO_VALUE || !NextArgValue(&n))
        return ESK_DISPLAY_ERROR;
    if (n < 1)
    {
        SetDiagnostic(kEskBadRange, m_szLine);
        return ESK_DISPLAY_ERROR;
    }
    // The script names a sample label: its last two bytes are the number drawn here.
    size_t length = std::strlen(prefix);
    // A prefix shorter than two bytes is emptied entirely.
    prefix[length >= 2 ? length - 2 : 0] = 0;
    int candidates = 0;
    for (int i = 0; i < n; ++i)
    {
        if (!GetFlag(base + i))
            ++candidates;
    }
    int index = 0;
    if (candidates > 0)
    {
        int pick = static_cast<int>(NextRandom() % static_cast<uint32_t>(candidates));
        for (int i = 0; i < n; ++i)
        {
            if (GetFlag(base + i))
                continue;
            if (pick-- == 0)
            {
                index = i;
                break;
            }
        }
        SetFlag(base + index, TRUE);
    }
    else
        index = static_cast<int>(NextRandom() % static_cast<uint32_t>(n));
    // The 16 spare bytes let snprintf write the whole label so the length check sees its true
    // size. An index above 99 prints three digits.
    char line[ESK_LINE_SIZE + 16];
    std::snprintf(line, sizeof line, ":%s%02d", prefix, index + 1);
    if (std::strlen(line) >= ESK_LINE_SIZE)
    {
        SetDiagnostic(kEskLineTooLong, m_szLine);
        return ESK_DISPLAY_ERROR;
    }
    SetLine(line);
    // The cursor is put at the end of the rewritten line, so nothing on it is left to parse.
    m_nCursor = m_nLineLength;
    return Jump() ? ESK_DISPLAY_NONE : ESK_DISPLAY_ERROR;
}

// Clears the call stack, stores the variables and frees the script's progress blob before flagging
// the exit. The flag also makes OnBgmEnd ignore later track ends.
int Esk_Script::CommandExit()
{
    if (!ReadArgs(1))
        return ESK_DISPLAY_ERROR;
    m_calls.clear();
    StoreVariables();
    GameState& state = State();
    state.story.progress.cBlob[PROGRESS_BLOB_SCRIPT].Free();
    m_bExitPending = true;
    if (m_anArg[0] == 4)
    {
        static constexpr int32_t kEnding[5] = {2, 4, 8, 16, 32};
        const int32_t ending = m_anWork[0][0];
        // With exit code 4, ending 1..5 in m_anWork[0][0] sets title bits 2, 4, 8, 16 or 32, so
        // ending 3 sets 8.
        if (ending >= 1 && ending <= 5)
        {
            state.settings[SETTING_TITLE_PICTURE] |= kEnding[ending - 1];
            SaveSettings();
        }
        if (m_anWork[0][1] != 0)
        {
            state.settings[SETTING_ENDINGS] |= 2;
            SaveSettings();
        }
    }
    return ESK_DISPLAY_EXIT;
}

// ---------------------------------------------------------------------------------------------------------
// Sound

void Esk_Script::StartBgm(const char* path, DWORD fadeInMs)
{
    // Used for new tracks, for pending tracks after a fade-out, and with no fade for restarts.
    m_pSound->BgmOpen(path);
    m_pSound->BgmPlay(fadeInMs > 0 ? CDSPLAY_LOOP | CDSPLAY_FADEIN : CDSPLAY_LOOP, fadeInMs);
    // Play sets the settings' music volume: the script's level follows it, rising with the fade-in.
    m_pSound->BgmSetVolume(m_lBgmVolume, CDS_VOLUME_ATTENUATION, fadeInMs);
}

// The arguments are on, index, level, fade-out seconds and fade-in seconds. With music switched
// off in the settings, only the index is kept, so RestartBgm can play it later. The Ctrl key, when
// IsControlDown reports true, cancels both fades.
int Esk_Script::CommandBgm()
{
    double fadeOutSeconds = 0, fadeInSeconds = 0;
    if (!ReadArgs(3) || !NextArgFloat(&fadeOutSeconds) || !NextArgFloat(&fadeInSeconds))
        return ESK_DISPLAY_ERROR;
    const int32_t on = m_anArg[0];
    const int32_t index = m_anArg[1];
    if (State().settings[SETTING_BGM_OFF] != 0)
    {
        m_nBgm = index;
        return ESK_DISPLAY_NONE;
    }
    const auto toMs = [](double seconds) {
        int32_t ms = ToInt(seconds * 1000);
        if (ms > 0 && ms < static_cast<int32_t>(kMinFadeMs))
            ms = kMinFadeMs;
        return ms;
    };
    int32_t fadeOut = toMs(fadeOutSeconds);
    int32_t fadeIn = toMs(fadeInSeconds);
    if (IsControlDown())
        fadeOut = fadeIn = 0;
    if (on == 0)
    {
        // If the player refuses the fade-out, the track is stopped at once.
        if (m_pSound->BgmIsPlaying())
        {
            if (fadeOut <= 0 || !m_pSound->BgmSetFadeOut(static_cast<DWORD>(fadeOut)))
            {
                m_pSound->BgmStop();
                m_pSound->BgmClose();
            }
        }
        // The index is cleared even while the fade-out is still running.
        m_nBgm = 0;
        return ESK_DISPLAY_NONE;
    }
    m_lBgmVolume = SoundVolume(m_anArg[2], kSoundBgm);
    const DWORD fadeInMs = fadeIn > 0 ? static_cast<DWORD>(fadeIn) : 0;
    // Indexes are compared on their low 16 bits, matching the pending field's width, so 65537
    // counts as the same track as 1.
    if (static_cast<uint16_t>(index) == static_cast<uint16_t>(m_nBgm))
    {
        m_pSound->BgmSetVolume(m_lBgmVolume, CDS_VOLUME_ATTENUATION, fadeInMs);
        return ESK_DISPLAY_NONE;
    }
    const char* name = m_pSoundTable && m_pSoundTable->OpenSection("ADV_BGM")
                           ? m_pSoundTable->GetStrFromIdx(index)
                           : nullptr;
    if (!name)
    {
        SetDiagnostic(kEskCannotRead, m_szLine);
        return ESK_DISPLAY_ERROR;
    }
    const std::string path = std::string(ProgramFolder()) + m_szBgmFolder + name;
    if (m_pSound->BgmIsPlaying())
    {
        // A fade-out the player accepts defers the new track: it is stored as pending and OnBgmEnd
        // starts it. The fade-in is capped at 65535 ms, so 70 s is stored as 65535.
        if (fadeOut > 0 && m_pSound->BgmSetFadeOut(static_cast<DWORD>(fadeOut)))
        {
            m_wPendingBgm = static_cast<uint16_t>(index);
            std::snprintf(m_szPendingBgm, sizeof m_szPendingBgm, "%s", path.c_str());
            m_wPendingFadeIn = static_cast<uint16_t>(fadeInMs > 0xFFFF ? 0xFFFF : fadeInMs);
            return ESK_DISPLAY_NONE;
        }
        m_pSound->BgmStop();
        m_pSound->BgmClose();
    }
    StartBgm(path.c_str(), fadeInMs);
    m_nBgm = index;
    return ESK_DISPLAY_NONE;
}

// Acts only on WM_BGM_END while no exit is pending. Because index 0 means nothing is pending, a
// track with index 0 is never started from here.
void Esk_Script::OnBgmEnd(UINT message)
{
    if (message != WM_BGM_END || m_bExitPending)
        return;
    m_pSound->BgmStop();
    m_pSound->BgmClose();
    if (m_wPendingBgm != 0)
    {
        StartBgm(m_szPendingBgm, m_wPendingFadeIn);
        m_nBgm = m_wPendingBgm;
        m_wPendingBgm = 0;
        m_szPendingBgm[0] = 0;
    }
}

int Esk_Script::CommandVoice()
{
    // With voice switched off, the command returns before reading any arguments.
    if (State().settings[SETTING_VOICE_OFF] != 0)
        return ESK_DISPLAY_NONE;
    NextArg();
    {
        size_t n = std::strlen(m_szToken);
        if (n >= sizeof m_szVoiceName)
            n = sizeof m_szVoiceName - 1;
        std::memcpy(m_szVoiceName, m_szToken, n);
        m_szVoiceName[n] = 0;
    }
    int32_t level = 0;
    // A missing level returns after the name has already been stored.
    if (!NextArgValue(&level))
        return ESK_DISPLAY_NONE;
    // Any earlier voice is stopped and closed first, so only one voice handle is open at a time.
    if (m_hVoice)
    {
        m_pSound->StopWave(m_hVoice);
        m_pSound->CloseWave(m_hVoice);
        m_hVoice = nullptr;
    }
    const std::string path = std::string(ProgramFolder()) + m_szVoiceFolder + m_szVoiceName + ".wav";
    m_hVoice = m_pSound->OpenWave(path.c_str(), CDSOPEN_NORMAL);
    if (m_hVoice)
    {
        m_pSound->SetVolume(m_hVoice, SoundVolume(level, kSoundVoice), CDS_VOLUME_ATTENUATION, 0);
        m_pSound->PlayWave(m_hVoice, CDSPLAY_AUTOCLOSE, 0);
    }
    return ESK_DISPLAY_NONE;
}

// Slot is 1-based. Callers close the slot's old handle first, because this overwrites
// m_hSe[slot-1]. An nLoop of 1 loops the sound; any other value plays it once.
void Esk_Script::PlaySe(int slot)
{
    tagEskSeSlot& record = m_seSlot[slot - 1];
    const char* name = m_pSoundTable && m_pSoundTable->OpenSection("ADV_SE")
                           ? m_pSoundTable->GetStrFromIdx(record.wIndex)
                           : nullptr;
    if (!name)
        return;
    const std::string path = std::string(ProgramFolder()) + m_szSeFolder + name;
    HDSWAVE& wave = m_hSe[slot - 1];
    wave = m_pSound->OpenWave(path.c_str(), CDSOPEN_NORMAL);
    if (!wave)
        return;
    m_pSound->SetVolume(wave, SoundVolume(record.byLevel, kSoundSe), CDS_VOLUME_ATTENUATION, 0);
    m_pSound->PlayWave(wave, record.nLoop == 1 ? static_cast<DWORD>(CDSPLAY_LOOP) : 0u, 0);
}

// The arguments are slot, level, loop and index. Out-of-range slots are ignored. The slot's old
// sound is closed before anything else is checked.
int Esk_Script::CommandSe()
{
    if (!ReadArgs(4))
        return ESK_DISPLAY_NONE;
    const int slot = m_anArg[0];
    if (slot < 1 || slot > ESK_SE_SLOTS)
        return ESK_DISPLAY_NONE;
    HDSWAVE& wave = m_hSe[slot - 1];
    if (wave)
    {
        if (m_pSound->IsPlaying(wave))
            m_pSound->StopWave(wave);
        m_pSound->CloseWave(wave);
        wave = nullptr;
    }
    tagEskSeSlot& record = m_seSlot[slot - 1];
    // Level 0 empties the slot's record, which ends it for RestartSe too.
    if (m_anArg[1] == 0)
    {
        record = tagEskSeSlot{};
        return ESK_DISPLAY_NONE;
    }
    const int32_t index = m_anArg[3];
    // With SE switched on, an unknown index leaves the old record in place. With SE switched off,
    // the record is stored unchecked so RestartSe can play it later.
    if (State().settings[SETTING_SE_OFF] == 0)
    {
        const char* name = m_pSoundTable && m_pSoundTable->OpenSection("ADV_SE")
                               ? m_pSoundTable->GetStrFromIdx(index)
                               : nullptr;
        if (!name)
            return ESK_DISPLAY_NONE;
    }
    record.wIndex = static_cast<uint16_t>(index);
    record.byLevel = static_cast<uint8_t>(m_anArg[1]);
    record.byZero = 0;
    record.nLoop = m_anArg[2];
    record.nActive = 1;
    if (State().settings[SETTING_SE_OFF] == 0)
        PlaySe(slot);
    return ESK_DISPLAY_NONE;
}

// Replays the current track from the start with no fade, at the volume last set by CommandBgm.
void Esk_Script::RestartBgm()
{
    if (m_nBgm == 0)
        return;
    const char* name = m_pSoundTable && m_pSoundTable->OpenSection("ADV_BGM")
                           ? m_pSoundTable->GetStrFromIdx(m_nBgm)
                           : nullptr;
    if (!name)
        return;
    if (m_pSound->BgmIsPlaying())
    {
        m_pSound->BgmStop();
        m_pSound->BgmClose();
    }
    const std::string path = std::string(ProgramFolder()) + m_szBgmFolder + name;
    StartBgm(path.c_str(), 0);
}

// Replays every slot whose record has a nonzero index and is still active.
void Esk_Script::RestartSe()
{
    for (int slot = 1; slot <= ESK_SE_SLOTS; ++slot)
    {
        const tagEskSeSlot& record = m_seSlot[slot - 1];
        if (record.wIndex != 0 && record.nActive)
        {
            HDSWAVE& wave = m_hSe[slot - 1];
            if (wave)
            {
                m_pSound->StopWave(wave);
                m_pSound->CloseWave(wave);
                wave = nullptr;
            }
            PlaySe(slot);
        }
    }
}

// Closes every open handle but keeps the records, so RestartSe can replay them.
void Esk_Script::StopSe()
{
    for (HDSWAVE& wave : m_hSe)
    {
        if (!wave)
            continue;
        if (m_pSound->IsPlaying(wave))
            m_pSound->StopWave(wave);
        m_pSound->CloseWave(wave);
        wave = nullptr;
    }
}
