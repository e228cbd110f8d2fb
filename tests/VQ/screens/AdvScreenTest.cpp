// The adventure screen over the interpreter on a small story folder the tests write: scene changes, faces,
// covers, flashes, shakes, background moves, button-set pictures and leaving, on the virtual clock.
#include "ScreenFixture.h"

#include "adventure/screen/EskDraw.h"
#include "adventure/script/EskScript.h"

#include "TempDir.h"
#include "datakit/IdxWriter.h"
#include "datakit/ImageWriter.h"
#include "datakit/RatWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The interpreter and the screen joined as the adventure task joins them: one Step per frame while the
// screen lets it run, then the screen's update. A script that runs out parks instead of ending the game, so
// that a test can look at what it left.
class AdvProbeTask : public CTask
{
public:
    explicit AdvProbeTask(IScreenFrame* screen)
        : CTask(nullptr), script(nullptr, screen), draw(nullptr, screen)
    {}

    LONG Init(TaskEntry* entry) override
    {
        script.SetRandomSeed(1);
        LONG result = script.StartScenario();
        if (result == 0)
            result = draw.Start(entry, &script, &running);
        if (result == 0)
            running = 1;
        return result;
    }
    LONG OnUpdateFrame(float elapsedSeconds) override
    {
        if (running == 1 && !ended && script.Step() == -1)
            ended = true;
        return draw.OnUpdateFrame(elapsedSeconds);
    }
    LONG OnScene() override { return draw.Render(); }
    LONG OnIntervalEvent(DWORD count) override { return draw.OnIntervalEvent(count); }
    void OnUser(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        script.OnBgmEnd(msg);
        draw.OnUser(msg, wParam, lParam);
    }

    Esk_Script script;
    Esk_Draw draw;
    int32_t running = 0;
    bool ended = false;
};

constexpr DWORD kBg1 = 0xFF2040A0;
constexpr DWORD kBg2 = 0xFFA06020;
constexpr DWORD kFace1 = 0xFF20C020;
constexpr DWORD kFace2 = 0xFFC0C020;
// Faces are 80 x 160 pictures at (280, 200): slot 0 puts them at x 120, slot 1 at 280, slot 2 at 440.
constexpr int kFaceX = 280;
constexpr int kFaceY = 200;

bool Near(DWORD a, DWORD b, int tolerance = 12)
{
    for (int shift = 0; shift < 24; shift += 8)
    {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d > tolerance || d < -tolerance)
            return false;
    }
    return true;
}

std::string Hex(DWORD v)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(v));
    return text;
}

class AdvScreenTest : public ScreenTaskTest
{
protected:
    void SetUp() override
    {
        ScreenTaskTest::SetUp();
        ASSERT_FALSE(m_dir.Path().empty());
        m_state->settings[SETTING_COLOR_DEPTH] = 32;
        m_state->settings[SETTING_SCREEN_EFFECTS] = 1;
        m_state->settings[SETTING_BGM_OFF] = 1;
        m_state->settings[SETTING_SE_OFF] = 1;
        m_state->settings[SETTING_VOICE_OFF] = 1;
        m_state->story.state.nEvent = 1;
    }

    // Made here, not registered: the story stand-in other screens' tests use keeps the adventure's id.
    CTask* Make(int id) override
    {
        return id == TASK_ID_ADV ? new AdvProbeTask(this) : ScreenTaskTest::Make(id);
    }

