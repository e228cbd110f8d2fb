// The scenario commands: clock, random jumps, the exit's write-back, selections, speakers and sound.
#include "EskFixture.h"

#include "AdvTexts.h"
#include "frame/sound/BgmChannel.h"
#include "platform/testing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using EskCommandTest = EskFixture;

// Builds the diagnostic expected for a rejected time command by formatting the script's own
// message with the offending line; texts longer than the 256-byte buffer are cut by snprintf.
std::string BadTime(const char* line)
{
    char text[256];
    std::snprintf(text, sizeof text, kEskBadTime, line);
    return text;
}

// One command is all lower case and the other all upper case; both must be recognised, and the
// flash arguments 1, 2 and 3 must reach the draw state in order.
TEST_F(EskCommandTest, CommandNamesAreRecognisedInAnyCase)
{
    StartWith({"\\gshakeoff", "\\GFLASH(1,2,3)"});
    EXPECT_EQ(m_script->Step(), 0);
    EXPECT_EQ(m_script->GetDisplayCode(), ESK_DISPLAY_SHAKE_OFF);
    EXPECT_EQ(m_script->Step(), 0);
    EXPECT_EQ(m_script->GetDisplayCode(), ESK_DISPLAY_FLASH);
    tagEskDrawState state;
    m_script->GetDrawState(&state);
    EXPECT_EQ(state.anArg[0], 1);
    EXPECT_EQ(state.anArg[2], 3);
}

// The seconds are stored in tenths: 1.5 becomes 15 and 0.5 becomes 5.
TEST_F(EskCommandTest, FadesScaleTheirSecondsToTenths)
{
    StartWith({"\\gFade(0,2,1.5)", "\\gFade(1,0,0.5)"});
    EXPECT_EQ(m_script->Step(), 0);
    tagEskDrawState state;
    m_script->GetDrawState(&state);
    EXPECT_EQ(state.nDisplayCode, ESK_DISPLAY_FADE_OUT);
    EXPECT_EQ(state.anArg[0], 2);
    EXPECT_EQ(state.anArg[1], 15);
    EXPECT_EQ(m_script->Step(), 0);
    m_script->GetDrawState(&state);
    EXPECT_EQ(state.nDisplayCode, ESK_DISPLAY_FADE_IN);
    EXPECT_EQ(state.anArg[0], 5);
}

// After TimeSet(23:30), checks against an equal, an earlier and a later time store 1, 2 and 3.
// TimeAdd(25:00) gives 48:30, two days on from day 3, so day 5 at 0:30, and w096 then reads back
// the minutes, 30.
TEST_F(EskCommandTest, ClockCommandsSetAddAndCompare)
{
    m_state->story.byDay = 3;
    StartWith({"\\TimeSet(23:30)", "\\TimeCheck(23:30) w004", "\\TimeCheck(22:00) w005",
               "\\TimeCheck(23:31) w006", "\\TimeAdd(25:00)", "w007 = w096", "\\TimeSet(99:00)", "@"});
    EXPECT_EQ(m_script->Step(), ESK_DISPLAY_PAGE_WAIT);
    EXPECT_EQ(m_script->GetWork(0), 1);
    EXPECT_EQ(m_script->GetWork(1), 2);
    EXPECT_EQ(m_script->GetWork(2), 3);
    EXPECT_EQ(m_state->story.byDay, 5);
    EXPECT_EQ(m_state->story.byHour, 0);
    EXPECT_EQ(m_state->story.byMinute, 30);
    EXPECT_EQ(m_script->GetWork(3), 30);
    // A time past the day's end leaves the clock alone and says so.
    EXPECT_EQ(m_script->GetDiagnostic(), BadTime("\\TimeSet(99:00)"));
    // Empties the fixture's scripts, labels and interpreter so a second script can start, while
    // the story state and its clock at day 5, 0:30 carry over.
    m_scripts.clear();
    m_labels.clear();
    m_script.reset();
    // Minute 60 is out of range, so the clock must still read 0:30 afterwards.
    StartWith({"\\TimeSet(12:60)", "@"});
    EXPECT_EQ(m_script->Step(), ESK_DISPLAY_PAGE_WAIT);
    EXPECT_EQ(m_state->story.byHour, 0);
    EXPECT_EQ(m_state->story.byMinute, 30);
    EXPECT_EQ(m_script->GetDiagnostic(), BadTime("\\TimeSet(12:60)"));
}

