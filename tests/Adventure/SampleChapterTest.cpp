// The sample chapter played scene by scene over the sample game folder, as the adventure screen drives the
// interpreter, against golden traces in golden/*.txt (UTF-8; ORN_UPDATE_GOLDEN=1 rewrites them). The state
// carries over from scene to scene as in a new game.
#include "EskTrace.h"
#include "frame/state/GameState.h"
#include "screens/ParamTask.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

::testing::AssertionResult MatchesGoldenTrace(const std::string& name, const std::string& actual)
{
    const std::string path = std::string(ADV_GOLDEN_DIR) + "/" + name + ".txt";
    const char* update = std::getenv("ORN_UPDATE_GOLDEN");
    if (update && std::strcmp(update, "1") == 0)
    {
        std::ofstream out(path, std::ios::binary);
        out << actual;
        if (!out)
            return ::testing::AssertionFailure() << "cannot write " << path;
        return ::testing::AssertionSuccess();
    }
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return ::testing::AssertionFailure()
               << "no golden trace " << path << " (run with ORN_UPDATE_GOLDEN=1)";
    std::stringstream golden;
    golden << in.rdbuf();
    if (golden.str() == actual)
        return ::testing::AssertionSuccess();
    std::istringstream a(actual), g(golden.str());
    std::string lineA, lineG;
    for (int line = 1;; ++line)
    {
        const bool moreA = static_cast<bool>(std::getline(a, lineA));
        const bool moreG = static_cast<bool>(std::getline(g, lineG));
        if (!moreA && !moreG)
            break;
        if (moreA != moreG || lineA != lineG)
            return ::testing::AssertionFailure()
                   << path << " differs from line " << line << ":\n  golden: " << (moreG ? lineG : "(end)")
                   << "\n  traced: " << (moreA ? lineA : "(end)") << "\nwhole trace:\n"
                   << actual;
    }
    return ::testing::AssertionFailure() << path << " differs";
}

// Every talk page with a speaker shows that speaker's mini face (the face table keys them by speaker), so the
// face window is never an empty box; telop pages have no face window. The trace's faces step (code 17) gives
// the mini face first, a page step (code 9) its speaker first.
::testing::AssertionResult EveryTalkPageShowsItsSpeakersFace(const std::string& trace)
{
    std::istringstream in(trace);
    int miniFace = 0;
    for (std::string line; std::getline(in, line);)
    {
        const size_t args = line.find(" args ");
        if (args == std::string::npos)
            continue;
        const int first = std::atoi(line.c_str() + args + 6);
        if (line.find(" code 17 ") != std::string::npos)
            miniFace = first;
        else if (line.find(" code 9 ") != std::string::npos && line.find(" speaker ") != std::string::npos &&
                 line.find(" telop") == std::string::npos && miniFace != first)
            return ::testing::AssertionFailure()
                   << "mini face " << miniFace << " on the page of speaker " << first << ": " << line;
    }
    return ::testing::AssertionSuccess();
}

// The talk window shows the first three page lines; a talk page that runs on past them would lose its end.
::testing::AssertionResult EveryTalkPageFitsTheWindow(const std::string& trace)
{
    std::istringstream in(trace);
    bool talk = false;
    for (std::string line; std::getline(in, line);)
    {
        if (line.rfind("step ", 0) == 0)
            talk = line.find(" code 9 ") != std::string::npos && line.find(" telop") == std::string::npos;
        else if (talk && line.rfind("  page ", 0) == 0 && std::atoi(line.c_str() + 7) > 2)
            return ::testing::AssertionFailure() << "a talk page past its third line: " << line;
    }
    return ::testing::AssertionSuccess();
}

struct Played
{
    EskTraceEnd end = ESK_TRACE_FAILED;
    int exitTo = -1; // the exit's first argument
    std::string text;
};

class SampleChapter : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_trace.Open(GAME_DIR)) << m_trace.Text(); }

    // Runs the scene to its exit, ends the interpreter and writes down what the exit left in the state.
    Played Play(int scenario, int choice = 0)
    {
        Played played;
        if (m_trace.Start(scenario) != 0)
        {
            played.text = m_trace.TakeText();
            return played;
        }
        played.end = m_trace.Run(2000, choice);
        if (played.end == ESK_TRACE_EXIT)
        {
            tagEskDrawState drawn;
            m_trace.Script()->GetDrawState(&drawn);
            played.exitTo = drawn.anArg[0];
        }
        m_trace.End();
        m_trace.PrintVariables();
        played.text = m_trace.TakeText();
        return played;
    }

    // A new game from its first scene, with `choice` as the first answer, to the return after the battle;
    // the text of the return.
    std::string PlayToTheReturn(int choice)
    {
        for (const auto& [scenario, answer] : {std::pair{1, choice}, {2, 0}, {101, 0}, {109, 0}, {3, 0}})
        {
            const Played p = Play(scenario, answer);
            EXPECT_EQ(p.end, ESK_TRACE_EXIT) << scenario << "\n" << p.text;
        }
        const Played p = Play(4);
        EXPECT_EQ(p.end, ESK_TRACE_EXIT) << p.text;
        return p.text;
    }

    bool Flag(int n) const { return (m_trace.State().story.progress.flg[n / 8] >> (n % 8)) & 1; }
    int B8(int n) const { return m_trace.State().story.progress.b8[n - 1]; }
    int W(int n) const { return m_trace.State().story.progress.anRow[(n - 4) / 10][(n - 4) % 10]; }
    int NextScenario() const { return m_trace.State().story.state.nEvent; }

    mutable EskTrace m_trace;
};

