/*
 * Runs the map screen: it sets the font, music and tables, builds the 21 map events once per Init,
 * then shows one block at a time with its buttons, characters, place picture, clock and talk
 * window. OnUpdateFrame drives a step machine: LoadBlock loads a block and starts a fade-in, the
 * base picture's notification makes the buttons active, and a decided button starts a fade-out.
 * After the fade-out, Leave either reloads the map for another block or writes the chosen place's
 * event into the story and asks for the adventure task. Escape opens the menu as a modal task,
 * saving the state and step, and UpdateMenuReturn restores them along with the font and music.
 * Every handle is closed through m_pGMan, so Init must drop the button set before replacing the
 * manager.
 */
#include "screens/map/MapTask.h"

#include "VQTexts.h"

#include "Orn2DGrp/CGMan.h"
#include "OrnBase/CLog.h"
#include "frame/ButtonSet.h"
#include "frame/sound/BgmChannel.h"
#include "frame/state/GameState.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Length of the map's fade-in and fade-out; EffectTime cuts it to 1 ms when screen effects are
// off.
constexpr DWORD kFadeMs = 100;
// Length of the music fade-out that runs while leaving for a place (not for a block change).
constexpr DWORD kBgmFadeMs = 200;
constexpr DWORD kBgmFlags = 1; // looping
constexpr int kBgmEntry = 6;   // of the progress record's first row
// Horizontal distance between a counter's two digits, and the unit of the shift BuildDigits
// applies when the leading zero is dropped.
constexpr LONG kDigitPitch = 11;
// Clock limits, so that each counter fits in its two digit positions.
constexpr int kMaxDay = 99;
constexpr int kMaxHour = 23;
constexpr int kMaxMinute = 59;
// OpenWindows refuses a MAP/PATH longer than this.
constexpr size_t kMaxFolder = 259;
// Parameter sent with the menu task request in OpenMenu.
constexpr int kMenuParam = 7;

// Positions of the talk window's three text lines, 24 pixels apart.
constexpr POINT kLinePos[MAP_EVENT_LINES] = {{144, 384}, {144, 408}, {144, 432}};
constexpr POINT kSpeakerPos = {172, 349};
constexpr POINT kDayPos = {10, 40};
constexpr POINT kHourPos = {55, 58};
constexpr POINT kMinutePos = {95, 58};

// Place codes of places 0-2 by block.
constexpr int32_t kPlaceCodes[MAP_BLOCK_COUNT][3] = {{4, 5, 6}, {8, 9, 12}, {18, 19, 17}, {26, 27, 30}};

// Counts digits by repeated division: 7 gives 1 and 42 gives 2; zero and negative values give 1.
int DecimalDigits(int value)
{
    int digits = 1;
    while (value >= 10)
    {
        value /= 10;
        ++digits;
    }
    return digits;
}

// One field of a position list: the text up to the next comma or space, which it consumes. FALSE at the
// list's end.
bool NextField(const std::string& list, size_t& pos, LONG& value)
{
    if (pos >= list.size())
        return false;
    // A field ends at a comma or a space, so "10,,20" yields 10, then 0 for the empty field, then
    // 20; the empty field still counts as a field.
    size_t end = pos;
    while (end < list.size() && list[end] != ',' && list[end] != ' ')
        ++end;
    bool negative = false;
    size_t i = pos;
    // One leading sign is accepted; only '-' negates.
    if (i < end && (list[i] == '-' || list[i] == '+'))
        negative = list[i++] == '-';
    // Far beyond any screen, and no overflow.
    long long magnitude = 0;
    // Digits stop at the first non-digit, so "12px" reads 12, and the magnitude is held at 1000000
    // to rule out overflow.
    for (; i < end && list[i] >= '0' && list[i] <= '9'; ++i)
        magnitude = std::min(magnitude * 10 + (list[i] - '0'), 1000000LL);
    value = static_cast<LONG>(negative ? -magnitude : magnitude);
    // Steps past the separator; at the list's end pos stays at size(), so the next call returns
    // false.
    pos = end < list.size() ? end + 1 : end;
    return true;
}

} // namespace

// Only places 0-2 of a block have codes, for example block 1 place 2 gives 12; any other pair
// gives MAP_PLACE_CODE_NONE.
int32_t MapPlaceCode(int block, int place)
{
    if (block < 0 || block >= MAP_BLOCK_COUNT || place < 0 || place >= 3)
        return MAP_PLACE_CODE_NONE;
    return kPlaceCodes[block][place];
}

// The music channel comes from the screen and can be null; every use checks it.
CMapTask::CMapTask(CGameFrame* frame, IScreenFrame* screen)
    : CScreenTask(frame, screen), m_pBgm(Screen().GetBgmChannel())
{}

CMapTask::~CMapTask()
{
    // The set's images belong to the manager, which the base deletes after this.
    DeleteButtons();
    // The event tables are closed after the buttons and before the font is restored.
    for (CIdxRead& table : m_table)
        table.Close();
    if (m_hFont)
    {
        // The font this one replaced may be another's: it goes back, and only ours is deleted.
        if (m_pGMan && m_hFontReplaced)
            m_pGMan->SetFont(m_hFontReplaced);
        // The font created in LoadResources is deleted only after a replaced font has been put
        // back.
        DeleteObject(m_hFont);
    }
}

