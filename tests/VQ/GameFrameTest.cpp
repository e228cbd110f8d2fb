// The game frame on small data folders of our own: the configuration and base table it starts from, its
// start-up errors, the system sounds of button messages, colour depth changes, closing on SIGTERM, and the
// game program's single instance.
#include "FrameChild.h"
#include "TempDir.h"

#include "datakit/IdxWriter.h"
#include "datakit/ImageWriter.h"
#include "datakit/PackWriter.h"
#include "datakit/WaveWriter.h"
#include "frame/StartUp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

namespace {

namespace fs = std::filesystem;

// Sample rate of every tone written here, equal to the SOUND_RATE the configuration in SetUp gives
// the frame, so a tone's frame count maps straight to milliseconds.
constexpr uint32_t kRate = 22050;

// Copies the characters byte for byte, with no terminator, for writers that take byte vectors.
std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A mono 16-bit wave of a 441 Hz sine at amplitude 16000; the frame count is truncated, so
// Tone(0.1) holds 2205 frames, which the sound test reads back as about 100 ms.
std::vector<uint8_t> Tone(double seconds)
{
    const size_t frames = static_cast<size_t>(seconds * kRate);
    return datakit::WaveFile(datakit::PcmFormat(1, kRate, 16),
                             datakit::Pcm16Bytes(datakit::Sine(frames, 1, kRate, 441.0, 16000.0)));
}

// The key=value lines of a child's output.
std::map<std::string, std::string> Values(const std::string& output)
{
    std::map<std::string, std::string> values;
    for (const std::string& line : SplitLines(output))
    {
        const size_t eq = line.find('=');
        // Only lines whose first '=' comes before any space count: "create=0x00000000" is taken,
        // while "volume result=0x00000000 depth=32" is skipped because its space comes first; a
        // line without a space gets npos, which is above any eq. A later line with the same key
        // overwrites an earlier one.
        if (eq != std::string::npos && line.find(' ') > eq)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

// A game folder whose name printf would misread, holding a copy of the probe program.
class GameFrameTest : public testing::Test
{
public:
    // Builds the game folder afresh for each test: the probe copy, the system sound table, three
    // tones of 0.1, 0.2 and 0.3 s and one 8x8 cursor in two image kinds. The base table and the
    // configuration stay in memory here; Probe writes them, so a test can change them first.
    void SetUp() override
    {
        // Without the temporary directory every later path would land relative to the working
        // directory, so the test stops here.
        ASSERT_FALSE(dir.Path().empty());
        // The name carries printf conversions, so any code that used the program folder as a
        // format string would produce wrong paths instead of this folder.
        folder = dir.Path() / "Game %s%n%d";
        fs::create_directories(folder);
        fs::copy_file(VQ_FRAME_PROBE, folder / "VQFrameProbe");
        // SAVEDATA holds one two-digit number conversion; slot 0 gives save\vq00.sav, which the
        // configuration test looks for.
        base.Section("BASE").lines = {{"TIMER_EVENTS", "50"},
                                      {"SAVEDATA", "save\\vq%02d.sav"},
                                      {"ENTRY", "title"},
                                      {"SYS_SND", "dat\\sys_snd.tbl"}};
        // Both texture sets share the font table but name different cursor files, so SetKey can
        // break one set alone.
        base.Section("TEX32").lines = {{"FONT", "dat\\font.tbl"}, {"CURSOR", "grp\\cursor.t32"}};
        base.Section("TEX16").lines = {{"FONT", "dat\\font.tbl"}, {"CURSOR", "grp\\cursor.444"}};
        datakit::IdxTable sounds;
        // Entries #0 to #2 name files under the PATH prefix se\; the sound test expects them as
        // focus, decide and cancel with the lengths of the tones below.
        sounds.Section("VQ_SYSSOUND").lines = {
            {"PATH", "se\\"}, {"#0", "focus.wav"}, {"#1", "decide.wav"}, {"#2", "cancel.wav"}};
        Write("dat/sys_snd.tbl", Bytes(datakit::WriteIdxText(sounds)));
        Write("se/focus.wav", Tone(0.1));
        Write("se/decide.wav", Tone(0.2));
        Write("se/cancel.wav", Tone(0.3));
        const datakit::Picture cursor = datakit::SolidPicture(8, 8, 0xFFFFFFFF);
        Write("grp/cursor.t32", datakit::WriteImage(datakit::ImageKind::T32, cursor));
        Write("grp/cursor.444", datakit::WriteImage(datakit::ImageKind::A4444, cursor));
        // Only the head and the sound rate; tests append keys of their own or clear the string so
        // that Probe writes no file.
        config = "[CONFIG]\r\nSOUND_RATE=22050\r\n";
    }

    void Write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        // Names use forward slashes, relative to the game folder; missing parent folders are
        // created first.
        const fs::path path = folder / name;
        fs::create_directories(path.parent_path());
        WriteAll(path.string(), bytes);
    }

    // Writes the base table and the configuration as they stand, then runs the probe.
    FrameChildResult Probe(const std::vector<std::string>& args,
                           const std::function<void(pid_t, const std::string&)>& onOutput = {})
    {
        // Written on every call, so edits made to base since the last run take effect.
        Write("dat/vq_base.tbl", Bytes(datakit::WriteIdxText(base)));
        // An empty string writes nothing, but it does not remove a file left by an earlier call;
        // the configuration test removes that file itself before each case.
        if (!config.empty())
            Write("VQ_config.ini", Bytes(config));
        // onOutput reaches RunChildProgram unchanged; the SIGTERM test uses it to get the child's
        // pid while the child runs.
        return RunChildProgram((folder / "VQFrameProbe").string(), args, {}, onOutput);
    }

    // The base table's key, replaced or removed (value NULL).
    void SetKey(const std::string& section, const std::string& key, const char* value)
    {
        // Only the first section with a matching name is changed: every line with the key is
        // dropped, and a non-null value is appended, so the key ends up on the section's last
        // line.
        for (auto& s : base.sections)
        {
            if (s.name != section)
                continue;
            std::erase_if(s.lines, [&key](const datakit::IdxLine& line) { return line.key == key; });
            if (value)
                s.lines.push_back({key, value});
            return;
        }
        // With no such section, a null value changes nothing, and any other value gives a section
        // from Section whose lines are that key alone.
        if (value)
            base.Section(section).lines = {{key, value}};
    }

    // dir is fixed per fixture; folder is set in SetUp, and base and config are what tests edit
    // before calling Probe.
    TempDir dir{"vqframe"};
    fs::path folder;
    datakit::IdxTable base;
    std::string config;
};

TEST_F(GameFrameTest, ConfigurationAndBaseTableShapeTheFrame)
{
    // config is the body after the [CONFIG] head (null: no file), heroines is the PARAM value, and
    // the remaining fields are the probe's expected outputs.
    struct Case
    {
        const char* config;
        const char* heroines; // PARAM/NUM_HEROINES, NULL: missing
        const char* client;
        const char* transform;
        const char* multisample;
        const char* timer;
        const char* heroineCount;
    };
    // From the cases: without a file the client is 640x480 and the heroine count is 5; 800x600
    // scales by 800/640 = 1.25 on both axes; 100000 heroines reports 256, 7 stays 7 and 0 gives 5;
    // MULTISAMPLE 4 is kept while 1 and 17 report 0; "Yes" turns the timer on and "no" leaves it
    // off.
    const Case cases[] = {
        {nullptr, nullptr, "640x480", "1.000000,1.000000,1.000000", "0", "0", "5"},
        {"CX=800\r\nCY=600\r\nMULTISAMPLE=4\r\nUSE_MULTIMEDIA_TIMER=Yes\r\n", "100000", "800x600",
         "1.250000,1.250000,1.000000", "4", "1", "256"},
        {"CX=0\r\nCY=-5\r\nMULTISAMPLE=1\r\nUSE_MULTIMEDIA_TIMER=no\r\n", "7", "640x480",
         "1.000000,1.000000,1.000000", "0", "0", "7"},
        {"MULTISAMPLE=17\r\n", "0", "640x480", "1.000000,1.000000,1.000000", "0", "0", "5"},
        // Sizes no window can take fall back to the layout's own size, whole.
        {"CX=1\r\nCY=1\r\n", nullptr, "640x480", "1.000000,1.000000,1.000000", "0", "0", "5"},
        {"CX=100000\r\nCY=100000\r\n", nullptr, "640x480", "1.000000,1.000000,1.000000", "0", "0", "5"},
        {"CX=800\r\nCY=100000\r\n", nullptr, "640x480", "1.000000,1.000000,1.000000", "0", "0", "5"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.config ? c.config : "no VQ_config.ini");
        std::error_code ignored;
        // Needed because an empty config makes Probe write no file, so the previous case's file
        // would otherwise stay in force.
        fs::remove(folder / "VQ_config.ini", ignored);
        config = c.config ? std::string("[CONFIG]\r\n") + c.config : "";
        // base is not reset between cases, so every case sets or removes this key to undo the
        // previous case's value.
        SetKey("PARAM", "NUM_HEROINES", c.heroines);
        const FrameChildResult child = Probe({"start"});
        ASSERT_TRUE(child.exited) << child.output;
        auto values = Values(child.output);
        // ASSERT, since none of the later values mean anything when the frame did not start.
        ASSERT_EQ(values["create"], "0x00000000") << child.output;
        EXPECT_EQ(values["client"], c.client);
        EXPECT_EQ(values["transform"], c.transform);
        EXPECT_EQ(values["multisample"], c.multisample);
        EXPECT_EQ(values["timer"], c.timer);
        EXPECT_EQ(values["heroines"], c.heroineCount);
        // Fixed across all cases: 50 is the base table's TIMER_EVENTS, the depth is 32 because
        // "no32" is not passed, and task 8 is what ENTRY=title starts, as the start-up test also
        // shows.
        EXPECT_EQ(values["interval"], "50");
        EXPECT_EQ(values["depth"], "32");
        EXPECT_EQ(values["task"], "8");
        // The settings file sits under the program folder, whose name is no pattern.
        EXPECT_EQ(values["save"], "0x00000000");
        // Slot 0 of SAVEDATA; it is removed afterwards so that the next case's check proves that
        // case wrote the file itself.
        EXPECT_TRUE(fs::exists(folder / "save" / "vq00.sav"));
        fs::remove_all(folder / "save", ignored);
    }
}

// The first run points the 16-bit cursor at a missing file and expects failure, which shows that
// "no32" makes the frame load the TEX16 set; the second run restores the cursor and expects
// success at depth 16.
TEST_F(GameFrameTest, DisplayWithoutThirtyTwoBitTexturesLoadsTheSixteenBitSet)
{
    // Without a 16-bit cursor the frame could not start on this display.
    SetKey("TEX16", "CURSOR", "grp\\missing.444");
    FrameChildResult child = Probe({"start", "no32"});
    EXPECT_NE(Values(child.output)["create"], "0x00000000") << child.output;

    SetKey("TEX16", "CURSOR", "grp\\cursor.444");
    child = Probe({"start", "no32"});
    auto values = Values(child.output);
    ASSERT_EQ(values["create"], "0x00000000") << child.output;
    EXPECT_EQ(values["depth"], "16");
}

TEST_F(GameFrameTest, StartUpErrors)
{
    // Packs the base table as SetUp left it, before any case changes it; it only matters at the
    // end, once the loose table is gone.
    datakit::PackWriter pack;
    pack.Add("vq_base.tbl", datakit::WriteIdxText(base));
    ASSERT_TRUE(pack.Write((folder / "dat" / "vqdat000.pak").string()));

    struct Case
    {
        const char* what;
        std::function<void(GameFrameTest&)> change;
        const char* create;
        const char* task;
    };
    // From the cases: "Title" with a capital letter still starts the title (task 8), as does a
    // missing ENTRY; "test" and "map" fail with the same code. A missing SAVEDATA, one with a text
    // conversion, one with no number, a missing BASE section and a missing sound table all share
    // another code; a missing cursor only has to fail.
    const Case cases[] = {
        {"ENTRY names no task: the title", [](GameFrameTest& t) { t.SetKey("BASE", "ENTRY", "Title"); },
         "0x00000000", "8"},
        {"no ENTRY: the title", [](GameFrameTest& t) { t.SetKey("BASE", "ENTRY", nullptr); }, "0x00000000",
         "8"},
        {"ENTRY test", [](GameFrameTest& t) { t.SetKey("BASE", "ENTRY", "test"); }, "0xf11f0002", nullptr},
        {"ENTRY of a task the game lacks", [](GameFrameTest& t) { t.SetKey("BASE", "ENTRY", "map"); },
         "0xf11f0002", nullptr},
        {"no SAVEDATA", [](GameFrameTest& t) { t.SetKey("BASE", "SAVEDATA", nullptr); }, "0x411ffffc",
         nullptr},
        {"SAVEDATA with a text conversion",
         [](GameFrameTest& t) { t.SetKey("BASE", "SAVEDATA", "save\\%s%02d.sav"); }, "0x411ffffc", nullptr},
        {"SAVEDATA without a number", [](GameFrameTest& t) { t.SetKey("BASE", "SAVEDATA", "save\\vq.sav"); },
         "0x411ffffc", nullptr},
        {"no BASE section",
         [](GameFrameTest& t) {
             std::erase_if(t.base.sections, [](const auto& s) { return s.name == "BASE"; });
         },
         "0x411ffffc", nullptr},
        {"no cursor", [](GameFrameTest& t) { t.SetKey("TEX32", "CURSOR", nullptr); }, nullptr, nullptr},
        {"no system sound table", [](GameFrameTest& t) { t.SetKey("BASE", "SYS_SND", "dat\\none.tbl"); },
         "0x411ffffc", nullptr},
    };
    // Each case edits base in place, so every case starts from this copy of the SetUp table.
    const datakit::IdxTable original = base;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        base = original;
        c.change(*this);
        const FrameChildResult child = Probe({"start"});
        ASSERT_TRUE(child.exited) << child.output;
        auto values = Values(child.output);
        // A null create only demands a non-zero result, and a null task skips the task check.
        if (c.create)
        {
            EXPECT_EQ(values["create"], c.create) << child.output;
        }
        else
        {
            EXPECT_NE(values["create"], "0x00000000") << child.output;
        }
        if (c.task)
        {
            EXPECT_EQ(values["task"], c.task);
        }
    }

    // Without the loose table the pack member serves; without either the frame does not start.
    fs::remove(folder / "dat" / "vq_base.tbl");
    // RunChildProgram is called directly because Probe would write the loose table again; the
    // pack's member then has to supply the base table.
    FrameChildResult child = RunChildProgram((folder / "VQFrameProbe").string(), {"start"});
    EXPECT_EQ(Values(child.output)["create"], "0x00000000") << child.output;
    fs::remove(folder / "dat" / "vqdat000.pak");
    child = RunChildProgram((folder / "VQFrameProbe").string(), {"start"});
    // With neither the loose table nor the pack, start-up fails with the same code as a missing
    // BASE section.
    EXPECT_EQ(Values(child.output)["create"], "0x411ffffc") << child.output;
}

TEST_F(GameFrameTest, ButtonSoundsPlayTheirSystemSoundUnlessEffectsAreOff)
{
    // In "sounds" mode the probe prints lines of kind, name and milliseconds; lines whose kind is
    // "off" go to off, and lines of any other kind go to on.
    const FrameChildResult child = Probe({"sounds"});
    ASSERT_TRUE(child.exited) << child.output;
    ASSERT_EQ(Values(child.output)["create"], "0x00000000") << child.output;
    std::map<std::string, int> on, off;
    for (const std::string& line : SplitLines(child.output))
    {
        char kind[8], name[32];
        int ms = 0;
        // All three conversions must succeed, so a line like "create=0x00000000" matches one field
        // and is skipped; the widths 7 and 31 keep each word within kind[8] and name[32].
        if (std::sscanf(line.c_str(), "%7s %31s %d", kind, name, &ms) == 3)
            (std::string(kind) == "off" ? off : on)[name] = ms;
    }
    // focus.wav lasts 100 ms, decide.wav 200 ms and cancel.wav 300 ms; there is no sound 9.
    const std::pair<const char*, int> expected[] = {{"focus", 100},       {"decide", 200},
                                                    {"cancel", 300},      {"focus-any-l", 100},
                                                    {"key-frame-2", 300}, {"key-frame-9", 0}};
    // Each name must appear in on, within 25 ms of its tone's length. off[name] yields 0 when the
    // name is absent, so an effects-off line is either missing or 0 ms; key-frame-9 expects 0 in
    // both maps.
    for (const auto& [name, ms] : expected)
    {
        ASSERT_TRUE(on.count(name)) << name << "\n" << child.output;
        EXPECT_NEAR(on[name], ms, 25) << name;
        EXPECT_EQ(off[name], 0) << name;
    }
}

TEST_F(GameFrameTest, ColourDepthTheDisplayCannotTakeIsNeitherKeptNorSaved)
{
    // In "depth" mode each step prints its name, a space and its fields; the create line has no
    // space and stays out of steps.
    const FrameChildResult child = Probe({"depth"});
    ASSERT_TRUE(child.exited) << child.output;
    ASSERT_EQ(Values(child.output)["create"], "0x00000000") << child.output;
    std::map<std::string, std::string> steps;
    for (const std::string& line : SplitLines(child.output))
    {
        const size_t space = line.find(' ');
        if (space != std::string::npos)
            steps[line.substr(0, space)] = line.substr(space + 1);
    }
    // Volumes alone are saved without a reset; 16 bits can be set; 24 cannot, and 16 stays in force and
    // in the file, with the rest of the change saved.
    EXPECT_EQ(steps["volume"], "result=0x00000000 depth=32 record=32 ready=1 saved-depth=32 saved-se=1000");
    EXPECT_EQ(steps["to16"], "result=0x00000000 depth=16 record=16 ready=1 saved-depth=16 saved-se=1100");
    EXPECT_EQ(steps["to24"], "result=0x51fffffc depth=16 record=16 ready=1 saved-depth=16 saved-se=1200");
    EXPECT_EQ(steps["to32"], "result=0x00000000 depth=32 record=32 ready=1 saved-depth=32 saved-se=1300");

    // The saved settings start the frame again.
    const FrameChildResult again = Probe({"start"});
    EXPECT_EQ(Values(again.output)["create"], "0x00000000") << again.output;
}

TEST_F(GameFrameTest, TermSignalClosesTheGameThroughItsTask)
{
    bool sent = false;
    const FrameChildResult child = Probe({"run"}, [&sent](pid_t pid, const std::string& output) {
        // The callback can run many times as output arrives; sent limits it to one signal, sent
        // only after the probe has printed "running", so the signal reaches the game while it runs
        // rather than during start-up.
        if (!sent && output.find("running\n") != std::string::npos)
        {
            kill(pid, SIGTERM);
            sent = true;
        }
    });
    ASSERT_TRUE(sent) << child.output;
    ASSERT_TRUE(child.exited) << child.output;
    // A zero exit code together with the close-asked line and run=0x00000000 shows the signal went
    // through the game's own closing path and did not just kill it.
    EXPECT_EQ(child.exitCode, 0);
    EXPECT_NE(child.output.find("close-asked\n"), std::string::npos) << child.output;
    EXPECT_NE(child.output.find("run=0x00000000\n"), std::string::npos) << child.output;
}

#ifdef VQ_GAME_DIR
// The sample game with its own title and settings screen: choosing 16 bits and OK resets the device, and the
// title comes back built from the 16-bit set. The probe runs from a folder that shows the generated game, so
// the settings file it writes stays out of the shared one.
TEST(GameFrameSettingsTest, SixteenBitsFromTheSettingsRebuildTheTitleFromTheSixteenBitSet)
{
    // Mirrors VQ_GAME_DIR: directories other than save become symbolic links, regular files
    // without the owner's execute bit are copied, executables are left out, and the probe is
    // copied in last.
    TempDir dir{"vqsettings"};
    ASSERT_FALSE(dir.Path().empty());
    std::error_code ec;
    // With ec, a game folder that cannot be opened ends the loop at once and leaves the error for
    // the check after it.
    for (const fs::directory_entry& entry : fs::directory_iterator(VQ_GAME_DIR, ec))
    {
        const fs::path name = entry.path().filename();
        if (entry.is_directory() && name != "save")
            fs::create_directory_symlink(entry.path(), dir.Path() / name, ec);
        else if (entry.is_regular_file() &&
                 (entry.status().permissions() & fs::perms::owner_exec) == fs::perms::none)
            fs::copy_file(entry.path(), dir.Path() / name, ec);
        // ec is checked after each entry, so a failed link or copy stops the test at the entry
        // that caused it.
        ASSERT_FALSE(ec) << entry.path() << ": " << ec.message();
    }
    ASSERT_FALSE(ec) << ec.message();
    fs::copy_file(VQ_FRAME_PROBE, dir.Path() / "VQFrameProbe");

    const FrameChildResult child = RunChildProgram(dir.File("VQFrameProbe"), {"settings"});
    ASSERT_TRUE(child.exited) << child.output;
    auto values = Values(child.output);
    ASSERT_EQ(values["create"], "0x00000000") << child.output;
    // operator[] gives an empty string for a missing key, so this passes when no fail= line was
    // printed or when its value is empty.
    EXPECT_EQ(values["fail"], "") << child.output;
    EXPECT_EQ(values["settings-depth"], "32");
    // The title's picture is a button set, named by its folder.
    EXPECT_NE(values["title-before"].find("grp32"), std::string::npos) << child.output;
    EXPECT_NE(values["title-after"].find("grp16"), std::string::npos) << child.output;
    EXPECT_NE(child.output.find("depth=16 record=16 saved-depth=16 tasks=1\n"), std::string::npos)
        << child.output;
}
#endif

// The game program copied into an empty folder, with its instance lock in a folder of the test's own.
TEST(GameProgramTest, SecondInstanceEndsAtOnceAndTouchesNothing)
{
    // The same fresh runtime folder goes into this process, where the guard acquires its lock, and
    // into the child's environment, so both look for the lock in one place.
    TempDir dir{"vqprogram"};
    ASSERT_FALSE(dir.Path().empty());
    fs::copy_file(VQ_PROGRAM, dir.Path() / "VQ");
    const std::string runtime = dir.File("runtime");
    fs::create_directories(runtime);
    // Keeps the earlier value, or its absence, so the end of the test can set it back or unset it.
    const std::optional<std::string> oldRuntime =
        std::getenv("XDG_RUNTIME_DIR") ? std::optional<std::string>(std::getenv("XDG_RUNTIME_DIR"))
                                       : std::nullopt;
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

    // The held pass runs first with the guard's lock taken; the second pass constructs a guard but
    // never acquires it.
    for (const bool held : {true, false})
    {
        SCOPED_TRACE(held ? "another instance runs" : "alone");
        CInstanceGuard first;
        if (held)
        {
            ASSERT_TRUE(first.Acquire(VQ_INSTANCE_NAME));
        }
        const FrameChildResult child =
            RunChildProgram(dir.File("VQ"), {"-w"}, {"XDG_RUNTIME_DIR=" + runtime, "SDL_AUDIODRIVER=dummy"});
        ASSERT_TRUE(child.exited) << child.output;
        if (held)
        {
            // A second start must end with exit code 0, this single line as its whole output, no
            // banner and no log file.
            EXPECT_EQ(child.exitCode, 0);
            EXPECT_EQ(child.output.find("Merrow Ferin - "), std::string::npos) << child.output;
            EXPECT_EQ(child.output, "VQ: the game is running already; this second start ends\n");
            EXPECT_FALSE(fs::exists(dir.Path() / "appstate.log"));
        }
        else
        {
            // Alone, it gets as far as the missing base table and says so.
            EXPECT_EQ(child.exitCode, 255);
            EXPECT_NE(child.output.find("Merrow Ferin - "), std::string::npos) << child.output;
            EXPECT_NE(ReadText(dir.File("appstate.log")).find("base table"), std::string::npos);
        }
    }

    if (oldRuntime)
        setenv("XDG_RUNTIME_DIR", oldRuntime->c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

// Fonts hidden behind a fontconfig file of the test's own: without the Gothic faces the program refuses to
// start, before it touches anything; without the Mincho faces it only logs them.
TEST(GameProgramTest, MissingGothicFontIsFatalAndMissingMinchoIsLogged)
{
    // runtime is the lock folder, none is an empty font folder, and gothic will hold links to the
    // files of the two faces named below.
    TempDir dir{"vqfonts"};
    ASSERT_FALSE(dir.Path().empty());
    fs::copy_file(VQ_PROGRAM, dir.Path() / "VQ");
    fs::create_directories(dir.Path() / "runtime");
    fs::create_directories(dir.Path() / "none");
    fs::create_directories(dir.Path() / "gothic");
    // "ＭＳ ゴシック" and "ＭＳ Ｐゴシック", the faces the game draws its text with.
    for (const char* face : {"\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E",
                             "\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E"})
    {
        // The file behind each face is looked up through the running system, and canonical
        // resolves any link, so each new link in gothic points at the real font file.
        HFONT font =
            CreateFontA(-16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET, 0, 0, 0, 0, face);
        ASSERT_NE(font, nullptr);
        char path[1024];
        ASSERT_TRUE(PlatformGetFontFile(font, path, sizeof path));
        DeleteObject(font);
        const fs::path file = fs::canonical(path);
        fs::create_symlink(file, dir.Path() / "gothic" / file.filename());
    }

    struct Case
    {
        const char* fonts;
        const char* output; // expected in the program's output
        bool log;           // the log was written
    };
    // Both cases exit with 255. With no fonts, the output names the fonts-ipafont-gothic package
    // and no log is written; with the Gothic faces, the run gets to its banner and the log names
    // IPAMincho but not IPAGothic.
    for (const Case& c :
         {Case{"none", "fonts-ipafont-gothic", false}, Case{"gothic", "Merrow Ferin - ", true}})
    {
        SCOPED_TRACE(c.fonts);
        std::error_code ignored;
        // Removed first, so the existence check below reflects this case's run alone.
        fs::remove(dir.Path() / "appstate.log", ignored);
        // A fontconfig file per case lists only that case's folder as a font directory, with a
        // cache inside the temporary directory, so the program sees only the fonts placed there.
        const std::string conf = dir.File(std::string(c.fonts) + ".conf");
        WriteText(conf, "<?xml version=\"1.0\"?>\n<fontconfig><dir>" + dir.File(c.fonts) +
                            "</dir><cachedir>" + dir.File("cache") + "</cachedir></fontconfig>\n");
        const FrameChildResult child =
            RunChildProgram(dir.File("VQ"), {"-w"},
                            {"FONTCONFIG_FILE=" + conf, "XDG_RUNTIME_DIR=" + dir.File("runtime"),
                             "XDG_CACHE_HOME=" + dir.File("cache")});
        ASSERT_TRUE(child.exited) << child.output;
        EXPECT_EQ(child.exitCode, 255);
        EXPECT_NE(child.output.find(c.output), std::string::npos) << child.output;
        EXPECT_EQ(fs::exists(dir.Path() / "appstate.log"), c.log);
        if (c.log)
        {
            const std::string log = ReadText(dir.File("appstate.log"));
            EXPECT_NE(log.find("IPAMincho"), std::string::npos) << log;
            EXPECT_EQ(log.find("IPAGothic"), std::string::npos) << log;
        }
    }
}

} // namespace
