// The cut-in player on a 2D manager and a sound manager beside a bare world, over tables written here: the
// lead-in, the entries with their faces, texts, camera and sounds, the wait for the minimum length, Escape,
// the outcome scenes, tables that do not load, and the set-up that starts the opening scene.
#include "battle/interface/SlgDemo.h"
#include "battle/interface/SlgHud.h"
#include "battle/world/SlgCamera.h"
#include "battle/world/SlgSetupTask.h"
#include "battle/world/sound/SlgSoundMan.h"

#include "SlgTestObject.h"
#include "TempDir.h"
#include "d3d_support.h"
#include "datakit/IdxWriter.h"
#include "datakit/ImageWriter.h"
#include "datakit/WaveWriter.h"
#include "platform/testing.h"

#include "Orn2DGrp/CGMan.h"
#include "OrnSnd/CDS.h"

#include "SlgKeys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using d3dtest::DeviceHost;
using Keys = std::map<int, std::string>;

constexpr float kDeg = 3.14159265f / 180.0f;

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> Tone(double seconds)
{
    constexpr DWORD rate = 22050;
    const size_t frames = static_cast<size_t>(seconds * rate);
    return datakit::WaveFile(datakit::PcmFormat(1, rate, 16),
                             datakit::Pcm16Bytes(datakit::Sine(frames, 1, rate, 440.0, 8000.0)));
}

// A scene of two entries: the lead unit 0x1000 with face 1 and a voice on slot 0, then no unit, a face the
// set does not have and timing without a voice slot.
Keys OpeningKeys()
{
    return {{slgkey::demo::kMusic, "bgm.wav"},
            {slgkey::demo::kEntryCount, "2"},
            {slgkey::demo::kMinimumMs, "5000"},
            {slgkey::demo::kEntries + slgkey::demo::kUnit, "MU1000"},
            {slgkey::demo::kEntries + slgkey::demo::kCamera, "90,30,500"},
            {slgkey::demo::kEntries + slgkey::demo::kFace, "1"},
            {slgkey::demo::kEntries + slgkey::demo::kVoice, "voice.wav"},
            {slgkey::demo::kEntries + slgkey::demo::kColour, "255,128,0"},
            {slgkey::demo::kEntries + slgkey::demo::kLines, "first line"},
            {slgkey::demo::kEntries + slgkey::demo::kLines + 1, "second line"},
            {slgkey::demo::kEntries + slgkey::demo::kTiming, "1000,0,0"},
            {slgkey::demo::kEntries + slgkey::demo::kEntryStride + slgkey::demo::kUnit, "NO"},
            {slgkey::demo::kEntries + slgkey::demo::kEntryStride + slgkey::demo::kCamera, "0,0,0"},
            {slgkey::demo::kEntries + slgkey::demo::kEntryStride + slgkey::demo::kFace, "7"},
            {slgkey::demo::kEntries + slgkey::demo::kEntryStride + slgkey::demo::kColour, "0,0,255"},
            {slgkey::demo::kEntries + slgkey::demo::kEntryStride + slgkey::demo::kLines, "next entry"},
            {slgkey::demo::kEntries + slgkey::demo::kEntryStride + slgkey::demo::kTiming, "1000,0"}};
}

// The shortest outcome scene: one entry, no music, no minimum.
Keys OutcomeKeys()
{
    return {{slgkey::demo::kMusic, "NULL"},
            {slgkey::demo::kEntryCount, "1"},
            {slgkey::demo::kEntries + slgkey::demo::kUnit, "MU1000"},
            {slgkey::demo::kEntries + slgkey::demo::kColour, "1,2,3"},
            {slgkey::demo::kEntries + slgkey::demo::kLines, "the end"},
            {slgkey::demo::kEntries + slgkey::demo::kTiming, "500,0,1"}};
}