// The jump covers flags 10 to 12 and labels PICK01 to PICK03; each page returns to AGAIN, so three
// rounds must visit all three pages once each and set all three flags.
TEST_F(EskCommandTest, RandomJumpDrawsAClearFlagAndStillJumpsWhenAllAreSet)
{
    StartWith({":AGAIN", "\\RandJump(PICK01,flg10,3)", ":PICK01", "one", "@", ">AGAIN", ":PICK02", "two", "@",
               ">AGAIN", ":PICK03", "three", "@", ">AGAIN"});
    std::vector<std::string> seen;
    for (int round = 0; round < 3; ++round)
    {
        EXPECT_EQ(m_script->Step(), ESK_DISPLAY_PAGE_WAIT);
        seen.push_back(PageLine(0));
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"one", "three", "two"}));
    for (int flag = 10; flag <= 12; ++flag)
        EXPECT_TRUE(m_script->GetFlag(flag));
    // With every flag already set, a fourth draw must still land on one of the three pages instead
    // of falling through.
    EXPECT_EQ(m_script->Step(), ESK_DISPLAY_PAGE_WAIT);
    const std::string page = PageLine(0);
    EXPECT_TRUE(page == "one" || page == "two" || page == "three") << page;
}

TEST_F(EskCommandTest, GetRandStoresAValueInTheRange)
{
    // Only the range 0 to 14 is asserted for w004, and a flag target given 1 and 2 must come out
    // set.
    StartWith({"\\GetRand(w004,5,10)", "\\GetRand(flg3,1,2)", "@"});
    EXPECT_EQ(m_script->Step(), ESK_DISPLAY_PAGE_WAIT);
    EXPECT_GE(m_script->GetWork(0), 0);
    EXPECT_LT(m_script->GetWork(0), 15);
    EXPECT_TRUE(m_script->GetFlag(3));
}

// The exit runs inside a subroutine and must unwind the call stack. The values written back show
// the mapping: flg7 is the top bit of the first flag byte, b83 is b8[2], w004 and w005 are the
// first row, and w101 becomes the event number.
TEST_F(EskCommandTest, ExitWritesTheVariablesBackAndRecordsEndings)
{
    std::memcpy(m_state->story.progress.cBlob[PROGRESS_BLOB_SCRIPT].Alloc(4), "keep", 4);
    StartWith({"<SUB", ":SUB", "w101 = 12", "flg7 = 1", "b83 = 9", "w004 = 3", "w005 = 1", "\\Exit(4)"});
    EXPECT_EQ(m_script->Step(), 0);
    EXPECT_EQ(m_script->GetDisplayCode(), ESK_DISPLAY_EXIT);
    EXPECT_TRUE(m_script->IsExitPending());
    EXPECT_EQ(m_script->GetCallDepth(), 0);
    const ProgressRecord& p = m_state->story.progress;
    EXPECT_EQ(p.flg[0], 0x80);
    EXPECT_EQ(p.b8[2], 9);
    EXPECT_EQ(p.anRow[0][0], 3);
    EXPECT_EQ(p.anRow[0][1], 1);
    // The script blob filled with four bytes beforehand must be emptied by the exit.
    EXPECT_EQ(p.cBlob[PROGRESS_BLOB_SCRIPT].GetSize(), 0u);
    EXPECT_EQ(m_state->story.state.nEvent, 12);
    // Exit(4) must mark a title picture and an ending in the settings and save twice.
    EXPECT_EQ(m_state->settings[SETTING_TITLE_PICTURE] & 8, 8);
    EXPECT_EQ(m_state->settings[SETTING_ENDINGS] & 2, 2);
    EXPECT_EQ(m_nSaves, 2);
}

