// The button set on a real window, device and 2D manager, with a small folder of our own: a base table, the
// system sounds (focus and decide, told apart by their wave handles when they end) and a table of four
// buttons laid out in a row. Mouse input is the cursor the platform keeps; time is the virtual clock.
#include "frame/ButtonSet.h"
#include "frame/CGameFrame.h"
#include "frame/ScreenTask.h"
#include "frame/state/GameState.h"

#include "Orn2DGrp/CGMan.h"
#include "OrnBase/CIdxRead.h"
#include "OrnSnd/CDS.h"
#include "OrnSnd/OrnSndTesting.h"
#include "TempDir.h"
#include "d3d_support.h"
#include "datakit/IdxWriter.h"
#include "datakit/ImageWriter.h"
#include "datakit/WaveWriter.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// One rate serves both the sound device and every tone written to the folder, so the waves need no
// conversion. At this rate Tone(0.03) comes to 661 frames, since 0.03 × 22050 = 661.5 truncates.
constexpr DWORD kRate = 22050;
// The result codes that the loaders return: no BASE section in the base table, a refused count,
// and a missing table or section. They are compared as they stand. The first two exceed LONG's
// positive range, so the literals are cast.
constexpr LONG kNoBase = static_cast<LONG>(0xF0FF0000);
constexpr LONG kBadData = static_cast<LONG>(0xF1FF0000);
constexpr LONG kNoTable = static_cast<LONG>(0x41FFFFFD);

// Buttons in layout coordinates: button i covers x 40 + 150 i to 140 + 150 i, y 200 to 240; its "on" image
// the top-left 20 x 20 of it, drawn above.
constexpr LONG kLeft = 40;
// A 150-unit pitch with 100-wide buttons leaves a 50-unit gap of bare base between neighbours. The
// mouse tests rely on that gap to point inside the window but off every button.
constexpr LONG kPitch = 150;
constexpr LONG kTop = 200;
constexpr LONG kButtonWidth = 100;
constexpr LONG kButtonHeight = 40;

// The layout centre of button i. For i = 1 it is x = 40 + 150 + 50 = 240 and y = 200 + 20 = 220.
// ToClient scales it for windows larger than 640 × 480.
POINT Centre(int i)
{
    return POINT{kLeft + kPitch * i + kButtonWidth / 2, kTop + kButtonHeight / 2};
}

// Builds the SET section with one base image, a line keyed by each button's three-digit index, and
// four image keys per button. The image keys are 100 × (kind + 1) + i, with kinds normal, focused,
// disabled and on. With the default four buttons that makes 1 + 16 = 17 images, the count the load
// test expects.
datakit::IdxTable ButtonTable(int buttons = 4)
{
    datakit::IdxTable table;
    auto& lines = table.Section("SET").lines;
    lines = {{"PATH", "img\\"}, {"BASEMAX", "1"}, {"BASE0", "base.t32"}, {"BTNMAX", std::to_string(buttons)}};
    for (int i = 0; i < buttons; ++i)
    {
        char key[16];
        snprintf(key, sizeof key, "%03d", i);
        lines.push_back({key, "0"});
        const char* names[] = {"n", "f", "d", "o"};
        for (int kind = 0; kind < 4; ++kind)
        {
            // For example, kind 1 (focused) of button 2 gets key "202" and file "f2.t32", the line
            // the missing-image case overwrites.
            snprintf(key, sizeof key, "%03d", 100 * (kind + 1) + i);
            lines.push_back({key, std::string(names[kind]) + std::to_string(i) + ".t32"});
        }
    }
    return table;
}

// Rewrites the first line in the first section whose key matches, or appends one if none does. The
// tables here have only the SET section, so that is the section edited.
void SetLine(datakit::IdxTable& table, const std::string& key, const std::string& value)
{
    for (datakit::IdxLine& line : table.sections[0].lines)
        if (line.key == key)
        {
            line.value = value;
            return;
        }
    table.sections[0].lines.push_back({key, value});
}

// Erases only the first matching line. A key that is absent leaves the table as it was.
void RemoveLine(datakit::IdxTable& table, const std::string& key)
{
    auto& lines = table.sections[0].lines;
    for (auto it = lines.begin(); it != lines.end(); ++it)
        if (it->key == key)
        {
            lines.erase(it);
            return;
        }
}

std::string Text(const datakit::IdxTable& table)
{
    return datakit::WriteIdxText(table);
}

// Copies the text's characters as bytes, with no terminator, ready for Write.
std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The fixture is also the screen frame that each CButtonSet is built with. Its overrides hand the
// set this window, device, folder, base table, sound device and game state. There is no music
// channel, and system sounds and screen calls do nothing.
class ButtonSetTest : public d3dtest::DeviceTest, public IScreenFrame
{
public:
    HWND GetHWND() const override { return m_hwnd; }
    IDirect3DDevice8* GetDevice() const override { return m_device; }
    const char* GetProgramFolder() const override { return m_folder.c_str(); }
    const CIdxRead* GetBaseTable() const override { return &m_base; }
    CBgmChannel* GetBgmChannel() const override { return nullptr; }
    // The set's focus and decide sounds play on this device. Their end messages are the ones Pump
    // keeps for Listen.
    CDS* GetSound() const override { return m_ds.get(); }
    GameState* GetGameState() const override { return m_state.get(); }
    void PlaySystemSound(int) override {}
    LONG SaveSettings() override { return 0; }
    LONG ChangeScreenMode(const void*) override { return 0; }
    TaskRequest& GetTaskRequest() override { return m_request; }
    BOOL IsFullScreen() const override { return FALSE; }
    void Pause(BOOL) override {}
    void PostClose() override {}
    void PresentGDISurface() override {}

protected:
    // Virtual so that ScaledButtonSetTest can use a larger client area. MakeDevice, ToClient and
    // the layout transform all read it.
    virtual SIZE WindowSize() const { return SIZE{640, 480}; }

