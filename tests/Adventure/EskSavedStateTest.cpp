// The adventure's saved state: both stored layouts byte by byte, the refusal of blobs that do not fit, and
// the interpreter storing its state and a new interpreter continuing from it after a save and a load.
#include "EskFixture.h"

#include "adventure/state/EskSavedState.h"
#include "frame/CTask.h"
#include "frame/state/SaveData.h"

#include "OrnBase/CMem.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

namespace {

// Assembles the value byte by byte, so the check does not depend on host byte order: bytes 04 03
// 02 01 give 0x01020304.
int32_t Le32(const std::vector<uint8_t>& bytes, size_t at)
{
    return static_cast<int32_t>(uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 |
                                uint32_t{bytes[at + 2]} << 16 | uint32_t{bytes[at + 3]} << 24);
}

// Inverse of Le32 on the value's two's-complement bits: -1 writes four 0xFF bytes.
void PutLe32(std::vector<uint8_t>& bytes, size_t at, int32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
}

std::string TextAt(const std::vector<uint8_t>& bytes, size_t at)
{
    // Reads up to the first NUL from at, so the bytes must hold one before the buffer ends.
    return reinterpret_cast<const char*>(bytes.data() + at);
}

tagEskScriptState SampleScriptState()
{
    // Every field gets a distinct value, so a field at the wrong offset shows as a wrong number in
    // the layout test.
    tagEskScriptState s;
    s.nBgm = 0x01020304;
    for (int i = 0; i < ESK_SE_SLOTS; ++i)
    {
        s.se[i].wIndex = static_cast<uint16_t>(0x1100 + i);
        s.se[i].byLevel = static_cast<uint8_t>(0x20 + i);
        s.se[i].nLoop = 0x300 + i;
        s.se[i].nActive = i % 2;
    }
    std::strcpy(s.szFile, "MAIN.scn");
    s.dwPos = 0x0A0B0C0D;
    s.nNumberForm = 2;
    s.nWindowKind = 0;
    s.nSpeaker = 201;
    s.nTextState = ESK_TEXT_PAGE_SHOWN;
    s.lBgmVolume = 4321;
    // Two frames make the encoded blob 380 + 2 * 268 bytes.
    s.frames.resize(2);
    std::strcpy(s.frames[0].szFile, "BOTM.scn");
    s.frames[0].dwPos = 111;
    std::strcpy(s.frames[1].szFile, "UPPR.scn");
    s.frames[1].dwPos = 222;
    return s;
}

std::unique_ptr<tagEskScreenState> SampleScreenState()
{
    // Filled with recognisable values that ReadEskScreenState accepts, which is why the layout
    // test's round trip reads it back with 0.
    auto s = std::make_unique<tagEskScreenState>();
    s->nMode = ESK_SAVED_MODE_SELECTION;
    s->nSubState = 2;
    s->nChoiceCount = 5;
    for (int i = 0; i < ESK_CHOICES; ++i)
        std::snprintf(s->szChoice[i], sizeof s->szChoice[i], "choice %d", i);
    for (int i = 0; i < ESK_ARGS; ++i)
        s->anArg[i] = 1000 + i;
    std::strcpy(s->szVoice, "v0042");
    std::strcpy(s->szSpeaker, "Rook");
    for (int i = 0; i < ESK_PAGE_LINES; ++i)
    {
        s->line[i].changed = 0x50 + i;
        std::snprintf(s->line[i].text, sizeof s->line[i].text, "line %d", i);
    }
    s->nWindowKind = 1;
    s->nUiShown = 1;
    s->bContent = 1;
    s->byFont = 1;
    s->nMiniFace = 7;
    s->nBackground = 12;
    s->nBackgroundX = -30;
    s->nBackgroundY = 45;
    s->bBackgroundShown = 1;
    s->anFace[0] = 3;
    s->anFace[1] = 4;
    s->anFace[2] = 5;
    s->bShake = 1;
    s->nShakeX = 6;
    s->nShakeY = 8;
    s->nShakePeriod = 300;
    s->bRatWait = 1;
    s->nMenuMode = ESK_SAVED_MODE_SELECTION;
    for (int i = 0; i < ESK_SAVED_RAT_SLOTS; ++i)
    {
        s->anRatEntry[i] = 40 + i;
        // Targets alternate 1 and 3; the refusal tests show a 2 is rejected.
        s->anRatTarget[i] = i % 2 ? 3 : 1;
        // Counts run 0 to 3; a 4 is refused below.
        s->abRatCount[i] = static_cast<uint8_t>(i % 4);
    }
    s->image.bWrapped = 1;
    s->image.nWrite = 97;
    s->image.nView = 79;
    for (int i = 0; i < ESK_SAVED_BACKLOG_ENTRIES; ++i)
        std::snprintf(s->image.line[i].szText, sizeof s->image.line[i].szText, "entry %d", i);
    // Thirteen large-font bytes 0xA0 to 0xAC, found at 9496+51612 through 9496+51624 in the blob.
    for (int i = 0; i < 13; ++i)
        s->image.abLargeFont[i] = static_cast<uint8_t>(0xA0 + i);
    return s;
}

struct Field
{
    size_t offset;
    int32_t value;
};

TEST(EskSavedStateLayout, ScriptStateFieldsLieAtTheirOffsets)
{
    const tagEskScriptState s = SampleScriptState();
    const std::vector<uint8_t> bytes = EncodeEskScriptState(s);
    // Layout: nBgm at 0, seven 12-byte SE slots from 4, the 264-byte file name at 88, then dwPos
    // at 352 through lBgmVolume at 376, with the frame count at 372; each frame after 380 is a
    // 264-byte name and a position.
    ASSERT_EQ(bytes.size(), 380u + 268u * 2);
    // Slot at 4+6*12 is i=6: loop 0x306 and inactive; slot at 4+5*12 is active. The 2 at 372 is
    // the frame count.
    for (const Field& f : std::vector<Field>{{0, 0x01020304},
                                             {8, 0x300},
                                             {12, 0},
                                             {4 + 6 * 12 + 4, 0x306},
                                             {4 + 6 * 12 + 8, 0},
                                             {4 + 5 * 12 + 8, 1},
                                             {352, 0x0A0B0C0D},
                                             {356, 2},
                                             {360, 0},
                                             {364, 201},
                                             {368, ESK_TEXT_PAGE_SHOWN},
                                             {372, 2},
                                             {376, 4321},
                                             {380 + 264, 111},
                                             {648 + 264, 222}})
        EXPECT_EQ(Le32(bytes, f.offset), f.value) << "offset " << f.offset;
    // SE slot 1 and slot 7: u16 index, level, a zero byte.
    EXPECT_EQ(bytes[4], 0x00);
    // Index 0x1100 is stored low byte first, so 0x00 then 0x11.
    EXPECT_EQ(bytes[5], 0x11);
    EXPECT_EQ(bytes[6], 0x20);
    EXPECT_EQ(bytes[7], 0);
    // The seventh slot (i=6): index low byte 0x06, level 0x26.
    EXPECT_EQ(bytes[4 + 72], 0x06);
    EXPECT_EQ(bytes[4 + 72 + 2], 0x26);
    EXPECT_EQ(TextAt(bytes, 88), "MAIN.scn");
    EXPECT_EQ(TextAt(bytes, 380), "BOTM.scn");
    EXPECT_EQ(TextAt(bytes, 648), "UPPR.scn");
    // The rest of a name's field is zero.
    EXPECT_EQ(std::count(bytes.begin() + 88 + 8, bytes.begin() + 352, 0), 264 - 8);

    tagEskScriptState back;
    // Decoding and encoding again must give the same bytes, so the reader keeps everything the
    // encoder writes.
    ASSERT_EQ(ReadEskScriptState(bytes.data(), bytes.size(), &back), 0);
    EXPECT_EQ(EncodeEskScriptState(back), bytes);
}

TEST(EskSavedStateLayout, ScreenStateFieldsLieAtTheirOffsets)
{
    const auto s = SampleScreenState();
    const std::vector<uint8_t> bytes = EncodeEskScreenState(*s);
    // After 17 page lines of 516 bytes from 508, single fields run from 9280 to the RAT arrays at
    // 9352, the backlog image starts at 9496, and the last byte, 61123, is zero.
    ASSERT_EQ(bytes.size(), 61124u);
    for (const Field& f : std::vector<Field>{{0, ESK_SAVED_MODE_SELECTION},
                                             {4, 2},
                                             {8, 5},
                                             {188, 1000},
                                             {224, 1009},
                                             {508, 0x50},
                                             {508 + 516 * 16, 0x60},
                                             {9280, 1},
                                             {9284, 1},
                                             {9292, 7},
                                             {9296, 12},
                                             {9300, -30},
                                             {9304, 45},
                                             {9312, 3},
                                             {9316, 4},
                                             {9320, 5},
                                             {9328, 6},
                                             {9332, 8},
                                             {9336, 300},
                                             {9344, ESK_SAVED_MODE_SELECTION},
                                             {9352, 40},
                                             {9352 + 60, 55},
                                             {9416, 1},
                                             {9416 + 60, 3},
                                             {9496 + 4, 97},
                                             {9496 + 8, 79}})
        EXPECT_EQ(Le32(bytes, f.offset), f.value) << "offset " << f.offset;
    // Byte-wide fields: the zero at 187 after five 35-byte choices, flags at 9288, 9289, 9308,
    // 9324 and 9340, RAT counts from 9480, and the wrapped flag at 9496.
    for (const Field& f : std::vector<Field>{{187, 0},
                                             {9288, 1},
                                             {9289, 1},
                                             {9308, 1},
                                             {9324, 1},
                                             {9340, 1},
                                             {9480, 0},
                                             {9480 + 15, 3},
                                             {9496, 1},
                                             {9496 + 51612, 0xA0},
                                             {9496 + 51624, 0xAC},
                                             {61123, 0}})
        EXPECT_EQ(bytes[f.offset], f.value) << "offset " << f.offset;
    EXPECT_EQ(TextAt(bytes, 12), "choice 0");
    // Choices lie 35 bytes apart from 12.
    EXPECT_EQ(TextAt(bytes, 12 + 4 * 35), "choice 4");
    EXPECT_EQ(TextAt(bytes, 228), "v0042");
    // The speaker follows the 261-byte voice name that starts at 228.
    EXPECT_EQ(TextAt(bytes, 489), "Rook");
    EXPECT_EQ(TextAt(bytes, 512), "line 0");
    // Line i's text sits at 512+516*i, four bytes after its changed field.
    EXPECT_EQ(TextAt(bytes, 512 + 516 * 16), "line 16");
    EXPECT_EQ(TextAt(bytes, 9496 + 16), "entry 0");
    // Backlog entry i's text lies at 9496+16+516*i, so the hundredth entry ends where the font
    // bytes begin.
    EXPECT_EQ(TextAt(bytes, 9496 + 16 + 516 * 99), "entry 99");

    auto back = std::make_unique<tagEskScreenState>();
    ASSERT_EQ(ReadEskScreenState(bytes.data(), bytes.size(), back.get()), 0);
    EXPECT_EQ(EncodeEskScreenState(*back), bytes);
}

struct Damage
{
    // Names the case in failure messages.
    const char* name;
    // Changes a copy of a good blob in place.
    std::function<void(std::vector<uint8_t>&)> apply;
};

TEST(EskSavedStateLayout, ScriptStatesThatDoNotFitAreRefused)
{
    const std::vector<uint8_t> good = EncodeEskScriptState(SampleScriptState());
    // The size must equal 380 + 268 * depth exactly, and "header only" is one byte below the
    // header. Names need a NUL within 264 bytes and may hold no folder, drive or slash. Window
    // kind 2, speaker 256, text state 2, attenuation outside 0..SETTING_VOLUME_MAX and an active
    // flag of 2 are refused by value.
    const std::vector<Damage> cases = {
        {"short", [](auto& b) { b.pop_back(); }},
        {"long", [](auto& b) { b.push_back(0); }},
        {"header only", [](auto& b) { b.resize(379); }},
        {"depth too big for the size", [](auto& b) { PutLe32(b, 372, 3); }},
        {"depth past the bound",
         [](auto& b) {
             // Depth and size agree here, so only the depth bound can refuse it.
             PutLe32(b, 372, ESK_SAVED_MAX_DEPTH + 1);
             b.resize(EskScriptStateSize(ESK_SAVED_MAX_DEPTH + 1));
         }},
        {"negative depth", [](auto& b) { PutLe32(b, 372, -1); }},
        {"huge depth", [](auto& b) { PutLe32(b, 372, INT_MAX); }},
        {"file name without NUL", [](auto& b) { std::memset(b.data() + 88, 'A', 264); }},
        {"frame name without NUL", [](auto& b) { std::memset(b.data() + 648, 'B', 264); }},
        // Names are files of the scenario folder, never paths out of it.
        {"file name climbing out", [](auto& b) { std::memcpy(b.data() + 88, "../../x.scn", 12); }},
        {"file name with a folder", [](auto& b) { std::memcpy(b.data() + 88, "sub\\x.scn", 10); }},
        {"frame name with a drive", [](auto& b) { std::memcpy(b.data() + 380, "C:x.scn", 8); }},
        {"frame name with a slash", [](auto& b) { std::memcpy(b.data() + 648, "a/b.scn", 8); }},
        {"window kind", [](auto& b) { PutLe32(b, 360, 2); }},
        {"speaker number", [](auto& b) { PutLe32(b, 364, 256); }},
        {"text state", [](auto& b) { PutLe32(b, 368, 2); }},
        {"BGM attenuation above silence", [](auto& b) { PutLe32(b, 376, SETTING_VOLUME_MAX + 1); }},
        {"negative BGM attenuation", [](auto& b) { PutLe32(b, 376, -1); }},
        {"SE active flag", [](auto& b) { PutLe32(b, 4 + 3 * 12 + 8, 2); }},
    };
    for (const Damage& c : cases)
    {
        std::vector<uint8_t> bytes = good;
        c.apply(bytes);
        tagEskScriptState out;
        // A marker value: if any case wrote into out before refusing, nBgm or frames would show
        // it.
        out.nBgm = -5;
        EXPECT_EQ(ReadEskScriptState(bytes.data(), bytes.size(), &out), ESK_ERR_SAVED_STATE) << c.name;
        EXPECT_EQ(out.nBgm, -5) << c.name;
        EXPECT_TRUE(out.frames.empty()) << c.name;
    }
    tagEskScriptState out;
    // A null pointer with size 0 is refused too.
    EXPECT_EQ(ReadEskScriptState(nullptr, 0, &out), ESK_ERR_SAVED_STATE);
}

TEST(EskSavedStateLayout, ScreenStatesThatDoNotFitAreRefused)
{
    const std::vector<uint8_t> good = EncodeEskScreenState(*SampleScreenState());
    // Mode and the mode before the menu are changed together in the range cases, since changing
    // only the latter to ESK_SAVED_MODE_TALK is refused on its own. With a selection, sub-states 0
    // and 3 and a choice count of 6 or -1 are refused. So are an amplitude of 1 while shaking, a
    // period of 49, a font of 2, and backlog indexes of 100 or -1.
    const std::vector<Damage> cases = {
        {"short", [](auto& b) { b.pop_back(); }},
        {"long", [](auto& b) { b.push_back(0); }},
        {"mode below the saved ones",
         [](auto& b) {
             PutLe32(b, 0, 4);
             PutLe32(b, 9344, 4);
         }},
        {"mode above the saved ones",
         [](auto& b) {
             PutLe32(b, 0, 8);
             PutLe32(b, 9344, 8);
         }},
        {"selection sub-state", [](auto& b) { PutLe32(b, 4, 3); }},
        {"sub-state 0", [](auto& b) { PutLe32(b, 4, 0); }},
        {"mode before the menu differs", [](auto& b) { PutLe32(b, 9344, ESK_SAVED_MODE_TALK); }},
        {"choice count", [](auto& b) { PutLe32(b, 8, 6); }},
        {"negative choice count", [](auto& b) { PutLe32(b, 8, -1); }},
        {"choice without NUL", [](auto& b) { std::memset(b.data() + 12 + 35, 'C', 35); }},
        {"voice name without NUL", [](auto& b) { std::memset(b.data() + 228, 'V', 261); }},
        {"speaker without NUL", [](auto& b) { std::memset(b.data() + 489, 'S', 17); }},
        {"page line without NUL", [](auto& b) { std::memset(b.data() + 512 + 516 * 16, 'L', 512); }},
        {"window kind", [](auto& b) { PutLe32(b, 9280, 2); }},
        {"UI shown", [](auto& b) { PutLe32(b, 9284, -1); }},
        {"font index", [](auto& b) { b[9289] = 2; }},
        {"shake amplitude", [](auto& b) { PutLe32(b, 9328, 1); }},
        {"shake period", [](auto& b) { PutLe32(b, 9336, 49); }},
        {"RAT entry", [](auto& b) { PutLe32(b, 9352 + 4 * 15, -1); }},
        {"RAT target", [](auto& b) { PutLe32(b, 9416, 2); }},
        {"RAT count", [](auto& b) { b[9480 + 3] = 4; }},
        {"backlog wrapped flag", [](auto& b) { b[9496] = 2; }},
        {"backlog write index", [](auto& b) { PutLe32(b, 9496 + 4, 100); }},
        {"negative backlog write index", [](auto& b) { PutLe32(b, 9496 + 4, -1); }},
        {"backlog view index", [](auto& b) { PutLe32(b, 9496 + 8, 100); }},
        {"backlog entry without NUL",
         [](auto& b) { std::memset(b.data() + 9496 + 16 + 516 * 99, 'E', 512); }},
    };
    for (const Damage& c : cases)
    {
        std::vector<uint8_t> bytes = good;
        c.apply(bytes);
        auto out = std::make_unique<tagEskScreenState>();
        // Marker that shows no partial fill on refusal.
        out->nMode = -9;
        EXPECT_EQ(ReadEskScreenState(bytes.data(), bytes.size(), out.get()), ESK_ERR_SAVED_STATE) << c.name;
        EXPECT_EQ(out->nMode, -9) << c.name;
    }
    // A stopped shake may keep any amplitudes.
    std::vector<uint8_t> bytes = good;
    // Clearing bShake at 9324 lets the amplitude be 0, which the "shake amplitude" case refuses
    // while shaking.
    bytes[9324] = 0;
    PutLe32(bytes, 9328, 0);
    auto out = std::make_unique<tagEskScreenState>();
    EXPECT_EQ(ReadEskScreenState(bytes.data(), bytes.size(), out.get()), 0);
}

TEST(EskSavedStateLayout, SlotNumbersAreComparedUnsigned)
{
    // SE slots 1 and 7 pass while 0 and 8 fail, and RAT slots 0 to 15 pass. In both, -1 and
    // INT_MIN fail as they would once compared unsigned.
    for (int32_t slot : {1, 7})
        EXPECT_TRUE(IsEskSeSlot(slot)) << slot;
    for (int32_t slot : {0, 8, -1, INT_MIN})
        EXPECT_FALSE(IsEskSeSlot(slot)) << slot;
    for (int32_t slot : {0, 15})
        EXPECT_TRUE(IsEskRatSlot(slot)) << slot;
    for (int32_t slot : {16, -1, INT_MIN})
        EXPECT_FALSE(IsEskRatSlot(slot)) << slot;
}

// ---------------------------------------------------------------------------------------------------------
// The interpreter

class EskResumeTest : public EskFixture
{
protected:
    // MAIN calls SUB, whose first page waits; music, a looping SE, a one-shot and a looping SE switched off.
    void StartInACall()
    {
        AddScript("MAIN.scn",
                  Lines({"ID MAIN", ":START", "\\Bgm(1,2,2,0,0)", "\\Se(1,3,1,2)", "\\Se(2,3,0,1)",
                         "\\Se(3,3,1,1)", "\\SeStateChg(3)", "\\Speaker(1)", "\\CalcForm(2)", "flg5 = 1",
                         "w010 = 77", "<SUBR->IN", "back in main", "@"}));
        AddScript("SUBR.scn", Lines({"ID SUBR", ":IN", "first page", "@", "second page", "@", "/"}));
        ASSERT_EQ(Start(), 0);
        // The first Step stops on SUBR's first page with one caller frame pushed.
        ASSERT_EQ(m_script->Step(), ESK_DISPLAY_PAGE_WAIT);
        ASSERT_EQ(PageLine(0), "first page");
        ASSERT_EQ(m_script->GetCallDepth(), 1);
    }