// An exit with argument 0 changes no title bits and saves nothing.
TEST_F(EskCommandTest, ExitToAnotherScenarioRecordsNoEnding)
{
    StartWith({"w004 = 3", "\\Exit(0)"});
    const int32_t titles = m_state->settings[SETTING_TITLE_PICTURE];
    EXPECT_EQ(m_script->Step(), 0);
    EXPECT_EQ(m_script->GetDisplayCode(), ESK_DISPLAY_EXIT);
    EXPECT_EQ(m_state->settings[SETTING_TITLE_PICTURE], titles);
    EXPECT_EQ(m_nSaves, 0);
}

TEST_F(EskCommandTest, PictureAndMovieBitsAreSavedInTheSettings)
{
    // Three commands, one scene change with picture 533, a movie and another scene change, must
    // lead to exactly two saves in total.
    StartWith({"\\SceneChg(0,533,0,0,0,0,0)", "\\Movie(40)", "\\SceneChg(0,1012,0,0,0,0,0)"});
    EXPECT_EQ(m_script->Step(), 0);
    EXPECT_EQ(m_script->GetDisplayCode(), ESK_DISPLAY_SCENE_CHANGE);
    EXPECT_EQ(m_state->settings[SETTING_PICTURE_BITS + 1] & 2, 2);
    EXPECT_EQ(m_script->Step(), 0);
    EXPECT_EQ(m_script->GetDisplayCode(), ESK_DISPLAY_MOVIE);
    EXPECT_EQ(m_state->settings[SETTING_MOVIE_BITS + 1] & 0x80, 0x80);
    EXPECT_EQ(m_script->Step(), 0);
    EXPECT_EQ(m_nSaves, 2);
}

TEST_F(EskCommandTest, SelectionCollectsFiveChoicesAtMost)
{
    m_state->story.progress.anRow[0][0] = 7;
    // Six candidate lines follow SelStart, so "6" is dropped. %w004% is replaced by the full-width
    // digit of the value 7, the star becomes byte 1, and the 40-character line is cut to 34.
    StartWith({"Which one?", "@(ss", "\\SelStart", "first %w004%", Sjis("二番目★"), std::string(40, 'x'), "4",
               "5", "6", "@)ss", "after", "@"});
    EXPECT_EQ(m_script->Step(), 0);
    tagEskDrawState state;
    m_script->GetDrawState(&state);
    EXPECT_EQ(state.nDisplayCode, ESK_DISPLAY_SELECTION);
    EXPECT_EQ(m_script->GetTextState(), ESK_TEXT_SELECTION_SHOWN);
    EXPECT_EQ(state.nChoiceCount, 5);
    EXPECT_EQ(std::string(state.szChoice[0]), "first " + Sjis("７"));
    EXPECT_EQ(std::string(state.szChoice[1]), Sjis("二番目") + "\x01");
    EXPECT_EQ(std::string(state.szChoice[2]), std::string(34, 'x'));
    EXPECT_EQ(std::string(state.szChoice[4]), "5");
    EXPECT_STREQ(state.line[0].text, "Which one?");

    // Choosing with SetChoiceFlag(1) sets flag 1 and lets the script continue to the text after
    // the selection block.
    m_script->SetChoiceFlag(1);
    EXPECT_EQ(m_script->Step(), ESK_DISPLAY_PAGE_WAIT);
    EXPECT_EQ(PageLine(0), "after");
    EXPECT_TRUE(m_script->GetFlag(1));
}