// Maps a block-relative place to the flat event array, for example block 2 place 1 gives 7 + 1 =
// 8; out of range yields a static zeroed event with bValid 0.
const MapEvent& CMapTask::GetEvent(int block, int place) const
{
    static const MapEvent none{};
    if (block < 0 || block >= MAP_BLOCK_COUNT || place < 0 || place >= kMapBlockPlaces[block])
        return none;
    return m_events[kMapBlockFirst[block] + place];
}

HGOBJ CMapTask::GetLineText(int line) const
{
    return line >= 0 && line < MAP_EVENT_LINES ? m_hLine[line] : nullptr;
}

// Two digit handles per counter: day at 0-1, hour at 2-3, minute at 4-5.
HGOBJ CMapTask::GetDigit(int index) const
{
    return index >= 0 && index < kClockDigits ? m_hDigit[index] : nullptr;
}

// The place index is relative to the currently loaded block, not to the 21 events.
HGOBJ CMapTask::GetCharacter(int place, int slot) const
{
    if (place < 0 || place >= kMaxPlaces || slot < 0 || slot >= MAP_EVENT_SLOTS)
        return nullptr;
    return m_hChar[place][slot];
}

// Place buttons are the set's buttons after the block buttons, limited to the block's places; for
// example, block 3 (8 places) with kFirstPlaceButton + 5 buttons gives 5. With no set it gives 0.
int CMapTask::PlaceCount(int block) const
{
    if (!m_pButtons || block < 0 || block >= MAP_BLOCK_COUNT)
        return 0;
    return std::clamp(m_pButtons->GetCount() - kFirstPlaceButton, 0, kMapBlockPlaces[block]);
}

// Judged against the block currently shown (m_nBlock).
bool CMapTask::IsPlaceButton(int button) const
{
    return button >= kFirstPlaceButton && button < kFirstPlaceButton + PlaceCount(m_nBlock);
}

std::string CMapTask::MapFile(const char* folder, const char* file) const
{
    return ProgramPath(folder, file);
}

// The handle is nulled even when there is no manager to close it through.
void CMapTask::CloseObject(HGOBJ& handle)
{
    if (handle && m_pGMan)
        m_pGMan->CloseGObj(handle);
    handle = nullptr;
}

// Drops handles without closing them, because their manager is already gone; m_nFace is reset so
// that SetMiniFace reloads the face instead of treating the code as current.
void CMapTask::ForgetObjects()
{
    m_hBase = m_hTalkWin = m_hFaceWin = m_hFace = m_hSpeaker = nullptr;
    m_hPlaceWin = m_hPlace = m_hTimeWin = m_hSemicolon = nullptr;
    for (HGOBJ& h : m_hLine)
        h = nullptr;
    for (HGOBJ& h : m_hDigit)
        h = nullptr;
    for (auto& place : m_hChar)
        for (HGOBJ& h : place)
            h = nullptr;
    m_nFace = 0;
}