    void Write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        std::filesystem::create_directories((m_dir.Path() / name).parent_path());
        m_dir.Write(name, bytes);
    }
    void WriteText(const std::string& name, const std::string& text)
    {
        Write(name, std::vector<uint8_t>(text.begin(), text.end()));
    }
    void WritePicture(const std::string& name, int x, int y, int w, int h, DWORD argb)
    {
        datakit::Picture p = datakit::SolidPicture(w, h, argb);
        p.x = x;
        p.y = y;
        Write(name, datakit::WriteImage(datakit::ImageKind::T32, p));
    }

    // Scenario MAIN.scn of the lines after ":START" started as the adventure; the first call also writes the
    // story folder and makes the client 320 x 240.
    void Launch(const std::vector<std::string>& lines)
    {
        std::string script = "ID MAIN\r\n:START\r\n";
        const size_t start = script.size();
        for (const std::string& line : lines)
            script += line + "\r\n";
        WriteText("scn/MAIN.scn", script);
        if (!m_bFolder)
        {
            ASSERT_NO_FATAL_FAILURE(WriteFolder(start));
        }
        // A replacing request ends the adventure of an earlier case with its stack.
        m_lFirst = Start(TASK_ID_ADV, TASK_MODE_REPLACE, 0);
        ASSERT_NE(Probe(), nullptr);
    }
    void Begin(const std::vector<std::string>& lines)
    {
        ASSERT_NO_FATAL_FAILURE(Launch(lines));
        ASSERT_EQ(m_lFirst, 0);
    }

    void WriteFolder(size_t start)
    {
        m_bFolder = true;

        datakit::IdxTable base;
        base.Section("BASE").lines = {
            {"SCE_ID", "sce.tbl"}, {"SCE_OFFSET", "ofs.tbl"}, {"ADV_SYS", "sys.tbl"}, {"ADV_SND", "snd.tbl"},
            {"SCENARIO", "scn\\"}, {"BGM", "bgm\\"},          {"VOICE", "voice\\"},   {"SE", "se\\"}};
        for (const char* tex : {"TEX32", "TEX16"})
            if (m_bTables)
                base.Section(tex).lines = {
                    {"ADV", "adv.tbl"}, {"FACE", "face.tbl"}, {"BG", "bg.tbl"}, {"RAT", "rat.tbl"}};
        WriteText("dat/vq_base.tbl", datakit::WriteIdxText(base));

        datakit::IdxTable sce;
        sce.Section("ID_0001").lines = {{"FILENAME", "MAIN.scn"}, {"CODE", "START"}};
        WriteText("sce.tbl", datakit::WriteIdxText(sce));
        datakit::IdxTable offsets;
        offsets.Section("MAIN").lines = {{"START", std::to_string(start)}};
        WriteText("ofs.tbl", datakit::WriteIdxText(offsets));
        datakit::IdxTable sys;
        sys.Section("SPEAKER").lines = {{"001", "Rook"}};
        WriteText("sys.tbl", datakit::WriteIdxText(sys));
        datakit::IdxTable snd;
        snd.Section("ADV_BGM").lines = {{"#1", "calm.wav"}};
        snd.Section("ADV_SE").lines = {{"#1", "door.wav"}};
        WriteText("snd.tbl", datakit::WriteIdxText(snd));

        datakit::IdxTable adv;
        adv.Section("ADV").lines = {{"PATH", "grp\\"}};
        WriteText("adv.tbl", datakit::WriteIdxText(adv));
        datakit::IdxTable face;
        face.Section("FACE").lines = {{"PATH", "grp\\"}, {"001", "face1.t32"}, {"002", "face2.t32"}};
        face.Section("MINIFACE").lines = {{"PATH", "grp\\"}, {"001", "mini1.t32"}};
        WriteText("face.tbl", datakit::WriteIdxText(face));
        datakit::IdxTable bg;
        bg.Section("BG").lines = {{"PATH", "grp\\"}, {"001", "bg1.t32"}, {"002", "bg2.t32"}};
        bg.Section("PLACE").lines = {{"PATH", "grp\\"}, {"001", "place1.t32"}};
        bg.Section("PLACE_NO_CHANGE").lines = {{"002", "1"}};
        WriteText("bg.tbl", datakit::WriteIdxText(bg));
        datakit::IdxTable rat;
        rat.Section("ADV_RAT").lines = {{"PATH", "grp\\"}, {"001", "spark.rat"}};
        WriteText("rat.tbl", datakit::WriteIdxText(rat));

        WritePicture("grp/bg1.t32", 0, 0, 640, 480, kBg1);
        WritePicture("grp/bg2.t32", 0, 0, 640, 480, kBg2);
        WritePicture("grp/face1.t32", kFaceX, kFaceY, 80, 160, kFace1);
        WritePicture("grp/face2.t32", kFaceX, kFaceY, 80, 160, kFace2);
        WritePicture("grp/mini1.t32", 30, 380, 64, 64, 0xFFFFFFFF);
        WritePicture("grp/place1.t32", 0, 0, 120, 24, 0xFF808080);
        WritePicture("grp/spark.t32", 0, 0, 32, 32, 0xFFFFFFFF);
        // Four frames at 30 per second: the idle frame, the last, arrives after about 100 ms.
        datakit::RatLayout layout;
        layout.fps = 30;
        layout.frameCount = 4;
        layout.idleFrame = 3;
        datakit::RatPicture picture;
        picture.file = "spark.t32";
        picture.keys = {datakit::RatKey{}, [] {
                            datakit::RatKey k;
                            k.frame = 3;
                            k.x = 100;
                            return k;
                        }()};
        layout.pictures = {picture};
        Write("grp/spark.rat", datakit::WriteRat(layout));

        ASSERT_NO_FATAL_FAILURE(UseClientSize(320, 240));
        ASSERT_NO_FATAL_FAILURE(UseFolder(m_dir.Folder()));
    }

    AdvProbeTask* Probe() const { return Active<AdvProbeTask>(); }
    Esk_Draw& Draw() const { return Probe()->draw; }

    // A frame, then the interval event as the main loop sends it; the frame's result.
    LONG Tick(float seconds = kFrame)
    {
        const LONG result = Frame(seconds);
        if (AdvProbeTask* probe = Probe())
            probe->OnIntervalEvent(0);
        return result;
    }
    // Ticks until the condition holds, at most `seconds`; the virtual time it took, or -1.
    double TickUntil(const std::function<bool()>& condition, double seconds, float step = 0.01f)
    {
        for (double t = 0; t <= seconds; t += step)
        {
            if (condition())
                return t;
            EXPECT_EQ(Tick(step), 0);
        }
        return -1;
    }
    bool Reading() const { return Draw().GetMode() == ESK_MODE_READ && Probe()->running == 1; }
    DWORD At(int layoutX, int layoutY) const { return Pixel(layoutX / 2, layoutY / 2); }
    RECT Rect(HGOBJ h) const
    {
        RECT rc{};
        Draw().GetManager()->GetRect(h, &rc);
        return rc;
    }

    TempDir m_dir{"advscreen"};
    bool m_bFolder = false;
    // False: the base table names none of the screen's tables.
    bool m_bTables = true;
    // The result of the frame that started the adventure, which also ran its first Step and dispatch.
    LONG m_lFirst = 0;
};

