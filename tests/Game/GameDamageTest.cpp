// The game program started from a copy of the generated game folder with one file removed or damaged: the
// log must name that file, and the game must either fall back and reach the title or end with its error
// box and exit code -1; never crash or hang. The cases run side by side, each in a folder of its own with a
// lock folder of its own, so that their single-instance names do not meet.
#include "TempDir.h"

#include "datakit/PackWriter.h"
#include "datakit/SaveWriter.h"
#include "datakit/Z0Writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

#if defined(__SANITIZE_ADDRESS__)
constexpr double kSlowdown = 2;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr double kSlowdown = 2;
#else
constexpr double kSlowdown = 1;
#endif
#else
constexpr double kSlowdown = 1;
#endif
// A case that neither ends nor reaches the title by then hangs; a quiet machine needs a few seconds, a
// sanitizer build on a busy one far longer, a battle that loads before it fails longest.
constexpr double kCaseBoundSeconds = 75 * kSlowdown;
// Once the title shows, the game must end cleanly this soon after SIGTERM.
constexpr double kTermBoundSeconds = 15 * kSlowdown;
constexpr char kTitleShown[] = "CTitleTask - title shown";

enum class Outcome
{
    Title,  // falls back and reaches the title
    Fatal,  // ends with its error box and exit code -1
    Logged, // runs on: the log names the file with what was wrong, and SIGTERM ends the game cleanly
};

struct GameRun
{
    bool exited = false;
    int exitCode = -1;
    int signal = 0;
    bool titleShown = false;
    bool hung = false;
    bool termed = false; // still running when SIGTERM was sent
    bool termedCleanly = true;
    double seconds = 0;
    std::string output; // standard output and error
    std::string log;    // appstate.log, backslashes turned into slashes
};

// The program folder: the generated folder's files and folders copied (the save folder left out, so the game
// starts with its default settings) and the program linked in, so that its folder is this one.
::testing::AssertionResult CopyGameFolder(const fs::path& dir)
{
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(VQ_GAME_DIR, ec))
    {
        const fs::path name = entry.path().filename();
        if (name == "save" || name == "appstate.log")
            continue;
        if (entry.is_directory())
            fs::copy(entry.path(), dir / name, fs::copy_options::recursive, ec);
        else if (name == fs::path(VQ_PROGRAM).filename())
        {
            fs::create_hard_link(entry.path(), dir / name, ec);
            if (ec)
                fs::copy_file(entry.path(), dir / name, ec);
        }
        else
            fs::copy_file(entry.path(), dir / name, ec);
        if (ec)
            return ::testing::AssertionFailure() << entry.path() << ": " << ec.message();
    }
    if (ec)
        return ::testing::AssertionFailure() << VQ_GAME_DIR << ": " << ec.message();
    return ::testing::AssertionSuccess();
}

std::string ReadLog(const fs::path& log)
{
    std::error_code ec;
    return fs::is_regular_file(log, ec) ? ReadText(log.string()) : std::string();
}