    void SetUp() override
    {
        DeviceTest::SetUp();
        ASSERT_FALSE(m_dir.Path().empty());
        // From here on time moves only when a test advances it. That makes the glide's 5 ms steps
        // and the sound worker's passes repeat exactly.
        PlatformTesting::UseVirtualClock(true);
        const SIZE size = WindowSize();
        m_device = MakeDevice(size.cx, size.cy, false);
        ASSERT_NE(m_device, nullptr);
        // The window MakeDevice created last is the one the device draws to, and the one the set
        // captures and positions the cursor in.
        m_hwnd = m_windows.back();
        // The window must be shown and active. The glide test without an active window shows that
        // an inactive window gets no glide.
        ShowWindow(m_hwnd, SW_SHOW);
        SetActiveWindow(m_hwnd);
        ASSERT_EQ(GetActiveWindow(), m_hwnd);
        m_ds = std::make_unique<CDS>();
        ASSERT_TRUE(m_ds->Init(m_hwnd, kRate, 8));
        m_state = std::make_unique<GameState>();
        // Sound effects start on. The decide test turns them off later through this same state, so
        // it is read after loading.
        m_state->settings[SETTING_SE_OFF] = 0;
        m_state->settings[SETTING_SE_VOLUME] = 0;
        m_gman = std::make_unique<CGMan>();
        ASSERT_EQ(m_gman->Init(m_hwnd, m_device, 1024), 0u);
        // As the game frame does: the 640 x 480 layout drawn to the client size. It takes effect only while
        // a manager lives.
        CGMan::SetTransform(MakeLayoutTransform(size.cx, size.cy));
        WriteFolder();
        // Taken after WriteFolder has filled the directory. Tables are then named relative to it,
        // as in "dat\\buttons.tbl".
        m_folder = m_dir.Folder();
        // Tests that need another base table reopen this same object, which GetBaseTable returns
        // to the set.
        ASSERT_GT(m_base.Open(m_dir.File("dat/base.tbl").c_str()), 0);
        // No test starts with the cursor over a button, so the first Update sees no stale focus.
        CursorAway();
    }

    void TearDown() override
    {
        // The set goes first so that its images are closed while the manager still exists. The
        // identity transform is restored before the manager goes, so the scaled layout does not
        // leak into the next test.
        m_set.reset();
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        CGMan::SetTransform(identity);
        m_gman.reset();
        m_ds.reset();
        // Drains the messages left by the sound device's shutdown before the virtual clock is
        // switched off.
        Pump();
        PlatformTesting::UseVirtualClock(false);
        DeviceTest::TearDown();
    }

    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        // Nested names such as "img/n0.t32" need their directories made before m_dir.Write puts
        // the file there.
        std::filesystem::create_directories(std::filesystem::path(m_dir.File(name)).parent_path());
        return m_dir.Write(name, bytes);
    }

    // A solid picture placed at x, y with a draw priority and flags, written as a T32 image under
    // img/. Pictures are clickable unless flags say otherwise.
    void WritePicture(const std::string& name, LONG x, LONG y, LONG w, LONG h, uint32_t argb,
                      uint32_t priority, uint32_t flags = datakit::kPicClickable)
    {
        datakit::Picture picture = datakit::SolidPicture(w, h, argb);
        picture.x = x;
        picture.y = y;
        picture.priority = priority;
        picture.flags = flags;
        Write("img/" + name, datakit::WriteImage(datakit::ImageKind::T32, picture));
    }

    // The base table points SYS_SND at a sound table, which lists the focus wave as #0 and the
    // decide wave as #1 under se\.
    void WriteFolder()
    {
        datakit::IdxTable base;
        base.Section("BASE").lines = {{"SYS_SND", "dat\\sys_snd.tbl"}};
        Write("dat/base.tbl", Bytes(Text(base)));
        datakit::IdxTable sounds;
        sounds.Section("VQ_SYSSOUND").lines = {{"PATH", "se\\"}, {"#0", "focus.wav"}, {"#1", "decide.wav"}};
        Write("dat/sys_snd.tbl", Bytes(Text(sounds)));
        // The two tones differ in length: 30 ms for focus and 60 ms for decide. Both end well
        // within Listen's 120 ms.
        Write("se/focus.wav", Tone(0.03));
        Write("se/decide.wav", Tone(0.06));

        // The base lies beneath the buttons and blocks clicks between them.
        WritePicture("base.t32", 0, 0, 640, 480, 0xFF202020, 0, 0);
        // For each button: normal blue, focused green and disabled grey all cover the full button
        // at priority 10. The red 20 × 20 "on" image sits at its top-left corner at priority 11,
        // above the others.
        for (int i = 0; i < 4; ++i)
        {
            const LONG x = kLeft + kPitch * i;
            const std::string n = std::to_string(i);
            WritePicture("n" + n + ".t32", x, kTop, kButtonWidth, kButtonHeight, 0xFF0000FF, 10);
            WritePicture("f" + n + ".t32", x, kTop, kButtonWidth, kButtonHeight, 0xFF00FF00, 10);
            WritePicture("d" + n + ".t32", x, kTop, kButtonWidth, kButtonHeight, 0xFF808080, 10);
            WritePicture("o" + n + ".t32", x, kTop, 20, 20, 0xFFFF0000, 11);
        }
        // The button table is written last. Tests that edit it overwrite only this file.
        Write("dat/buttons.tbl", Bytes(Text(ButtonTable())));
    }

    static std::vector<uint8_t> Tone(double seconds)
    {
        // Frames are the seconds times the rate, truncated. The result is wrapped as mono 16-bit
        // PCM so the device can play it.
        const size_t frames = static_cast<size_t>(seconds * kRate);
        return datakit::WaveFile(datakit::PcmFormat(1, kRate, 16),
                                 datakit::Pcm16Bytes(datakit::Sine(frames, 1, kRate, 441.0, 8000.0)));
    }

    // A loaded and active set of the four buttons with these flags.
    void MakeSet(const std::vector<DWORD>& flags = {0, 0, 0, 0})
    {
        // Loading must give one button per flag. Flags are set before Activate, and Activate must
        // report the same count, disabled buttons included. An ASSERT failure here returns only
        // from this helper.
        m_set = std::make_unique<CButtonSet>(this);
        ASSERT_EQ(m_set->LoadFromTable(m_gman.get(), "dat\\buttons.tbl", "SET"), 0);
        ASSERT_EQ(m_set->GetCount(), static_cast<int>(flags.size()));
        for (size_t i = 0; i < flags.size(); ++i)
            m_set->SetFlags(static_cast<int>(i), flags[i]);
        ASSERT_EQ(m_set->Activate(TRUE), static_cast<int>(flags.size()));
        ASSERT_EQ(m_set->GetState(), BUTTONSET_ACTIVE);
    }

    // Empties the window's queue. Wave-end messages are kept with their wave handle from wParam,
    // so Listen can tell focus from decide. Everything else is dispatched so the window handles
    // cursor and capture messages.
    void Pump()
    {
        MSG msg{};
        while (PeekMessageA(&msg, m_hwnd, 0, 0, PM_REMOVE))
        {
            if (msg.message == WM_DS_WAVEEND)
                m_ends.push_back(reinterpret_cast<HDSWAVE>(msg.wParam));
            else
                DispatchMessageA(&msg);
        }
    }

    // The cursor at a point of the layout, in the window's client coordinates.
    POINT ToClient(POINT layout) const
    {
        const SIZE size = WindowSize();
        // Integer scaling of the 640 × 480 layout to the client size. At 960 × 720, Centre(1) =
        // (240, 220) becomes (360, 330).
        return POINT{layout.x * size.cx / 640, layout.y * size.cy / 480};
    }
    void CursorAtClient(POINT client)
    {
        // SetCursorPos takes screen coordinates, so the client point is converted first. The pump
        // then lets the window see the move.
        ClientToScreen(m_hwnd, &client);
        SetCursorPos(client.x, client.y);
        Pump();
    }
    void CursorAt(POINT layout) { CursorAtClient(ToClient(layout)); }
    // A client point far outside the window. The set treats it as the cursor having left.
    void CursorAway() { CursorAtClient(POINT{-5000, -5000}); }
    POINT CursorClient()
    {
        POINT pt{};
        EXPECT_TRUE(GetCursorPos(&pt));
        ScreenToClient(m_hwnd, &pt);
        return pt;
    }

    struct Heard
    {
        int focus = 0;
        int decide = 0;
    };
    // Runs the sound worker long enough for either sound to end, and counts the sounds that ended.
    Heard Listen()
    {
        // Fifteen passes of 8 ms give 120 ms of virtual time, longer than either tone. Each pass
        // waits for a worker pass that began after the clock moved, so ends are delivered in
        // order.
        m_ends.clear();
        for (int pass = 0; pass < 15; ++pass)
        {
            const uint64_t before = OrnSndTesting::WorkerPasses();
            PlatformTesting::AdvanceVirtualClock(0.008);
            EXPECT_TRUE(OrnSndTesting::WaitForWorkerPass(before, 10000));
            Pump();
        }
        Heard heard;
        // Any ended wave whose handle is not the set's focus sound is counted as decide.
        for (HDSWAVE wave : m_ends)
            ++(wave == m_set->GetFocusSound() ? heard.focus : heard.decide);
        return heard;
    }

    // Which of the button's images show: normal, focused, disabled, "on".
    std::string Shown(int i)
    {
        // One letter per kind: the kind's letter when its image exists and is shown, '-'
        // otherwise. For example, "nf--" means normal and focused show.
        std::string shown;
        for (const char* name : {"n", "f", "d", "o"})
            shown += Image(name, i) && m_gman->IsShow(Image(name, i)) ? name : "-";
        return shown;
    }
    // Finds the manager's object whose name ends in the kind, the index and ".t32", e.g. "o3.t32".
    // Returns null when no such image was opened. Indexes are single digits here, so suffixes
    // cannot collide.
    HGOBJ Image(const char* kind, int i)
    {
        // Each file names its kind and button.
        const std::string file = std::string(kind) + std::to_string(i) + ".t32";
        for (const CGTexObj* obj : *m_gman->GetList())
        {
            const std::string name = obj->GetName();
            if (name.size() >= file.size() && name.compare(name.size() - file.size(), file.size(), file) == 0)
                return obj->GetHandle();
        }
        return nullptr;
    }

    TempDir m_dir;
    HWND m_hwnd = nullptr;
    std::string m_folder;
    CIdxRead m_base;
    std::unique_ptr<CDS> m_ds;
    std::unique_ptr<GameState> m_state;
    std::unique_ptr<CGMan> m_gman;
    std::unique_ptr<CButtonSet> m_set;
    TaskRequest m_request{};
    // Filled by Pump and cleared at the start of each Listen.
    std::vector<HDSWAVE> m_ends;
};