class SlgDemoTest : public SlgWorldTest
{
protected:
    void SetUp() override
    {
        SlgWorldTest::SetUp();
        ASSERT_FALSE(m_dir.Path().empty());
        m_host.Start();
        HWND hwnd = m_host.Window(640, 480);
        ASSERT_NE(hwnd, nullptr);
        IDirect3DDevice8* device = m_host.Device(hwnd);
        ASSERT_NE(device, nullptr);
        m_man = std::make_unique<CGMan>();
        ASSERT_EQ(m_man->Init(hwnd, device, 4096), 0u);
        m_world.Services().SetGMan(m_man.get());
        std::snprintf(m_world.m_szDataPrefix, sizeof m_world.m_szDataPrefix, "%s/", m_dir.Path().c_str());

        // Sounds play until the virtual clock moves, which it never does here: a voice lasts until stopped.
        PlatformTesting::UseVirtualClock(true);
        m_target = PlatformTesting::CreateMessageTarget();
        m_ds = std::make_unique<CDS>();
        ASSERT_TRUE(m_ds->Init(m_target, 44100, 64));
        m_dir.Write("se.tbl", Bytes("[SoundElements]\nNum=0\nPath=\nVOICE=4\n"));
        m_world.Services().SetSound(new CSlgSoundMan(m_ds.get(), 1)); // the world's to delete
        ASSERT_EQ(
            0, m_world.Services().Sound()->Load(m_world.m_szDataPrefix, (m_dir.Path() / "se.tbl").c_str()));
        ASSERT_EQ(4, m_world.Services().Sound()->GetVoiceSlotCount());
        m_dir.Write("bgm.wav", Tone(1.0));
        m_dir.Write("voice.wav", Tone(0.2));

        for (const auto& [name, colour] : {std::pair{"face0.t32", 0xFFFF0000u}, {"face1.t32", 0xFF00FF00u}})
            m_dir.Write(name,
                        datakit::WriteImage(datakit::ImageKind::T32, datakit::SolidPicture(96, 96, colour)));
        WriteFaces("[DemoFaceSet]\n#1=2\n#100=face0.t32\n#101=face1.t32\n");

        const SlgCameraInit init{&m_world, XMath::Vector3(0.0f, 100.0f, -500.0f), XMath::Vector3()};
        m_world.m_pBattleCamera = new CSlgCamera(init);
        m_world.m_pMapCamera = new CSlgCamera(init);
        m_world.m_pCamera = m_world.m_pBattleCamera;
        m_world.m_pCamera->m_fMinDistance = 100.0f;
        m_world.m_pCamera->m_fMaxDistance = 2000.0f;
        m_lead = Add(0x40, 0x1000, 0x1000, 0x10);
        m_world.Clock().SetSmoothElapsed(0.1f);

        SlgObjectDesc desc;
        m_demo = CSlgObject::Create<CSlgDemo>(&m_world, CSlgDemo::kType, desc);
        ASSERT_NE(m_demo, nullptr);
        m_world.m_hud.hCutIn = desc.hWritten;
    }
    void TearDown() override
    {
        SlgWorldTest::TearDown(); // the cut-in gives back its pictures and sounds
        m_world.Services().SetGMan(nullptr);
        m_ds.reset();
        PlatformTesting::DestroyMessageTarget(m_target);
        PlatformTesting::UseVirtualClock(false);
        if (m_man)
            m_man->Release();
        m_man.reset();
        m_host.Stop();
    }

    void WriteFaces(const std::string& text) { m_dir.Write("faces.tbl", Bytes(text)); }
    // Every section with keys; the opening scene's keys can be given.
    void WriteScenes(const Keys& opening, const Keys& outcome = OutcomeKeys(),
                     int sections = CSlgDemo::kSections)
    {
        static const char* const names[] = {"DEMO_START",       "DEMO_GENOCIDE", "DEMO_DESTROY",
                                            "DEMO_DESTROY_NUM", "DEMO_ARRIVAL",  "DEMO_PASSTIME",
                                            "DEMO_TIMEOVER",    "DEMO_LOSE"};
        datakit::IdxTable table;
        for (int s = 0; s < sections; s++)
        {
            auto& lines = table.Section(names[s]).lines;
            for (const auto& [key, value] : s == 0 ? opening : outcome)
                lines.push_back({"#" + std::to_string(key), value});
        }
        m_dir.Write("demo.tbl", Bytes(datakit::WriteIdxText(table)));
    }
    int Load()
    {
        return m_demo->Load((m_dir.Path() / "demo.tbl").c_str(), (m_dir.Path() / "faces.tbl").c_str());
    }
    void Step(float seconds)
    {
        for (float t = 0.0f; t < seconds - 1e-4f; t += 0.1f)
            m_demo->Update(0.1f);
    }
    bool Shown(HGOBJ h) { return h && m_man->IsShow(h) != 0; }
    // Updates of 0.1 s until the scene's entries begin; false when they never do.
    bool UntilEntries()
    {
        for (int i = 0; i < 40; i++)
        {
            m_demo->Update(0.1f);
            if (m_demo->GetState() == CSlgDemo::ENTRIES)
                return true;
        }
        return false;
    }