TEST_F(EskCommandTest, SpeakerNamesComeFromTheSystemTable)
{
    // A non-numeric speaker argument keeps the previous name, and 0 clears it.
    StartWith({"\\Speaker(1)", "@", "\\Speaker(x)", "@", "\\Speaker(0)", "@"});
    tagEskDrawState state;
    EXPECT_EQ(m_script->Step(), ESK_DISPLAY_PAGE_WAIT);
    m_script->GetDrawState(&state);
    EXPECT_EQ(std::string(state.szSpeaker), Sjis("ミナ"));
    EXPECT_EQ(m_script->Step(), ESK_DISPLAY_PAGE_WAIT);
    m_script->GetDrawState(&state);
    EXPECT_EQ(std::string(state.szSpeaker), Sjis("ミナ"));
    EXPECT_EQ(m_script->Step(), ESK_DISPLAY_PAGE_WAIT);
    m_script->GetDrawState(&state);
    EXPECT_STREQ(state.szSpeaker, "");
}

TEST_F(EskCommandTest, SaveLabelsAreCutAtACharacterBoundary)
{
    // Adding the two-byte character would cross the label limit, so it is dropped whole instead of
    // being split, leaving only the 27 ASCII bytes.
    StartWith({"\\SaveLabel(" + std::string(27, 'a') + Sjis("あ") + ")", "@"});
    EXPECT_EQ(m_script->Step(), ESK_DISPLAY_PAGE_WAIT);
    EXPECT_EQ(std::string(m_script->GetSaveLabel()), std::string(27, 'a'));
}

TEST_F(EskCommandTest, TimedWaitsHoldStepUntilTheirEnd)
{
    // The virtual clock makes the wait deterministic: 0.3 s in, Step still returns 0 with no
    // display code, and at 0.6 s the page is reached.
    PlatformTesting::UseVirtualClock(true);
    StartWith({"\\Wait(0.5)", "@"});
    EXPECT_EQ(m_script->Step(), 0);
    EXPECT_EQ(m_script->GetDisplayCode(), ESK_DISPLAY_WAIT);
    PlatformTesting::AdvanceVirtualClock(0.3);
    EXPECT_EQ(m_script->Step(), 0);
    EXPECT_EQ(m_script->GetDisplayCode(), ESK_DISPLAY_NONE);
    PlatformTesting::AdvanceVirtualClock(0.3);
    EXPECT_EQ(m_script->Step(), ESK_DISPLAY_PAGE_WAIT);
    PlatformTesting::UseVirtualClock(false);
}

// ---------------------------------------------------------------------------------------------------------
// Sound

TEST_F(EskCommandTest, MusicOpensPlaysAndThenTakesTheScriptsLevel)
{
    // With the settings volume at 300, opening index 1 plays calm.wav at the derived level 1240.
    // The second command keeps index 1, so only the volume moves, over 1000 ms for its 1.0 s.
    m_state->settings[SETTING_BGM_VOLUME] = 300;
    StartWith({"\\Bgm(1,1,2,0,0)", "@", "\\Bgm(1,1,1,0,1.0)", "@", "\\Bgm(1,2,3,0,0.2)", "@"});
    EXPECT_EQ(m_script->Step(), ESK_DISPLAY_PAGE_WAIT);
    EXPECT_EQ(m_sound.calls,
              (std::vector<std::string>{"BgmOpen bgm\\calm.wav", "BgmPlay 1 0", "BgmSetVolume 1240 0 0"}));
    EXPECT_EQ(m_script->GetCurrentBgm(), 1);

    m_sound.calls.clear();
    EXPECT_EQ(m_script->Step(), ESK_DISPLAY_PAGE_WAIT);
    EXPECT_EQ(m_sound.calls, (std::vector<std::string>{"BgmSetVolume 2180 0 1000"}));

    // A fade-out of 0 with the music playing: stopped at once; a short fade-in becomes 500 ms.
    m_sound.calls.clear();
    EXPECT_EQ(m_script->Step(), ESK_DISPLAY_PAGE_WAIT);
    EXPECT_EQ(m_sound.calls, (std::vector<std::string>{"BgmStop", "BgmClose", "BgmOpen bgm\\storm.wav",
                                                       "BgmPlay 5 500", "BgmSetVolume 300 0 500"}));
    EXPECT_EQ(m_script->GetCurrentBgm(), 2);
}

