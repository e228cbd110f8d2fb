// The program around the game frame: final messages, the creation record, one instance, the environment
// check, the system settings and the singleton holder.
#include "FrameChild.h"
#include "TempDir.h"

#include "OrnApp/CAppFrame.h"
#include "frame/StartUp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace {

// Code page 932 to UTF-8, so the expected texts can be written as they read.
std::string Utf8(const char* ansi)
{
    // A length of -1 makes the count include the terminating null. MB_ERR_INVALID_CHARS makes any
    // byte sequence outside code page 932 fail with 0, which becomes the marker text instead of a
    // garbled string.
    const int wide = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, ansi, -1, nullptr, 0);
    if (wide <= 0)
        return "<not code page 932>";
    std::u16string w(size_t(wide), u'\0');
    MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, ansi, -1, w.data(), wide);
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, w.data(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(size_t(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), -1, out.data(), bytes, nullptr, nullptr);
    // Both conversions counted the terminating null. Dropping it lets the result equal a
    // std::string built from a literal.
    out.resize(out.size() - 1);
    return out;
}

// A semaphore name of this test run alone, so parallel runs do not meet.
std::string UniqueName(const char* what)
{
    // The word passed in keeps the tests of one process apart, and the process id separates
    // concurrent processes.
    return std::string("VQStartUpTest ") + what + " " + std::to_string(getpid());
}

// Kept in UTF-8 as the source reads, so they serve both as expected message texts and as parts of
// the child program's expected output.
const char* const kMemoryText =
    "メモリの不足によりゲームの続行が不可能になりました。\r\n常駐アプリケーションを終了させる等の"
    "措置で\r\n改善が見られる場合があります。";
const char* const kFileText =
    "ファイルの読み込みに失敗しました。\r\nファイルの破損、メモリの不足などの原因が考えられます。";
const char* const kInternalText = "続行不能な内部エラーによりMerrowFerinは終了します。";

TEST(FinalMessageTest, EveryCodeHasItsText)
{
    const std::string memory = kMemoryText;
    const std::string file = kFileText;
    const std::string internal = kInternalText;
    struct Case
    {
        DWORD code;
        std::string text;
    } cases[] = {
        {0x31FFFFFE, memory},
        {0x411FFFFC,
         "ベーステーブルへのアクセス中に何らかのエラーが発生しました。\r\nファイルの破損、メモリの不足など"
         "の原因が考えられます。"},
        {0x511FFFFB,
         "DirectSoundの初期化に失敗しました。\r\nサウンドドライバの更新、アクセラレーションレベルの変更等に"
         "より\r\n問題を解決できる場合があります。"},
        {0x51FF0000, "DirectXが仕様外のエラー値を返す等の不測のエラーが発生しました。"},
        {0x51FFFFF8, "デバイスの参照カウントが異常です。\r\n適切なReleaseが行われていない可能性があります。"},
        {0x51FFFFF9, "DirectXが必要とするメモリを確保できませんでした。"},
        {0x51FFFFFA, "ビデオメモリの不足によりアプリケーションの続行が不可能になりました。"},
        {0x51FFFFFB,
         "DirectXデバイスの作成に失敗しました。\r\n解像度・カラーモードの変更、ドライバの更新などにより問題を"
         "解決できる場合があります。"},
        {0x51FFFFFC,
         "動作要求を満たすビデオデバイスを検出できませんでした。\r\n解像度・カラーモードの変更、ドライバの"
         "更新などにより問題を解決できる場合があります。"},
        {0x51FFFFFD, "DirectXの初期化に失敗しました。\r\nMerrowFerinの動作にはDirectX8.1以降が必要です。"},
        {0xF11F0001, "要求されたタスクは現時点では実装されていません。"},
        {0xF11F0002, "未定義のタスクが要求されました。"},
        {0xF1FFFFFF, "ゲームステータスの異常により、ゲームの続行が不可能になりました。"},
        // Other codes by category, the code written with "%#08x".
        {0x41FFFFFD, file + "\r\nエラーコード = 0x41fffffd"},
        {0x311100FD, memory + "\r\nエラーコード = 0x311100fd"},
        {0xF1FF0000, internal + "\r\nエラーコード = 0xf1ff0000"},
        {0x51FFFFFE, internal + "\r\nエラーコード = 0x51fffffe"},
        {0x00000005, internal + "\r\nエラーコード = 0x000005"},
    };
    // With "%#08x" the 0x prefix counts toward the width of 8, so 5 prints as "0x000005".
    // 0x41fffffd already has ten characters and gets no padding. In these cases a leading 4 picks
    // the file text, a leading 3 the memory text, and the rest the internal text.
    for (const Case& c : cases)
    {
        // A fresh zeroed buffer per code, so text left by an earlier case cannot make a later one
        // pass.
        char buffer[FINAL_MESSAGE_SIZE] = {};
        const char* text = GetFinalMessageText(c.code, buffer);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(Utf8(text), c.text) << std::hex << c.code;
    }
    // The title's bytes: 能 is 0x94 0x5C, whose trail byte is the backslash.
    EXPECT_EQ(Utf8(GetFinalMessageTitle()), "Merrow Ferin - 続行不能なエラー");
    // The 15-byte prefix "Merrow Ferin - " is skipped and the next 8 bytes are compared raw. The
    // 0x5C trail byte must appear exactly once and unescaped.
    EXPECT_EQ(std::string(GetFinalMessageTitle()).substr(15, 8), "\x91\xB1\x8Ds\x95s\x94\x5C");
}