TEST_F(AdvScreenTest, SceneChangeShowsTheBackgroundAndTheFacesOfItsSlots)
{
    ASSERT_NO_FATAL_FAILURE(Begin({"\\SceneChg(0,1,0,0,1,0,2)"}));
    ASSERT_GE(TickUntil([&] { return Probe()->ended; }, 1.0), 0);
    EXPECT_EQ(Draw().GetMode(), ESK_MODE_READ);
    EXPECT_EQ(Draw().GetBackgroundNumber(), 1);
    EXPECT_EQ(Draw().GetFaceNumber(0), 1);
    EXPECT_EQ(Draw().GetFaceNumber(1), 0);
    EXPECT_EQ(Draw().GetFaceNumber(2), 2);
    EXPECT_EQ(Rect(Draw().GetFace(0)).left, kFaceX - 160);
    EXPECT_EQ(Rect(Draw().GetFace(2)).left, kFaceX + 160);
    EXPECT_NE(Draw().GetPlacePicture(), nullptr);

    Render();
    EXPECT_TRUE(Near(At(20, 100), kBg1)) << Hex(At(20, 100));
    EXPECT_TRUE(Near(At(kFaceX - 160 + 40, kFaceY + 80), kFace1)) << Hex(At(kFaceX - 120, kFaceY + 80));
    EXPECT_TRUE(Near(At(kFaceX + 40, kFaceY + 80), kBg1)) << "no face in the centre";
    EXPECT_TRUE(Near(At(kFaceX + 160 + 40, kFaceY + 80), kFace2));
}