TEST_F(EskCommandTest, MusicSwitchWaitsForTheFadeOutAndAVoiceDoesNotReplaceIt)
{
    // A switch with a 0.2 s fade-out only starts the fade, widened to 500 ms, and leaves index 2
    // pending while 1 stays current; the voice plays alongside and changes neither.
    StartWith({"\\Bgm(1,1,3,0,0)", "@", "\\Bgm(1,2,3,0.2,0)", "\\Voice(v001,3)", "@"});
    EXPECT_EQ(m_script->Step(), ESK_DISPLAY_PAGE_WAIT);
    m_sound.calls.clear();
    EXPECT_EQ(m_script->Step(), ESK_DISPLAY_PAGE_WAIT);
    EXPECT_EQ(m_sound.calls,
              (std::vector<std::string>{"BgmSetFadeOut 500", "OpenWave voice\\v001.wav 8",
                                        "SetVolume voice\\v001.wav 0 0 0", "PlayWave voice\\v001.wav 16 0"}));
    EXPECT_EQ(m_script->GetCurrentBgm(), 1);
    EXPECT_EQ(m_script->GetPendingBgm(), 2);
    tagEskDrawState state;
    m_script->GetDrawState(&state);
    EXPECT_STREQ(state.szVoice, "v001");

    m_sound.calls.clear();
    // Only the exact WM_BGM_END message completes the pending switch; a different message is
    // ignored.
    m_script->OnBgmEnd(WM_BGM_END + 1);
    EXPECT_TRUE(m_sound.calls.empty());
    m_script->OnBgmEnd(WM_BGM_END);
    EXPECT_EQ(m_sound.calls, (std::vector<std::string>{"BgmStop", "BgmClose", "BgmOpen bgm\\storm.wav",
                                                       "BgmPlay 1 0", "BgmSetVolume 0 0 0"}));
    EXPECT_EQ(m_script->GetCurrentBgm(), 2);
    EXPECT_EQ(m_script->GetPendingBgm(), 0);

    // Leaving the page stops the voice.
    m_sound.calls.clear();
    m_script->Step();
    EXPECT_EQ(m_sound.calls.front(), "StopWave voice\\v001.wav");
}

TEST_F(EskCommandTest, MusicOffOnlyRemembersTheIndexAndStopAtZeroFadesOut)
{
    // With music switched off no sound calls are made, but the index is still recorded so it can
    // be played later.
    m_state->settings[SETTING_BGM_OFF] = 1;
    StartWith({"\\Bgm(1,2,3,0,0)", "@", "\\Bgm(0,0,0,1.0,0)", "@"});
    EXPECT_EQ(m_script->Step(), ESK_DISPLAY_PAGE_WAIT);
    EXPECT_TRUE(m_sound.calls.empty());
    EXPECT_EQ(m_script->GetCurrentBgm(), 2);
    m_state->settings[SETTING_BGM_OFF] = 0;
    m_sound.m_bPlaying = true;
    // Index 0 with the music playing fades it out over the given second and clears the current
    // index.
    EXPECT_EQ(m_script->Step(), ESK_DISPLAY_PAGE_WAIT);
    EXPECT_EQ(m_sound.calls, (std::vector<std::string>{"BgmSetFadeOut 1000"}));
    EXPECT_EQ(m_script->GetCurrentBgm(), 0);
}