// ---------------------------------------------------------------------------------------------------------
// Loading

TEST_F(ButtonSetTest, LoadFromTableOpensTheImagesHiddenAndReportsTheLastThatFailed)
{
    // Each case edits a fresh default table, then checks the load result and how many images the
    // manager holds afterwards.
    struct Case
    {
        const char* what;
        void (*edit)(datakit::IdxTable&);
        LONG result;
        int images; // objects the set opened
    };
    // The complete table opens 17 images. Each missing file takes one away and gives a nonzero
    // result. The last-failure case loses two, leaving 15, with one code. Keys that are simply
    // absent give result 0. These include BASE1 after BASEMAX is raised to 2, and keys 400 and
    // 301.
    const Case cases[] = {
        {"complete", [](datakit::IdxTable&) {}, 0, 17},
        {"focused image of button 2 missing", [](datakit::IdxTable& t) { SetLine(t, "202", "none.t32"); },
         0x40FF00CA, 16},
        {"base image missing", [](datakit::IdxTable& t) { SetLine(t, "BASE0", "none.t32"); }, 0x40FF8000, 16},
        {"last failure wins",
         [](datakit::IdxTable& t) {
             SetLine(t, "202", "none.t32");
             SetLine(t, "103", "none.t32");
         },
         0x40FF0067, 15},
        {"missing keys leave images out",
         [](datakit::IdxTable& t) {
             SetLine(t, "BASEMAX", "2");
             RemoveLine(t, "400");
             RemoveLine(t, "301");
         },
         0, 15},
        {"no PATH", [](datakit::IdxTable& t) { RemoveLine(t, "PATH"); }, 0x40FF0193, 0},
    };
    for (const Case& c : cases)
    {
        datakit::IdxTable table = ButtonTable();
        c.edit(table);
        Write("dat/buttons.tbl", Bytes(Text(table)));
        m_set = std::make_unique<CButtonSet>(this);
        EXPECT_EQ(m_set->LoadFromTable(m_gman.get(), "dat\\buttons.tbl", "SET"), c.result) << c.what;
        // Usable whatever failed.
        EXPECT_EQ(m_set->GetState(), BUTTONSET_LOADED) << c.what;
        EXPECT_EQ(m_set->GetCount(), 4) << c.what;
        EXPECT_EQ(m_set->GetFocus(), -1) << c.what;
        // The manager's list holds exactly the images the set opened. Loading leaves every one
        // hidden.
        EXPECT_EQ(m_gman->GetList()->size(), static_cast<size_t>(c.images)) << c.what;
        for (const CGTexObj* obj : *m_gman->GetList())
            EXPECT_TRUE(obj->Is(GOBJ_STATE_HIDDEN)) << c.what << " " << obj->GetName();
        m_set.reset();
        // Destroying the set closes every image it opened, even after a partial load.
        EXPECT_TRUE(m_gman->GetList()->empty()) << c.what;
    }
}