    TempDir m_dir{"slgdemo"};
    DeviceHost m_host;
    std::unique_ptr<CGMan> m_man;
    HWND m_target = nullptr;
    std::unique_ptr<CDS> m_ds;
    CSlgTestObject* m_lead = nullptr;
    CSlgDemo* m_demo = nullptr;
};

TEST_F(SlgDemoTest, TheOpeningSceneLeadsInPlaysItsEntriesWaitsOutItsMinimumAndReleasesTheBattle)
{
    WriteScenes(OpeningKeys());
    ASSERT_EQ(1, Load());
    ASSERT_EQ(1, m_demo->Start(DEMO_START));
    EXPECT_EQ(CSlgDemo::LEAD_IN, m_demo->GetState());
    EXPECT_EQ(1, m_world.m_bCutIn);
    EXPECT_EQ(1, m_world.Clock().IsTimeFrozen());
    EXPECT_EQ(1, m_world.Clock().IsInputBlocked());
    EXPECT_EQ(0, m_demo->Start(DEMO_LOSE)); // one scene at a time

    // The bars close over the lead-in; nothing else shows yet.
    Step(2.4f);
    EXPECT_EQ(CSlgDemo::LEAD_IN, m_demo->GetState());
    EXPECT_TRUE(Shown(m_demo->m_hBars));
    EXPECT_FALSE(Shown(m_demo->m_hTexts[0]));

    // Entry 0: its face, its four texts in its colour, the camera on the lead unit, the music and the voice.
    ASSERT_TRUE(UntilEntries());
    EXPECT_EQ(0, m_demo->GetEntry());
    EXPECT_TRUE(Shown(m_demo->m_hFace));
    for (int i = 0; i < 2; i++)
    {
        EXPECT_TRUE(Shown(m_demo->m_hTexts[i]));
        EXPECT_EQ(0xFFFF8000u, m_man->GetDiffuseColor(m_demo->m_hTexts[i]));
    }
    EXPECT_TRUE(m_world.m_hSelection == m_lead->GetHandle());
    CSlgCamera& camera = *m_world.m_pCamera;
    EXPECT_NEAR(90.0f * kDeg, camera.m_fYaw, 1e-5f);
    EXPECT_NEAR(30.0f * kDeg, camera.m_fPitch, 1e-5f);
    EXPECT_FLOAT_EQ(500.0f, camera.m_fDistance);
    EXPECT_EQ(1, camera.m_bSnap);
    EXPECT_EQ(0, m_world.m_bCameraSmoothing);
    EXPECT_NE(0u, m_demo->m_hMusic);
    EXPECT_NE(0u, m_demo->m_hVoice);

    // Past 0.1 s the camera eases again.
    Step(0.2f);
    EXPECT_EQ(1, m_world.m_bCameraSmoothing);

    // The entry lasts 1 s but stays while its voice speaks, held half a second before its end.
    Step(1.5f);
    EXPECT_EQ(0, m_demo->GetEntry());
    EXPECT_LE(m_demo->m_fTimer, 1.0f + 1e-4f);
    ASSERT_EQ(S_OK, m_world.Services().Sound()->IsPlaying(m_demo->m_hVoice));
    m_world.Services().Sound()->Stop(m_demo->m_hVoice, 0, 0);
    Step(0.6f);

    // Entry 1 names no unit: the camera stays, the texts change, the unknown face shows none and the
    // missing voice slot says nothing.
    ASSERT_EQ(1, m_demo->GetEntry());
    EXPECT_EQ(CSlgDemo::ENTRIES, m_demo->GetState());
    const SoundHandle voice = m_demo->m_hVoice;
    EXPECT_EQ(nullptr, m_demo->m_hFace);
    EXPECT_EQ(0xFF0000FFu, m_man->GetDiffuseColor(m_demo->m_hTexts[0]));
    EXPECT_NEAR(90.0f * kDeg, camera.m_fYaw, 1e-5f);
    EXPECT_EQ(-1, m_demo->GetSectionData(0).entries[1].nVoiceSlot);
    EXPECT_EQ(voice, m_demo->m_hVoice);

    // After the last entry the scene waits for its minimum length under the bars, its pictures fading, on
    // the clock of the whole scene.
    Step(1.0f);
    ASSERT_EQ(CSlgDemo::WAITING, m_demo->GetState());
    EXPECT_EQ(0, m_demo->m_bImagesShown);
    EXPECT_EQ(1, m_world.m_bCutIn);
    EXPECT_EQ(1, m_demo->GetEntry());
    while (m_demo->m_fClock < 4.85f)
    {
        EXPECT_EQ(CSlgDemo::WAITING, m_demo->GetState());
        m_demo->Update(0.1f);
    }
    Step(0.3f);
    EXPECT_EQ(CSlgDemo::IDLE, m_demo->GetState());
    EXPECT_EQ(0, m_world.m_bCutIn);
    EXPECT_EQ(0, m_world.Clock().IsTimeFrozen());
    EXPECT_EQ(0, m_world.Clock().IsInputBlocked());
    EXPECT_EQ(1, m_world.m_bCameraSmoothing);
    EXPECT_FALSE(Shown(m_demo->m_hTexts[0]));
    EXPECT_EQ(nullptr, m_demo->m_hFace);
    EXPECT_EQ(0u, m_demo->m_hMusic);
    // The bars open again.
    EXPECT_LT(m_demo->m_fBarSpeed, 0.0f);
    Step(0.3f);
    EXPECT_FALSE(Shown(m_demo->m_hBars));
}

