// The crash reporter: exception names, the fault and register blocks, the filter's installation, and whole
// reports of faults in a child program.
#include "FrameChild.h"

#include "frame/CrashReport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

namespace {

// Turns a null result into "<NULL>" so comparisons never build a std::string from a null pointer,
// which the language forbids, and a missing name shows up readably in the failure message.
std::string Text(const char* text)
{
    return text ? text : "<NULL>";
}

// UTF-8 back to code page 932: the box's text as the reporter built it.
std::string Ansi(const std::string& utf8)
{
    // Each conversion runs twice: the first call with no buffer returns the needed length, the
    // second fills a buffer of exactly that size. The length is passed explicitly, so no
    // terminator is counted or written, and empty input leaves every result empty.
    const int wide = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::u16string w(size_t(wide), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), w.data(), wide);
    const int bytes = WideCharToMultiByte(932, 0, w.data(), wide, nullptr, 0, nullptr, nullptr);
    std::string out(size_t(bytes), '\0');
    WideCharToMultiByte(932, 0, w.data(), wide, out.data(), bytes, nullptr, nullptr);
    return out;
}

// Kept out of line so it has its own address and symbol; the fault-block test points fake faults
// at that address and at 4 bytes past it.
__attribute__((noinline)) int SymbolTarget(int x)
{
    return x * 3 + 1;
}

// Builds an exception record and context by hand so the formatters can be called without a real
// fault. The pointers member holds addresses of this object's own members, so a copy or move would
// still point at the original; use it only in place.
struct FakeFault
{
    EXCEPTION_RECORD record{};
    CONTEXT context{};
    EXCEPTION_POINTERS pointers{&record, &context};

    FakeFault(DWORD code, DWORD_PTR address)
    {
        record.ExceptionCode = code;
        record.ExceptionAddress = reinterpret_cast<PVOID>(address);
#if defined(__x86_64__)
        // The formatters print the address as CS:RIP, so both are set to match the expected
        // "0033:" prefix and the given address.
        context.SegCs = 0x33;
        context.Rip = address;
#endif
    }
};