TEST_F(SampleChapter, PlaysTheChapterInStoryOrder)
{
    // The opening, first answer: the eyecatch (5) leads on to scenario 2.
    Played p = Play(1, 0);
    ASSERT_EQ(p.end, ESK_TRACE_EXIT) << p.text;
    EXPECT_EQ(p.exitTo, 5);
    EXPECT_EQ(NextScenario(), 2);
    EXPECT_TRUE(Flag(1));
    EXPECT_FALSE(Flag(0));
    EXPECT_EQ(B8(1), 1);
    EXPECT_TRUE(MatchesGoldenTrace("s001_start_choice0", p.text));
    EXPECT_TRUE(EveryTalkPageShowsItsSpeakersFace(p.text));
    EXPECT_TRUE(EveryTalkPageFitsTheWindow(p.text));

    // After the eyecatch: the map's state, out to the map (1).
    p = Play(2);
    ASSERT_EQ(p.end, ESK_TRACE_EXIT) << p.text;
    EXPECT_EQ(p.exitTo, 1);
    EXPECT_EQ(m_trace.State().story.byHour, 9);
    EXPECT_TRUE(MatchesGoldenTrace("s001_mapin", p.text));
    EXPECT_TRUE(EveryTalkPageShowsItsSpeakersFace(p.text));
    EXPECT_TRUE(EveryTalkPageFitsTheWindow(p.text));

    // The first map event goes back to the map; the second leads to the briefing (scenario 3, exit 0).
    p = Play(101);
    ASSERT_EQ(p.end, ESK_TRACE_EXIT) << p.text;
    EXPECT_EQ(p.exitTo, 1);
    EXPECT_EQ(m_trace.State().story.byHour, 12);
    EXPECT_TRUE(MatchesGoldenTrace("e100_ev101", p.text));
    EXPECT_TRUE(EveryTalkPageShowsItsSpeakersFace(p.text));
    EXPECT_TRUE(EveryTalkPageFitsTheWindow(p.text));
    p = Play(109);
    ASSERT_EQ(p.end, ESK_TRACE_EXIT) << p.text;
    EXPECT_EQ(p.exitTo, 0);
    EXPECT_EQ(NextScenario(), 3);
    EXPECT_EQ(m_trace.State().story.byHour, 15);
    EXPECT_TRUE(MatchesGoldenTrace("e100_ev109", p.text));
    EXPECT_TRUE(EveryTalkPageShowsItsSpeakersFace(p.text));
    EXPECT_TRUE(EveryTalkPageFitsTheWindow(p.text));

    // The briefing hands the battle (2) its map code in w004 and resumes at scenario 4.
    p = Play(3);
    ASSERT_EQ(p.end, ESK_TRACE_EXIT) << p.text;
    EXPECT_EQ(p.exitTo, 2);
    EXPECT_EQ(W(4), 0x0101);
    EXPECT_EQ(NextScenario(), 4);
    EXPECT_TRUE(MatchesGoldenTrace("s002_brief", p.text));
    EXPECT_TRUE(EveryTalkPageShowsItsSpeakersFace(p.text));
    EXPECT_TRUE(EveryTalkPageFitsTheWindow(p.text));

    // The return runs on into the ending and back to the title (4), which records ending 1.
    p = Play(4);
    ASSERT_EQ(p.end, ESK_TRACE_EXIT) << p.text;
    EXPECT_EQ(p.exitTo, 4);
    EXPECT_EQ(m_trace.State().settings[SETTING_TITLE_PICTURE] & 2, 2);
    EXPECT_TRUE(MatchesGoldenTrace("s002_return", p.text));
    EXPECT_TRUE(EveryTalkPageShowsItsSpeakersFace(p.text));
    EXPECT_TRUE(EveryTalkPageFitsTheWindow(p.text));

    // The ending on its own, as a saved game at its start plays it.
    p = Play(5);
    ASSERT_EQ(p.end, ESK_TRACE_EXIT) << p.text;
    EXPECT_EQ(p.exitTo, 4);
    EXPECT_TRUE(MatchesGoldenTrace("s003_ending", p.text));
    EXPECT_TRUE(EveryTalkPageShowsItsSpeakersFace(p.text));
    EXPECT_TRUE(EveryTalkPageFitsTheWindow(p.text));
}