std::string Normalized(std::string text)
{
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// Runs the game in `dir` offscreen with the given sound driver until it ends, or until the title shows (or,
// with termAfterSeconds, that time passes; or, with logged, the log holds that text) and it ends after
// SIGTERM.
GameRun RunGame(const fs::path& dir, const std::string& audioDriver, double termAfterSeconds = 0,
                const std::string& logged = "", bool fullDisk = false)
{
    GameRun run;
    const fs::path program = dir / fs::path(VQ_PROGRAM).filename();
    const fs::path log = dir / "appstate.log";
    const fs::path locks = dir / "locks";
    fs::create_directory(locks);

    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
    {
        const std::string entry = *e;
        if (entry.rfind("SDL_VIDEODRIVER=", 0) != 0 && entry.rfind("SDL_AUDIODRIVER=", 0) != 0 &&
            entry.rfind("XDG_RUNTIME_DIR=", 0) != 0 && entry.rfind("ASAN_OPTIONS=", 0) != 0)
            environment.push_back(entry);
    }
    environment.push_back("SDL_VIDEODRIVER=offscreen");
    environment.push_back("SDL_AUDIODRIVER=" + audioDriver);
    environment.push_back("XDG_RUNTIME_DIR=" + locks.string());
    // The renderer's driver keeps allocations to the end.
    std::string asan = "ASAN_OPTIONS=detect_leaks=0";
    if (const char* given = std::getenv("ASAN_OPTIONS"))
        asan = std::string("ASAN_OPTIONS=") + given + ":detect_leaks=0";
    environment.push_back(asan);
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string programText = program.string(), window = "-w";
    std::vector<char*> argv = {programText.data(), window.data(), nullptr};
    // A disk that takes no byte more, as the program sees it: a file size limit of 0 with SIGXFSZ ignored
    // makes every write that would grow a file fail with EFBIG, while reads and renames go on.
    std::string shell = "/bin/sh", dashC = "-c",
                limited = "ulimit -f 0 && trap '' XFSZ && exec \"$0\" \"$@\"";
    if (fullDisk)
        argv.insert(argv.begin(), {shell.data(), dashC.data(), limited.data()});

    int fds[2];
    if (pipe(fds) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    const Clock::time_point start = Clock::now();
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0)
    {
        close(fds[0]);
        run.output = std::string("posix_spawn: ") + std::strerror(rc);
        return run;
    }

    auto seconds = [&start] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    double termedAt = -1;
    bool open = true;
    int status = 0;
    for (;;)
    {
        if (open)
        {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 100) > 0)
            {
                char buffer[4096];
                const ssize_t n = read(fds[0], buffer, sizeof buffer);
                if (n > 0)
                    run.output.append(buffer, static_cast<size_t>(n));
                else
                    open = false;
            }
        }
        else
            usleep(100 * 1000);
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            break;
        if (termedAt < 0 && !logged.empty())
        {
            if (Normalized(ReadLog(log)).find(logged) != std::string::npos)
            {
                termedAt = seconds();
                kill(pid, SIGTERM);
            }
        }
        else if (termedAt < 0 && ReadLog(log).find(kTitleShown) != std::string::npos)
        {
            run.titleShown = true;
            termedAt = seconds();
            kill(pid, SIGTERM);
        }
        else if (termedAt < 0 && termAfterSeconds > 0 && seconds() > termAfterSeconds)
        {
            termedAt = seconds();
            kill(pid, SIGTERM);
        }
        if ((termedAt < 0 && seconds() > kCaseBoundSeconds) ||
            (termedAt >= 0 && seconds() - termedAt > kTermBoundSeconds))
        {
            run.hung = true;
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
    }
    for (char buffer[4096];;)
    {
        const ssize_t n = open ? read(fds[0], buffer, sizeof buffer) : 0;
        if (n <= 0)
            break;
        run.output.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    run.seconds = seconds();
    run.termed = termedAt >= 0 && !run.hung;
    run.exited = WIFEXITED(status);
    run.exitCode = run.exited ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    run.log = Normalized(ReadLog(log));
    return run;
}

struct DamageCase
{
    const char* what;
    // The file the log must name, relative to the program folder.
    const char* file;
    std::function<void(const fs::path& folder)> damage;
    Outcome outcome;
    // Logged: what the log line that names the file must say about it.
    const char* said = "";
};

// "base table missing" -> "base_table_missing", for the test's name.
std::string CaseName(const testing::TestParamInfo<DamageCase>& info)
{
    std::string name = info.param.what;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

void Remove(const fs::path& path)
{
    std::error_code ignored;
    fs::remove(path, ignored);
}

// Keeps the first `keep` bytes of the file.
void Cut(const fs::path& path, size_t keep)
{
    std::vector<uint8_t> bytes = ReadAll(path.string());
    bytes.resize(std::min(bytes.size(), keep));
    WriteAll(path.string(), bytes);
}

void Garble(const fs::path& path)
{
    std::vector<uint8_t> bytes = ReadAll(path.string());
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 151 + 7);
    WriteAll(path.string(), bytes);
}

// The base table only as the member of the first pack archive, whose part ends halfway through it.
void TruncatedBaseMember(const fs::path& folder)
{
    const fs::path table = folder / "dat" / "vq_base.tbl";
    datakit::PackWriter pack;
    pack.Add("vq_base.tbl", ReadAll(table.string()));
    const std::string directory = (folder / "dat" / "vqdat000.pak").string();
    ASSERT_TRUE(pack.Write(directory));
    Remove(table);
    const fs::path part = datakit::ArxPartPath(directory, 0);
    Cut(part, fs::file_size(part) / 2);
}

// The game starts straight into the sample battle: the base table's entry names the battle task, whose map
// code 0 reads the map table mp00_0_0.tbl, here a copy of the sample battle's own.
void StartInBattle(const fs::path& folder)
{
    const fs::path base = folder / "dat" / "vq_base.tbl";
    std::string text = ReadText(base.string());
    const std::string entry = "ENTRY=title\r\n";
    const size_t at = text.find(entry);
    ASSERT_NE(at, std::string::npos) << base;
    text.replace(at, entry.size(), "ENTRY=slg\r\n");
    WriteText(base.string(), text);
    for (const char* depth : {"map32", "map16"})
    {
        const fs::path maps = folder / "dat" / "slg" / depth;
        fs::copy_file(maps / "mp01_0_1.tbl", maps / "mp00_0_0.tbl", fs::copy_options::overwrite_existing);
    }
}

// A damage to the battle's data, applied to a game that starts in the battle.
std::function<void(const fs::path&)> InBattle(std::function<void(const fs::path&)> damage)
{
    return [damage](const fs::path& folder) {
        StartInBattle(folder);
        damage(folder);
    };
}

// The game starts in its load screen, which reads every slot, with slot 1 holding a save made here and
// then changed by `change` (given the save's path and its bytes as written).
std::function<void(const fs::path&)>
InLoadScreen(std::function<void(const fs::path&, std::vector<uint8_t>&)> change)
{
    return [change](const fs::path& folder) {
        const fs::path base = folder / "dat" / "vq_base.tbl";
        std::string text = ReadText(base.string());
        const std::string entry = "ENTRY=title\r\n";
        const size_t at = text.find(entry);
        ASSERT_NE(at, std::string::npos) << base;
        text.replace(at, entry.size(), "ENTRY=load\r\n");
        WriteText(base.string(), text);
        fs::create_directory(folder / "save");
        datakit::SaveImage image;
        image.heroines.resize(5);
        std::vector<uint8_t> bytes = datakit::MakeZ0(datakit::SaveFile(image), datakit::AtLevel(8));
        const fs::path save = folder / "save" / "vq01.sav";
        change(save, bytes);
        if (!bytes.empty())
            WriteAll(save.string(), bytes);
        else if (!fs::exists(save))
            WriteAll(save.string(), bytes);
    };
}

std::ostream& operator<<(std::ostream& out, const DamageCase& c)
{
    return out << c.what;
}

// Each case from its own copy of the game folder.
class GameDamageCase : public testing::TestWithParam<DamageCase>
{};

TEST_P(GameDamageCase, TheLogNamesTheFileAndTheGameEndsAsItShould)
{
    const DamageCase& c = GetParam();
    TempDir dir("vq-damage");
    ASSERT_FALSE(dir.Path().empty());
    ASSERT_TRUE(CopyGameFolder(dir.Path()));
    const std::string folder = Normalized(fs::path(dir.Path()).string());
    c.damage(dir.Path());
    const std::string path = folder + "/" + c.file;
    const GameRun run =
        RunGame(dir.Path(), "dummy", 0, c.outcome == Outcome::Logged ? path + ": " + c.said : std::string());
    SCOPED_TRACE(std::string(c.what) + " (" + std::to_string(run.seconds) + " s)\n--- output\n" + run.output +
                 "\n--- appstate.log\n" + run.log);
    EXPECT_FALSE(run.hung) << "the game neither ended nor reached the title";
    EXPECT_EQ(run.signal, 0) << "the game was ended by signal " << run.signal;
    EXPECT_NE(run.log.find(path), std::string::npos) << "the log does not name " << path;
    if (c.outcome == Outcome::Logged)
    {
        EXPECT_NE(run.log.find(path + ": " + c.said), std::string::npos)
            << "the log does not say of " << path << ": " << c.said;
        EXPECT_TRUE(run.exited);
        EXPECT_EQ(run.exitCode, 0);
    }
    else if (c.outcome == Outcome::Title)
    {
        EXPECT_TRUE(run.titleShown) << "the title was not reached";
        EXPECT_TRUE(run.exited);
        EXPECT_EQ(run.exitCode, 0);
    }
    else
    {
        EXPECT_FALSE(run.titleShown);
        EXPECT_TRUE(run.exited);
        EXPECT_EQ(run.exitCode, 255) << "a fatal error ends with -1";
        // The box names the same file as the log.
        EXPECT_NE(Normalized(run.output).find(path), std::string::npos)
            << "the error box does not name " << path;
        EXPECT_NE(run.log.find("VQ - the game ends with error"), std::string::npos);
    }
}

// Files without which the game cannot go on: it ends with its error box and -1.
INSTANTIATE_TEST_SUITE_P(
    Fatal, GameDamageCase,
    testing::Values(DamageCase{"base table missing", "dat/vq_base.tbl",
                               [](const fs::path& f) { Remove(f / "dat/vq_base.tbl"); }, Outcome::Fatal},
                    DamageCase{"base table garbled", "dat/vq_base.tbl",
                               [](const fs::path& f) { Garble(f / "dat/vq_base.tbl"); }, Outcome::Fatal},
                    DamageCase{"base table member cut short", "dat/vq_base.tbl", TruncatedBaseMember,
                               Outcome::Fatal},
                    DamageCase{"sound table missing", "dat/vq_syssnd.tbl",
                               [](const fs::path& f) { Remove(f / "dat/vq_syssnd.tbl"); }, Outcome::Fatal},
                    DamageCase{"cursor missing", "grp32/cursor.t32",
                               [](const fs::path& f) { Remove(f / "grp32/cursor.t32"); }, Outcome::Fatal},
                    DamageCase{"cursor cut short", "grp32/cursor.t32",
                               [](const fs::path& f) { Cut(f / "grp32/cursor.t32", 40); }, Outcome::Fatal},
                    DamageCase{"title table missing", "dat/vq_title32.tbl",
                               [](const fs::path& f) { Remove(f / "dat/vq_title32.tbl"); }, Outcome::Fatal},
                    // A new player's settings ask for the small title.
                    DamageCase{"title button set missing", "grp32/title/tiny.rat",
                               [](const fs::path& f) { Remove(f / "grp32/title/tiny.rat"); }, Outcome::Fatal},
                    DamageCase{"movie table missing", "dat/vq_movie.tbl",
                               [](const fs::path& f) { Remove(f / "dat/vq_movie.tbl"); }, Outcome::Fatal}),
    CaseName);

// Battle data that does not load is a damaged installation, not a lost battle: the box names the file.
INSTANTIATE_TEST_SUITE_P(
    Battle, GameDamageCase,
    testing::Values(
        DamageCase{"map table cut short", "dat/slg/map32/mp00_0_0.tbl",
                   InBattle([](const fs::path& f) { Cut(f / "dat/slg/map32/mp00_0_0.tbl", 300); }),
                   Outcome::Fatal},
        DamageCase{"map table garbled", "dat/slg/map32/mp00_0_0.tbl",
                   InBattle([](const fs::path& f) { Garble(f / "dat/slg/map32/mp00_0_0.tbl"); }),
                   Outcome::Fatal},
        DamageCase{"battle parameters emptied", "dat/slg/spaparam.tbl",
                   InBattle([](const fs::path& f) { Cut(f / "dat/slg/spaparam.tbl", 0); }), Outcome::Fatal},
        DamageCase{"battle path table missing", "dat/slg/slgui32.tbl",
                   InBattle([](const fs::path& f) { Remove(f / "dat/slg/slgui32.tbl"); }), Outcome::Fatal},
        DamageCase{"stage area mesh garbled", "dat/slg/stage/st01area.x",
                   InBattle([](const fs::path& f) { Garble(f / "dat/slg/stage/st01area.x"); }),
                   Outcome::Fatal},
        DamageCase{"unit archive cut short", "dat/slg/unit/unit.pak", InBattle([](const fs::path& f) {
                       Cut(f / "dat/slg/unit/unit.pak", fs::file_size(f / "dat/slg/unit/unit.pak") / 2);
                   }),
                   Outcome::Fatal},
        DamageCase{"unit archive part garbled", "dat/slg/unit/unit.pak",
                   InBattle([](const fs::path& f) { Garble(f / "dat/slg/unit/unit.p00"); }), Outcome::Fatal},
        DamageCase{"model archive garbled", "slg/model.pak",
                   InBattle([](const fs::path& f) { Garble(f / "slg/model.pak"); }), Outcome::Fatal},
        DamageCase{"model archive part garbled", "slg/model.pak",
                   InBattle([](const fs::path& f) { Garble(f / "slg/model.p00"); }), Outcome::Fatal}),
    CaseName);

// A save slot holding what is not a good save shows as empty, and the log says what was wrong with it.
INSTANTIATE_TEST_SUITE_P(
    Save, GameDamageCase,
    testing::Values(
        DamageCase{"save with a bad checksum", "save/vq01.sav",
                   InLoadScreen([](const fs::path&, std::vector<uint8_t>& b) { b[6] ^= 0xFF; }),
                   Outcome::Logged, "damaged compressed file: its checksum does not match"},
        DamageCase{"save stream cut short", "save/vq01.sav",
                   InLoadScreen([](const fs::path&, std::vector<uint8_t>& b) { b.resize(b.size() / 2); }),
                   Outcome::Logged, "damaged compressed file: its compressed stream is cut short"},
        DamageCase{"save of a wrong size", "save/vq01.sav",
                   InLoadScreen([](const fs::path&, std::vector<uint8_t>& b) { b[5] ^= 0x01; }),
                   Outcome::Logged, "damaged compressed file: its size does not match"},
        DamageCase{
            "save with bytes appended", "save/vq01.sav",
            InLoadScreen([](const fs::path&, std::vector<uint8_t>& b) { b.insert(b.end(), 1000, 0x5A); }),
            Outcome::Logged, "damaged compressed file: bytes after its end"},
        DamageCase{"save of no bytes", "save/vq01.sav",
                   InLoadScreen([](const fs::path&, std::vector<uint8_t>& b) { b.clear(); }), Outcome::Logged,
                   "empty"},
        DamageCase{"folder in a save slot", "save/vq01.sav",
                   InLoadScreen([](const fs::path& save, std::vector<uint8_t>& b) {
                       b.clear();
                       fs::create_directory(save);
                   }),
                   Outcome::Logged, "a folder"},
        DamageCase{"device in a save slot", "save/vq01.sav",
                   InLoadScreen([](const fs::path& save, std::vector<uint8_t>& b) {
                       b.clear();
                       fs::create_symlink("/dev/null", save);
                   }),
                   Outcome::Logged, "cannot be read"}),
    CaseName);

// Settings no screen can set: every int at its extremes, each replaced and logged.
void ExtremeSettings(const fs::path& folder)
{
    fs::create_directory(folder / "save");
    std::vector<int32_t> ints(36);
    for (size_t i = 0; i < ints.size(); ++i)
        ints[i] = i % 2 ? INT32_MAX : INT32_MIN;
    WriteAll((folder / "save" / "vq00.sav").string(),
             datakit::MakeZ0(datakit::SettingsFile(ints), datakit::AtLevel(8)));
}

// The start-up configuration with `lines` in its CONFIG section in place of the generated ones.
std::function<void(const fs::path&)> Config(std::string lines)
{
    return [lines](const fs::path& folder) {
        WriteText((folder / "VQ_config.ini").string(), "[CONFIG]\r\n" + lines);
    };
}

// Files the game can do without: it falls back, names the file and reaches the title.
INSTANTIATE_TEST_SUITE_P(
    Fallback, GameDamageCase,
    testing::Values(
        DamageCase{"settings at their extremes", "save/vq00.sav", ExtremeSettings, Outcome::Title},
        DamageCase{"configuration with negative values", "VQ_config.ini",
                   Config("CX=-640\r\nREFRESH_RATE=-1\r\nMAX_SOUNDS=-8\r\n"), Outcome::Title},
        DamageCase{"configuration with 999 samples", "VQ_config.ini", Config("MULTISAMPLE=999\r\n"),
                   Outcome::Title},
        DamageCase{"configuration with junk lines", "VQ_config.ini",
                   Config("this is no setting\r\nSOUND_RAT=44100\r\n"), Outcome::Title},
        DamageCase{"configuration with a huge sound rate", "VQ_config.ini",
                   Config("SOUND_RATE=2147483647\r\n"), Outcome::Title},
        DamageCase{"title background missing", "grp32/title/bg.tbm",
                   [](const fs::path& f) { Remove(f / "grp32/title/bg.tbm"); }, Outcome::Title},
        DamageCase{"button picture missing", "grp32/title/b_new.t32",
                   [](const fs::path& f) { Remove(f / "grp32/title/b_new.t32"); }, Outcome::Title},
        DamageCase{"button picture garbled", "grp32/title/b_exit.t32",
                   [](const fs::path& f) { Garble(f / "grp32/title/b_exit.t32"); }, Outcome::Title},
        DamageCase{"title music missing", "snd/bgm/title.wav",
                   [](const fs::path& f) { Remove(f / "snd/bgm/title.wav"); }, Outcome::Title},
        DamageCase{"title music cut short", "snd/bgm/title.wav",
                   [](const fs::path& f) { Cut(f / "snd/bgm/title.wav", 30); }, Outcome::Title},
        DamageCase{"font table missing", "dat/vq_font32.tbl",
                   [](const fs::path& f) { Remove(f / "dat/vq_font32.tbl"); }, Outcome::Title},
        DamageCase{"logo movie missing", "mov/logo.mpg",
                   [](const fs::path& f) { Remove(f / "mov/logo.mpg"); }, Outcome::Title},
        DamageCase{"logo movie garbled", "mov/logo.mpg",
                   [](const fs::path& f) { Garble(f / "mov/logo.mpg"); }, Outcome::Title}),
    CaseName);

// A sound driver that does not exist leaves the game silent, not stopped, and the log says why.
TEST(GameDamage, UnknownSoundDriverStillReachesTheTitle)
{
    TempDir dir("vq-nodriver");
    ASSERT_FALSE(dir.Path().empty());
    ASSERT_TRUE(CopyGameFolder(dir.Path()));
    const GameRun run = RunGame(dir.Path(), "no-such-driver");
    SCOPED_TRACE("--- output\n" + run.output + "\n--- appstate.log\n" + run.log);
    EXPECT_FALSE(run.hung);
    EXPECT_NE(run.log.find("the game runs without sound: no audio device"), std::string::npos)
        << "the log does not say why the game is silent";
    EXPECT_TRUE(run.titleShown);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0);
}