TEST_F(ButtonSetTest, LoadFromTableRefusesBadCountsAndMissingTables)
{
    struct Case
    {
        const char* what;
        void (*edit)(datakit::IdxTable&);
        const char* table;
        const char* section;
        LONG result;
    };
    // Button counts of 101 and -1 are refused, as is a base count of 0x7FFFFFFF. A missing section
    // and a missing table give the same code.
    const Case cases[] = {
        {"a hundred and one buttons", [](datakit::IdxTable& t) { SetLine(t, "BTNMAX", "101"); },
         "dat\\buttons.tbl", "SET", kBadData},
        {"negative button count", [](datakit::IdxTable& t) { SetLine(t, "BTNMAX", "-1"); },
         "dat\\buttons.tbl", "SET", kBadData},
        {"huge base count", [](datakit::IdxTable& t) { SetLine(t, "BASEMAX", "0x7FFFFFFF"); },
         "dat\\buttons.tbl", "SET", kBadData},
        {"no such section", [](datakit::IdxTable&) {}, "dat\\buttons.tbl", "BLOCK9", kNoTable},
        {"no such table", [](datakit::IdxTable&) {}, "dat\\none.tbl", "SET", kNoTable},
    };
    for (const Case& c : cases)
    {
        datakit::IdxTable table = ButtonTable();
        c.edit(table);
        Write("dat/buttons.tbl", Bytes(Text(table)));
        m_set = std::make_unique<CButtonSet>(this);
        EXPECT_EQ(m_set->LoadFromTable(m_gman.get(), c.table, c.section), c.result) << c.what;
        // A refused load leaves nothing behind. There are no buttons or images, Start fails, and
        // Update reports no button.
        EXPECT_EQ(m_set->GetState(), BUTTONSET_EMPTY) << c.what;
        EXPECT_EQ(m_set->GetCount(), 0) << c.what;
        EXPECT_TRUE(m_gman->GetList()->empty()) << c.what;
        EXPECT_FALSE(m_set->Start()) << c.what;
        EXPECT_EQ(m_set->Update(), -1) << c.what;
    }

    // A set that holds its images takes no others.
    Write("dat/buttons.tbl", Bytes(Text(ButtonTable())));
    m_set = std::make_unique<CButtonSet>(this);
    ASSERT_EQ(m_set->LoadFromTable(m_gman.get(), "dat\\buttons.tbl", "SET"), 0);
    m_set->Activate(TRUE);
    // A second load of an active set returns 0 but opens no more images, and the set stays active.
    EXPECT_EQ(m_set->LoadFromTable(m_gman.get(), "dat\\buttons.tbl", "SET"), 0);
    EXPECT_EQ(m_gman->GetList()->size(), 17u);
    EXPECT_EQ(m_set->GetState(), BUTTONSET_ACTIVE);
}

TEST_F(ButtonSetTest, NoBaseSectionRefusesEitherLoadAndNoSystemSoundsLeavesTheSetSilent)
{
    datakit::IdxTable noBase;
    // A base table whose only section is not BASE. Both LoadFromTable and Load refuse it.
    noBase.Section("TEX32").lines = {{"SYS_SND", "dat\\sys_snd.tbl"}};
    ASSERT_GT(m_base.Open(Write("dat/nobase.tbl", Bytes(Text(noBase))).c_str()), 0);
    m_set = std::make_unique<CButtonSet>(this);
    EXPECT_EQ(m_set->LoadFromTable(m_gman.get(), "dat\\buttons.tbl", "SET"), kNoBase);
    EXPECT_EQ(m_set->GetState(), BUTTONSET_EMPTY);
    EXPECT_TRUE(m_gman->GetList()->empty());
    // This image is opened by the test and closed by it below, since the refused Load took
    // nothing.
    HGOBJ image = m_gman->OpenGObj(m_dir.File("img/n0.t32").c_str(), FALSE);
    const DWORD flags = 0;
    const tagButtonSetDesc desc{m_gman.get(), 1, &image, &image, nullptr, nullptr, &flags, 0, nullptr};
    EXPECT_EQ(m_set->Load(&desc), kNoBase);
    EXPECT_EQ(m_set->GetState(), BUTTONSET_EMPTY);
    m_gman->CloseGObj(image);

    datakit::IdxTable noSounds;
    // A BASE section without SYS_SND. The set loads, but it has no focus sound and plays nothing
    // on focus or decide.
    noSounds.Section("BASE").lines = {{"SAVEDATA", "x"}};
    ASSERT_GT(m_base.Open(Write("dat/nosnd.tbl", Bytes(Text(noSounds))).c_str()), 0);
    MakeSet();
    EXPECT_EQ(m_set->GetFocusSound(), nullptr);
    CursorAt(Centre(1));
    EXPECT_EQ(m_set->Update(), 1);
    EXPECT_EQ(m_set->Decide(), 1);
    const Heard heard = Listen();
    EXPECT_EQ(heard.focus + heard.decide, 0);
}