TEST(CreateStateTest, WindowPartAndScreenChoice)
{
    struct Case
    {
        const char* commandLine;
        BOOL fullScreen;
    } cases[] = {
        {nullptr, TRUE}, {"", TRUE},      {"-window", FALSE}, {"-W", TRUE},
        {"/w", FALSE},   {"x-wy", FALSE}, {"-x /W", TRUE},    {"a b /window", FALSE},
    };
    // The cases show the rule: a lowercase w right after - or /, even inside a word as in "x-wy",
    // chooses a window. An uppercase W, as in "-W" or "-x /W", does not, and a null or empty line
    // keeps full screen.
    for (const Case& c : cases)
    {
        tagAppCreateState state;
        // Even with a null instance the call returns 0.
        EXPECT_EQ(FillGameCreateState(nullptr, c.commandLine, &state), 0);
        EXPECT_EQ(state.bFullScreen, c.fullScreen) << (c.commandLine ? c.commandLine : "NULL");
    }

    tagAppCreateState state;
    // The test program's own handle gives the class record a real instance and a resource to look
    // up the accelerator in.
    const HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetModuleHandleA(nullptr));
    FillGameCreateState(instance, "", &state);
    EXPECT_EQ(state.wc.style, UINT(CS_DBLCLKS));
    EXPECT_EQ(reinterpret_cast<void*>(state.wc.hbrBackground),
              reinterpret_cast<void*>(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(state.wc.hCursor, LoadCursorA(nullptr, IDC_ARROW));
    EXPECT_EQ(state.wc.hInstance, instance);
    EXPECT_STREQ(state.wc.lpszClassName, "FerinFrame - ProjectVQ - 2002");
    EXPECT_EQ(state.wc.lpszMenuName, nullptr);
    EXPECT_STREQ(state.lpszTitle, "Merrow Ferin");
    EXPECT_EQ(state.lpszAccelerator, MAKEINTRESOURCEA(102));
    // The accelerator the record names exists and gives the screen-mode command.
    EXPECT_NE(LoadAcceleratorsA(instance, state.lpszAccelerator), nullptr);
}

TEST(InstanceTest, SecondGuardIsRefusedUntilTheFirstLets)
{
    const std::string name = UniqueName("guards");
    CInstanceGuard first;
    ASSERT_TRUE(first.Acquire(name.c_str()));
    CInstanceGuard second;
    EXPECT_FALSE(second.Acquire(name.c_str()));
    EXPECT_FALSE(second.IsHeld());
    // Release lets go at once: the guard refused a moment ago now succeeds.
    first.Release();
    EXPECT_TRUE(second.Acquire(name.c_str()));
}

TEST(InstanceTest, SecondProgramEndsAtOnceWithZeroAndOneLine)
{
    const std::string name = UniqueName("program");
    {
        CInstanceGuard held;
        ASSERT_TRUE(held.Acquire(name.c_str()));
        // The child is given a final code, but the held name stops it before the frame runs, so it
        // exits with 0 and never reaches that code.
        const FrameChildResult second = RunFrameChild({"entry", name, "41FFFFFD"});
        EXPECT_TRUE(second.exited);
        EXPECT_EQ(second.exitCode, 0);
        // Nothing of the game runs; one line on the error stream says why it ended.
        EXPECT_EQ(second.output, "VQ: the game is running already; this second start ends\nresult=0\n");
    }
    // Free again: the program checks the machine, then runs its frame.
    const FrameChildResult alone = RunFrameChild({"entry", name, "0"});
    // The guard above was destroyed with its scope, and this run finds the name free.
    EXPECT_EQ(alone.exitCode, 0);
    EXPECT_EQ(alone.output, "start-check\nframe-ran -window\nresult=0\n");
}

TEST(ProgramTest, FinalCodeGivesTheBoxAndMinusOne)
{
    // Code 41FFFFFD makes the child's frame end with that final code. The program shows its box
    // and returns -1, which a POSIX exit status reports as 255, the low eight bits of -1.
    const FrameChildResult run = RunFrameChild({"entry", UniqueName("final"), "41FFFFFD"});
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 255);
    // The box's text goes to standard error as "title: text".
    const std::string box =
        std::string("Merrow Ferin - 続行不能なエラー: ") + kFileText + "\r\nエラーコード = 0x41fffffd\n";
    EXPECT_EQ(run.output, "start-check\nframe-ran -window\n" + box + "result=-1\n");
}

