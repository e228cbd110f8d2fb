// The adventure screen's fixture: the interpreter and the screen joined as the adventure task joins them,
// over a small story folder the tests write, on a real window and device at 320 x 240 and the virtual clock.
#pragma once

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
#include <functional>
#include <string>
#include <utility>
#include <vector>

// The interpreter and the screen joined as the adventure task joins them: one Step per frame while the
// screen lets it run, then the screen's update. A script that runs out parks instead of ending the game, so
// that a test can look at what it left.
class AdvProbeTask : public CTask
{
public:
    explicit AdvProbeTask(IScreenFrame* screen)
        : CTask(nullptr), script(nullptr, screen), draw(nullptr, screen), frame(screen)
    {}

    LONG Init(TaskEntry* entry) override
    {
        script.SetRandomSeed(1);
        // A loaded game: the interpreter, then the screen, continue from the record's blobs; the screen lets
        // the interpreter run once the restored page, choice or item window is done.
        if (entry && entry->param != 0 &&
            frame->GetGameState()->story.progress.cBlob[PROGRESS_BLOB_SCRIPT].GetSize() != 0)
        {
            LONG resumed = script.ResumeScenario();
            if (resumed == 0)
                resumed = draw.Resume(entry, &script, &running);
            return resumed;
        }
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
    IScreenFrame* frame;
};

constexpr int kWindowButtons = 28;
constexpr DWORD kTalkWin = 0xFF182858;
constexpr DWORD kTelopWin = 0xC0000000;
constexpr DWORD kBacklogWin = 0xE0101010;
constexpr DWORD kSelWin1 = 0xFF603060;
constexpr DWORD kSelWin2 = 0xFF306060;
constexpr DWORD kSelBar1 = 0xFF8080C0;
constexpr DWORD kSelBar2 = 0xFFE0E040;
constexpr DWORD kItemWin = 0xFF704020;
constexpr DWORD kItem = 0xFF20E0E0;
constexpr DWORD kBg1 = 0xFF2040A0;
constexpr DWORD kBg2 = 0xFFA06020;
constexpr DWORD kFace1 = 0xFF20C020;
constexpr DWORD kFace2 = 0xFFC0C020;
// Faces are 80 x 160 pictures at (280, 200): slot 0 puts them at x 120, slot 1 at 280, slot 2 at 440.
constexpr int kFaceX = 280;
constexpr int kFaceY = 200;

inline bool Near(DWORD a, DWORD b, int tolerance = 12)
{
    for (int shift = 0; shift < 24; shift += 8)
    {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d > tolerance || d < -tolerance)
            return false;
    }
    return true;
}

inline std::string Hex(DWORD v)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(v));
    return text;
}

class AdvScreenFixture : public ScreenTaskTest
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

    // Made here, not registered: other screens' tests register the adventure task under its id.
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
    void WritePicture(const std::string& name, int x, int y, int w, int h, DWORD argb, uint32_t priority = 0,
                      uint32_t flags = 0)
    {
        datakit::Picture p = datakit::SolidPicture(w, h, argb);
        p.x = x;
        p.y = y;
        p.priority = priority;
        p.flags = flags;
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
        snd.Section("ADV_SE").lines = {{"#1", "door.wav"}, {"#5", "page.wav"}, {"#7", "select.wav"}};
        WriteText("snd.tbl", datakit::WriteIdxText(snd));

        datakit::IdxTable adv;
        adv.Section("ADV").lines = {{"PATH", "grp\\"}};
        if (m_bWindows)
            AddWindows(adv.Section("ADV"));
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

    // The message windows of the ADV section: window pictures, the 28 window buttons under their entry
    // numbers, the choice bars and windows, the item window and item picture "001".
    void AddWindows(datakit::IdxSection& section)
    {
        const std::pair<const char*, const char*> windows[] = {
            {"TALK_WIN", "talkwin.t32"}, {"FACE_WIN", "facewin.t32"},   {"TELOP_WIN", "telop.t32"},
            {"BS_WIN", "bswin.t32"},     {"PLACE_WIN", "placewin.t32"}, {"SEL_WIN1", "selwin1.t32"},
            {"SEL_WIN2", "selwin2.t32"}, {"SEL_BAR1", "selbar1.t32"},   {"SEL_BAR2", "selbar2.t32"},
            {"ITEM_WIN", "itemwin.t32"}, {"001", "item1.t32"}};
        for (const auto& [key, file] : windows)
            section.lines.push_back({key, file});
        for (int i = 0; i < kWindowButtons; ++i)
            section.lines.push_back({"#" + std::to_string(i), "btn" + std::to_string(i) + ".t32"});

        // The talk, telop and backlog windows lie over the background and the faces, as the game's do.
        WritePicture("grp/talkwin.t32", 0, 340, 640, 140, kTalkWin, 50);
        WritePicture("grp/facewin.t32", 16, 350, 112, 112, 0xFF404060);
        WritePicture("grp/telop.t32", 0, 0, 640, 480, kTelopWin, 50);
        WritePicture("grp/bswin.t32", 0, 0, 640, 480, kBacklogWin, 50);
        WritePicture("grp/placewin.t32", 0, 0, 160, 32, 0xFF303030);
        // The choice bars lie over their window and are click targets, as the game's pictures are.
        WritePicture("grp/selwin1.t32", 120, 140, 400, 130, kSelWin1, 50);
        WritePicture("grp/selwin2.t32", 120, 120, 400, 170, kSelWin2, 50);
        WritePicture("grp/selbar1.t32", 0, 0, 360, 22, kSelBar1, 55, datakit::kPicClickable);
        WritePicture("grp/selbar2.t32", 0, 0, 366, 26, kSelBar2, 56, datakit::kPicClickable);
        WritePicture("grp/itemwin.t32", 220, 140, 200, 200, kItemWin, 80);
        WritePicture("grp/item1.t32", 270, 190, 100, 100, kItem, 81);
        // Talk and telop buttons: the click-wait mark at (600, 450), the others along the window's bottom
        // edge; backlog buttons at its top right. Each picture has a colour of its own.
        for (int i = 0; i < kWindowButtons; ++i)
        {
            const POINT at = WindowButtonAt(i);
            // Above the windows and click targets, as the game's button pictures are.
            WritePicture("grp/btn" + std::to_string(i) + ".t32", at.x, at.y, 24, 24, WindowButtonColour(i),
                         70, datakit::kPicClickable);
        }
    }
    // Where entry i of the window buttons lies.
    static POINT WindowButtonAt(int i)
    {
        if (i >= 20)
            return POINT{500 + 40 * ((i - 20) % 3), 8};
        const int button = (i % 10) % 4;
        if (i % 10 == 0 || i % 10 == 4)
            return POINT{600, 450};
        return POINT{440 + 40 * button, 316};
    }
    static DWORD WindowButtonColour(int i)
    {
        return 0xFF000000 | (0x10 + 8 * i) << 16 | (0xF0 - 8 * i) << 8 | 0x80;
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
    // True: the ADV section has the message windows and their buttons (AddWindows).
    bool m_bWindows = false;
    // The result of the frame that started the adventure, which also ran its first Step and dispatch.
    LONG m_lFirst = 0;
};