// A program folder whose name has no Shift-JIS form leaves no path to load from: the game says so and ends.
TEST(GameDamage, FolderWithoutShiftJisNameIsSaidPlainly)
{
    TempDir dir("vq-folder");
    ASSERT_FALSE(dir.Path().empty());
    // Hangul: neither a Shift-JIS character itself nor, read as bytes, a Shift-JIS text.
    const fs::path folder = fs::path(dir.Path()) / "\xED\x95\x9C";
    ASSERT_TRUE(fs::create_directory(folder));
    ASSERT_TRUE(CopyGameFolder(folder));
    const GameRun run = RunGame(folder, "dummy");
    SCOPED_TRACE("--- output\n" + run.output);
    EXPECT_FALSE(run.hung);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_NE(run.output.find("VQ: the program folder's name has no Shift-JIS form"), std::string::npos);
}

// The game ran on until SIGTERM ended it cleanly, and said `said` on the standard error once.
void ExpectSaidOnceAndRanOn(const GameRun& run, const std::string& said)
{
    EXPECT_FALSE(run.hung);
    EXPECT_EQ(run.signal, 0) << "the game was ended by signal " << run.signal;
    EXPECT_TRUE(run.termed) << "the game did not run on";
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0);
    const size_t first = run.output.find(said);
    EXPECT_NE(first, std::string::npos) << "the game did not say: " << said;
    if (first != std::string::npos)
    {
        EXPECT_EQ(run.output.find(said, first + 1), std::string::npos) << "said more than once: " << said;
    }
}