TEST(ProgramTest, BoxNamesTheFileThatEndedTheRun)
{
    // The variable names the file the child reports. The box adds it after a blank line, with the
    // path's backslash passed through unchanged.
    const FrameChildResult run = RunFrameChild({"entry", UniqueName("file"), "411FFFFC"},
                                               {"VQ_CHILD_FATAL_FILE=/games/vq/dat\\vq_syssnd.tbl"});
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 255);
    const std::string box =
        "Merrow Ferin - 続行不能なエラー: ベーステーブルへのアクセス中に何らかのエラーが発生しました。"
        "\r\nファイルの破損、メモリの不足などの原因が考えられます。\r\n\r\nファイル: "
        "/games/vq/dat\\vq_syssnd.tbl\n";
    EXPECT_EQ(run.output, "start-check\nframe-ran -window\n" + box + "result=-1\n");
}

TEST(ProgramTest, RefusedStartEndsWithMinusOneBeforeTheFrame)
{
    // A refused start stops the output after start-check: no frame line, no box, and result -1.
    const FrameChildResult run =
        RunFrameChild({"entry", UniqueName("refused"), "0"}, {"VQ_CHILD_REFUSE_START=1"});
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_EQ(run.output, "start-check\nresult=-1\n");
}

TEST(ProgramTest, EnvironmentCheckRunsToItsEndFirst)
{
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string marker = dir.File("checked");
    const std::string script = dir.File("check.sh");
    // The script sleeps before touching the marker, so the marker existing right after the call
    // shows that RunEnvironmentCheck waited for the script to end.
    WriteText(script, "#!/bin/sh\nsleep 0.3\necho check-ran\ntouch '" + marker + "'\n");
    chmod(script.c_str(), 0755);

    EXPECT_TRUE(RunEnvironmentCheck(script.c_str()));
    EXPECT_TRUE(std::filesystem::exists(marker));
    EXPECT_FALSE(RunEnvironmentCheck(dir.File("NoSuchCheck.exe").c_str()));

    // In the child, the check's own output lands between start-check and frame-ran, so the frame
    // starts only after the check is done.
    const FrameChildResult run = RunFrameChild({"entry", UniqueName("check"), "0", script});
    EXPECT_EQ(run.output, "start-check\ncheck-ran\nframe-ran -window\nresult=0\n");
    // A missing check program changes nothing.
    const FrameChildResult missing =
        RunFrameChild({"entry", UniqueName("check"), "0", dir.File("Quenrik.exe")});
    EXPECT_EQ(missing.output, "start-check\nframe-ran -window\nresult=0\n");
}