// The parameter screen the return shows holds each heroine's value out of ten, the value the page names, and
// 遥's words follow the first answer.
TEST_F(SampleChapter, TheParameterScreenShowsTheValuesTheStoryGave)
{
    const struct
    {
        int choice;
        int values[5];
        const char* named; // the page's words on 遥's value
        const char* said;
        const char* unsaid;
    } cases[] = {
        {0, {6, 5, 4, 2, 5}, "遥の評価は６になった", "後ろにあなたがいてくれたから", "止めてくれてよかった"},
        {1, {5, 5, 4, 2, 5}, "遥の評価は５になった", "止めてくれてよかった", "後ろにあなたがいてくれたから"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.choice);
        // A new game each time, as the title starts one.
        m_trace.State().story.Reset();
        ASSERT_TRUE(m_trace.Open(GAME_DIR)) << m_trace.Text();
        const std::string text = PlayToTheReturn(c.choice);
        const std::vector<HeroineRecord>& heroines = m_trace.State().story.heroines;
        ASSERT_EQ(heroines.size(), 5u);
        for (size_t i = 0; i < heroines.size(); ++i)
        {
            EXPECT_EQ(heroines[i].anValue[5], 10) << "heroine " << i << "'s maximum";
            EXPECT_EQ(heroines[i].anValue[4], c.values[i]) << "heroine " << i;
            EXPECT_EQ(ParamBarCount(heroines[i]), c.values[i]) << "heroine " << i << "'s bars";
        }
        EXPECT_NE(text.find(c.named), std::string::npos) << text;
        EXPECT_NE(text.find(c.said), std::string::npos) << text;
        EXPECT_EQ(text.find(c.unsaid), std::string::npos) << text;
    }
}

// 美咲's words after the battle follow its results as the battle task leaves them: the five units' lost marks
// (result ints 6-10) and her kills (her record's int 11). Kills made by a unit that was lost are not
// credited to the record, so when her own unit (2) was lost she speaks of that, whatever the record says.
TEST_F(SampleChapter, TheReturnSaysWhatTheBattleDid)
{
    const struct
    {
        int lostSlot; // 0: none lost
        int kills;
        std::vector<const char*> said;
        std::vector<const char*> unsaid;
    } cases[] = {
        {0, 2, {"全機帰還", "あたしも落とした"}, {"脱出できた", "一機も落とせなかった", "落とされちゃった"}},
        {0, 0, {"全機帰還", "一機も落とせなかった"}, {"脱出できた", "あたしも落とした", "落とされちゃった"}},
        {5, 1, {"脱出できた", "あたしも落とした"}, {"全機帰還", "一機も落とせなかった", "落とされちゃった"}},
        {5, 0, {"脱出できた", "一機も落とせなかった"}, {"全機帰還", "あたしも落とした", "落とされちゃった"}},
        {2, 0, {"脱出できた", "落とされちゃった"}, {"全機帰還", "一機も落とせなかった", "あたしも落とした"}},
        {2, 1, {"脱出できた", "落とされちゃった"}, {"全機帰還", "一機も落とせなかった", "あたしも落とした"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.lostSlot * 10 + c.kills);
        m_trace.State().story.Reset();
        ASSERT_TRUE(m_trace.Open(GAME_DIR)) << m_trace.Text();
        for (const auto& [scenario, answer] : {std::pair{1, 0}, {2, 0}, {101, 0}, {109, 0}, {3, 0}})
            ASSERT_EQ(Play(scenario, answer).end, ESK_TRACE_EXIT) << scenario;
        GameState& state = m_trace.State();
        ASSERT_GE(state.story.heroines.size(), 2u);
        state.story.heroines[1].anValue[11] = c.kills;
        if (c.lostSlot)
            state.story.result.anValue[5 + c.lostSlot] = 1;
        const Played p = Play(4);
        ASSERT_EQ(p.end, ESK_TRACE_EXIT) << p.text;
        for (const char* words : c.said)
            EXPECT_NE(p.text.find(words), std::string::npos) << words << "\n" << p.text;
        for (const char* words : c.unsaid)
            EXPECT_EQ(p.text.find(words), std::string::npos) << words << "\n" << p.text;
        EXPECT_TRUE(EveryTalkPageShowsItsSpeakersFace(p.text));
        EXPECT_TRUE(EveryTalkPageFitsTheWindow(p.text));
    }
}

TEST_F(SampleChapter, SecondAnswerOfTheFirstChoice)
{
    const Played p = Play(1, 1);
    ASSERT_EQ(p.end, ESK_TRACE_EXIT) << p.text;
    EXPECT_EQ(p.exitTo, 5);
    EXPECT_FALSE(Flag(1));
    EXPECT_EQ(B8(1), 2);
    EXPECT_TRUE(MatchesGoldenTrace("s001_start_choice1", p.text));
}

} // namespace