// Without its tables the screen still runs; what needs them fails with its own code when it is asked for.
TEST_F(AdvScreenTest, WithoutItsTablesTheScreenRunsAndReportsWhatItCannotShow)
{
    m_bTables = false;
    ASSERT_NO_FATAL_FAILURE(Launch(
        {"\\Face(1,1,0,0)", "\\RatWait(0,1)", "\\SceneChg(0,0,0,0,1,0,0)", "\\SceneChg(0,1,0,0,0,0,0)"}));
    LONG result = m_lFirst;
    for (int i = 0; i < 10 && result == 0; ++i)
        result = Tick();
    EXPECT_EQ(result, ESKDRAW_ERR_BACKGROUND);
    EXPECT_EQ(Draw().GetFace(0), nullptr);
}

// A fade to black, the new scene, a fade back: 600 ms each, or 1 ms each with the screen effects off.
TEST_F(AdvScreenTest, SceneChangeFromAShownBackgroundFadesOutAndBackIn)
{
    struct Case
    {
        const char* name;
        int32_t effects;
        double least, most;
    };
    for (const Case& c : {Case{"effects on", 1, 1.15, 1.35}, Case{"effects off", 0, 0.0, 0.1}})
    {
        SCOPED_TRACE(c.name);
        m_state->settings[SETTING_SCREEN_EFFECTS] = c.effects;
        ASSERT_NO_FATAL_FAILURE(Begin({"\\SceneChg(0,1,0,0,0,0,0)", "\\SceneChg(1,2,0,0,0,1,0)"}));
        ASSERT_GE(TickUntil([&] { return Draw().GetBackgroundNumber() == 1; }, 0.5), 0);
        ASSERT_GE(TickUntil([&] { return Draw().GetMode() == ESK_MODE_SCENE; }, 0.5), 0);
        EXPECT_GE(Draw().GetSubState(), 2) << "covering first";
        EXPECT_NE(Draw().GetCover(), nullptr);
        EXPECT_EQ(Draw().GetCoverColor(), 0xFF000000u);
        const double took = TickUntil([&] { return Probe()->ended; }, 2.0);
        EXPECT_GE(took, c.least);
        EXPECT_LE(took, c.most);
        EXPECT_EQ(Draw().GetBackgroundNumber(), 2);
        EXPECT_EQ(Draw().GetCover(), nullptr);
        // PLACE_NO_CHANGE keeps the place plate's picture.
        EXPECT_NE(Draw().GetPlacePicture(), nullptr);
        Render();
        EXPECT_TRUE(Near(At(20, 100), kBg2)) << Hex(At(20, 100));
        EXPECT_TRUE(Near(At(kFaceX + 40, kFaceY + 80), kFace1));
    }
}

TEST_F(AdvScreenTest, SceneWithoutBackgroundShowsNothingAndAMissingPictureEndsTheGame)
{
    ASSERT_NO_FATAL_FAILURE(Begin({"\\SceneChg(0,0,0,0,0,0,0)"}));
    ASSERT_GE(TickUntil([&] { return Probe()->ended; }, 0.5), 0);
    EXPECT_EQ(Draw().GetBackground(), nullptr);
    EXPECT_EQ(Draw().GetMode(), ESK_MODE_READ);

    ASSERT_NO_FATAL_FAILURE(Begin({"\\SceneChg(0,9,0,0,0,0,0)"}));
    LONG result = 0;
    for (int i = 0; i < 10 && result == 0; ++i)
        result = Tick();
    EXPECT_EQ(result, ESKDRAW_ERR_BACKGROUND);
}