    // A new interpreter over the same folder, as a loaded game has.
    void NewInterpreter()
    {
        // The old interpreter is replaced, and the recorded calls and playing flag are cleared, so
        // only what the resumed interpreter plays is seen.
        m_script = std::make_unique<Esk_Script>(nullptr, this);
        m_script->SetSound(&m_sound);
        m_sound.calls.clear();
        m_sound.m_bPlaying = false;
    }

    bool Called(const std::string& call) const
    {
        return std::find(m_sound.calls.begin(), m_sound.calls.end(), call) != m_sound.calls.end();
    }
};

TEST_F(EskResumeTest, ALoadedGameContinuesAtThePageAndTheNextReturnGoesToTheCaller)
{
    StartInACall();
    const DWORD position = m_script->GetReadPosition();
    // A different task here shows that StoreState sets nResumeTask to TASK_ID_ADV itself.
    m_state->story.progress.nResumeTask = TASK_ID_MAP;
    ASSERT_TRUE(m_script->StoreState());
    const ProgressRecord& stored = m_state->story.progress;
    // One frame gives 380 + 268 bytes; StoreState writes no screen blob.
    EXPECT_EQ(stored.cBlob[PROGRESS_BLOB_SCRIPT].GetSize(), 380u + 268u);
    EXPECT_EQ(stored.cBlob[PROGRESS_BLOB_SCREEN].GetSize(), 0u);
    EXPECT_EQ(stored.nResumeTask, TASK_ID_ADV);
    // flg5 is stored as bit 5 of the first flag byte, 0x20.
    EXPECT_EQ(stored.flg[0], 0x20); // flg5
    EXPECT_EQ(stored.anRow[0][6], 77);

    // Through a save file into a fresh game state and a new interpreter.
    const std::string file = m_dir.File("vq01.sav");
    ASSERT_EQ(SaveGameFile(file.c_str(), &m_state->story, SYSTEMTIME{}), 0);
    m_script.reset();
    // A fresh state with sound switched on, so the resume's music and SE calls are made.
    m_state = std::make_unique<GameState>();
    m_state->settings[SETTING_BGM_OFF] = 0;
    m_state->settings[SETTING_SE_OFF] = 0;
    m_state->settings[SETTING_BGM_VOLUME] = 0;
    m_state->settings[SETTING_SE_VOLUME] = 0;
    SYSTEMTIME time{};
    ASSERT_EQ(LoadGameFile(file.c_str(), &m_state->story, &time), 0);
    NewInterpreter();
    // ResumeScenario rebuilds file, position, call frames and sounds from the loaded script blob.
    ASSERT_EQ(m_script->ResumeScenario(), 0);

    EXPECT_STREQ(m_script->GetFileName(), "SUBR.scn");
    EXPECT_EQ(m_script->GetReadPosition(), position);
    EXPECT_EQ(m_script->GetCallDepth(), 1);
    EXPECT_EQ(m_script->GetTextState(), ESK_TEXT_PAGE_SHOWN);
    EXPECT_EQ(m_script->GetNumberForm(), 2);
    EXPECT_EQ(m_script->GetCurrentBgm(), 2);
    EXPECT_TRUE(m_script->GetFlag(5));
    EXPECT_EQ(m_script->GetWork(6), 77);
    tagEskDrawState drawn;
    m_script->GetDrawState(&drawn);
    EXPECT_EQ(std::string(drawn.szSpeaker), Sjis("ミナ"));
    // The music again at its level; only the looping SE that was still active.
    EXPECT_EQ(m_sound.calls,
              (std::vector<std::string>{"BgmOpen bgm\\storm.wav", "BgmPlay 1 0", "BgmSetVolume 940 0 0",
                                        "OpenWave se\\rain.wav 8", "SetVolume se\\rain.wav 0 0 0",
                                        "PlayWave se\\rain.wav 1 0"}));
    // The one-shot in slot 2 is not replayed and slot 3 stays off with its index kept.
    EXPECT_EQ(m_script->GetSeSlot(2).nLoop, 0);
    EXPECT_EQ(m_script->GetSeSlot(3).nActive, 0);
    EXPECT_EQ(m_script->GetSeSlot(3).wIndex, 1);
    // The blob stays for the screen.
    EXPECT_GT(m_state->story.progress.cBlob[PROGRESS_BLOB_SCRIPT].GetSize(), 0u);

    // Continuing plays out SUBR's next page, then its "/" returns to MAIN just after the call
    // line.
    EXPECT_EQ(m_script->Step(), ESK_DISPLAY_PAGE_WAIT);
    EXPECT_EQ(PageLine(0), "second page");
    EXPECT_EQ(m_script->Step(), ESK_DISPLAY_PAGE_WAIT);
    EXPECT_EQ(PageLine(0), "back in main");
    EXPECT_STREQ(m_script->GetFileName(), "MAIN.scn");
    EXPECT_EQ(m_script->GetCallDepth(), 0);
}

TEST_F(EskResumeTest, SoundsSwitchedOffStayOffAndAPlayingSongIsReplaced)
{
    StartInACall();
    ASSERT_TRUE(m_script->StoreState());

    // Resumed over itself: the running music and loops are stopped first.
    m_state->settings[SETTING_SE_OFF] = 1;
    m_sound.calls.clear();
    ASSERT_EQ(m_script->ResumeScenario(), 0);
    EXPECT_TRUE(Called("StopWave se\\rain.wav"));
    EXPECT_TRUE(Called("BgmStop"));
    EXPECT_TRUE(Called("BgmOpen bgm\\storm.wav"));
    EXPECT_FALSE(Called("PlayWave se\\rain.wav 1 0"));

    NewInterpreter();
    m_state->settings[SETTING_SE_OFF] = 0;
    m_state->settings[SETTING_BGM_OFF] = 1;
    // With music off, no BGM is opened, but the looping SE plays.
    ASSERT_EQ(m_script->ResumeScenario(), 0);
    EXPECT_FALSE(Called("BgmOpen bgm\\storm.wav"));
    EXPECT_TRUE(Called("PlayWave se\\rain.wav 1 0"));
    // The index is kept, so switching the music on in the menu brings it back.
    EXPECT_EQ(m_script->GetCurrentBgm(), 2);
}

TEST_F(EskResumeTest, WithoutABlobNothingHappens)
{
    StartWith({"text", "@"});
    ASSERT_EQ(m_script->Step(), ESK_DISPLAY_PAGE_WAIT);
    const DWORD position = m_script->GetReadPosition();
    m_sound.calls.clear();
    // With no script blob, ResumeScenario returns 0 and leaves position and sound untouched.
    EXPECT_EQ(m_script->ResumeScenario(), 0);
    EXPECT_EQ(m_script->GetReadPosition(), position);
    EXPECT_TRUE(m_sound.calls.empty());
}

TEST_F(EskResumeTest, ABlobThatDoesNotFitItsFilesChangesNothing)
{
    StartInACall();
    ASSERT_TRUE(m_script->StoreState());
    const CMem& blob = m_state->story.progress.cBlob[PROGRESS_BLOB_SCRIPT];
    const auto* p = static_cast<const uint8_t*>(blob.GetPtr());
    const std::vector<uint8_t> good(p, p + blob.GetSize());
    // File sizes bound the stored positions; a position equal to the size is accepted, as the end
    // shows.
    const int32_t subSize = static_cast<int32_t>(m_scripts["SUBR.scn"].size());
    const int32_t mainSize = static_cast<int32_t>(m_scripts["MAIN.scn"].size());

    struct Case
    {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> apply;
        LONG result;
    };
    // Names not in the folder or empty give ESK_ERR_SCENARIO_FILE; positions past a file, a depth
    // the blob is too short for, a name without NUL and a short blob give ESK_ERR_SAVED_STATE.
    const std::vector<Case> cases = {
        {"position past the file", [&](auto& b) { PutLe32(b, 352, subSize + 1); }, ESK_ERR_SAVED_STATE},
        {"caller's position past its file", [&](auto& b) { PutLe32(b, 380 + 264, mainSize + 1); },
         ESK_ERR_SAVED_STATE},
        {"missing file", [](auto& b) { std::memcpy(b.data() + 88, "GONE.scn", 9); }, ESK_ERR_SCENARIO_FILE},
        {"missing caller", [](auto& b) { std::memcpy(b.data() + 380, "GONE.scn", 9); },
         ESK_ERR_SCENARIO_FILE},
        {"empty file name", [](auto& b) { b[88] = 0; }, ESK_ERR_SCENARIO_FILE},
        {"depth past the blob", [](auto& b) { PutLe32(b, 372, 2); }, ESK_ERR_SAVED_STATE},
        {"name without NUL", [](auto& b) { std::memset(b.data() + 88, 'A', 264); }, ESK_ERR_SAVED_STATE},
        {"short", [](auto& b) { b.resize(100); }, ESK_ERR_SAVED_STATE},
    };
    // The running interpreter is somewhere else than the blob says.
    ASSERT_EQ(m_script->Step(), ESK_DISPLAY_PAGE_WAIT);
    // Two pages on, the interpreter is back in MAIN at depth 0, so any partial resume would change
    // file, position or depth.
    ASSERT_EQ(m_script->Step(), ESK_DISPLAY_PAGE_WAIT);
    const DWORD position = m_script->GetReadPosition();
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bytes = good;
        c.apply(bytes);
        CMem damaged;
        std::memcpy(damaged.Alloc(static_cast<unsigned>(bytes.size())), bytes.data(), bytes.size());
        // Placed in the record, so ResumeScenario reads this damaged blob.
        m_state->story.progress.cBlob[PROGRESS_BLOB_SCRIPT] = damaged;
        m_sound.calls.clear();
        EXPECT_EQ(m_script->ResumeScenario(), c.result) << c.name;
        EXPECT_STREQ(m_script->GetFileName(), "MAIN.scn") << c.name;
        EXPECT_EQ(m_script->GetReadPosition(), position) << c.name;
        EXPECT_EQ(m_script->GetCallDepth(), 0) << c.name;
        EXPECT_TRUE(m_sound.calls.empty()) << c.name;
        // The record keeps the blob: nothing has served.
        EXPECT_EQ(m_state->story.progress.cBlob[PROGRESS_BLOB_SCRIPT].GetSize(), bytes.size()) << c.name;
    }
    // A position at the very end of the file is its end of data, not past it.
    std::vector<uint8_t> bytes = good;
    // The stored position equals SUBR's size, the last offset accepted.
    PutLe32(bytes, 352, subSize);
    CMem atEnd;
    std::memcpy(atEnd.Alloc(static_cast<unsigned>(bytes.size())), bytes.data(), bytes.size());
    m_state->story.progress.cBlob[PROGRESS_BLOB_SCRIPT] = atEnd;
    EXPECT_EQ(m_script->ResumeScenario(), 0);
    EXPECT_EQ(m_script->GetReadPosition(), static_cast<DWORD>(subSize));
}

