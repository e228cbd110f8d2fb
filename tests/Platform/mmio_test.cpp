/*
 * Checks the platform's mmio layer: opening files by engine-style names, reading and seeking,
 * error codes and refused dead handles, I/O procedures installed under a four-character code and
 * reached through "name.ext+member" compound names, and RIFF descend and ascend. MmioTest gives
 * each test a temporary root with helpers to write files and build backslash names. MemoryProc
 * serves one in-memory string and records its open calls in static fields that tests set and read,
 * and Installed ties an installation to a scope so nested ones are removed in reverse order.
 * MakeWave builds a small RIFF image that WalkWave walks at exact offsets.
 */
#include "platform/mmio.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class MmioTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // An empty path means no temporary folder exists; the failed ASSERT stops the test before
        // its body.
        ASSERT_FALSE(m_dir.Path().empty());
        m_root = m_dir.Path().string();
    }
    // A name the way the engine writes it: "\" separators.
    std::string Ansi(const std::string& relative) const
    {
        // The root is converted too, so "/tmp/r" and "a/b" give "\tmp\r\a\b".
        std::string path = m_root + "/" + relative;
        for (char& c : path)
            if (c == '/')
                c = '\\';
        return path;
    }
    void Put(const std::string& relative, const std::string& content) const
    {
        fs::create_directories(fs::path(m_root + "/" + relative).parent_path());
        // Binary mode writes the content bytes unchanged.
        std::ofstream(m_root + "/" + relative, std::ios::binary) << content;
    }

    TempDir m_dir{"platform-mmio"};
    std::string m_root;
};

HMMIO Open(const std::string& name, LPMMIOINFO info = nullptr)
{
    // mmioOpenA takes a mutable char pointer, so it gets a copy rather than the caller's const
    // string.
    std::string copy = name;
    return mmioOpenA(copy.data(), info, MMIO_READ);
}

// A procedure serving every name from one in-memory text, seeking from the end as size + offset.
struct MemoryProc
{
    // Static so the plain function Proc can reach the state; it outlives each test, which is why
    // tests set data and reset openResult themselves.
    static inline std::string data;
    static inline std::vector<std::string> openedNames;
    static inline std::vector<HMMIO> handlesAtOpen;
    static inline DWORD adwInfoAtOpen = 0;
    static inline LRESULT openResult = 0;

    static LRESULT CALLBACK Proc(LPSTR lpmmioinfo, UINT uMsg, LPARAM lParam1, LPARAM lParam2)
    {
        auto* info = reinterpret_cast<MMIOINFO*>(lpmmioinfo);
        switch (uMsg)
        {
        case MMIOM_OPEN:
            openedNames.push_back(reinterpret_cast<const char*>(lParam1));
            handlesAtOpen.push_back(info->hmmio);
            adwInfoAtOpen = info->adwInfo[0];
            // lDiskOffset is the procedure's read position: zero at open, advanced by reads, set
            // by seeks.
            info->lDiskOffset = 0;
            return openResult;
        case MMIOM_READ:
        {
            // Reads the smaller of the request and the bytes left: data "abc" at offset 1 with a
            // request of 6 gives 2.
            LONG n = std::min<LONG>(static_cast<LONG>(lParam2),
                                    static_cast<LONG>(data.size()) - info->lDiskOffset);
            std::memcpy(reinterpret_cast<void*>(lParam1), data.data() + info->lDiskOffset,
                        static_cast<size_t>(n));
            info->lDiskOffset += n;
            return n;
        }
        case MMIOM_SEEK:
        {
            // For size 10, offset -3 from the end gives 7; a target below 0 or past the size
            // returns -1 and leaves the position.
            LONG base = lParam2 == SEEK_SET   ? 0
                        : lParam2 == SEEK_CUR ? info->lDiskOffset
                                              : static_cast<LONG>(data.size());
            LONG target = base + static_cast<LONG>(lParam1);
            if (target < 0 || target > static_cast<LONG>(data.size()))
                return -1;
            info->lDiskOffset = target;
            return target;
        }
        case MMIOM_CLOSE:
            return 0;
        case MMIOM_USER + 7:
            // Message 1 yields 0x78, showing the message reached this procedure, while the file
            // procedure answers user messages with 0.
            return 0x77 + lParam1;
        default:
            return 0;
        }
    }
};