TEST_F(ButtonSetTest, LoadTakesTheDescribedImagesAndReleaseClosesThem)
{
    m_set = std::make_unique<CButtonSet>(this);
    // A null description is refused before anything else.
    EXPECT_EQ(m_set->Load(nullptr), VQERR_BAD_PARAMETER);
    std::vector<HGOBJ> normal, focus;
    for (int i = 0; i < 2; ++i)
    {
        normal.push_back(m_gman->OpenGObj(m_dir.File("img/n" + std::to_string(i) + ".t32").c_str(), FALSE));
        focus.push_back(m_gman->OpenGObj(m_dir.File("img/f" + std::to_string(i) + ".t32").c_str(), FALSE));
    }
    HGOBJ base = m_gman->OpenGObj(m_dir.File("img/base.t32").c_str(), FALSE);
    const DWORD flags[] = {BUTTONSET_HIT_RECT, BUTTONSET_DISABLED};
    // Two buttons with normal and focused images only, the two null image arrays, and one base
    // image. Flags come from this array, not from SetFlags.
    const tagButtonSetDesc desc{m_gman.get(), 2, normal.data(), focus.data(), nullptr, nullptr,
                                flags,        1, &base};
    ASSERT_EQ(m_set->Load(&desc), 0);
    EXPECT_EQ(m_set->GetState(), BUTTONSET_LOADED);
    EXPECT_EQ(m_set->GetCount(), 2);
    EXPECT_EQ(m_set->GetFlags(0), DWORD(BUTTONSET_HIT_RECT));
    EXPECT_EQ(m_set->GetFlags(1), DWORD(BUTTONSET_DISABLED));
    // Valid indexes run from 0 to count − 1.
    EXPECT_TRUE(m_set->IsValid(1));
    EXPECT_FALSE(m_set->IsValid(2));
    EXPECT_FALSE(m_set->IsValid(-1));
    EXPECT_NE(m_set->GetFocusSound(), nullptr);

    // Activate counts the disabled button too. That button stays hidden, since it has no disabled
    // image to show.
    EXPECT_EQ(m_set->Activate(TRUE), 2);
    EXPECT_TRUE(m_gman->IsShow(base));
    EXPECT_TRUE(m_gman->IsShow(normal[0]));
    EXPECT_FALSE(m_gman->IsShow(normal[1])); // disabled, and without a disabled image
    RECT rc{};
    ASSERT_TRUE(m_set->GetButtonRect(1, &rc));
    // Button 1's rectangle starts at x 40 + 150 = 190 and ends at y 200 + 40 = 240.
    EXPECT_EQ(rc.left, kLeft + kPitch);
    EXPECT_EQ(rc.bottom, kTop + kButtonHeight);
    // After button 1's focused image moves, its rectangle starts at the new place, 300, 100.
    EXPECT_TRUE(m_set->MoveImage(1, BUTTONSET_IMAGE_FOCUS, 300, 100));
    ASSERT_TRUE(m_set->GetButtonRect(1, &rc));
    EXPECT_EQ(rc.left, 300);
    EXPECT_EQ(rc.top, 100);
    EXPECT_FALSE(m_set->MoveImage(1, BUTTONSET_IMAGE_ON, 0, 0)); // no such image
    EXPECT_FALSE(m_set->MoveImage(2, BUTTONSET_IMAGE_NORMAL, 0, 0));

    EXPECT_TRUE(m_set->Deactivate());
    // Only the first Deactivate reports a change. The base is hidden afterwards.
    EXPECT_FALSE(m_set->Deactivate());
    EXPECT_FALSE(m_gman->IsShow(base));
    m_set->Release();
    EXPECT_EQ(m_set->GetState(), BUTTONSET_EMPTY);
    EXPECT_EQ(m_set->GetCount(), 0);
    // Release closes every described image, the base included. The set owns them once Load
    // succeeds.
    EXPECT_TRUE(m_gman->GetList()->empty());
}

// ---------------------------------------------------------------------------------------------------------
// Showing

TEST_F(ButtonSetTest, ImagesFollowTheFocusAndTheFlags)
{
    struct Case
    {
        DWORD flags;
        bool focused;
        const char* shown;
    };
    // On-focused shows "o" only with the focus, and on-unfocused only without it. Disabled swaps
    // "n" for "d", and hidden shows nothing, whatever the on flag says.
    const Case cases[] = {
        {0, false, "n---"},
        {0, true, "nf--"},
        {BUTTONSET_ON_FOCUSED, true, "nf-o"},
        {BUTTONSET_ON_FOCUSED, false, "n---"},
        {BUTTONSET_ON_UNFOCUSED, false, "n--o"},
        {BUTTONSET_ON_UNFOCUSED, true, "nf--"},
        {BUTTONSET_DISABLED, false, "--d-"},
        {BUTTONSET_DISABLED | BUTTONSET_ON_UNFOCUSED, false, "--do"},
        {BUTTONSET_HIDDEN | BUTTONSET_ON_UNFOCUSED, false, "----"},
    };
    for (const Case& c : cases)
    {
        // Button 0 is the one looked at; button 1 takes the focus when button 0 does not.
        MakeSet();
        // From no focus, the first FocusNext lands on button 0 and a second on button 1.
        if (!c.focused)
            m_set->FocusNext();
        m_set->FocusNext();
        // Flags change after the focus has moved, so FocusNext always saw button 0 enabled.
        // Show(TRUE) redraws with the new flags.
        m_set->SetFlags(0, c.flags);
        m_set->Show(TRUE);
        EXPECT_EQ(m_set->GetFocus(), c.focused ? 0 : 1);
        EXPECT_EQ(Shown(0), c.shown) << std::hex << c.flags << (c.focused ? " focused" : "");
        m_set->Show(FALSE);
        // Show(FALSE) hides every image of the button, focused or not.
        EXPECT_EQ(Shown(0), "----");
        m_set.reset();
    }
}

TEST_F(ButtonSetTest, StartShowsTheSetAtTheNextUpdate)
{
    m_set = std::make_unique<CButtonSet>(this);
    ASSERT_EQ(m_set->LoadFromTable(m_gman.get(), "dat\\buttons.tbl", "SET"), 0);
    // Start succeeds once and only on a loaded set. The images stay hidden until the next Update.
    EXPECT_TRUE(m_set->Start());
    EXPECT_FALSE(m_set->Start());
    EXPECT_EQ(Shown(2), "----");
    // No focus yet, so Update reports -1 while it turns the set active and shows the normal
    // images.
    EXPECT_EQ(m_set->Update(), -1);
    EXPECT_EQ(m_set->GetState(), BUTTONSET_ACTIVE);
    EXPECT_EQ(Shown(2), "n---");
}

// ---------------------------------------------------------------------------------------------------------
// Keyboard

TEST_F(ButtonSetTest, KeyboardFocusSkipsDisabledAndHiddenButtonsAndWraps)
{
    constexpr DWORD D = BUTTONSET_DISABLED;
    constexpr DWORD H = BUTTONSET_HIDDEN;
    struct Case
    {
        std::vector<DWORD> flags;
        const char* keys; // n next, p previous
        std::vector<int> focus;
    };
    // From no focus, Next and Prev both try button 0 first. For {D, 0, 0, D}, Prev finds 0
    // disabled and steps back past 3 to 2, while Next steps on to 1. For {0, D, H, 0}, Next goes
    // 0, then 3 (skipping the disabled and hidden buttons), then wraps to 0.
    const Case cases[] = {
        {{0, D, H, 0}, "nnn", {0, 3, 0}},
        {{0, D, H, 0}, "ppp", {0, 3, 0}},
        {{D, 0, 0, D}, "p", {2}},
        {{D, 0, 0, D}, "n", {1}},
        {{0, 0, 0, 0}, "pnnnnn", {0, 1, 2, 3, 0, 1}},
        {{D | H, D, D, D}, "n", {0}},
    };
    for (const Case& c : cases)
    {
        MakeSet(c.flags);
        for (size_t k = 0; c.keys[k]; ++k)
        {
            if (c.keys[k] == 'n')
                m_set->FocusNext();
            else
                m_set->FocusPrev();
            EXPECT_EQ(m_set->GetFocus(), c.focus[k]) << c.keys << " at " << k;
        }
        m_set.reset();
    }

    // Every button disabled: the focus lands on one after a round, and nothing can be decided.
    MakeSet({D, D, D, D});
    m_set->FocusNext();
    EXPECT_TRUE(m_set->IsValid(m_set->GetFocus()));
    // A disabled focus cannot be decided. The set stays active with nothing reported.
    EXPECT_EQ(m_set->Decide(), -1);
    EXPECT_EQ(m_set->GetState(), BUTTONSET_ACTIVE);
    EXPECT_EQ(m_set->GetDecided(), -1);

    // Only an active set moves its focus.
    m_set->Deactivate();
    // Deactivate drops the focus, and FocusNext on an inactive set does not restore it.
    m_set->FocusNext();
    EXPECT_EQ(m_set->GetFocus(), -1);
}

