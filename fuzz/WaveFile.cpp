// RIFF WAVE files from arbitrary bytes. The reader refuses them or hands out their sound in pieces until it
// reports the end, never reading for ever; a read that says more follows has filled its request, and a
// second pass in other pieces gives the same bytes.
#include "FuzzDir.h"
#include "OrnSnd/CWaveFile.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> ReadAll(CWaveFile& wave, DWORD piece)
{
    std::vector<uint8_t> out;
    std::vector<uint8_t> buffer(piece);
    for (int reads = 0;; ++reads)
    {
        if (reads > 200000)
            std::abort(); // the sound never ends
        DWORD got = piece + 1;
        const int result = wave.Read(buffer.data(), piece, &got);
        if (got > piece || result < 0)
            std::abort();
        out.insert(out.end(), buffer.begin(), buffer.begin() + got);
        if (result != 0)
            return out;
        if (got != piece)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = FuzzDir::Get().File("fuzz.wav");
    if (size > (1u << 16) || !FuzzDir::Write(path, data, size))
        return 0;
    for (BOOL mono : {FALSE, TRUE})
    {
        CWaveFile wave;
        if (wave.Open(path.c_str(), mono) != 0)
        {
            if (wave.IsOpen())
                std::abort();
            continue;
        }
        const std::vector<uint8_t> first = ReadAll(wave, 4099);
        if (wave.Rewind() < 0)
            std::abort();
        const std::vector<uint8_t> second = ReadAll(wave, 1000);
        // MPEG layer 3 decoding may depend on where its input is cut; every other format must not.
        if (wave.GetSourceFormat().wFormatTag != WAVE_FORMAT_MPEGLAYER3 && first != second)
            std::abort();
        wave.Close();
    }
    return 0;
}