TEST(CrashReportTest, ExceptionNames)
{
    // Each known code must map to its macro's spelling; zero and two codes outside the table must
    // give null rather than a made-up name.
    const struct
    {
        DWORD code;
        const char* name;
    } cases[] = {
        {0xC0000005, "EXCEPTION_ACCESS_VIOLATION"},
        {0x80000002, "EXCEPTION_DATATYPE_MISALIGNMENT"},
        {0x80000003, "EXCEPTION_BREAKPOINT"},
        {0x80000004, "EXCEPTION_SINGLE_STEP"},
        {0xC000008C, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
        {0xC000008D, "EXCEPTION_FLT_DENORMAL_OPERAND"},
        {0xC000008E, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
        {0xC000008F, "EXCEPTION_FLT_INEXACT_RESULT"},
        {0xC0000090, "EXCEPTION_FLT_INVALID_OPERATION"},
        {0xC0000091, "EXCEPTION_FLT_OVERFLOW"},
        {0xC0000092, "EXCEPTION_FLT_STACK_CHECK"},
        {0xC0000093, "EXCEPTION_FLT_UNDERFLOW"},
        {0xC0000094, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
        {0xC0000095, "EXCEPTION_INT_OVERFLOW"},
        {0xC0000096, "EXCEPTION_PRIV_INSTRUCTION"},
        {0xC0000006, "EXCEPTION_IN_PAGE_ERROR"},
        {0xC000001D, "EXCEPTION_ILLEGAL_INSTRUCTION"},
        {0xC0000025, "EXCEPTION_NONCONTINUABLE_EXCEPTION"},
        {0xC00000FD, "EXCEPTION_STACK_OVERFLOW"},
        {0xC0000026, "EXCEPTION_INVALID_DISPOSITION"},
        {0x80000001, "EXCEPTION_GUARD_PAGE"},
        {0xC0000008, "EXCEPTION_INVALID_HANDLE"},
        {0, nullptr},
        {0xE0000003, nullptr},
        {0xC0000017, nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(ExceptionCodeName(c.code)), Text(c.name)) << std::hex << c.code;
}

#if defined(__x86_64__)
// Pins the exact layout: five registers on each of the first two lines (the second ending with an
// eight-digit flags field), four on each of the next two with two-character names padded by a
// space, then the six segment registers. R15 = all ones checks the full 16 digits.
TEST(CrashReportTest, RegisterBlockLayout)
{
    FakeFault fault(EXCEPTION_ACCESS_VIOLATION, 0x1234);
    CONTEXT& c = fault.context;
    c.Rax = 0xA1;
    c.Rbx = 0xB2;
    c.Rcx = 0xC3;
    c.Rdx = 0xD4;
    c.Rsi = 0x51;
    c.Rdi = 0xD1;
    c.Rbp = 0x7FFDEADBEEF0;
    c.Rsp = 0x7FFDEADBEE00;
    c.Rip = 0x55550000ABCD;
    c.EFlags = 0x246;
    c.R8 = 8;
    c.R9 = 9;
    c.R10 = 10;
    c.R11 = 11;
    c.R12 = 12;
    c.R13 = 13;
    c.R14 = 14;
    c.R15 = 0xFFFFFFFFFFFFFFFF;
    c.SegCs = 0x33;
    c.SegDs = 0;
    c.SegSs = 0x2B;
    c.SegEs = 0;
    c.SegFs = 0;
    c.SegGs = 0;
    EXPECT_EQ(Text(FormatRegisters(&fault.pointers)),
              "RAX=00000000000000A1  RBX=00000000000000B2  RCX=00000000000000C3  RDX=00000000000000D4  "
              "RSI=0000000000000051\n"
              "RDI=00000000000000D1  RBP=00007FFDEADBEEF0  RSP=00007FFDEADBEE00  RIP=000055550000ABCD  "
              "FLG=00000246\n"
              "R8 =0000000000000008  R9 =0000000000000009  R10=000000000000000A  R11=000000000000000B\n"
              "R12=000000000000000C  R13=000000000000000D  R14=000000000000000E  R15=FFFFFFFFFFFFFFFF\n"
              "CS=0033   DS=0000  SS=002B  ES=0000   FS=0000  GS=0000");
}

TEST(CrashReportTest, FaultBlockInsideAndOutsideModules)
{
    // Symbol lookup must be started before any formatting that needs function and source names,
    // and is stopped at the end of the test.
    StartSymbols();
    // Outside every module: no module, no position, no source.
    FakeFault nowhere(EXCEPTION_ACCESS_VIOLATION, 0x10);
    EXPECT_EQ(Text(FormatFaultText(&nowhere.pointers)),
              " - app : VQTests\n - type : EXCEPTION_ACCESS_VIOLATION\n"
              " - module : <UNKNOWN>\n - address : 0033:0000000000000010");
    // A code outside the name table shows the system's text for it.
    FakeFault unnamed(0xC0000017, 0x10);
    EXPECT_NE(Text(FormatFaultText(&unnamed.pointers)).find("\n - type : Not enough memory is available.\n"),
              std::string::npos);

    // Inside this program, 4 bytes into a function, and at its very start.
    const DWORD_PTR function = reinterpret_cast<DWORD_PTR>(&SymbolTarget);
    FakeFault inside(EXCEPTION_INT_DIVIDE_BY_ZERO, function + 4);
    const std::string text = Text(FormatFaultText(&inside.pointers));
    char address[64];
    std::snprintf(address, sizeof address, "0033:%016llX", static_cast<unsigned long long>(function + 4));
    // The address changes from run to run, so everything up to the pos line is compared exactly
    // against a string built from the real address.
    EXPECT_EQ(text.substr(0, text.find("\n - pos")), std::string(" - app : VQTests\n - type : "
                                                                 "EXCEPTION_INT_DIVIDE_BY_ZERO\n - module : "
                                                                 "VQTests\n - address : ") +
                                                         address);
    // An offset inside the function is printed as four decimal digits followed by "byte(s)", here
    // 4 as "+0004".
    EXPECT_NE(text.find("\n - pos : (anonymous namespace)::SymbolTarget()+0004 byte(s)"), std::string::npos)
        << text;
    // Only the file name and a four-digit line are checked, since the path before it and the exact
    // line number depend on the build.
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(\n - source : \S*CrashReportTest\.cpp, line \d{4})")))
        << text;
    // At offset zero the pos line has the name followed by a single space and no offset part.
    FakeFault start(EXCEPTION_BREAKPOINT, function);
    EXPECT_NE(
        Text(FormatFaultText(&start.pointers)).find("\n - pos : (anonymous namespace)::SymbolTarget \n"),
        std::string::npos);
    StopSymbols();
}
#endif

TEST(CrashReportTest, UnreadableRecordsGiveNothing)
{
    EXCEPTION_POINTERS noRecord{nullptr, nullptr};
    // Both a null pointer and a structure whose record is null must make every formatter give null
    // instead of reading through it.
    for (EXCEPTION_POINTERS* p : {static_cast<EXCEPTION_POINTERS*>(nullptr), &noRecord})
    {
        EXPECT_EQ(FormatFaultText(p), nullptr);
        EXPECT_EQ(FormatRegisters(p), nullptr);
        EXPECT_EQ(FormatFirstStackFrame(p), nullptr);
        EXPECT_EQ(FormatNextStackFrame(p), nullptr);
    }
    // The box still has its headings, in order.
    char text[256];
    // Even with no fault, the built text keeps its fault and register headings in that order and
    // ends with the stack heading; the byte strings are those headings as the reporter stores
    // them.
    BuildFatalErrorText(nullptr, text, sizeof text);
    const std::string built = text;
    const size_t fault = built.find("\n\n\x83G\x83\x89\x81[\x8F\xEE\x95\xF1\x81"
                                    "F\n\n");
    const size_t registers = built.find("\n\n\x83\x8C\x83W\x83X\x83^\x8F\xEE\x95\xF1\x81"
                                        "F\n\n");
    EXPECT_NE(fault, std::string::npos);
    EXPECT_NE(registers, std::string::npos);
    EXPECT_LT(fault, registers);
    const std::string stackHeading = "\n\n\x83X\x83^\x83"
                                     "b\x83N\x8F\xEE\x95\xF1\x81"
                                     "F\n";
    ASSERT_GT(built.size(), stackHeading.size());
    EXPECT_EQ(built.substr(built.size() - stackHeading.size()), stackHeading);
}

LONG WINAPI AnswerTwo(EXCEPTION_POINTERS*)
{
    return 2;
}

TEST(CrashReportTest, FilterCallsTheInstalledCallback)
{
    static int notCode = 0;
    // A pointer to data is refused, and with no callback installed the top filter lets the search
    // go on.
    EXPECT_FALSE(InstallCrashFilter(reinterpret_cast<CRASH_CALLBACK>(&notCode)));
    FakeFault fault(EXCEPTION_ACCESS_VIOLATION, 0x10);
    EXPECT_EQ(CrashTopFilter(&fault.pointers), EXCEPTION_CONTINUE_SEARCH);

    ASSERT_TRUE(InstallCrashFilter(AnswerTwo));
    EXPECT_EQ(CrashTopFilter(&fault.pointers), 2);
    // Installing null succeeds and removes the callback, so the filter goes back to continuing the
    // search.
    EXPECT_TRUE(InstallCrashFilter(nullptr));
    EXPECT_EQ(CrashTopFilter(&fault.pointers), EXCEPTION_CONTINUE_SEARCH);
}

TEST(CrashReportTest, ModuleBaseNameCutsAndRefuses)
{
    char name[64];
    // The result is the name's length: "VQTests" gives 7. With a 4-byte buffer the name is cut to
    // 3 characters plus the terminator, and 3 is returned.
    EXPECT_EQ(ModuleBaseName(nullptr, nullptr, name, sizeof name), 7);
    EXPECT_STREQ(name, "VQTests");
    EXPECT_EQ(ModuleBaseName(nullptr, nullptr, name, 4), 3);
    EXPECT_STREQ(name, "VQT");
    static const char readOnly[16] = "constant";
    SetLastError(0);
    // A buffer that cannot be written is refused: the result is 0, the last error is set and the
    // buffer is left unchanged.
    EXPECT_EQ(ModuleBaseName(nullptr, nullptr, const_cast<char*>(readOnly), sizeof readOnly), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_STREQ(readOnly, "constant");
}

// The box's text from the child's standard error: after "title: ", up to the line feed MessageBoxA adds.
std::string BoxText(const std::string& output)
{
    const std::string title = "ProjectVQ - 予期されない致命的エラーの発生: ";
    const size_t at = output.find(title);
    if (at == std::string::npos)
        return {};
    std::string text = output.substr(at + title.size());
    // Only one trailing line feed is removed, so the box's own last line survives.
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

#if defined(__x86_64__)
TEST(CrashReportTest, SegmentationFaultReport)
{
    const FrameChildResult run = RunFrameChild({"segv"});
    ASSERT_TRUE(run.exited) << run.output;
    EXPECT_EQ(run.exitCode, 5); // the access violation's code
    const std::string box = BoxText(run.output);
    ASSERT_FALSE(box.empty()) << run.output;
    std::smatch m;
    // The child prints the source line it expects the fault on, so the source check does not
    // depend on this file's layout.
    ASSERT_TRUE(std::regex_search(run.output, m, std::regex(R"(expect-line=(\d+))")));
    const int line = std::stoi(m[1]);

    const std::vector<std::string> lines = SplitLines(box);
    ASSERT_GE(lines.size(), 20u) << box;
    EXPECT_EQ(lines[0], "予期せぬエラーによりMerrow Ferinは終了します。");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "エラー情報：");
    EXPECT_EQ(lines[3], " - app : VQFrameChild");
    EXPECT_EQ(lines[4], " - type : EXCEPTION_ACCESS_VIOLATION");
    EXPECT_EQ(lines[5], " - module : VQFrameChild");
    ASSERT_TRUE(std::regex_match(lines[6], m, std::regex(R"( - address : 0033:([0-9A-F]{16}))"))) << lines[6];
    const std::string address = m[1];
    EXPECT_TRUE(std::regex_match(lines[7], std::regex(R"( - pos : CrashByWrite\(\)\+\d{4} byte\(s\))")))
        << lines[7];
    char source[64];
    // The source line may carry its own offset suffix, so that part is optional.
    std::snprintf(source, sizeof source, R"(VQFrameChild\.cpp, line %04d(\+\d{4} byte\(s\))?)", line);
    EXPECT_TRUE(std::regex_search(lines[8], std::regex(std::string(R"(^ - source : \S+)") + source + "$")))
        << lines[8];
    EXPECT_EQ(lines[9], "");
    EXPECT_EQ(lines[10], "レジスタ情報：");
    EXPECT_TRUE(std::regex_match(lines[11], std::regex(R"(RAX=[0-9A-F]{16}  RBX=.*  RSI=[0-9A-F]{16})")));
    // The RIP register must equal the fault address printed above.
    EXPECT_NE(lines[12].find("RIP=" + address + "  FLG="), std::string::npos) << lines[12];
    EXPECT_EQ(lines[15].substr(0, 8), "CS=0033 ");
    EXPECT_EQ(lines[16], "");
    EXPECT_EQ(lines[17], "スタック情報：");
    // The first stack frame is the faulting address itself.
    EXPECT_EQ(lines[18], "0033:" + address);
    size_t frames = 0;
    // Counting starts at the first frame, and every remaining line must be a bare CS:address
    // frame.
    for (size_t i = 18; i < lines.size(); ++i, ++frames)
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(R"(0033:[0-9A-F]{16})"))) << lines[i];
    EXPECT_GE(frames, 2u); // the faulting function and main at least
}

TEST(CrashReportTest, StackOverflowFillsTheTextAndStops)
{
    // With this variable set, the child's output must carry the overflow banner, and the banner
    // must come before the box.
    const FrameChildResult run = RunFrameChild({"overflow"}, {"ORN_DEBUG_OUTPUT=1"});
    ASSERT_TRUE(run.exited) << run.output.substr(0, 2000);
    // As with the access violation, the exit code equals the low byte of the exception code, here
    // 0xC00000FD giving 0xFD.
    EXPECT_EQ(run.exitCode, 0xFD);
    const std::string banner = "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\nEXCEPTION_STACK_OVERFLOW occurred\n"
                               "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n";
    const size_t bannerAt = run.output.find(banner);
    const size_t boxAt = run.output.find("ProjectVQ - ");
    ASSERT_NE(bannerAt, std::string::npos);
    ASSERT_NE(boxAt, std::string::npos);
    EXPECT_LT(bannerAt, boxAt);

    const std::string box = BoxText(run.output);
    EXPECT_NE(box.find(" - type : EXCEPTION_STACK_OVERFLOW\n"), std::string::npos);
    const std::string stack = box.substr(box.find("スタック情報：\n") + std::strlen("スタック情報：\n"));
    const std::vector<std::string> lines = SplitLines(stack);
    // Every stack line must be whole, which shows the text was cut at a line boundary rather than
    // mid-frame.
    for (const std::string& l : lines)
        ASSERT_TRUE(std::regex_match(l, std::regex(R"(0033:[0-9A-F]{16})"))) << l;
    // Whole lines up to the buffer's end: another one would not have fitted.
    const size_t size = Ansi(box).size();
    // The reporter's buffer holds the code-page text, not UTF-8, so the size is measured after
    // converting back. A frame line is 5 + 16 = 21 characters plus a line feed, 22 bytes, so fewer
    // than 22 bytes can remain free.
    EXPECT_LE(size, FATAL_ERROR_TEXT_SIZE - 1);
    EXPECT_GT(size + 22, FATAL_ERROR_TEXT_SIZE - 1);
    // More than 500 frames shows the walk was ended by the full buffer and not by the end of the
    // stack.
    EXPECT_GT(lines.size(), 500u);
}
#endif

} // namespace