TEST_F(EskResumeTest, TheBlobsAreEmptiedOnceTheyHaveServed)
{
    StartWith({"\\Exit(1)"});
    ASSERT_TRUE(m_script->StoreState());
    auto screen = SampleScreenState();
    // WriteEskScreenState fills the screen blob to exactly ESK_SCREEN_STATE_SIZE bytes.
    ASSERT_TRUE(WriteEskScreenState(*screen, &m_state->story.progress.cBlob[PROGRESS_BLOB_SCREEN]));
    EXPECT_EQ(m_state->story.progress.cBlob[PROGRESS_BLOB_SCREEN].GetSize(), ESK_SCREEN_STATE_SIZE);
    auto back = std::make_unique<tagEskScreenState>();
    ASSERT_EQ(ReadEskScreenState(m_state->story.progress.cBlob[PROGRESS_BLOB_SCREEN], back.get()), 0);
    EXPECT_STREQ(back->szChoice[4], "choice 4");

    ProgressRecord copy = m_state->story.progress;
    // Emptied on a copy, so the real record keeps both blobs for the \Exit check below.
    EmptyEskSavedState(&copy);
    EXPECT_EQ(copy.cBlob[0].GetSize() + copy.cBlob[1].GetSize(), 0u);

    // \Exit( empties the script blob and leaves the screen's.
    EXPECT_EQ(m_script->Step(), 0);
    // Step returns 0 but leaves the exit display code.
    EXPECT_EQ(m_script->GetDisplayCode(), ESK_DISPLAY_EXIT);
    EXPECT_EQ(m_state->story.progress.cBlob[PROGRESS_BLOB_SCRIPT].GetSize(), 0u);
    EXPECT_EQ(m_state->story.progress.cBlob[PROGRESS_BLOB_SCREEN].GetSize(), ESK_SCREEN_STATE_SIZE);
}

} // namespace