TEST_F(ButtonSetTest, WithoutButtonsNothingMoves)
{
    Write("dat/buttons.tbl", Bytes(Text(ButtonTable(0))));
    m_set = std::make_unique<CButtonSet>(this);
    ASSERT_EQ(m_set->LoadFromTable(m_gman.get(), "dat\\buttons.tbl", "SET"), 0);
    // With no buttons, Activate reports 0. Focus, decide, glide, Update and mouse clicks all
    // report nothing, and the set stays active.
    EXPECT_EQ(m_set->Activate(TRUE), 0);
    m_set->FocusPrev();
    m_set->FocusNext();
    EXPECT_EQ(m_set->GetFocus(), -1);
    EXPECT_EQ(m_set->Decide(), -1);
    EXPECT_FALSE(m_set->IsGliding());
    CursorAt(Centre(0));
    EXPECT_EQ(m_set->Update(), -1);
    m_set->OnLButtonDown();
    EXPECT_EQ(m_set->OnLButtonUp(), -1);
    EXPECT_EQ(m_set->GetState(), BUTTONSET_ACTIVE);
}

TEST_F(ButtonSetTest, DecideReportsTheFocusOnceAfterTheNextUpdate)
{
    MakeSet({0, 0, BUTTONSET_SILENT, 0});
    m_set->FocusNext();
    // Moving the focus plays its sound once.
    EXPECT_EQ(Listen().focus, 1);
    // Decide returns the focus at once, but GetDecided stays -1 until Update reports it. A second
    // Decide while decided is refused.
    EXPECT_EQ(m_set->Decide(), 0);
    EXPECT_EQ(m_set->GetState(), BUTTONSET_DECIDED);
    EXPECT_EQ(m_set->GetDecided(), -1);
    EXPECT_EQ(m_set->Decide(), -1);
    EXPECT_EQ(m_set->Update(), 0);
    EXPECT_EQ(m_set->GetState(), BUTTONSET_REPORTED);
    EXPECT_EQ(m_set->GetDecided(), 0);
    // Further Updates keep reporting the same button. Only one decide sound was played.
    EXPECT_EQ(m_set->Update(), 0);
    EXPECT_EQ(m_set->GetDecided(), 0);
    const Heard heard = Listen();
    EXPECT_EQ(heard.decide, 1);
    EXPECT_EQ(heard.focus, 0);

    // A silent button makes no sound either way.
    m_set->Activate(TRUE);
    m_set->FocusNext();
    m_set->FocusNext();
    m_set->FocusNext();
    // Drains the focus sounds of buttons 0 and 1, so only the silent button's sounds are counted
    // next.
    Listen();
    ASSERT_EQ(m_set->GetFocus(), 2);
    EXPECT_EQ(m_set->Decide(), 2);
    Heard silent = Listen();
    EXPECT_EQ(silent.focus + silent.decide, 0);

    // Sound effects off: none at all.
    m_state->settings[SETTING_SE_OFF] = 1;
    m_set->Activate(TRUE);
    m_set->FocusNext();
    EXPECT_EQ(m_set->Decide(), 0);
    silent = Listen();
    EXPECT_EQ(silent.focus + silent.decide, 0);
}

// ---------------------------------------------------------------------------------------------------------
// Mouse

class ButtonSetHitTest : public ButtonSetTest, public testing::WithParamInterface<DWORD>
{};

TEST_P(ButtonSetHitTest, FocusFollowsTheMouse)
{
    const DWORD hit = GetParam();
    // Buttons 0 and 1 are plain, 2 is disabled and 3 is silent, all with the suite's hit mode.
    MakeSet({hit, hit, hit | BUTTONSET_DISABLED, hit | BUTTONSET_SILENT});

    CursorAt(Centre(1));
    EXPECT_EQ(m_set->Update(), 1);
    EXPECT_EQ(Shown(1), "nf--");
    EXPECT_EQ(Listen().focus, 1);
    // Staying on the same button keeps the focus without playing its sound again.
    EXPECT_EQ(m_set->Update(), 1);
    EXPECT_EQ(Listen().focus, 0);

    // A disabled button under the cursor leaves the focus where it was.
    CursorAt(Centre(2));
    EXPECT_EQ(m_set->Update(), 1);
    // So does leaving the window.
    CursorAway();
    EXPECT_EQ(m_set->Update(), 1);
    // Inside the window, off every button, the focus goes.
    CursorAt(POINT{Centre(1).x, kTop - 10});
    EXPECT_EQ(m_set->Update(), -1);
    EXPECT_EQ(m_set->GetFocus(), -1);
    EXPECT_EQ(Shown(1), "n---");
    // The silent button takes the focus quietly.
    CursorAt(Centre(3));
    EXPECT_EQ(m_set->Update(), 3);
    EXPECT_EQ(Listen().focus, 0);

    // The given point's test skips disabled buttons.
    const POINT disabled = Centre(2);
    EXPECT_EQ(m_set->HitTest(&disabled), -1);
    const POINT first{kLeft, kTop};
    EXPECT_EQ(m_set->HitTest(&first), 0);
    const POINT last{kLeft + kButtonWidth - 1, kTop + kButtonHeight - 1};
    EXPECT_EQ(m_set->HitTest(&last), 0);
    const POINT right{kLeft + kButtonWidth, kTop};
    EXPECT_EQ(m_set->HitTest(&right), -1);
    const POINT below{kLeft, kTop + kButtonHeight};
    EXPECT_EQ(m_set->HitTest(&below), -1);
}