// A folder that takes no log (here appstate.log is a folder) is said once on the standard error; the game
// still plays.
TEST(GameDamage, FolderThatTakesNoLogIsSaidOnce)
{
    TempDir dir("vq-nolog");
    ASSERT_FALSE(dir.Path().empty());
    ASSERT_TRUE(CopyGameFolder(dir.Path()));
    ASSERT_TRUE(fs::create_directory(fs::path(dir.Path()) / "appstate.log"));
    const GameRun run = RunGame(dir.Path(), "dummy", 6);
    SCOPED_TRACE("--- output\n" + run.output);
    ExpectSaidOnceAndRanOn(run, "VQ: the program folder cannot be written");
}

// A start on a full disk: the log opens but takes no line. The game says so once and plays on, and the
// settings and the save already stored stay as they were, with no temporary file left beside them.
TEST(GameDamage, FullDiskIsSaidOnceAndLosesNothingStored)
{
    TempDir dir("vq-fulldisk");
    ASSERT_FALSE(dir.Path().empty());
    ASSERT_TRUE(CopyGameFolder(dir.Path()));
    const fs::path saves = fs::path(dir.Path()) / "save";
    ASSERT_TRUE(fs::create_directory(saves));
    std::vector<int32_t> settings(36, 0);
    settings[3] = 32; // the colour depth
    WriteAll((saves / "vq00.sav").string(),
             datakit::MakeZ0(datakit::SettingsFile(settings), datakit::AtLevel(8)));
    datakit::SaveImage image;
    image.heroines.resize(5);
    WriteAll((saves / "vq01.sav").string(), datakit::MakeZ0(datakit::SaveFile(image), datakit::AtLevel(8)));
    const std::vector<uint8_t> storedSettings = ReadAll((saves / "vq00.sav").string());
    const std::vector<uint8_t> storedSave = ReadAll((saves / "vq01.sav").string());

    const GameRun run = RunGame(dir.Path(), "dummy", 8, "", true);
    SCOPED_TRACE("--- output\n" + run.output);
    ExpectSaidOnceAndRanOn(run, "VQ: the disk takes no data (full?)");
    EXPECT_EQ(run.log, "") << "the log took a line on a full disk: the limit did not hold";
    EXPECT_TRUE(ReadAll((saves / "vq00.sav").string()) == storedSettings) << "the settings changed";
    EXPECT_TRUE(ReadAll((saves / "vq01.sav").string()) == storedSave) << "the save changed";
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(saves))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"vq00.sav", "vq01.sav"}));
}

} // namespace