LRESULT CALLBACK OtherProc(LPSTR, UINT uMsg, LPARAM, LPARAM)
{
    // Refuses every open, so a name routed here fails with MMIOERR_CANNOTOPEN.
    return uMsg == MMIOM_OPEN ? MMIOERR_CANNOTOPEN : 0;
}

// Installs MemoryProc for a code for the life of the object.
class Installed
{
public:
    Installed(FOURCC code, LPMMIOPROC proc = MemoryProc::Proc) : m_code(code), m_proc(proc)
    {
        // Installation returns the procedure; the destructor removes this same procedure.
        EXPECT_EQ(mmioInstallIOProcA(code, proc, MMIO_INSTALLPROC | MMIO_GLOBALPROC), proc);
    }
    ~Installed() { EXPECT_EQ(mmioInstallIOProcA(m_code, m_proc, MMIO_REMOVEPROC), m_proc); }

private:
    FOURCC m_code;
    LPMMIOPROC m_proc;
};

TEST_F(MmioTest, FileProcedureReadsSeeksAndAnswersUserMessagesWithZero)
{
    Put("Data/Sound.bin", "0123456789");
    HMMIO h = Open(Ansi("data\\SOUND.BIN")); // the resolver matches case and separators
    ASSERT_NE(h, nullptr);
    char buffer[16] = {};
    EXPECT_EQ(mmioRead(h, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(mmioSeek(h, 0, SEEK_CUR), 4);
    EXPECT_EQ(mmioSeek(h, -3, SEEK_END), 7); // the plain file seeks from the end as size + offset
    EXPECT_EQ(mmioRead(h, buffer, 16), 3);
    EXPECT_EQ(std::string(buffer, 3), "789");
    // At the end a read returns 0, not -1.
    EXPECT_EQ(mmioRead(h, buffer, 16), 0);
    EXPECT_EQ(mmioSeek(h, 0, SEEK_END), 10);
    EXPECT_EQ(mmioSeek(h, -1, SEEK_SET), -1);
    EXPECT_EQ(mmioSeek(h, 2, SEEK_SET), 2);
    EXPECT_EQ(mmioSendMessage(h, MMIOM_USER + 1, 1234, 0), 0);
    // A negative count is refused with -1.
    EXPECT_EQ(mmioRead(h, buffer, -1), -1);
    EXPECT_EQ(mmioClose(h, 0), static_cast<MMRESULT>(MMSYSERR_NOERROR));
}

TEST_F(MmioTest, FailuresReportCodesAndDeadHandlesAreRefused)
{
    MMIOINFO info{};
    EXPECT_EQ(Open(Ansi("missing.wav"), &info), nullptr);
    EXPECT_EQ(info.wErrorRet, static_cast<UINT>(MMIOERR_FILENOTFOUND));
    info = {};
    EXPECT_EQ(Open(Ansi("no\\folder.wav"), &info), nullptr);
    EXPECT_EQ(info.wErrorRet, static_cast<UINT>(MMIOERR_PATHNOTFOUND));

    Put("a.bin", "x");
    std::string name = Ansi("a.bin");
    // Only reading is accepted here: write mode, a buffered open and a null name all yield no
    // handle.
    EXPECT_EQ(mmioOpenA(name.data(), nullptr, MMIO_WRITE), nullptr);
    EXPECT_EQ(mmioOpenA(name.data(), nullptr, MMIO_ALLOCBUF), nullptr);
    EXPECT_EQ(mmioOpenA(nullptr, nullptr, MMIO_READ), nullptr);

    HMMIO h = Open(name);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(mmioClose(h, 0), static_cast<MMRESULT>(MMSYSERR_NOERROR));
    char c;
    // After closing, every call on the handle is refused, a second close included.
    EXPECT_EQ(mmioRead(h, &c, 1), -1);
    EXPECT_EQ(mmioSeek(h, 0, SEEK_SET), -1);
    EXPECT_EQ(mmioClose(h, 0), static_cast<MMRESULT>(MMSYSERR_INVALHANDLE));
    EXPECT_EQ(mmioSendMessage(h, MMIOM_USER + 1, 0, 0), MMSYSERR_INVALHANDLE);
    MMCKINFO ck{};
    EXPECT_EQ(mmioDescend(h, &ck, nullptr, 0), static_cast<MMRESULT>(MMSYSERR_INVALHANDLE));
}

TEST_F(MmioTest, CompoundNamesReachTheProcedureOfTheirExtension)
{
    Installed pak(mmioFOURCC('P', 'A', 'K', ' '));
    Installed arc(mmioFOURCC('A', 'R', 'C', 'H'));
    // 0x83 is a lead byte and 0x5C the trail of the same character, which the last case uses.
    Installed kanji(mmioFOURCC('P', '\x83', '\x5C', ' '));
    MemoryProc::data = "member bytes";
    struct Case
    {
        std::string name;
        bool served; // by MemoryProc (otherwise the file procedure, which finds nothing)
    };
    const Case cases[] = {
        {"dat\\vqdat000.pak+vq_base.tbl", true},
        {"DAT\\VQDAT000.PAK+VQ_BASE.TBL", true},
        {"a.Pak+b+c.tbl", false},   // the last "+" counts: "Pak+b" is no extension
        {"a.x+b.pak+member", true}, // ... so this is "a.x+b.pak" and "member"
        {"x.arch+m", true},         // four letters
        {"x.archi+m", false},       // five letters are no code
        {"x.pa+m", false},          // "PA  " is not "PAK "
        {"dir.pak\\name+m", false}, // the extension must be the last component's
        {"noplus.pak", false},
        {"a.p\x83\x5C+m", true}, // a trail byte 0x5C is no separator
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MemoryProc::openedNames.clear();
        HMMIO h = Open(c.name);
        if (!c.served)
        {
            EXPECT_EQ(h, nullptr);
            EXPECT_TRUE(MemoryProc::openedNames.empty());
            continue;
        }
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(MemoryProc::openedNames.size(), 1u);
        EXPECT_EQ(MemoryProc::openedNames[0], c.name); // the whole name, not split
        // The handle recorded at open equals the returned one, so the procedure sees its handle
        // before MMIOM_OPEN returns.
        EXPECT_EQ(MemoryProc::handlesAtOpen.back(), h);
        char buffer[6] = {};
        EXPECT_EQ(mmioRead(h, buffer, 6), 6);
        EXPECT_EQ(std::string(buffer, 6), "member");
        EXPECT_EQ(mmioSendMessage(h, MMIOM_USER + 7, 1, 0), 0x78);
        EXPECT_EQ(mmioClose(h, 0), static_cast<MMRESULT>(MMSYSERR_NOERROR));
    }
}

TEST_F(MmioTest, InstallationsStackAndRemoveByProcedure)
{
    const FOURCC code = mmioFOURCC('A', 'R', 'X', ' ');
    // Finding before any installation yields nothing.
    EXPECT_EQ(mmioInstallIOProcA(code, nullptr, MMIO_FINDPROC), nullptr);
    {
        Installed first(code);
        {
            Installed second(code, OtherProc);
            // A lowercase code finds the uppercase installation.
            EXPECT_EQ(mmioInstallIOProcA(mmioFOURCC('a', 'r', 'x', ' '), nullptr, MMIO_FINDPROC), OtherProc);
            MMIOINFO info{};
            EXPECT_EQ(Open("p.arx+m", &info), nullptr); // the latest installation answers
            EXPECT_EQ(info.wErrorRet, static_cast<UINT>(MMIOERR_CANNOTOPEN));
        }
        EXPECT_EQ(mmioInstallIOProcA(code, nullptr, MMIO_FINDPROC), MemoryProc::Proc);
        // OtherProc was removed with second, so removing it again yields nothing.
        EXPECT_EQ(mmioInstallIOProcA(code, OtherProc, MMIO_REMOVEPROC), nullptr); // not installed any more

        MemoryProc::data = "abc";
        MMIOINFO info{};
        // A value in adwInfo reaches the procedure at open.
        info.adwInfo[0] = 0xC0FFEE;
        HMMIO h = Open("p.arx+m", &info);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(MemoryProc::adwInfoAtOpen, 0xC0FFEEu);
        mmioClose(h, 0);

        // A nonzero open result fails the open and lands in wErrorRet; it is reset because the
        // static outlives the test.
        MemoryProc::openResult = MMIOERR_CANNOTOPEN;
        info = {};
        EXPECT_EQ(Open("p.arx+m", &info), nullptr);
        EXPECT_EQ(info.wErrorRet, static_cast<UINT>(MMIOERR_CANNOTOPEN));
        MemoryProc::openResult = 0;
    }
    EXPECT_EQ(mmioInstallIOProcA(code, nullptr, MMIO_FINDPROC), nullptr);
    // The install and remove flags together are refused.
    EXPECT_EQ(mmioInstallIOProcA(code, MemoryProc::Proc, MMIO_INSTALLPROC | MMIO_REMOVEPROC), nullptr);
}

void AppendChunk(std::string& out, const char* id, const std::string& body)
{
    // Four-byte id, size in little-endian byte order, body, then one zero pad byte when the size
    // is odd: size 5 is written as 05 00 00 00.
    out += std::string(id, 4);
    uint32_t size = static_cast<uint32_t>(body.size());
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>(size >> (8 * i));
    out += body;
    if (size & 1)
        out += '\0';
}

// RIFF WAVE { "fmt " (16), LIST INFO { "ISFT" (5, padded) }, "data" (7, padded) }, then a chunk after it.
std::string MakeWave()
{
    std::string fmt(16, '\x11');
    std::string info = "INFO";
    AppendChunk(info, "ISFT", "tool!");
    std::string body = "WAVE";
    AppendChunk(body, "fmt ", fmt);
    AppendChunk(body, "LIST", info);
    AppendChunk(body, "data", "SAMPLES");
    std::string file;
    // Layout: RIFF header at 0, "WAVE" at 8, fmt header at 12 and data at 20, LIST at 36 with size
    // 18, data header at 62 with data at 70 and a pad at 77, so RIFF's size is 70 and junk's
    // header sits at 78.
    AppendChunk(file, "RIFF", body);
    AppendChunk(file, "junk", "zz");
    return file;
}

void WalkWave(HMMIO h)
{
    // Rewinds so the walk does not depend on where earlier calls left the position.
    ASSERT_EQ(mmioSeek(h, 0, SEEK_SET), 0);
    MMCKINFO riff{};
    riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    ASSERT_EQ(mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF), 0u);
    EXPECT_EQ(riff.ckid, static_cast<FOURCC>(FOURCC_RIFF));
    EXPECT_EQ(riff.dwDataOffset, 8u);
    // After descending into the RIFF form the position is past its "WAVE" type, at 8 + 4.
    EXPECT_EQ(mmioSeek(h, 0, SEEK_CUR), 12);

    MMCKINFO ck{};
    ck.ckid = mmioFOURCC('f', 'm', 't', ' ');
    ASSERT_EQ(mmioDescend(h, &ck, &riff, MMIO_FINDCHUNK), 0u);
    EXPECT_EQ(ck.dwDataOffset, 20u);
    EXPECT_EQ(ck.cksize, 16u);
    char fmt[16];
    EXPECT_EQ(mmioRead(h, fmt, 4), 4);
    ASSERT_EQ(mmioAscend(h, &ck, 0), 0u);
    // Ascending after only 4 of 16 bytes still moves to the chunk's end, 20 + 16.
    EXPECT_EQ(mmioSeek(h, 0, SEEK_CUR), 36);
    LONG afterFmt = mmioSeek(h, 0, SEEK_CUR);

    MMCKINFO fact{};
    fact.ckid = mmioFOURCC('f', 'a', 'c', 't');
    EXPECT_EQ(mmioDescend(h, &fact, &riff, MMIO_FINDCHUNK), static_cast<MMRESULT>(MMIOERR_CHUNKNOTFOUND));
    // Back to 36 so the list search starts right after fmt whatever position the failed search
    // left.
    ASSERT_EQ(mmioSeek(h, afterFmt, SEEK_SET), afterFmt);

    MMCKINFO list{};
    list.fccType = mmioFOURCC('I', 'N', 'F', 'O');
    ASSERT_EQ(mmioDescend(h, &list, &riff, MMIO_FINDLIST), 0u);
    // Skips the LIST's 18 bytes to 62.
    ASSERT_EQ(mmioAscend(h, &list, 0), 0u);

    MMCKINFO data{};
    data.ckid = mmioFOURCC('d', 'a', 't', 'a');
    ASSERT_EQ(mmioDescend(h, &data, &riff, MMIO_FINDCHUNK), 0u);
    EXPECT_EQ(data.cksize, 7u);
    char samples[8] = {};
    EXPECT_EQ(mmioRead(h, samples, 7), 7);
    EXPECT_STREQ(samples, "SAMPLES");
    // The size 7 is odd, so ascending also skips the pad byte, then the RIFF ascend leaves the
    // form.
    ASSERT_EQ(mmioAscend(h, &data, 0), 0u);
    ASSERT_EQ(mmioAscend(h, &riff, 0), 0u);

    // The chunk behind RIFF is not found within RIFF's bounds; without a parent the walk reaches it.
    ASSERT_EQ(mmioSeek(h, 12, SEEK_SET), 12);
    MMCKINFO junk{};
    junk.ckid = mmioFOURCC('j', 'u', 'n', 'k');
    EXPECT_EQ(mmioDescend(h, &junk, &riff, MMIO_FINDCHUNK), static_cast<MMRESULT>(MMIOERR_CHUNKNOTFOUND));
    ASSERT_EQ(mmioSeek(h, 12, SEEK_SET), 12);
    ASSERT_EQ(mmioDescend(h, &junk, nullptr, MMIO_FINDCHUNK), 0u);
    // 8 + 70 + 8 = 86: past RIFF's data and junk's own header.
    EXPECT_EQ(junk.dwDataOffset, riff.dwDataOffset + riff.cksize + 8);
    EXPECT_EQ(junk.cksize, 2u);
}

TEST_F(MmioTest, DescendAndAscendWalkRiffChunksInFilesAndThroughProcedures)
{
    const std::string wave = MakeWave();
    Put("voice.wav", wave);
    HMMIO file = Open(Ansi("voice.wav"));
    ASSERT_NE(file, nullptr);
    WalkWave(file);
    mmioClose(file, 0);

    Installed pak(mmioFOURCC('P', 'A', 'K', ' '));
    // The same walk through MemoryProc shows descend and ascend work through a procedure's reads
    // and seeks.
    MemoryProc::data = wave;
    HMMIO member = Open("voice.pak+voice.wav");
    ASSERT_NE(member, nullptr);
    WalkWave(member);

    // A chunk whose size runs past the data is not found; a cut header neither.
    MemoryProc::data = wave.substr(0, 10);
    ASSERT_EQ(mmioSeek(member, 0, SEEK_SET), 0);
    MMCKINFO ck{};
    ck.ckid = mmioFOURCC('d', 'a', 't', 'a');
    EXPECT_EQ(mmioDescend(member, &ck, nullptr, MMIO_FINDCHUNK),
              static_cast<MMRESULT>(MMIOERR_CHUNKNOTFOUND));
    // Asking for a chunk and a RIFF form at once is refused as an invalid flag.
    EXPECT_EQ(mmioDescend(member, &ck, nullptr, MMIO_FINDCHUNK | MMIO_FINDRIFF),
              static_cast<MMRESULT>(MMSYSERR_INVALFLAG));
    mmioClose(member, 0);
}

} // namespace