TEST_P(ButtonSetHitTest, ReleaseOverTheFocusDecidesItOnce)
{
    const DWORD hit = GetParam();
    MakeSet({hit, hit, hit, hit});
    CursorAt(Centre(0));
    ASSERT_EQ(m_set->Update(), 0);
    Listen();

    // Pressing over the focus captures the mouse. Nothing is reported until the release.
    m_set->OnLButtonDown();
    EXPECT_EQ(m_set->GetState(), BUTTONSET_PRESSED);
    EXPECT_EQ(GetCapture(), m_hwnd);
    EXPECT_EQ(m_set->GetDecided(), -1);
    // The release over the pressed button decides it and frees the capture. A second release finds
    // nothing pressed.
    EXPECT_EQ(m_set->OnLButtonUp(), 0);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(m_set->GetState(), BUTTONSET_DECIDED);
    EXPECT_EQ(m_set->OnLButtonUp(), -1);
    EXPECT_EQ(m_set->GetDecided(), -1);
    EXPECT_EQ(m_set->Update(), 0);
    EXPECT_EQ(m_set->GetDecided(), 0);
    Heard heard = Listen();
    EXPECT_EQ(heard.decide, 1);

    // Released elsewhere: nothing decided, still active.
    m_set->Activate(TRUE);
    CursorAt(Centre(1));
    ASSERT_EQ(m_set->Update(), 1);
    m_set->OnLButtonDown();
    CursorAt(POINT{Centre(1).x, kTop - 10});
    EXPECT_EQ(m_set->OnLButtonUp(), -1);
    EXPECT_EQ(m_set->GetState(), BUTTONSET_ACTIVE);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(m_set->GetDecided(), -1);
    // Released over another button than the one pressed.
    CursorAt(Centre(1));
    ASSERT_EQ(m_set->Update(), 1);
    m_set->OnLButtonDown();
    CursorAt(Centre(3));
    EXPECT_EQ(m_set->OnLButtonUp(), -1);
    heard = Listen();
    EXPECT_EQ(heard.decide, 0);

    // Without a focus a press takes no capture.
    CursorAt(POINT{20, 20});
    EXPECT_EQ(m_set->Update(), -1);
    m_set->OnLButtonDown();
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(m_set->OnLButtonUp(), -1);
}

TEST_P(ButtonSetHitTest, DecideOnPressIsReportedWhileHeld)
{
    const DWORD hit = GetParam();
    // Only button 0 decides on the press.
    MakeSet({hit | BUTTONSET_DECIDE_PRESS, hit, hit, hit});
    CursorAt(Centre(0));
    ASSERT_EQ(m_set->Update(), 0);
    Listen();

    m_set->OnLButtonDown();
    EXPECT_EQ(m_set->GetState(), BUTTONSET_PRESSED);
    // The decision is readable while the button is still held, and its sound plays at the press.
    // The release then reports the same button without a second sound.
    EXPECT_EQ(m_set->GetDecided(), 0);
    EXPECT_EQ(Listen().decide, 1);
    EXPECT_EQ(m_set->OnLButtonUp(), 0);
    EXPECT_EQ(m_set->Update(), 0);
    EXPECT_EQ(m_set->GetDecided(), 0);
    EXPECT_EQ(Listen().decide, 0);

    // Pressed once the cursor has left it: no decision, and the capture is given back at once.
    m_set->Activate(TRUE);
    CursorAt(Centre(0));
    ASSERT_EQ(m_set->Update(), 0);
    // The cursor leaves before any Update, so the focus is still 0. The press goes by where the
    // cursor is now.
    CursorAt(POINT{Centre(0).x, kTop - 10});
    m_set->OnLButtonDown();
    EXPECT_EQ(m_set->GetState(), BUTTONSET_ACTIVE);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(m_set->GetDecided(), -1);
    EXPECT_EQ(Listen().decide, 0);
}

// Each mouse test runs with hit by object (flags 0) and by rectangle.
INSTANTIATE_TEST_SUITE_P(Hits, ButtonSetHitTest, testing::Values(DWORD(0), DWORD(BUTTONSET_HIT_RECT)),
                         [](const testing::TestParamInfo<DWORD>& info) {
                             return info.param ? std::string("ByRectangle") : std::string("ByObject");
                         });

TEST_F(ButtonSetTest, TheMouseAlsoFindsAButtonByItsOnImage)
{
    MakeSet({BUTTONSET_ON_UNFOCUSED, 0, 0, 0});
    // (45, 205) lies in the on image and also in button 0's normal image. HitTest on the point
    // reports no button there, while the cursor-driven Update finds button 0.
    const POINT on{kLeft + 5, kTop + 5};
    ASSERT_EQ(Shown(0), "n--o");
    // A given point's test does not count it.
    EXPECT_EQ(m_set->HitTest(&on), -1);
    CursorAt(on);
    EXPECT_EQ(m_set->Update(), 0);
}

// ---------------------------------------------------------------------------------------------------------
// Cursor glide

TEST_F(ButtonSetTest, KeyboardFocusGlidesTheCursorInAboutEightSteps)
{
    MakeSet();
    // From over button 3 towards button 0, passing over 2 and 1.
    CursorAt(POINT{Centre(3).x + 7, Centre(3).y + 3});
    ASSERT_EQ(m_set->Update(), 3);
    Listen();
    const POINT start = CursorClient();
    m_set->FocusNext();
    ASSERT_EQ(m_set->GetFocus(), 0);
    ASSERT_TRUE(m_set->IsGliding());
    // Nothing moves before the glide's first period.
    m_set->StepCursorGlide();
    EXPECT_EQ(CursorClient().x, start.x);

    // At 640 × 480 the target is button 0's centre, (90, 220).
    const POINT target = ToClient(Centre(0));
    std::vector<int> movedAt;
    POINT last = start;
    for (int ms = 1; ms <= 200 && m_set->IsGliding(); ++ms)
    {
        PlatformTesting::AdvanceVirtualClock(0.001);
        // Each call comes after 1 ms of virtual time. Moves must come exactly 5 ms apart, 8 or 9
        // of them, never overshooting either axis.
        m_set->StepCursorGlide(1);
        const POINT now = CursorClient();
        if (now.x != last.x || now.y != last.y)
        {
            movedAt.push_back(ms);
            // Towards the target, never past it.
            EXPECT_LE(std::abs(target.x - now.x), std::abs(target.x - last.x));
            EXPECT_LE(std::abs(target.y - now.y), std::abs(target.y - last.y));
            last = now;
        }
        // Passing over buttons 2 and 1 on the way does not take the focus from button 0.
        EXPECT_EQ(m_set->Update(), 0) << "at " << ms << " ms";
    }
    EXPECT_FALSE(m_set->IsGliding());
    EXPECT_EQ(CursorClient().x, target.x);
    EXPECT_EQ(CursorClient().y, target.y);
    EXPECT_GE(movedAt.size(), 8u);
    EXPECT_LE(movedAt.size(), 9u);
    for (size_t i = 1; i < movedAt.size(); ++i)
        EXPECT_EQ(movedAt[i] - movedAt[i - 1], 5) << "step " << i;
    EXPECT_EQ(m_set->Update(), 0);
    // The focus sound of the keyboard's choice, and none for the buttons passed.
    EXPECT_EQ(Listen().focus, 1);
}

