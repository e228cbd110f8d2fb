// Reading, jumps, calls, conditions, variables and paging of the scenario interpreter.
#include "EskFixture.h"

#include "AdvTexts.h"

#include <climits>
#include <cstdio>

namespace {

// Fills one printf-style diagnostic template with a single string, so each expectation is built
// from the same kEsk text the interpreter reports; templates without a %s, such as kEskEndOfData,
// ignore the default empty argument.
std::string Format(const char* format, const std::string& text = "")
{
    char buffer[1024];
    // snprintf cuts anything past 1023 bytes and always ends the buffer with a terminator, so no
    // diagnostic can overrun it.
    std::snprintf(buffer, sizeof buffer, format, text.c_str());
    return buffer;
}

// Joins n copies of s; n of zero or less gives an empty string.
std::string Repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

using EskScriptTest = EskFixture;

TEST_F(EskScriptTest, TextAccumulatesUntilThePageWaitAndTheNextStepClearsThePage)
{
    StartWith({"", "Hello", "World" + Sjis("\\▽"), "Next", "@", "\\Exit(0)"});
    // The wait stands inside a text line: Step says so.
    EXPECT_EQ(m_script->Step(), 17);
    EXPECT_EQ(m_script->GetDisplayCode(), ESK_DISPLAY_PAGE_WAIT);
    EXPECT_EQ(m_script->GetTextState(), ESK_TEXT_PAGE_SHOWN);
    // With no window mark in the script, the draw state reports window kind 1.
    tagEskDrawState state;
    m_script->GetDrawState(&state);
    EXPECT_STREQ(state.line[0].text, "Hello");
    EXPECT_STREQ(state.line[1].text, "World");
    EXPECT_EQ(state.line[1].changed, 1);
    EXPECT_EQ(state.nWindowKind, 1);

    // The next Step starts a fresh page: "Next" takes row 0, and row 1 is emptied and marked
    // changed so the emptied row is drawn again.
    EXPECT_EQ(m_script->Step(), ESK_DISPLAY_PAGE_WAIT);
    m_script->GetDrawState(&state);
    EXPECT_STREQ(state.line[0].text, "Next");
    EXPECT_STREQ(state.line[1].text, "");
    EXPECT_EQ(state.line[1].changed, 1);

    // \Exit(0) hands control back with result 0 and the exit display code rather than a page wait.
    EXPECT_EQ(m_script->Step(), 0);
    EXPECT_EQ(m_script->GetDisplayCode(), ESK_DISPLAY_EXIT);
}

TEST_F(EskScriptTest, CallsReturnAndJumpsReachOtherFilesAndAReturnAtDepthZeroRestartsTheFile)
{
    AddScript("MAIN.scn",
              Lines({"ID MAIN", ":START", "<SUB", "after call", ">OTHR->GO", ":SUB", "in sub", "/"}));
    AddScript("OTHR.scn", Lines({"ID OTHR", "first", "@", ":GO", "<OTHR->DEEP", "other", "@", "/", ":DEEP",
                                 "deep", "}/"}));
    ASSERT_EQ(Start(), 0);

    // MAIN calls SUB ("in sub"), "/" returns to "after call", the jump enters OTHR at GO, which
    // calls DEEP ("deep"), and "}/" returns to "other" before the wait; this order is why the four
    // rows read as they do.
    EXPECT_EQ(m_script->Step(), ESK_DISPLAY_PAGE_WAIT);
    EXPECT_EQ(PageLine(0), "in sub");
    EXPECT_EQ(PageLine(1), "after call");
    EXPECT_EQ(PageLine(2), "deep");
    EXPECT_EQ(PageLine(3), "other");
    EXPECT_STREQ(m_script->GetFileName(), "OTHR.scn");
    EXPECT_EQ(m_script->GetCallDepth(), 0);

    // The "/" after that page runs at call depth 0, so OTHR.scn starts over from its top and
    // "first" is shown.
    EXPECT_EQ(m_script->Step(), ESK_DISPLAY_PAGE_WAIT);
    EXPECT_EQ(PageLine(0), "first");
}

TEST_F(EskScriptTest, ConditionBlocksTakeOrSkipWithNestedBlocks)
{
    StartWith({"flg3 = 1", "w004 = 4", "[",         "flg3 == 1", "w004 < 5", "w004 >= 4", "]{",     "taken",
               "}",        "[",        "flg3 != 1", "]",         "{",        "[",         "1 == 1", "]{",
               "nested",   "}",        "skipped",   "}",         "[",        "w004 > 4",  "]{",     "[",
               "]{",       "}",        "}",         "[",         "2 <= 1",   "]{",        "/}",     "[",
               "1 ~ 1",    "]{",       "}",         "after",     "@"});
    // The first block's three conditions all hold, so "taken" is read; every later block is false
    // and is skipped whole, nested true blocks and the "/}" return included.
    EXPECT_EQ(m_script->Step(), ESK_DISPLAY_PAGE_WAIT);
    EXPECT_EQ(PageLine(0), "taken");
    EXPECT_EQ(PageLine(1), "after");
    EXPECT_EQ(PageLine(2), "");
    // The unknown operator "~" leaves its diagnostic but does not stop reading, since "after"
    // still reaches the page.
    EXPECT_EQ(m_script->GetDiagnostic(), Format(kEskBadOperator, "1 ~ 1"));
}

TEST_F(EskScriptTest, AFailedConditionInsideACallReturnsAtASlashLine)
{
    AddScript("MAIN.scn", Lines({"ID MAIN", ":START", "<SUB", "back", "@", ":SUB", "[", "0 == 1", "]{", "/",
                                 "}", "not read"}));
    ASSERT_EQ(Start(), 0);
    // Even while a false block is being skipped, the "/" line inside the call returns, so "not
    // read" never reaches the page.
    EXPECT_EQ(m_script->Step(), ESK_DISPLAY_PAGE_WAIT);
    EXPECT_EQ(PageLine(0), "back");
    EXPECT_EQ(m_script->GetCallDepth(), 0);
}

TEST_F(EskScriptTest, NumbersInTextFollowTheNumberForm)
{
    // Before \CalcForm(0), -12 prints in full-width characters; afterwards it prints as plain
    // ASCII, a lone trailing % stays as text, and the unset flg1 and w005 each print as 0.
    StartWith({"w004 = -12", "A%w004%B", "\\CalcForm(0)", "A%w004%B%", "C%flg1%%w005%", "@"});
    EXPECT_EQ(m_script->Step(), ESK_DISPLAY_PAGE_WAIT);
    EXPECT_EQ(PageLine(0), "A" + Sjis("－１２") + "B");
    EXPECT_EQ(PageLine(1), "A-12B%");
    EXPECT_EQ(PageLine(2), "C00");
}

TEST_F(EskScriptTest, AssignmentLinesStoreIntoTheVariableBlockAndTheGameState)
{
    m_state->story.heroines.resize(2);
    m_state->story.heroines[1].anValue[1] = 10;
    m_state->story.heroines[1].anValue[3] = 100;
    // 0xC7 is binary 11 00 01 11, read two bits a field from the low end.
    m_state->story.progress.b2[0] = 0xC7; // b21 = 3, b22 = 1, b23 = 0, b24 = 3
    StartWith({"w010 = 7",    "w010 = w010 + 5",
               "w011 = w010", "w010 += -3",
               "w010 ++",     "w012 = 20 / 3",
               "w013 = 4",    "w013 *= 3",
               "w014 --",     "w015 = 9 - 11",
               "b23 = 6",     "b440 = 15",
               "b81 = 300",   "flg100 = 1",
               "FLG101 = 1",  "flg2047 = 1",
               "w040 = 15",   "w100 = 9",
               "w100 = 15",   "w024 = 77",
               "w097 = 258",  "w096 = 5",
               "w010 = 5 %",  "w5 = 1",
               "flg100x",     "@"});
    // wN is work slot N-4: w010 goes 7, 12, 9, 10 (slot 6), w012 is 20 / 3 truncated to 6, w014--
    // from 0 gives -1, and b23 = 6 keeps only its two bits, 6 & 3 = 2.
    EXPECT_EQ(m_script->Step(), ESK_DISPLAY_PAGE_WAIT);
    EXPECT_EQ(m_script->GetWork(6), 9 + 1);
    EXPECT_EQ(m_script->GetWork(7), 12);
    EXPECT_EQ(m_script->GetWork(8), 6);
    EXPECT_EQ(m_script->GetWork(9), 12);
    EXPECT_EQ(m_script->GetWork(10), -1);
    EXPECT_EQ(m_script->GetWork(11), -2);
    EXPECT_EQ(m_script->GetSmallValue(2, 3), 2);
    EXPECT_EQ(m_script->GetSmallValue(2, 1), 3);
    EXPECT_EQ(m_script->GetSmallValue(2, 2), 1);
    EXPECT_EQ(m_script->GetSmallValue(2, 4), 3);
    EXPECT_EQ(m_script->GetSmallValue(4, 40), 15);
    EXPECT_EQ(m_script->GetSmallValue(4, 39), 0);
    // An 8-bit field keeps the low byte: 300 becomes 44.
    EXPECT_EQ(m_script->GetSmallValue(8, 1), 300 & 0xFF);
    EXPECT_TRUE(m_script->GetFlag(100));
    EXPECT_FALSE(m_script->GetFlag(101)); // "F" begins no assignment: the line is text
    EXPECT_TRUE(m_script->GetFlag(2047));
    // w040 is heroine 1's value 2, record int 1; int 3 keeps its running total.
    EXPECT_EQ(m_state->story.heroines[1].anValue[1], 15);
    // Raising the value from 10 to 15 adds the difference of 5 to the total: 100 becomes 105.
    EXPECT_EQ(m_state->story.heroines[1].anValue[3], 105);
    const StoryState& s = m_state->story.state;
    // Writing w100 a second time moves the earlier 9 into the previous place.
    EXPECT_EQ(s.nPlace, 15);
    EXPECT_EQ(s.nPrevPlace, 9);
    EXPECT_EQ(s.nMapBlock, 2);
    EXPECT_EQ(s.nPrevMapBlock, 1);
    EXPECT_EQ(m_state->story.result.anValue[0], 77);
    EXPECT_EQ(m_state->story.byDay, 2);
    // Each line that is not a valid assignment falls through to the page as text: an uppercase
    // name, an operator with no operand, a two-digit work name, and a name with trailing letters.
    EXPECT_EQ(PageLine(0), "FLG101 = 1");
    EXPECT_EQ(PageLine(1), "w010 = 5 %");
    EXPECT_EQ(PageLine(2), "w5 = 1");
    EXPECT_EQ(PageLine(3), "flg100x");
    // The variables reach the game state only when the scenario hands them back.
    EXPECT_EQ(m_state->story.progress.anRow[0][6], 0);
}

TEST_F(EskScriptTest, ReadsOfMissingHeroinesAndWordsOutsideTheMapAreZero)
{
    // No heroines exist, so w027 neither stores nor reads anything but 0; w119 lies outside the
    // word map, reads as 0 and leaves a range diagnostic while reading goes on.
    StartWith({"w027 = 5", "w004 = w027", "w005 = w119", "@"});
    EXPECT_EQ(m_script->Step(), ESK_DISPLAY_PAGE_WAIT);
    EXPECT_EQ(m_script->GetWork(0), 0);
    EXPECT_EQ(m_script->GetWork(1), 0);
    EXPECT_EQ(m_script->GetDiagnostic(), Format(kEskWorkRange, "119"));
}

TEST_F(EskScriptTest, LongLinesBreakBeforeTheWidthAndKinsokuCharactersStayOnTheLine)
{
    const std::string a = Sjis("あ");
    // A row holds 22 double-byte characters, so 30 of them split 22 + 8; the 。 after 22 い may not
    // open a row, so it stays as a 23rd character and う wraps; \FontColor(3) is rewritten as \c(3)
    // and does not count toward the width (10 + 12).
    StartWith({Repeat(Sjis("あ"), 30), Repeat(Sjis("い"), 22) + Sjis("。う"),
               Repeat(a, 10) + "\\FontColor(3)" + Repeat(a, 20), "@"});
    EXPECT_EQ(m_script->Step(), ESK_DISPLAY_PAGE_WAIT);
    EXPECT_EQ(PageLine(0), Repeat(a, 22));
    EXPECT_EQ(PageLine(1), Repeat(a, 8));
    EXPECT_EQ(PageLine(2), Repeat(Sjis("い"), 22) + Sjis("。"));
    EXPECT_EQ(PageLine(3), Sjis("う"));
    EXPECT_EQ(PageLine(4), Repeat(a, 10) + "\\c(3)" + Repeat(a, 12));
    EXPECT_EQ(PageLine(5), Repeat(a, 8));
}

TEST_F(EskScriptTest, KinsokuSetHoldsTheSmallKanaPunctuationAndClosingBrackets)
{
    // IsKinsoku looks at the character at the pointer: small kana, the long-vowel mark,
    // punctuation and closing brackets cannot begin a row.
    for (const char* text : {"ぁ", "ッ", "ー", "、", "。", "！", "？", "★", "々", "）", "」", "』", "＞"})
        EXPECT_TRUE(Esk_Script::IsKinsoku(Sjis(text).c_str())) << text;
    // Among ASCII text only the pairs "!!" and "!?" count; "!a" does not.
    EXPECT_TRUE(Esk_Script::IsKinsoku("!!"));
    EXPECT_TRUE(Esk_Script::IsKinsoku("!?"));
    for (const char* text : {"あ", "ア", "「", "（", "!a", "ab"})
        EXPECT_FALSE(Esk_Script::IsKinsoku(Sjis(text).c_str())) << text;
}

TEST_F(EskScriptTest, StarsBecomeControlBytesByFontSize)
{
    // A star becomes byte 0x01 at the starting size and 0x02 after \FontSize(1); the size command
    // itself makes Step return 0 with a font-size code so the screen can apply it.
    StartWith({Sjis("★あ"), "\\FontSize(1)", Sjis("あ★"), "@"});
    EXPECT_EQ(m_script->Step(), 0);
    EXPECT_EQ(m_script->GetDisplayCode(), ESK_DISPLAY_FONT_SIZE);
    EXPECT_EQ(m_script->Step(), ESK_DISPLAY_PAGE_WAIT);
    EXPECT_EQ(PageLine(0), "\x01" + Sjis("あ"));
    EXPECT_EQ(PageLine(1), Sjis("あ") + "\x02");
}

TEST_F(EskScriptTest, MarksSetTheWindowKindAndSkipSelectionBrackets)
{
    // "@0(" and "@1(" set the window kind for the page they open, and the "@(ss" and "@)ss"
    // selection brackets put nothing on the page.
    StartWith({"@0(", "@(ss", "telop", "@)ss", "@", "@1(", "@"});
    EXPECT_EQ(m_script->Step(), ESK_DISPLAY_PAGE_WAIT);
    tagEskDrawState state;
    m_script->GetDrawState(&state);
    EXPECT_EQ(state.nWindowKind, 0);
    EXPECT_STREQ(state.line[0].text, "telop");
    EXPECT_EQ(m_script->Step(), ESK_DISPLAY_PAGE_WAIT);
    m_script->GetDrawState(&state);
    EXPECT_EQ(state.nWindowKind, 1);
}

// One malformed script: the name labels the trace, the lines are run, and the diagnostic is the
// exact expected text.
struct BadScript
{
    const char* name;
    std::vector<std::string> lines;
    std::string diagnostic;
};

TEST_F(EskScriptTest, MalformedLinesStopTheScenarioWithTheirDiagnostic)
{
    const std::vector<BadScript> cases = {
        {"unknown command", {"\\Unknown(1)"}, Format(kEskUnknownCommand, "Unknown(1)")},
        {"assignment without operand", {"flg100 ="}, Format(kEskNoNumber, "flg100 =")},
        {"second operand missing", {"w004 = 1 + w5"}, Format(kEskNoNumber, "w004 = 1 + w5")},
        {"bad condition operand", {"[", "w5 == 1", "]{", "}"}, Format(kEskNoNumber, "w5 == 1")},
        {"condition at the end", {"[", "1 == 1"}, Format(kEskEndOfData)},
        {"bad command argument", {"\\gFlash(1,2,x)"}, Format(kEskNoNumber, "\\gFlash(1,2,x)")},
        {"fade of an unknown kind", {"\\gFade(2,0,1.0)"}, Format(kEskCannotRead, "\\gFade(2,0,1.0)")},
        {"end without exit", {"text"}, Format(kEskEndOfData)},
        {"jump to an unknown file", {">NONE->X"}, Format(kEskNoFile, ">NONE->X")},
        {"arrow too early", {">AB->X"}, Format(kEskBadJump, ">AB->X")},
        {"arrow alone", {">->"}, Format(kEskBadJump, ">->")},
        {"division by zero", {"w004 /= 0"}, Format(kEskDivideByZero, "w004 /= 0")},
        {"two-operand division by zero", {"w004 = 5 / w005"}, Format(kEskDivideByZero, "w004 = 5 / w005")},
        {"random range", {"\\GetRand(w004,0,0)"}, Format(kEskBadRange, "\\GetRand(w004,0,0)")},
        {"random jump over nothing",
         {"\\RandJump(PICK01,flg10,0)"},
         Format(kEskBadRange, "\\RandJump(PICK01,flg10,0)")},
        {"page past 17 lines",
         {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16", "17", "18"},
         Format(kEskPageFull, "18")},
        {"selection without end", {"\\SelStart", "one"}, Format(kEskEndOfData)},
    };
    for (const BadScript& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Fixture scripts, labels and the interpreter are cleared before each case so nothing
        // carries over from the case before.
        m_scripts.clear();
        m_labels.clear();
        m_script.reset();
        StartWith(c.lines);
        // StepToStop reports -1 when the scenario stops on an error.
        EXPECT_EQ(StepToStop(), -1);
        EXPECT_EQ(m_script->GetDisplayCode(), ESK_DISPLAY_ERROR);
        EXPECT_EQ(m_script->GetDiagnostic(), c.diagnostic);
    }
}

TEST_F(EskScriptTest, SeventeenPageLinesFit)
{
    std::vector<std::string> lines;
    for (int i = 1; i <= 17; ++i)
        lines.push_back(std::to_string(i));
    // A page wait on a line of its own makes Step return 0; a wait inside a text line returned 17.
    lines.push_back(Sjis("\\▽"));
    StartWith(lines);
    EXPECT_EQ(m_script->Step(), 0);
    EXPECT_EQ(m_script->GetDisplayCode(), ESK_DISPLAY_PAGE_WAIT);
    EXPECT_EQ(PageLine(16), "17");
}

TEST_F(EskScriptTest, LabelOffsetsOutsideTheFileAreRefused)
{
    for (const char* offset : {"-5", "99999"})
    {
        SCOPED_TRACE(offset);
        m_scripts.clear();
        m_labels.clear();
        m_script.reset();
        // One label sits before the file's start and one far past its end; both are refused when
        // jumped to, and the diagnostic quotes the jump line.
        AddLabel("MAIN", "FAR", offset);
        StartWith({">FAR"});
        EXPECT_EQ(m_script->Step(), -1);
        EXPECT_EQ(m_script->GetDiagnostic(), Format(kEskBadLabel, ">FAR"));
    }
}

TEST_F(EskScriptTest, AStartLabelOutsideTheFileFailsTheStart)
{
    AddScript("MAIN.scn", Lines({"ID MAIN", "text"}));
    AddLabel("MAIN", "START", "4000");
    // An offset of 4000 lies past the end of this short file, so Start itself fails.
    EXPECT_EQ(Start(), ESK_ERR_SCENARIO_FILE);
}

TEST_F(EskScriptTest, AMissingScenarioFileFailsTheStart)
{
    // Event 12 is set while MAIN.scn is the only file added.
    m_state->story.state.nEvent = 12;
    AddScript("MAIN.scn", Lines({"ID MAIN"}));
    EXPECT_EQ(Start(), ESK_ERR_SCENARIO_FILE);
}

TEST_F(EskScriptTest, OverlongLinesAndALeadByteAtTheEndAreReadWithinBounds)
{
    StartWith({"ok", std::string(600, 'x')});
    EXPECT_EQ(m_script->Step(), -1);
    // The diagnostic quotes only the first 511 bytes of the 600-byte line.
    EXPECT_EQ(m_script->GetDiagnostic(), Format(kEskLineTooLong, std::string(511, 'x')));

    m_scripts.clear();
    m_script.reset();
    // The file ends on lead byte 0x82 with no trail byte; the byte is kept on the page, and
    // reading stops at end of data.
    AddScript("MAIN.scn", "ID MAIN\r\n:START\r\nab\x82");
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(m_script->Step(), -1);
    EXPECT_EQ(PageLine(0), "ab\x82");
    EXPECT_EQ(m_script->GetDiagnostic(), Format(kEskEndOfData));
}

TEST_F(EskScriptTest, ALeadByteTakesACarriageReturnIntoTheLine)
{
    // The \r after lead byte 0x82 is taken as its trail byte, so the line runs on to the following
    // \r\n.
    AddScript("MAIN.scn", "ID MAIN\r\n:START\r\nab\x82\r\r\n@\r\n");
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(m_script->Step(), ESK_DISPLAY_PAGE_WAIT);
    EXPECT_EQ(PageLine(0), "ab\x82\r");
}

TEST_F(EskScriptTest, NumberExpansionThatWouldOverflowTheLineIsRefused)
{
    // Each %w004% expands to eleven full-width characters, 22 bytes; 60 of them make 1320 bytes
    // from a 360-byte line, past the line limit, so the line is refused.
    StartWith({"w004 = -1000000000", Repeat("%w004%", 60)});
    EXPECT_EQ(m_script->Step(), -1);
    EXPECT_EQ(m_script->GetDisplayCode(), ESK_DISPLAY_ERROR);
    EXPECT_EQ(m_script->GetDiagnostic(), Format(kEskLineTooLong, Repeat("%w004%", 60)));
}

TEST_F(EskScriptTest, ArithmeticWrapsInsteadOfTrapping)
{
    // INT_MIN / -1 and INT_MAX + 1 both wrap to INT_MIN, and 65536 * 65536 = 2^32 wraps to 0.
    StartWith({"w004 = -2147483648", "w004 /= -1", "w005 = 2147483647", "w005 ++", "w006 = -2147483648 / -1",
               "w007 = 65536 * 65536", "@"});
    EXPECT_EQ(m_script->Step(), ESK_DISPLAY_PAGE_WAIT);
    EXPECT_EQ(m_script->GetWork(0), INT_MIN);
    EXPECT_EQ(m_script->GetWork(1), INT_MIN);
    EXPECT_EQ(m_script->GetWork(2), INT_MIN);
    EXPECT_EQ(m_script->GetWork(3), 0);
}

TEST_F(EskScriptTest, VariableNumbersOutsideTheirRangesStoreNothing)
{
    StartWith({"flg2048 = 1", "flg-1 = 1", "flg99999 = 1", "b20 = 3", "b241 = 3", "b4-2 = 9", "b841 = 1",
               "w004 = flg5000", "@"});
    EXPECT_EQ(m_script->Step(), ESK_DISPLAY_PAGE_WAIT);
    // StoreVariables copies the variables into the game state, so all-zero bytes there show that
    // none of the out-of-range writes landed.
    m_script->StoreVariables();
    const ProgressRecord& p = m_state->story.progress;
    for (uint8_t byte : p.flg)
        EXPECT_EQ(byte, 0);
    for (uint8_t byte : p.b2)
        EXPECT_EQ(byte, 0);
    for (uint8_t byte : p.b4)
        EXPECT_EQ(byte, 0);
    for (uint8_t byte : p.b8)
        EXPECT_EQ(byte, 0);
    EXPECT_EQ(m_script->GetWork(0), 0);
}

TEST_F(EskScriptTest, AScriptThatNeverStopsForTheScreenFails)
{
    // A jump to its own label never reaches a page wait, yet Step returns -1 rather than looping
    // on.
    StartWith({":LOOP", ">LOOP"});
    EXPECT_EQ(m_script->Step(), -1);
    m_scripts.clear();
    m_labels.clear();
    m_script.reset();
    // A call to its own label deepens the call stack on each pass until the depth limit stops it.
    StartWith({":LOOP", "<LOOP"});
    EXPECT_EQ(m_script->Step(), -1);
    EXPECT_EQ(m_script->GetDiagnostic(), Format(kEskCallTooDeep, "<LOOP"));
}

TEST_F(EskScriptTest, ChoiceFlagsReplaceTheFirstFive)
{
    StartWith({"flg0 = 1", "flg4 = 1", "flg5 = 1", "@"});
    EXPECT_EQ(m_script->Step(), ESK_DISPLAY_PAGE_WAIT);
    // SetChoiceFlag(2) clears flg0 to flg4 and sets flg2 alone; flg5 lies outside the five and
    // keeps its value.
    m_script->SetChoiceFlag(2);
    EXPECT_FALSE(m_script->GetFlag(0));
    EXPECT_TRUE(m_script->GetFlag(2));
    EXPECT_FALSE(m_script->GetFlag(4));
    EXPECT_TRUE(m_script->GetFlag(5));
}

} // namespace