// Three flashes: each a 50 ms fade in and a 50 ms fade out; the story waits for them.
TEST_F(AdvScreenTest, FlashResumesTheStoryAfterItsTime)
{
    ASSERT_NO_FATAL_FAILURE(Begin({"\\gFlash(1,3,0)"}));
    ASSERT_GE(TickUntil([&] { return Draw().GetMode() == ESK_MODE_FLASH; }, 0.2), 0);
    EXPECT_EQ(Probe()->running, 0);
    EXPECT_NE(Draw().GetFlash(), nullptr);
    ASSERT_EQ(Tick(0.03f), 0);
    Render();
    EXPECT_GT(Pixel(10, 10) & 0xFF, 0xA0u) << "brightening over the first 50 ms: " << Hex(Pixel(10, 10));
    // Five more fades of 50 ms each after the first; the sixth tick ends it.
    const double took = 0.04 + TickUntil([&] { return Draw().GetMode() != ESK_MODE_FLASH; }, 1.0);
    EXPECT_GE(took, 0.28);
    EXPECT_LE(took, 0.32);
    EXPECT_EQ(Draw().GetFlash(), nullptr);
    EXPECT_GE(TickUntil([&] { return Probe()->ended; }, 0.2), 0);
}

// The shake runs beside the story (here a slow cover) and puts everything back when it stops.
TEST_F(AdvScreenTest, ShakeMovesTheSceneUntilItStops)
{
    ASSERT_NO_FATAL_FAILURE(Begin({"\\SceneChg(0,1,10,20,1,0,0)", "\\gShakeStart(9,9,0,0)",
                                   "\\gFade(0,0,0.5)", "\\gShakeOff", "\\gFade(1,0,0.1)"}));
    ASSERT_GE(TickUntil([&] { return Draw().GetMode() == ESK_MODE_COVER; }, 0.5), 0);
    EXPECT_TRUE(Draw().IsShaking());
    bool moved = false;
    while (Draw().GetMode() == ESK_MODE_COVER)
    {
        ASSERT_EQ(Tick(0.05f), 0);
        const RECT bg = Rect(Draw().GetBackground());
        const RECT face = Rect(Draw().GetFace(0));
        // Background and faces move together.
        EXPECT_EQ(bg.left - 10, face.left - (kFaceX - 160));
        EXPECT_EQ(bg.top - 20, face.top - kFaceY);
        EXPECT_LE(std::abs(bg.left - 10), 5);
        moved = moved || bg.left != 10 || bg.top != 20;
    }
    EXPECT_TRUE(moved);
    ASSERT_GE(TickUntil([&] { return Probe()->ended; }, 1.0), 0);
    EXPECT_FALSE(Draw().IsShaking());
    EXPECT_EQ(Rect(Draw().GetBackground()).left, 10);
    EXPECT_EQ(Rect(Draw().GetBackground()).top, 20);
    EXPECT_EQ(Rect(Draw().GetFace(0)).left, kFaceX - 160);
}

// 100 pixels to the right, animated: 20 pixels every 50 ms, the story reads on after the fifth step.
TEST_F(AdvScreenTest, BackgroundMoveStepsToItsTargetAndEnds)
{
    ASSERT_NO_FATAL_FAILURE(Begin({"\\SceneChg(0,1,0,0,0,0,0)", "\\bMove(1,100,1)", "\\bMove(2,30,0)"}));
    ASSERT_GE(TickUntil([&] { return Draw().GetMode() == ESK_MODE_BG_MOVE; }, 0.5), 0);
    std::vector<LONG> xs;
    while (Draw().GetMode() == ESK_MODE_BG_MOVE && xs.size() < 20)
    {
        ASSERT_EQ(Tick(0.05f), 0);
        xs.push_back(Rect(Draw().GetBackground()).left);
    }
    EXPECT_EQ(xs, (std::vector<LONG>{20, 40, 60, 80, 100}));
    ASSERT_GE(TickUntil([&] { return Probe()->ended; }, 0.5), 0);
    EXPECT_EQ(Rect(Draw().GetBackground()).left, 100);
    EXPECT_EQ(Rect(Draw().GetBackground()).top, 30) << "an unanimated move goes at once";
}