TEST_F(SlgDemoTest, EscapeEndsTheSceneAtTheNextUpdateInTheLeadInAndDuringTheEntries)
{
    WriteScenes(OpeningKeys());
    ASSERT_EQ(1, Load());
    for (float before : {0.5f, 3.0f})
    {
        ASSERT_EQ(1, m_demo->Start(DEMO_START));
        Step(before);
        EXPECT_EQ(1, m_world.OnEscape()); // spent on the cut-in, not the game menu
        EXPECT_EQ(1, m_world.m_bCutIn);
        m_demo->Update(0.1f);
        EXPECT_EQ(CSlgDemo::IDLE, m_demo->GetState()) << before;
        EXPECT_EQ(0, m_world.m_bCutIn);
        EXPECT_EQ(0, m_world.Clock().IsTimeFrozen());
        EXPECT_EQ(0, m_world.Clock().IsInputBlocked());
        EXPECT_EQ(0u, m_demo->m_hVoice);
        // With the scene over Escape is the game menu's again.
        EXPECT_EQ(0, m_world.OnEscape());
    }
}

TEST_F(SlgDemoTest, AnOutcomeSceneLeavesTheBattleFrozenUnderClosedBars)
{
    WriteScenes(OpeningKeys());
    ASSERT_EQ(1, Load());
    ASSERT_EQ(1, m_demo->Start(DEMO_LOSE));
    ASSERT_TRUE(UntilEntries());
    EXPECT_EQ(DEMO_LOSE, m_demo->GetSection());
    EXPECT_EQ(0u, m_demo->m_hMusic); // "NULL"
    Step(0.5f);
    EXPECT_EQ(CSlgDemo::IDLE, m_demo->GetState());
    EXPECT_EQ(0, m_world.m_bCutIn);
    EXPECT_EQ(1, m_world.Clock().IsTimeFrozen());
    EXPECT_EQ(1, m_world.Clock().IsInputBlocked());
    EXPECT_GT(m_demo->m_fBarSpeed, 0.0f); // they stay closed
    EXPECT_TRUE(Shown(m_demo->m_hBars));
    // Play of a kind that is no scene starts nothing.
    EXPECT_EQ(0, m_demo->Play(8));
    EXPECT_EQ(CSlgDemo::IDLE, m_demo->GetState());
}