TEST_F(ButtonSetTest, GlideTargetFollowsTheQuarterFlags)
{
    struct Case
    {
        DWORD flags;
        POINT target; // layout
    };
    // A quarter flag moves the target to a quarter or three quarters of the button's width or
    // height. For example, X_QUARTER with Y_3QUARTERS gives 40 + 25 = 65 and 200 + 30 = 230.
    const Case cases[] = {
        {0, {kLeft + 50, kTop + 20}},
        {BUTTONSET_GLIDE_X_QUARTER, {kLeft + 25, kTop + 20}},
        {BUTTONSET_GLIDE_X_3QUARTERS, {kLeft + 75, kTop + 20}},
        {BUTTONSET_GLIDE_Y_QUARTER, {kLeft + 50, kTop + 10}},
        {BUTTONSET_GLIDE_Y_3QUARTERS | BUTTONSET_GLIDE_X_QUARTER, {kLeft + 25, kTop + 30}},
    };
    for (const Case& c : cases)
    {
        MakeSet({c.flags, 0, 0, 0});
        // Right on the target's column: the remaining axis still arrives.
        CursorAtClient(POINT{ToClient(c.target).x, 400});
        m_set->FocusNext();
        ASSERT_TRUE(m_set->IsGliding());
        for (int ms = 0; ms < 200 && m_set->IsGliding(); ++ms)
        {
            PlatformTesting::AdvanceVirtualClock(0.001);
            m_set->StepCursorGlide();
        }
        EXPECT_FALSE(m_set->IsGliding());
        const POINT at = CursorClient();
        EXPECT_EQ(at.x, ToClient(c.target).x) << std::hex << c.flags;
        EXPECT_EQ(at.y, ToClient(c.target).y) << std::hex << c.flags;
        m_set.reset();
    }
}

TEST_F(ButtonSetTest, NoGlideOutsideTheWindowOrWhileTheWindowIsInactive)
{
    MakeSet();
    // With the cursor outside the window, focusing button 0 starts no glide, but the focus sound
    // still plays.
    CursorAway();
    m_set->FocusNext();
    EXPECT_EQ(m_set->GetFocus(), 0);
    EXPECT_FALSE(m_set->IsGliding());
    EXPECT_EQ(Listen().focus, 1);

    CursorAt(POINT{20, 20});
    // The window inactive and the cursor inside it: focusing button 1 starts no glide, and no
    // focus sound is heard.
    SetActiveWindow(nullptr);
    ASSERT_NE(GetActiveWindow(), m_hwnd);
    m_set->FocusNext();
    EXPECT_EQ(m_set->GetFocus(), 1);
    EXPECT_FALSE(m_set->IsGliding());
    EXPECT_EQ(Listen().focus, 0);

    // Deactivating a gliding set stops the glide.
    SetActiveWindow(m_hwnd);
    // Active again, focusing button 2 from button 1 glides. Deactivate ends that glide.
    m_set->FocusNext();
    ASSERT_TRUE(m_set->IsGliding());
    EXPECT_TRUE(m_set->Deactivate());
    EXPECT_FALSE(m_set->IsGliding());
}

// ---------------------------------------------------------------------------------------------------------
// A client area larger than the layout

class ScaledButtonSetTest : public ButtonSetTest
{
protected:
    // A 1.5 × scale on both axes of the 640 × 480 layout.
    SIZE WindowSize() const override { return SIZE{960, 720}; }
};

TEST_F(ScaledButtonSetTest, HitsAndGlidesMapTheLayoutToTheClientArea)
{
    for (DWORD hit : {DWORD(0), DWORD(BUTTONSET_HIT_RECT)})
    {
        // Button 1's layout x 190 to 289 and y 200 to 239 scale to client x 285 to 434 and y 300
        // to 359. Each point must hit or miss the same in both hit modes.
        MakeSet({hit, hit, hit, hit});
        // Button 1 covers client x 285 to 435 and y 300 to 360.
        const struct
        {
            POINT client;
            int button;
        } points[] = {
            {{285, 301}, 1},
            {{434, 359}, 1},
            {{435, 330}, -1},
            {{284, 330}, -1},
            {{300, 361}, -1},
            {{300, 299}, -1},
            // The edge rows: the objects' own test maps through a float matrix whose vertical scale is a hair
            // above 1.5, and must still land on the row drawn there.
            {{285, 300}, 1},
            {{300, 360}, -1},
            // Inside the layout's own numbers for button 1, but not where it is drawn.
            {{200, 210}, -1},
        };
        for (const auto& p : points)
            EXPECT_EQ(m_set->HitTest(&p.client), p.button)
                << p.client.x << ", " << p.client.y << " hit " << hit;
        // Near the bottom-right corner of button 1 as drawn, the cursor gives it the focus.
        CursorAtClient(POINT{430, 355});
        EXPECT_EQ(m_set->Update(), 1) << hit;

        // The glide ends at the focused button's centre as drawn.
        CursorAtClient(POINT{900, 700});
        // Activate clears the focus, so FocusNext goes to button 0. The glide must end at its
        // drawn centre: layout (90, 220) × 1.5 = (135, 330).
        m_set->Activate(TRUE);
        m_set->FocusNext();
        for (int ms = 0; ms < 200 && m_set->IsGliding(); ++ms)
        {
            PlatformTesting::AdvanceVirtualClock(0.001);
            m_set->StepCursorGlide();
        }
        EXPECT_EQ(CursorClient().x, 135) << hit;
        EXPECT_EQ(CursorClient().y, 330) << hit;
        EXPECT_EQ(m_set->Update(), 0) << hit;
        m_set.reset();
    }
}

} // namespace
