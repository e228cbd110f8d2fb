// Pack archive directories from arbitrary bytes over fixed part files. The reader must refuse them or serve
// them; a member that opens reads exactly its size, the same bytes by reads and by lock, and the archive
// I/O procedure serves it or refuses it without a fault.
#include "FuzzDir.h"
#include "OrnBase/ArxIOProc.h"
#include "OrnBase/CArxRead.h"

#include "datakit/Z0Writer.h"

#include <cstring>
#include <vector>

namespace {

class Reader : public CArxRead
{
public:
    using CArxRead::EnumEntry;
    using CArxRead::GetNumFileEntry;
};

const char* const kNames[] = {"a", "b", "vq_base.tbl", "Title.RAT", "se\\click.wav", "z0", "m0", "m1"};

std::string Setup()
{
    const FuzzDir& dir = FuzzDir::Get();
    std::vector<uint8_t> text(3000);
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<uint8_t>(i * 7);
    // The first part file begins with a Z0 container, then plain bytes; parts 1 and 3 are small.
    std::vector<uint8_t> part0 = datakit::MakeZ0(text);
    part0.insert(part0.end(), text.begin(), text.end());
    std::vector<uint8_t> part1(100, 'Z');
    std::vector<uint8_t> part3 = {'Z', '0', 1, 2, 3};
    if (!FuzzDir::Write(dir.File("x.p00"), part0.data(), part0.size()) ||
        !FuzzDir::Write(dir.File("x.p01"), part1.data(), part1.size()) ||
        !FuzzDir::Write(dir.File("x.p03"), part3.data(), part3.size()))
        std::abort();
    return dir.File("x.pak");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = Setup();
    if (size > (1u << 16) || !FuzzDir::Write(path, data, size))
        return 0;

    Reader reader;
    if (reader.OpenARX(path.c_str()))
    {
        if (size < 8 ||
            reader.GetNumFileEntry() != (data[4] | data[5] << 8 | data[6] << 16 | uint32_t(data[7]) << 24) ||
            8 + 12ull * reader.GetNumFileEntry() > size)
            std::abort();
        for (const char* name : kNames)
        {
            AdmArxRead::tagInternalFile* file = reader.OpenInternalFile(name);
            if (!file)
                continue;
            const DWORD memberSize = reader.GetInternalFileSize(file);
            std::vector<uint8_t> bytes(memberSize);
            DWORD read = 0;
            if (!reader.ReadInternalFile(file, bytes.data(), memberSize, &read) || read != memberSize)
                std::abort();
            int locked = 0;
            const void* p = reader.LockInternalFile(file, &locked);
            if (static_cast<DWORD>(locked) != memberSize ||
                (memberSize && (!p || std::memcmp(p, bytes.data(), memberSize))))
                std::abort();
            reader.UnlockInternalFile(file);
            if (!reader.CloseInternalFile(file))
                std::abort();
        }
    }
    else if (reader.GetLastError() == 0)
        std::abort();

    // The cache is dropped with the last installation, so every input is read afresh.
    InstallARXProc();
    for (const char* name : kNames)
    {
        std::string member = path + "+" + name;
        CMem mem;
        LoadToCMem(member.c_str(), &mem);
        if (HMMIO h = mmioOpenA(member.data(), nullptr, MMIO_READ))
        {
            char buffer[512];
            while (mmioRead(h, buffer, sizeof buffer) > 0)
            {}
            mmioSeek(h, 1, SEEK_END);
            mmioClose(h, 0);
        }
    }
    UnInstallARXProc();
    return 0;
}