TEST(SystemSettingsTest, ScreenSaverAndKeyboardComeBack)
{
    // Both starting states are tried, so the restore must bring back the saved value rather than
    // just switch the screen saver on.
    for (const BOOL before : {TRUE, FALSE})
    {
        SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, before, nullptr, 0);
        CSystemSettingsKeeper keeper;
        keeper.DisableScreenSaver();
        // Preset to 2, neither TRUE nor FALSE, so a query that writes nothing fails the checks.
        DWORD active = 2;
        SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &active, 0);
        EXPECT_EQ(active, DWORD(FALSE));
        keeper.RestoreScreenSaver();
        SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &active, 0);
        EXPECT_EQ(active, DWORD(before));
    }

    SystemParametersInfoA(SPI_SETKEYBOARDDELAY, 2, nullptr, 0);
    SystemParametersInfoA(SPI_SETKEYBOARDSPEED, 20, nullptr, 0);
    {
        CSystemSettingsKeeper keeper;
        keeper.SaveKeyboard();
        keeper.DisableInputMethod(); // no input method library here: nothing happens
        // Changed after SaveKeyboard, so RestoreKeyboard has something to undo. Without it the
        // checks below would see 0 and 5.
        SystemParametersInfoA(SPI_SETKEYBOARDDELAY, 0, nullptr, 0);
        SystemParametersInfoA(SPI_SETKEYBOARDSPEED, 5, nullptr, 0);
        keeper.RestoreKeyboard();
    }
    DWORD delay = 0, speed = 0;
    SystemParametersInfoA(SPI_GETKEYBOARDDELAY, 0, &delay, 0);
    SystemParametersInfoA(SPI_GETKEYBOARDSPEED, 0, &speed, 0);
    EXPECT_EQ(delay, 2u);
    EXPECT_EQ(speed, 20u);
    SystemParametersInfoA(SPI_SETKEYBOARDDELAY, 1, nullptr, 0);
    SystemParametersInfoA(SPI_SETKEYBOARDSPEED, 31, nullptr, 0);
    SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, 0);
}

struct Counted
{
    static inline int made = 0;
    static inline int deleted = 0;
    Counted() { ++made; }
    virtual ~Counted() { ++deleted; }
};

struct Unmakeable
{
    static inline int tries = 0;
    Unmakeable()
    {
        ++tries;
        throw std::bad_alloc();
    }
};

TEST(SingletonTest, FirstHolderCreatesAndLastDeletes)
{
    Counted::made = Counted::deleted = 0;
    {
        CSingletonRef<Counted> outer;
        ASSERT_TRUE(outer);
        Counted* object = outer.Get();
        {
            CSingletonRef<Counted> inner;
            EXPECT_EQ(inner.Get(), object);
        }
        // The inner holder's end did not delete the object while outer still held it.
        EXPECT_EQ(Counted::deleted, 0);
        EXPECT_EQ(outer.Get(), object);
    }
    EXPECT_EQ(Counted::made, 1);
    EXPECT_EQ(Counted::deleted, 1);
    // The count is back at rest: the next holder makes a new object.
    {
        CSingletonRef<Counted> again;
        EXPECT_TRUE(again);
    }
    EXPECT_EQ(Counted::made, 2);
    EXPECT_EQ(Counted::deleted, 2);

    // An object that cannot be made leaves the holder empty, and a later holder tries again.
    Unmakeable::tries = 0;
    {
        CSingletonRef<Unmakeable> holder;
        // The bad_alloc stays inside the holder: it converts to false and Get returns null.
        EXPECT_FALSE(holder);
        EXPECT_EQ(holder.Get(), nullptr);
    }
    {
        CSingletonRef<Unmakeable> holder;
        EXPECT_FALSE(holder);
    }
    // Two tries show a failed construction is not remembered: each new holder tries again.
    EXPECT_EQ(Unmakeable::tries, 2);
}

} // namespace