TEST_F(EskCommandTest, AMissingMusicEntryFailsTheCommand)
{
    // Index 9 has no music entry, so Step returns -1 and the display code reports an error.
    StartWith({"\\Bgm(1,9,3,0,0)", "@"});
    EXPECT_EQ(m_script->Step(), -1);
    EXPECT_EQ(m_script->GetDisplayCode(), ESK_DISPLAY_ERROR);
}

TEST_F(EskCommandTest, SoundEffectsLoopAndComeBackUnlessDeactivated)
{
    m_state->settings[SETTING_SE_VOLUME] = 100;
    // Only the first command reaches the sound layer: slot 2 opens rain.wav at the settings volume
    // of 100 and loops; the command for slot 9 issues no calls and slot 3 stays inactive.
    StartWith({"\\Se(2,3,1,2)", "\\Se(9,3,1,2)", "\\Se(3,5,0,9)", "@", "\\SeStateChg(2)", "@",
               "\\Se(2,0,0,0)", "@"});
    EXPECT_EQ(m_script->Step(), ESK_DISPLAY_PAGE_WAIT);
    EXPECT_EQ(m_sound.calls,
              (std::vector<std::string>{"OpenWave se\\rain.wav 8", "SetVolume se\\rain.wav 100 0 0",
                                        "PlayWave se\\rain.wav 1 0"}));
    const tagEskSeSlot& slot = m_script->GetSeSlot(2);
    EXPECT_EQ(slot.wIndex, 2);
    EXPECT_EQ(slot.byLevel, 3);
    EXPECT_EQ(slot.nLoop, 1);
    EXPECT_EQ(slot.nActive, 1);
    EXPECT_EQ(m_script->GetSeSlot(3).nActive, 0);

    m_sound.calls.clear();
    // StopSe stops and closes the active looping effect, and RestartSe reopens and replays it from
    // the slot's record.
    m_script->StopSe();
    EXPECT_EQ(m_sound.calls, (std::vector<std::string>{"StopWave se\\rain.wav", "CloseWave se\\rain.wav"}));
    m_sound.calls.clear();
    m_script->RestartSe();
    EXPECT_EQ(m_sound.calls,
              (std::vector<std::string>{"OpenWave se\\rain.wav 8", "SetVolume se\\rain.wav 100 0 0",
                                        "PlayWave se\\rain.wav 1 0"}));

    // SeStateChg(2) clears slot 2's active mark, so a later restart plays nothing; Se(2,0,0,0)
    // then empties the slot.
    EXPECT_EQ(m_script->Step(), ESK_DISPLAY_PAGE_WAIT);
    EXPECT_EQ(m_script->GetSeSlot(2).nActive, 0);
    m_script->StopSe();
    m_sound.calls.clear();
    m_script->RestartSe();
    EXPECT_TRUE(m_sound.calls.empty());

    EXPECT_EQ(m_script->Step(), ESK_DISPLAY_PAGE_WAIT);
    EXPECT_EQ(m_script->GetSeSlot(2).wIndex, 0);
}

TEST_F(EskCommandTest, VoiceOffIgnoresTheVoiceAndRestartBgmReplaysTheCurrentMusic)
{
    // With voices off the voice command is ignored and leaves no voice name in the draw state.
    m_state->settings[SETTING_VOICE_OFF] = 1;
    StartWith({"\\Voice(v002,3)", "\\Bgm(1,2,4,0,0)", "@"});
    EXPECT_EQ(m_script->Step(), ESK_DISPLAY_PAGE_WAIT);
    tagEskDrawState state;
    m_script->GetDrawState(&state);
    EXPECT_STREQ(state.szVoice, "");
    m_sound.calls.clear();
    // RestartBgm stops and closes whatever is open, then reopens and plays the current index 2
    // from the start.
    m_script->RestartBgm();
    EXPECT_EQ(m_sound.calls, (std::vector<std::string>{"BgmStop", "BgmClose", "BgmOpen bgm\\storm.wav",
                                                       "BgmPlay 1 0", "BgmSetVolume 0 0 0"}));
}

} // namespace