void CMapTask::DeleteButtons()
{
    delete m_pButtons;
    m_pButtons = nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Start

LONG CMapTask::Init(TaskEntry* entry)
{
    // Kept so that later steps can set the entry's command (run, hidden, init).
    m_pEntry = entry;
    // The set closes its images through the manager it was loaded on: it goes first.
    DeleteButtons();
    if (LONG result = CreateManager())
        return result;
    // The old manager took every object with it.
    ForgetObjects();
    // The first OnUpdateFrame then runs LoadBlock for m_nBlock.
    m_nStep = MAP_STEP_LOAD;
    // -1 is neither a block nor a place button, so the first talk window shows the block's own
    // texts.
    m_nFocus = -1;

    const StoryData& story = State().story;
    // A nonzero parameter resumes from the progress record (where OpenMenu stores the block);
    // otherwise the story state's block is used.
    int32_t block = entry->param != 0 ? story.progress.nMapBlock : story.state.nMapBlock;
    if (block < 0 || block >= MAP_BLOCK_COUNT)
    {
        LoggingF("CMapTask::Init - map block %d does not exist: the map shows block 0\r\n",
                 static_cast<int>(block));
        block = 0;
    }
    m_nBlock = block;

    if (LONG result = LoadResources())
        return result;
    // Events are built before the first LoadBlock, which disables the place buttons of invalid
    // events and places characters from the events.
    if (LONG result = BuildMapEvents(Screen().GetProgramFolder(), *Screen().GetBaseTable(), story, m_events))
        return result;
    m_nState = MAP_STATE_MAP;
    entry->command = TASK_CMD_RUN;
    return 0;
}

LONG CMapTask::LoadResources()
{
    if (!m_hFont)
    {
        // 15 points at 96 dpi, which is 20 pixels; the negative height asks for the character
        // height.
        m_nFontHeight = MulDiv(15, 96, 72);
        m_hFont =
            CreateFontA(-m_nFontHeight, 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET,
                        OUT_CHARACTER_PRECIS, CLIP_CHARACTER_PRECIS, PROOF_QUALITY, FIXED_PITCH, kFaceGothic);
        if (!m_hFont)
            Logging("CMapTask - the map's font cannot be made: its texts use the current font\r\n");
    }
    if (m_hFont)
    {
        // Only the first foreign font is recorded, so a second Init, which gets back our own font,
        // does not overwrite what the destructor restores.
        const HFONT previous = m_pGMan->SetFont(m_hFont);
        if (previous && previous != m_hFont && !m_hFontReplaced)
            m_hFontReplaced = previous;
    }

    // Music does not depend on the map tables, so it starts first; failures here only log.
    StartBgm();
    if (LONG result = OpenTables())
        return result;
    if (LONG result = OpenWindows())
        return result;
    // ShowClock reads the map table's ADV section, so it needs OpenTables; ShowAll(FALSE) keeps
    // everything hidden until the fade-in ends.
    ShowClock();
    ShowAll(FALSE);
    return 0;
}

void CMapTask::StartBgm()
{
    CIdxRead base(*Screen().GetBaseTable());
    const char* soundTable = base.OpenSection("BASE") ? base.GetStrFromKey("ADV_SND") : nullptr;
    const char* bgmFolder = soundTable ? base.GetStrFromKey("BGM") : nullptr;
    if (!bgmFolder)
    {
        Logging("CMapTask - the base table has no BASE/ADV_SND or BASE/BGM: the map has no music\r\n");
        return;
    }
    // The music choice comes from row 0 of the progress record; an unchanged value keeps the music
    // already playing and m_strBgm as they are.
    const int32_t n = State().story.progress.anRow[0][kBgmEntry];
    if (n == m_nBgmIndex)
        return;
    // Stored before the lookup, so a failed lookup is not repeated for the same value.
    m_nBgmIndex = n;

    CIdxRead sounds;
    const std::string soundPath = ProgramPath(soundTable);
    sounds.Open(soundPath.c_str());
    // Only the low 16 bits select the ADV_BGM entry: 0x00010003 reads entry 3.
    const char* file = sounds.OpenSection("ADV_BGM") ? sounds.GetStrFromIdx(n & 0xFFFF) : nullptr;
    if (!file)
    {
        LoggingF("CMapTask - %s has no ADV_BGM entry %d: the map has no music\r\n", soundPath.c_str(),
                 static_cast<int>(n & 0xFFFF));
        m_strBgm.clear();
        return;
    }
    m_strBgm = ProgramPath(bgmFolder, file);
    // With music off or no channel, the path is still kept so that UpdateMenuReturn can start it
    // if the menu turns music on.
    if (State().settings[SETTING_BGM_OFF] != 0 || !m_pBgm)
        return;
    if (m_pBgm->IsPlaying())
    {
        m_pBgm->Stop();
        m_pBgm->Close();
    }
    if (m_pBgm->Open(m_strBgm.c_str()))
        m_pBgm->Play(kBgmFlags, 0);
    else
        LoggingF("CMapTask - the map's music %s cannot be opened\r\n", m_strBgm.c_str());
}

LONG CMapTask::OpenTables()
{
    CIdxRead base(*Screen().GetBaseTable());
    // All names start null, and any name still null after both sections have been read aborts with
    // MAPTASK_ERR_NO_BASE.
    const char* names[TABLE_COUNT] = {};
    if (OpenTextureSection(base))
    {
        names[TABLE_MAP] = base.GetStrFromKey("MAP");
        names[TABLE_FACE] = base.GetStrFromKey("FACE");
        names[TABLE_BG] = base.GetStrFromKey("BG");
        names[TABLE_ADV] = base.GetStrFromKey("ADV");
    }
    if (base.OpenSection("BASE"))
        names[TABLE_ADV_SYS] = base.GetStrFromKey("ADV_SYS");
    for (int i = 0; i < TABLE_COUNT; ++i)
    {
        if (!names[i])
        {
            Logging("CMapTask - the base table lacks a map table's name (TEX32/TEX16 MAP, FACE, BG, ADV or "
                    "BASE/ADV_SYS)\r\n");
            return MAPTASK_ERR_NO_BASE;
        }
    }
    for (int i = 0; i < TABLE_COUNT; ++i)
    {
        const std::string path = ProgramPath(names[i]);
        // Closed first, so a second Init does not keep the previous reader open.
        m_table[i].Close();
        // A table that does not open lacks every section: what the map needs of it fails on its own.
        if (m_table[i].Open(path.c_str()) == 0 && m_table[i].GetLastError() != 0)
            LoggingF("CMapTask - the table %s cannot be read (0x%08x)\r\n", path.c_str(),
                     static_cast<unsigned>(m_table[i].GetLastError()));
    }
    return 0;
}

LONG CMapTask::OpenWindows()
{
    const CIdxRead& map = m_table[TABLE_MAP];
    const char* folder = map.OpenSection("MAP") ? map.GetStrFromKey("PATH") : nullptr;
    // The folder must exist and be at most kMaxFolder characters long.
    if (!folder || std::strlen(folder) > kMaxFolder)
    {
        Logging("CMapTask - the map table has no usable MAP/PATH\r\n");
        return MAPTASK_ERR_MAP_PATH;
    }
    m_strMapFolder = folder;
    const char* baseFile = map.GetStrFromKey("BASE");
    // BASE is read from the MAP section before the section changes to ADV; the base picture opens
    // hidden.
    if (baseFile)
        m_hBase = m_pGMan->OpenGObj(MapFile(folder, baseFile).c_str(), FALSE);
    if (!m_hBase)
    {
        LoggingF("CMapTask - the map picture %s cannot be opened\r\n", baseFile ? baseFile : "(no MAP/BASE)");
        return MAPTASK_ERR_MAP_BASE;
    }

    // From here on, every key is read from the ADV section, so nothing before the last open() may
    // select another section.
    const char* advFolder = map.OpenSection("ADV") ? map.GetStrFromKey("PATH") : nullptr;
    if (!advFolder)
    {
        Logging("CMapTask - the map table has no ADV/PATH\r\n");
        return MAPTASK_ERR_ADV_PATH;
    }
    const std::string adv = advFolder;
    // Opens one window picture named by an ADV key under ADV/PATH and returns the given error code
    // if the key or the picture is missing.
    auto open = [&](const char* key, BOOL show, HGOBJ& handle, LONG error) -> LONG {
        const char* file = map.GetStrFromKey(key);
        handle = file ? m_pGMan->OpenGObj(MapFile(adv.c_str(), file).c_str(), show) : nullptr;
        if (handle)
            return 0;
        LoggingF("CMapTask - the window picture ADV/%s (%s) cannot be opened\r\n", key,
                 file ? file : "no key");
        return error;
    };
    if (LONG result = open("TALK_WIN", TRUE, m_hTalkWin, MAPTASK_ERR_TALK_WIN))
        return result;
    if (LONG result = open("FACE_WIN", TRUE, m_hFaceWin, MAPTASK_ERR_FACE_WIN))
        return result;
    for (int i = 0; i < MAP_EVENT_LINES; ++i)
    {
        // The lines start empty; UpdateTalkWindow fills them.
        m_hLine[i] = m_pGMan->CreateTextObj("", kLinePos[i].x, kLinePos[i].y, 0);
        if (!m_hLine[i])
            return MAPTASK_ERR_LINE_TEXT;
    }
    m_hSpeaker = m_pGMan->CreateTextObj("", kSpeakerPos.x, kSpeakerPos.y, 0);
    if (!m_hSpeaker)
        return MAPTASK_ERR_SPEAKER_TEXT;
    if (LONG result = open("TIME_WIN", FALSE, m_hTimeWin, MAPTASK_ERR_TIME_WIN))
        return result;
    if (LONG result = open("SEMICOLON", FALSE, m_hSemicolon, MAPTASK_ERR_SEMICOLON))
        return result;
    // The place window is the last step, so its result is the function's result.
    return open("PLACE_WIN", FALSE, m_hPlaceWin, MAPTASK_ERR_PLACE_WIN);
}

// ---------------------------------------------------------------------------------------------------------
// Clock

void CMapTask::ShowClock()
{
    const StoryData& story = State().story;
    // The counters have two positions; a damaged save must not ask for a third.
    if (story.byHour > kMaxHour || story.byMinute > kMaxMinute)
        LoggingF("CMapTask - the clock %d:%02d is out of range: the map shows it clipped\r\n", story.byHour,
                 story.byMinute);
    // Each counter is clipped (day to 99, hour to 23, minute to 59) so that it needs at most two
    // digits.
    BuildDigits(0, std::min<int>(story.byDay, kMaxDay), kDayPos.x, kDayPos.y);
    BuildDigits(1, std::min<int>(story.byHour, kMaxHour), kHourPos.x, kHourPos.y);
    BuildDigits(2, std::min<int>(story.byMinute, kMaxMinute), kMinutePos.x, kMinutePos.y);
}

void CMapTask::BuildDigits(int counter, int value, LONG x, LONG y)
{
    // counter 0 is the day, 1 the hour and 2 the minute; each owns two consecutive handles.
    HGOBJ* digits = &m_hDigit[2 * counter];
    CloseObject(digits[0]);
    CloseObject(digits[1]);
    value = std::clamp(value, 0, 99);

    int shown = 2;
    LONG shift = 0;
    // Minutes keep their leading zero. A one-digit day or hour drops it: day 7 gives dropped = 1
    // and shift 11 * 1 / 2 = 5 (centred), while hour 7 gives shift 11 (right-aligned). A value of
    // 0 still shows "00".
    if (counter != 2 && value != 0)
    {
        const int dropped = 2 - DecimalDigits(value);
        shown -= dropped;
        shift = counter == 0 ? kDigitPitch * dropped / 2 : kDigitPitch * dropped;
    }
    const int values[2] = {value / 10, value % 10};
    const CIdxRead& map = m_table[TABLE_MAP];
    // The digit pictures are the keys "0" to "9" of the ADV section, alongside its PATH.
    if (!map.OpenSection("ADV"))
        return;
    const char* folder = map.GetStrFromKey("PATH");
    for (int i = 0; i < shown; ++i)
    {
        char key[4];
        // With one digit shown, values[1] is used, so 7 reads the key "7".
        std::snprintf(key, sizeof key, "%d", values[2 - shown + i]);
        const char* file = map.GetStrFromKey(key);
        digits[i] = file && folder ? m_pGMan->OpenGObj(MapFile(folder, file).c_str(), FALSE) : nullptr;
        if (!digits[i])
        {
            // The clock stays incomplete; the map goes on.
            LoggingF("CMapTask - clock digit %s cannot be opened (0x%08x)\r\n", key,
                     static_cast<unsigned>(MakeGameError(0x40FD0500) | static_cast<LONG>(2 * counter + i)));
            // The remaining digit handles stay closed.
            return;
        }
        // The handles are opened hidden and moved into place; ShowAll reveals them after the
        // fade-in.
        m_pGMan->Move(digits[i], x + shift + kDigitPitch * i, y, 0);
    }
}

// ---------------------------------------------------------------------------------------------------------
// The shown block

LONG CMapTask::LoadBlock(int block)
{
    CIdxRead base(*Screen().GetBaseTable());
    // The MAP name of the texture section is the table the button set loads from.
    const char* mapName = OpenTextureSection(base) ? base.GetStrFromKey("MAP") : nullptr;
    if (!mapName)
        return MAPTASK_ERR_NO_BASE;

    DeleteButtons();
    // A new set is built for every block load; the old one is deleted first, while the manager is
    // still alive.
    m_pButtons = new (std::nothrow) CButtonSet(&Screen());
    if (!m_pButtons)
        return VQERR_OUT_OF_MEMORY;
    char section[24];
    // Sections are numbered from 1: block 0 reads BLOCK1.
    std::snprintf(section, sizeof section, "BLOCK%d", block + 1);
    // A set that failed in part still has the buttons that did load.
    if (LONG result = m_pButtons->LoadFromTable(m_pGMan, mapName, section))
        LoggingF("CMapTask - the buttons of %s loaded with 0x%08x\r\n", section,
                 static_cast<unsigned>(result));

    const int places = kMapBlockPlaces[block];
    for (int p = 0; p < places; ++p)
    {
        const int button = kFirstPlaceButton + p;
        // A place whose event is not valid keeps its button but cannot be chosen.
        if (m_pButtons->IsValid(button) && !m_events[kMapBlockFirst[block] + p].bValid)
            m_pButtons->SetFlags(button, m_pButtons->GetFlags(button) | BUTTONSET_DISABLED);
    }
    // Buttons past the block's places have no event to start.
    if (m_pButtons->GetCount() > kFirstPlaceButton + places)
    {
        LoggingF("CMapTask - %s has %d buttons, more than its %d places: the rest stay disabled\r\n", section,
                 m_pButtons->GetCount(), places);
        for (int button = kFirstPlaceButton + places; button < m_pButtons->GetCount(); ++button)
            m_pButtons->SetFlags(button, m_pButtons->GetFlags(button) | BUTTONSET_DISABLED);
    }

    if (LONG result = BuildCharacters(block))
        return result;
    const CIdxRead& map = m_table[TABLE_MAP];
    // BLOCKNO selects the place picture; with no section the number is 0, which reads the key
    // "000".
    const int number = map.OpenSection(section) ? map.GetIntFromKey("BLOCKNO") : 0;
    if (LONG result = OpenPlacePicture(number, FALSE))
        return result;
    if (LONG result = UpdateTalkWindow(block, m_nFocus))
        return result;
    // The fade-in ends when m_hBase notifies (OnObjectNotify), which then makes the buttons
    // active.
    m_nStep = MAP_STEP_FADE_IN;
    SetEffectAll(GOBJ_EFFECT_FADEIN, kFadeMs);
    return 0;
}

LONG CMapTask::BuildCharacters(int block)
{
    for (auto& place : m_hChar)
        for (HGOBJ& h : place)
            CloseObject(h);

    const CIdxRead& map = m_table[TABLE_MAP];
    char section[24];
    std::snprintf(section, sizeof section, "BLOCK%d", block + 1);
    // m_hChar has rows for only kMaxPlaces places.
    const int places = std::min(kMapBlockPlaces[block], kMaxPlaces);
    for (int p = 0; p < places; ++p)
    {
        const MapEvent& event = m_events[kMapBlockFirst[block] + p];
        int present = 0;
        for (uint8_t state : event.abChar)
            present += state != 0;
        if (present == 0)
            continue;

        char key[24];
        // The position list's key depends on the place and the number of characters: place 2 with
        // 3 characters reads "1306".
        std::snprintf(key, sizeof key, "%d", 1004 + p + 100 * present);
        const char* list = map.OpenSection(section) ? map.GetStrFromKey(key) : nullptr;
        // The list is kept in a string because the section is switched to CHARA before it is
        // parsed.
        const std::string positions = list ? list : "";
        if (!map.OpenSection("CHARA"))
        {
            LoggingF("CMapTask - the map table has no CHARA section: no characters at %s place %d\r\n",
                     section, p);
            continue;
        }
        size_t pos = 0;
        for (int s = 0; s < MAP_EVENT_SLOTS; ++s)
        {
            const uint8_t v = event.abChar[s];
            if (v == 0)
                continue;
            char picture[24];
            // Variant 4 uses the shared picture "0_0"; otherwise the key is slot+1 and the
            // variant, for example slot 2 with variant 3 gives "3_3".
            if (v == 4)
                std::snprintf(picture, sizeof picture, "0_0");
            else
                std::snprintf(picture, sizeof picture, "%d_%d", s + 1, v);
            const char* file = map.GetStrFromKey(picture);
            // A character without a picture consumes no positions, so the list holds an x,y pair
            // only for characters with pictures.
            if (!file)
                continue;
            LONG x = 0;
            LONG y = 0;
            // Each character takes two fields, x then y, in slot order.
            if (!NextField(positions, pos, x) || !NextField(positions, pos, y))
            {
                // Placed nowhere, a character would stand at the screen's corner.
                LoggingF("CMapTask - %s/%s has too few positions for the %d characters of place %d\r\n",
                         section, key, present, p);
                break;
            }
            m_hChar[p][s] = m_pGMan->OpenGObj(MapFile(m_strMapFolder.c_str(), file).c_str(), TRUE);
            if (!m_hChar[p][s])
            {
                LoggingF("CMapTask - the character picture %s cannot be opened\r\n", file);
                // The slot goes into the error code's low bits.
                return MAPTASK_ERR_CHARACTER | s;
            }
            m_pGMan->Move(m_hChar[p][s], x, y, 0);
        }
    }
    return 0;
}

LONG CMapTask::OpenPlacePicture(int number, BOOL show)
{
    CloseObject(m_hPlace);
    const CIdxRead& bg = m_table[TABLE_BG];
    char key[24];
    // For example, number 12 reads the key "012".
    std::snprintf(key, sizeof key, "%03d", number);
    const char* folder = bg.OpenSection("PLACE") ? bg.GetStrFromKey("PATH") : nullptr;
    const char* file = folder ? bg.GetStrFromKey(key) : nullptr;
    if (file)
        m_hPlace = m_pGMan->OpenGObj(MapFile(folder, file).c_str(), show);
    if (!m_hPlace)
    {
        LoggingF("CMapTask - the place picture PLACE/%s (%s) cannot be opened\r\n", key,
                 file ? file : "no key");
        // Only the low byte names the place: a larger number must not turn into another code.
        return MAPTASK_ERR_PLACE_PICTURE | (number & 0xFF);
    }
    return 0;
}

LONG CMapTask::SetMiniFace(int32_t code)
{
    // An unchanged code keeps the current face; code 0 only closes it.
    if (code == m_nFace)
        return 0;
    CloseObject(m_hFace);
    m_nFace = code;
    if (code == 0)
        return 0;
    const CIdxRead& face = m_table[TABLE_FACE];
    char key[24];
    std::snprintf(key, sizeof key, "%03d", static_cast<int>(code));
    const char* folder = face.OpenSection("MINIFACE") ? face.GetStrFromKey("PATH") : nullptr;
    const char* file = folder ? face.GetStrFromKey(key) : nullptr;
    if (file)
        m_hFace = m_pGMan->OpenGObj(MapFile(folder, file).c_str(), TRUE);
    if (!m_hFace)
    {
        LoggingF("CMapTask - the mini face MINIFACE/%s (%s) cannot be opened\r\n", key,
                 file ? file : "no key");
        return MAPTASK_ERR_MINIFACE;
    }
    return 0;
}

LONG CMapTask::UpdateTalkWindow(int block, int focus)
{
    const MapEvent* event = nullptr;
    // Without a focus on a block button, the current block's texts and the ADV table's speakers
    // are used.
    int section = block + 1;
    const CIdxRead* speakers = &m_table[TABLE_ADV];
    // A focused block button previews that block's texts, taking speaker names from ADV_SYS.
    if (focus >= 0 && focus < kFirstPlaceButton)
    {
        section = focus + 1;
        speakers = &m_table[TABLE_ADV_SYS];
    }
    else if (IsPlaceButton(focus))
        event = &m_events[kMapBlockFirst[block] + focus - kFirstPlaceButton];

    if (event)
    {
        for (int i = 0; i < MAP_EVENT_LINES; ++i)
            m_pGMan->ResetText(m_hLine[i], event->szLine[i], 0);
        if (LONG result = SetMiniFace(event->nFace))
            return result;
        m_pGMan->ResetText(m_hSpeaker, event->szSpeaker, 0);
        return 0;
    }

    const CIdxRead& map = m_table[TABLE_MAP];
    char name[24];
    std::snprintf(name, sizeof name, "BLOCK%d", section);
    // FACE and SPEAKER below are read from this same section, which is still selected after the
    // lines.
    const bool opened = map.OpenSection(name) != FALSE;
    for (int i = 0; i < MAP_EVENT_LINES; ++i)
    {
        char key[8];
        std::snprintf(key, sizeof key, "COM_%d", i + 1);
        const char* line = opened ? map.GetStrFromKey(key) : nullptr;
        m_pGMan->ResetText(m_hLine[i], line ? line : "", 0);
        // The lines before the missing one have already been replaced; the error carries the block
        // in its low bits.
        if (!line)
        {
            LoggingF("CMapTask - the map table has no %s/%s\r\n", name, key);
            return MAPTASK_ERR_BLOCK_TEXT | block;
        }
    }
    const int32_t face = map.GetIntFromKey("FACE");
    const int32_t speaker = map.GetIntFromKey("SPEAKER");
    if (LONG result = SetMiniFace(face))
        return result;
    char key[24];
    std::snprintf(key, sizeof key, "%03d", static_cast<int>(speaker));
    const char* speakerName = speakers->OpenSection("SPEAKER") ? speakers->GetStrFromKey(key) : nullptr;
    m_pGMan->ResetText(m_hSpeaker, speakerName ? speakerName : "", 0);
    return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Effects

DWORD CMapTask::EffectTime(DWORD ms) const
{
    // Never returns 0: effects off, or a time of 0 or 1 ms, gives 1 ms.
    return State().settings[SETTING_SCREEN_EFFECTS] != 0 && ms > 1 ? ms : 1;
}

void CMapTask::SetEffectAll(GOBJ_EFFECT effect, DWORD ms)
{
    ms = EffectTime(ms);
    auto apply = [&](HGOBJ h) {
        if (h)
            m_pGMan->SetEffect(h, effect, ms, 0, 0);
    };
    // The characters fade along with the rest, although ShowAll never touches them because they
    // are opened shown.
    for (auto& place : m_hChar)
        for (HGOBJ h : place)
            apply(h);
    apply(m_hPlaceWin);
    apply(m_hPlace);
    apply(m_hTimeWin);
    apply(m_hSemicolon);
    for (HGOBJ h : m_hDigit)
        apply(h);
    apply(m_hTalkWin);
    apply(m_hFaceWin);
    apply(m_hFace);
    if (m_pButtons)
        m_pButtons->SetEffect(effect, ms, 0, 0);
    // Texts do not fade: they go while the rest fades and come back with the map.
    m_pGMan->Show(m_hSpeaker, FALSE);
    // ShowAll(TRUE) brings these texts back when the fade-in ends.
    for (HGOBJ h : m_hLine)
        m_pGMan->Show(h, FALSE);
    // Last, so that its notification comes after everything else has its effect.
    apply(m_hBase);
}

void CMapTask::ShowAll(BOOL show)
{
    auto set = [&](HGOBJ h) {
        if (h)
            m_pGMan->Show(h, show);
    };
    set(m_hBase);
    set(m_hPlaceWin);
    set(m_hPlace);
    set(m_hTimeWin);
    set(m_hSemicolon);
    for (HGOBJ h : m_hDigit)
        set(h);
    set(m_hTalkWin);
    set(m_hFaceWin);
    set(m_hFace);
    set(m_hSpeaker);
    for (HGOBJ h : m_hLine)
        set(h);
    if (m_pButtons)
        m_pButtons->Show(show);
}

// ---------------------------------------------------------------------------------------------------------
// Updates

LONG CMapTask::OnUpdateFrame(float elapsedSeconds)
{
    // Without a manager the task asks to be initialised again instead of updating.
    if (!m_pGMan)
    {
        m_pEntry->command = TASK_CMD_INIT;
        return 0;
    }
    LONG result = 0;
    if (m_nState == MAP_STATE_MAP)
        result = UpdateMap();
    else if (m_nState == MAP_STATE_MENU)
        result = UpdateMenuReturn();
    if (result)
        return result;
    // Objects advance by the frame's elapsed milliseconds, which drives the fades and their
    // notifications.
    return static_cast<LONG>(m_pGMan->UpdateObjects(ElapsedMilliseconds(elapsedSeconds)));
}

LONG CMapTask::UpdateMap()
{
    switch (m_nStep)
    {
    case MAP_STEP_LOAD:
        // On success LoadBlock moves to MAP_STEP_FADE_IN; on failure the step stays at LOAD and
        // the error is returned.
        return LoadBlock(m_nBlock);

    case MAP_STEP_ACTIVE:
    {
        // Escape is handled only while the buttons are active, and before they are updated.
        if (m_bEscape)
        {
            OpenMenu();
            return 0;
        }
        if (!m_pButtons)
            return 0;
        // A changed focus refreshes the talk window at once.
        const int focus = m_pButtons->Update();
        if (focus != m_nFocus)
        {
            m_nFocus = focus;
            if (LONG result = UpdateTalkWindow(m_nBlock, focus))
                return result;
        }
        const int decided = m_pButtons->GetDecided();
        if (m_pButtons->GetState() == BUTTONSET_REPORTED && decided != -1)
        {
            m_nStep = MAP_STEP_FADE_OUT;
            SetEffectAll(GOBJ_EFFECT_FADEOUT, kFadeMs);
            // The music fades only when leaving for a place, and only if the channel accepts the
            // fade; WM_BGM_END then clears m_bBgmWait.
            m_bBgmWait = decided >= kFirstPlaceButton && m_pBgm && m_pBgm->IsPlaying() &&
                         m_pBgm->SetFadeOut(EffectTime(kBgmFadeMs));
        }
        return 0;
    }

    case MAP_STEP_LEAVE:
        // Waits until the music fade ends before leaving.
        if (!m_bBgmWait)
            Leave();
        return 0;

    // FADE_IN and FADE_OUT end in OnObjectNotify; MAP_STEP_LEFT does nothing further.
    default: // the fades wait for their notification
        return 0;
    }
}

void CMapTask::Leave()
{
    const int decided = m_pButtons ? m_pButtons->GetDecided() : -1;
    // A block button reloads the map with that block; its index is the block number.
    if (decided >= 0 && decided < kFirstPlaceButton)
    {
        m_nStep = MAP_STEP_LOAD;
        m_nBlock = decided;
        DeleteButtons();
        return;
    }
    if (!IsPlaceButton(decided))
    {
        // Nothing that can be left for: the block comes back.
        LoggingF("CMapTask - button %d decided is no block or place: the map shows block %d again\r\n",
                 decided, m_nBlock + 1);
        m_nStep = MAP_STEP_LOAD;
        DeleteButtons();
        return;
    }

    const int place = decided - kFirstPlaceButton;
    StoryState& story = State().story.state;
    const int32_t code = MapPlaceCode(m_nBlock, place);
    // Places from 3 on get MAP_PLACE_CODE_NONE.
    if (place >= 3)
        LoggingF("CMapTask - place %d of block %d has no place code: the story gets %d\r\n", place,
                 m_nBlock + 1, static_cast<int>(code));
    story.nEvent = m_events[kMapBlockFirst[m_nBlock] + place].nEventId;
    // The previous block and place are saved before they are overwritten.
    story.nPrevMapBlock = story.nMapBlock;
    story.nMapBlock = m_nBlock;
    story.nPrevPlace = story.nPlace;
    story.nPlace = code;
    // The map is replaced by the adventure task, which starts the chosen event.
    Screen().GetTaskRequest() = TaskRequest{TASK_ID_ADV, TASK_MODE_REPLACE, TASK_CMD_INIT, 0};
    m_pEntry->command = TASK_CMD_HIDDEN;
    // Once: a second pass would make the story's previous block and place the ones just written.
    m_nStep = MAP_STEP_LEFT;
}

void CMapTask::OpenMenu()
{
    // Saved so that UpdateMenuReturn can return to the same step.
    m_nSavedState = m_nState;
    m_nSavedStep = m_nStep;
    m_nState = MAP_STATE_MENU;
    m_nStep = 0;
    m_bEscape = false;
    ProgressRecord& progress = State().story.progress;
    // The resume task and block are what Init reads when its entry parameter is nonzero.
    progress.nResumeTask = TASK_ID_MAP;
    progress.nMapBlock = m_nBlock;
    // m_bBgmWait is reused here: it is true only if music was off when the menu opened, so that
    // music turned on in the menu can start on return.
    m_bBgmWait = State().settings[SETTING_BGM_OFF] != 0;
    Screen().GetTaskRequest() = TaskRequest{TASK_ID_MENU, TASK_MODE_MODAL, TASK_CMD_INIT, kMenuParam};
    m_nStep = 1;
}

LONG CMapTask::UpdateMenuReturn()
{
    // One update passes at step 1 before the return is handled at step 2.
    if (m_nStep == 1)
    {
        m_nStep = 2;
        return 0;
    }
    if (m_nStep != 2)
        return 0;
    // The menu may have selected a font of its own.
    if (m_hFont)
        m_pGMan->SetFont(m_hFont);
    // Music starts only if it was off before the menu, is on now, and a path was found.
    if (m_bBgmWait && State().settings[SETTING_BGM_OFF] == 0 && m_pBgm && !m_strBgm.empty() &&
        m_pBgm->Open(m_strBgm.c_str()))
        m_pBgm->Play(kBgmFlags, 0);
    m_bBgmWait = false;
    m_nState = m_nSavedState;
    m_nStep = m_nSavedStep;
    return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Messages and input

void CMapTask::OnUser(UINT msg, WPARAM wParam, LPARAM lParam)
{
    (void)lParam;
    // Object notifications are ignored while the menu is open.
    if (msg == WM_GOBJ_NOTIFY)
    {
        if (m_nState == MAP_STATE_MAP)
            OnObjectNotify(reinterpret_cast<HGOBJ>(wParam));
    }
    else if (msg == WM_BGM_END)
    {
        // Only a music end during a fade-out or leave counts; it closes the channel and lets
        // MAP_STEP_LEAVE proceed.
        if (m_nState == MAP_STATE_MAP && m_nStep > MAP_STEP_ACTIVE && m_bBgmWait)
        {
            m_bBgmWait = false;
            if (m_pBgm)
            {
                m_pBgm->Stop();
                m_pBgm->Close();
            }
        }
    }
}

void CMapTask::OnObjectNotify(HGOBJ handle)
{
    // Only the base picture's notification counts; SetEffectAll applies its effect last.
    if (!handle || handle != m_hBase)
        return;
    if (m_nStep == MAP_STEP_FADE_IN)
    {
        m_nStep = MAP_STEP_ACTIVE;
        if (m_pButtons)
            m_pButtons->Start();
        // The buttons start before everything, texts included, is shown.
        ShowAll(TRUE);
    }
    else if (m_nStep == MAP_STEP_FADE_OUT)
        m_nStep = MAP_STEP_LEAVE;
}

void CMapTask::OnKeyUp(int virtualKey, LPARAM lParam)
{
    (void)lParam;
    if (m_nState != MAP_STATE_MAP || !m_pButtons)
        return;
    switch (virtualKey)
    {
    case VK_TAB:
        // The high bit means Shift is held, so Shift+Tab moves the focus backwards.
        if (GetAsyncKeyState(VK_SHIFT) & 0x8000)
            m_pButtons->FocusPrev();
        else
            m_pButtons->FocusNext();
        break;
    case VK_LEFT:
    case VK_UP:
        m_pButtons->FocusPrev();
        break;
    case VK_RIGHT:
    case VK_DOWN:
        m_pButtons->FocusNext();
        break;
    case VK_RETURN:
        m_pButtons->Decide();
        break;
    case VK_ESCAPE:
        // Only a flag is set here; UpdateMap opens the menu while the buttons are active.
        m_bEscape = true;
        break;
    default:
        break;
    }
}

void CMapTask::OnLButtonDown(UINT keyFlags, POINT pt)
{
    (void)keyFlags;
    (void)pt;
    if (m_nState == MAP_STATE_MAP && m_pButtons)
        m_pButtons->OnLButtonDown();
}

void CMapTask::OnLButtonUp(UINT keyFlags, POINT pt)
{
    (void)keyFlags;
    (void)pt;
    if (m_nState == MAP_STATE_MAP && m_pButtons)
        m_pButtons->OnLButtonUp();
}

LONG CMapTask::OnIntervalEvent(DWORD missedPeriods)
{
    // Passes the missed timer periods to the button set's cursor glide; with no set it returns 0.
    return m_pButtons ? m_pButtons->StepCursorGlide(missedPeriods) : 0;
}