// A cover in red stays between the two fades; the fade back removes it.
TEST_F(AdvScreenTest, FadeCoversTheScreenInItsColourAndUncovers)
{
    ASSERT_NO_FATAL_FAILURE(Begin({"\\SceneChg(0,1,0,0,0,0,0)", "\\gFade(0,2,0.5)", "\\gFade(1,0,0.3)"}));
    ASSERT_GE(TickUntil([&] { return Draw().GetMode() == ESK_MODE_COVER; }, 0.5), 0);
    EXPECT_EQ(Draw().GetCoverColor(), 0xFFFF0000u);
    const double covering = TickUntil([&] { return Draw().GetMode() != ESK_MODE_COVER; }, 1.0);
    EXPECT_GE(covering, 0.45);
    EXPECT_LE(covering, 0.55);
    Render();
    EXPECT_TRUE(Near(At(20, 100), 0xFFFF0000)) << Hex(At(20, 100));
    ASSERT_GE(TickUntil([&] { return Draw().GetMode() == ESK_MODE_UNCOVER; }, 0.2), 0);
    const double uncovering = TickUntil([&] { return Draw().GetMode() != ESK_MODE_UNCOVER; }, 1.0);
    EXPECT_GE(uncovering, 0.25);
    EXPECT_LE(uncovering, 0.35);
    EXPECT_EQ(Draw().GetCover(), nullptr);
    Render();
    EXPECT_TRUE(Near(At(20, 100), kBg1)) << Hex(At(20, 100));
}

// The new centre face fades in, then the old one out, then the mini face is set and the story reads on.
TEST_F(AdvScreenTest, FaceChangeFadesInThenOutThenSetsTheMiniFace)
{
    ASSERT_NO_FATAL_FAILURE(Begin({"\\SceneChg(0,1,0,0,0,1,0)", "\\Face(1,0,2,0)"}));
    ASSERT_GE(TickUntil([&] { return Draw().GetMode() == ESK_MODE_FACES; }, 0.5), 0);
    HGOBJ incoming = Draw().GetFace(1);
    ASSERT_NE(incoming, nullptr);
    EXPECT_EQ(Draw().GetFaceNumber(1), 2);
    EXPECT_EQ(Draw().GetMiniFaceNumber(), 0);
    const double took = TickUntil([&] { return Draw().GetMode() != ESK_MODE_FACES; }, 1.0);
    EXPECT_GE(took, 0.18);
    EXPECT_LE(took, 0.25);
    EXPECT_EQ(Draw().GetMiniFaceNumber(), 1);
    EXPECT_NE(Draw().GetMiniFace(), nullptr);
    ASSERT_GE(TickUntil([&] { return Probe()->ended; }, 0.2), 0);
    Render();
    EXPECT_TRUE(Near(At(kFaceX + 40, kFaceY + 80), kFace2)) << Hex(At(kFaceX + 40, kFaceY + 80));
}

// A picture shown with a wait holds the story until its animation's first end; clearing with a wait until
// its fade; a cleared slot is free and waits no more.
TEST_F(AdvScreenTest, ButtonSetSlotsWaitForTheirPicturesAndClear)
{
    ASSERT_NO_FATAL_FAILURE(Begin(
        {"\\RatShow(15,1,1)", "\\RatShow(3,0,1)", "\\RatClear(15,1)", "\\RatWait(15,1)", "\\RatWait(3,0)"}));
    ASSERT_GE(TickUntil([&] { return Draw().GetMode() == ESK_MODE_RAT_WAIT; }, 0.3), 0);
    EXPECT_TRUE(Draw().IsRatPlaying(15));
    EXPECT_EQ(Draw().GetRatSlot(15)->nNumber, 1);
    const double shown = TickUntil([&] { return Draw().GetMode() != ESK_MODE_RAT_WAIT; }, 1.0);
    EXPECT_GE(shown, 0.03);
    EXPECT_LE(shown, 0.2);
    // Slot 3 plays beside it; clearing slot 15 waits for its fade.
    ASSERT_GE(TickUntil([&] { return Draw().GetRatSlot(15)->byCount == 3; }, 0.5), 0);
    EXPECT_FALSE(Draw().IsRatPlaying(15));
    EXPECT_EQ(Draw().GetRatSlot(15)->nNumber, 0);
    EXPECT_TRUE(Draw().IsRatPlaying(ESK_RAT_ANY));
    // \RatWait(15,1) on the cleared slot does not wait; \RatWait(3,0) waits for its first end, if not seen.
    ASSERT_GE(TickUntil([&] { return Probe()->ended; }, 1.0), 0);
    EXPECT_EQ(Draw().GetMode(), ESK_MODE_READ);
    EXPECT_GE(Draw().GetRatSlot(3)->byCount, 1);
}