// Tables that are not whole leave the player unloaded, and an unloaded player starts nothing.
TEST_F(SlgDemoTest, TablesThatDoNotLoadStartNothing)
{
    struct Case
    {
        const char* what;
        std::string faces;
        Keys opening;
        int sections;
    };
    const std::string faces = "[DemoFaceSet]\n#1=2\n#100=face0.t32\n#101=face1.t32\n";
    auto without = [](int key) {
        Keys k = OpeningKeys();
        k.erase(key);
        return k;
    };
    auto with = [](int key, const std::string& value) {
        Keys k = OpeningKeys();
        k[key] = value;
        return k;
    };
    const std::vector<Case> cases = {
        {"no face set section", "[Faces]\n#1=1\n", OpeningKeys(), CSlgDemo::kSections},
        {"negative face count", "[DemoFaceSet]\n#1=-3\n", OpeningKeys(), CSlgDemo::kSections},
        {"a section missing", faces, OpeningKeys(), CSlgDemo::kSections - 1},
        {"too many entries", faces, with(10, "100000"), CSlgDemo::kSections},
        {"negative entry count", faces, with(10, "-1"), CSlgDemo::kSections},
        {"no unit", faces, without(110), CSlgDemo::kSections},
        {"no colour", faces, without(104), CSlgDemo::kSections},
        {"a colour of two values", faces, with(114, "1,2"), CSlgDemo::kSections},
        {"no first line", faces, without(115), CSlgDemo::kSections},
    };
    for (const Case& c : cases)
    {
        WriteFaces(c.faces);
        WriteScenes(c.opening, OutcomeKeys(), c.sections);
        EXPECT_EQ(0, Load()) << c.what;
        EXPECT_EQ(0, m_demo->IsLoaded()) << c.what;
        EXPECT_EQ(0, m_demo->Start(DEMO_START)) << c.what;
        EXPECT_EQ(0, m_world.m_bCutIn) << c.what;
        m_demo->Update(3.0f);
        EXPECT_EQ(CSlgDemo::IDLE, m_demo->GetState()) << c.what;
    }
    EXPECT_EQ(0, m_demo->Load((m_dir.Path() / "absent.tbl").c_str(), (m_dir.Path() / "faces.tbl").c_str()));

    // Long texts are cut to their fields; the whole table still loads.
    WriteFaces(faces);
    WriteScenes(with(105, std::string(80, 'x')));
    ASSERT_EQ(1, Load());
    EXPECT_EQ(std::string(49, 'x'), m_demo->GetSectionData(0).entries[0].szText[0]);
}

// The set-up registers itself, fills the HUD at the first battle frame and starts the opening scene; a full
// registry refuses it as a whole, and a HUD without its cut-in starts the battle at once.
TEST_F(SlgDemoTest, TheSetUpMakesTheHudStartsTheOpeningSceneAndLeaves)
{
    WriteScenes(OpeningKeys());
    std::snprintf(m_world.m_szCutInTable, sizeof m_world.m_szCutInTable, "%s",
                  (m_dir.Path() / "demo.tbl").c_str());
    std::snprintf(m_world.m_szFaceSetTable, sizeof m_world.m_szFaceSetTable, "%s",
                  (m_dir.Path() / "faces.tbl").c_str());
    SlgInstallHud(m_world);
    m_world.m_hud = HudSlots();
    m_world.Clock().Hold(1);

    CSlgSetupTask* setup = CSlgPhaseTask::Create<CSlgSetupTask>(&m_world);
    ASSERT_NE(setup, nullptr);
    EXPECT_TRUE(m_world.IsValid(setup->GetHandle()));
    setup->Update(0.0f);
    EXPECT_FALSE(setup->IsAlive());
    for (const SlgHandle* slot :
         {&m_world.m_hud.hMapGrid, &m_world.m_hud.hRingMenu, &m_world.m_hud.hTextLine, &m_world.m_hud.hCutIn})
        EXPECT_TRUE(m_world.IsValid(*slot));
    auto* opening = m_world.LookupFace<ISlgCutIn>(m_world.m_hud.hCutIn);
    ASSERT_NE(opening, nullptr);
    EXPECT_EQ(CSlgDemo::LEAD_IN, static_cast<CSlgDemo*>(opening)->GetState());
    EXPECT_EQ(1, m_world.m_bCutIn);
    EXPECT_EQ(1, m_world.Clock().IsTimeFrozen());
    for (int i = 0; i < 16; i++)
        EXPECT_FLOAT_EQ(0.016f, m_world.Clock().History()[i]);

    // A full registry: the set-up is refused, not half made; the HUD maker leaves its slots null and starts
    // no scene, and a set-up made before the registry filled starts the battle at once.
    CSlgSetupTask* early = CSlgPhaseTask::Create<CSlgSetupTask>(&m_world);
    ASSERT_NE(early, nullptr);
    m_world.m_bCutIn = 0;
    m_world.m_hud = HudSlots();
    while (Add(0xF0))
    {}
    EXPECT_EQ(nullptr, CSlgPhaseTask::Create<CSlgSetupTask>(&m_world));
    early->Update(0.0f);
    EXPECT_TRUE(m_world.m_hud.hCutIn.IsNull());
    EXPECT_EQ(0, m_world.m_bCutIn);
    EXPECT_EQ(0, m_world.Clock().IsTimeFrozen());
    EXPECT_EQ(0, m_world.Clock().IsInputBlocked());
}

} // namespace