TEST_F(AdvScreenTest, BadButtonSetSlotsAreRefused)
{
    struct Case
    {
        const char* line;
        LONG result;
    };
    for (const Case& c :
         {Case{"\\RatShow(16,0,1)", ESKDRAW_ERR_RAT_SLOT}, Case{"\\RatShow(-1,1,1)", ESKDRAW_ERR_RAT_SLOT},
          Case{"\\RatShow(2,1,7)", ESKDRAW_ERR_RAT_PICTURE | 2}, Case{"\\RatClear(-1,1)", 0},
          Case{"\\RatWait(99,1)", 0}, Case{"\\RatWait(4,1)", 0}})
    {
        SCOPED_TRACE(c.line);
        ASSERT_NO_FATAL_FAILURE(Launch({c.line}));
        LONG result = m_lFirst;
        for (int i = 0; i < 10 && result == 0 && !Probe()->ended; ++i)
            result = Tick();
        EXPECT_EQ(result, c.result);
        if (c.result == 0)
        {
            EXPECT_TRUE(Probe()->ended) << "a slot that cannot end a wait must not stop the story";
            EXPECT_EQ(Draw().GetMode(), ESK_MODE_READ);
        }
        else
            EXPECT_EQ(Probe()->running, 1) << "a refused picture does not leave the story waiting";
    }
}

// Leaving waits for the fade of what is shown; with nothing to fade it leaves at once.
TEST_F(AdvScreenTest, LeavingRequestsTheNextTaskAfterTheFade)
{
    ASSERT_NO_FATAL_FAILURE(Begin({"w004 = 289", "\\SceneChg(0,1,0,0,0,1,0)", "\\Exit(2)"}));
    ASSERT_GE(TickUntil([&] { return Draw().GetMode() == ESK_MODE_LEAVE; }, 0.5), 0);
    const double took = TickUntil([&] { return Pending().id != 0; }, 2.0);
    EXPECT_GE(took, 0.55);
    EXPECT_LE(took, 0.7);
    EXPECT_EQ(Pending(), (TaskRequest{TASK_ID_SLG, TASK_MODE_REPLACE, TASK_CMD_INIT, 0x0121}));

    ASSERT_NO_FATAL_FAILURE(Begin({"\\gCut(0)", "\\Exit(1)"}));
    ASSERT_GE(TickUntil([&] { return Draw().GetMode() == ESK_MODE_LEAVE; }, 0.5), 0);
    EXPECT_FALSE(Draw().IsUiShown());
    const double bare = TickUntil([&] { return Pending().id != 0; }, 1.0);
    EXPECT_GE(bare, 0.0) << "nothing fades, so no notification would ever come";
    EXPECT_LE(bare, 0.05);
    EXPECT_EQ(Pending(), (TaskRequest{TASK_ID_MAP, TASK_MODE_REPLACE, TASK_CMD_INIT, 0}));
}

// The parameter window runs above the adventure; the story goes on one frame after it has closed.
TEST_F(AdvScreenTest, ParameterWindowRunsAboveAndTheStoryGoesOnAfter)
{
    ASSERT_NO_FATAL_FAILURE(Begin({"\\ParamWin", "\\SaveEnable(0)"}));
    ASSERT_GE(TickUntil([&] { return Draw().GetMode() == ESK_MODE_PARAM; }, 0.5), 0);
    EXPECT_EQ(Pending(), (TaskRequest{TASK_ID_PARAM, TASK_MODE_CALL, TASK_CMD_INIT, 0}));
    popParam[TASK_ID_PARAM] = 0;
    ASSERT_GE(TickUntil([&] { return Probe() && Probe()->ended; }, 1.0), 0);
    EXPECT_FALSE(Draw().IsSaveEnabled());
}

} // namespace
