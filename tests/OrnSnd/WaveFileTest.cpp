/*
 * Tests the CWaveFile reader: opening loose files and pak archive members, converting every source
 * format to 16-bit output (downmixed to mono when Open is asked to), and reading in pieces of any
 * size. Cases builds each fixture together with the exact output expected. Open returns 0 or an
 * error code. Read returns 0 while more remains, 1 at the end and -1 when the reader is not open.
 * Other tests cover malformed files and data that runs out or cannot be converted.
 */
#include "OrnBase/ArxIOProc.h"
#include "OrnSnd/CWaveFile.h"
#include "SoundFixtures.h"

#include "datakit/PackWriter.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// One fixture: mono is passed to Open, and expected is the whole converted output.
struct WaveCase
{
    const char* name;
    std::vector<uint8_t> file;
    BOOL mono;
    std::vector<int16_t> expected; // the whole output
};

// A "fact" chunk placed after the data chunk.
std::vector<uint8_t> FactAfterData(const std::vector<int16_t>& samples, uint32_t factSamples)
{
    // Built by hand: a 16-byte fmt for 16-bit mono at 22050 Hz (44100 bytes a second, 2-byte
    // frames), followed by the data chunk and only then the fact chunk.
    datakit::ByteWriter w;
    w.Magic("RIFF").U32(0).Magic("WAVE");
    w.Magic("fmt ").U32(16).U16(1).U16(1).U32(22050).U32(44100).U16(2).U16(16);
    std::vector<uint8_t> data = datakit::Pcm16Bytes(samples);
    w.Magic("data").U32(static_cast<uint32_t>(data.size())).Bytes(data);
    w.Magic("fact").U32(4).U32(factSamples);
    // The RIFF size at offset 4 counts everything after the first 8 bytes.
    w.PatchU32(4, static_cast<uint32_t>(w.Size() - 8));
    return w.Take();
}

std::vector<WaveCase> Cases()
{
    std::vector<WaveCase> cases;
    const std::vector<int16_t> stereo = StereoTone(5000, 22050);
    cases.push_back({"16-bit stereo", PcmWave(2, 22050, stereo), FALSE, stereo});
    // With mono set, each frame becomes (left + right) / 2 in integer arithmetic; for example 100
    // and 51 give 75.
    cases.push_back({"16-bit stereo for a 3D voice", PcmWave(2, 22050, stereo), TRUE, Downmix(stereo)});

    const std::vector<uint8_t> bytes8 = Ramp8(3001);
    cases.push_back(
        {"8-bit mono", datakit::WaveFile(datakit::PcmFormat(1, 11025, 8), bytes8), FALSE, Widen8(bytes8)});

    datakit::WaveFormat plain = datakit::PcmFormat(1, 22050, 16);
    // Leaving out cbSize gives a 16-byte fmt chunk.
    plain.writeCbSize = false;
    const std::vector<int16_t> mono = datakit::Sine(2000, 1, 22050, 300.0, 20000.0);
    cases.push_back({"16-byte fmt chunk", datakit::WaveFile(plain, AsBytes(mono)), FALSE, mono});

    // The sample count cuts off a block of junk after the last real block.
    const datakit::ImaAdpcm ima =
        datakit::EncodeImaAdpcm(datakit::Sine(3000, 1, 22050, 500.0, 15000.0), 1, 22050, 256);
    // 256 bytes of filler form an extra block past the real ones; the fact count must cut it off.
    std::vector<uint8_t> withJunk = ima.data;
    withJunk.insert(withJunk.end(), 256, 0x77);
    cases.push_back({"IMA ADPCM with fact",
                     datakit::WaveFile(ima.format, withJunk, datakit::WaveOptions{ima.frames, std::nullopt}),
                     FALSE, ima.decoded});
    // A count beyond the data is bounded by the chunk.
    const datakit::ImaAdpcm ima2 = datakit::EncodeImaAdpcm(StereoTone(1500, 22050), 2, 22050, 512);
    cases.push_back(
        {"IMA ADPCM stereo, fact longer than the data",
         datakit::WaveFile(ima2.format, ima2.data, datakit::WaveOptions{ima2.frames * 10, std::nullopt}),
         FALSE, ima2.decoded});

    // 22050 frames is exactly one second; 11026 bytes of 8-bit mono at 11025 Hz is one second plus
    // one byte.
    const std::vector<int16_t> second = datakit::Sine(22050, 1, 22050, 440.0, 10000.0);
    cases.push_back({"exactly one second", PcmWave(1, 22050, second), FALSE, second});
    const std::vector<uint8_t> longer = Ramp8(11026);
    cases.push_back({"one second and one byte", datakit::WaveFile(datakit::PcmFormat(1, 11025, 8), longer),
                     FALSE, Widen8(longer)});

    // An odd data chunk: the half sample at its end is no sound.
    std::vector<uint8_t> odd = AsBytes(mono);
    // The odd trailing byte must not appear in the output.
    odd.push_back(0x55);
    cases.push_back(
        {"odd data chunk", datakit::WaveFile(datakit::PcmFormat(1, 22050, 16), odd), FALSE, mono});

    // A fact chunk placed after the data still limits the output, here to 500 samples.
    cases.push_back({"fact after data", FactAfterData(mono, 500), FALSE,
                     std::vector<int16_t>(mono.begin(), mono.begin() + 500)});

    std::vector<float> floats;
    std::vector<int16_t> fromFloats;
    for (int i = 0; i < 1200; ++i)
    {
        // v runs over -30000 to 29999; v/32768 as a float must convert back to exactly v. For
        // example i = 1 gives 97 - 30000 = -29903.
        const int v = (i * 97) % 60000 - 30000;
        floats.push_back(static_cast<float>(v) / 32768.0f);
        fromFloats.push_back(static_cast<int16_t>(v));
    }
    cases.push_back({"32-bit float",
                     datakit::WaveFile(datakit::FloatFormat(1, 22050), datakit::FloatBytes(floats)), FALSE,
                     fromFloats});
    return cases;
}

// Reads the bytes as 16-bit samples in host order and drops an odd trailing byte.
std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes)
{
    std::vector<int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

TEST(WaveReader, EachFixtureReadInPiecesEqualsOneWholeRead)
{
    TempDir dir;
    for (const WaveCase& c : Cases())
    {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Write("case.wav", c.file);
        CWaveFile wave;
        ASSERT_EQ(wave.Open(path.c_str(), c.mono), 0u);
        const DWORD size = static_cast<DWORD>(c.expected.size() * 2);
        EXPECT_EQ(wave.GetConvertedSize(), size);
        EXPECT_EQ(wave.GetOutputFormat().wBitsPerSample, 16);
        EXPECT_EQ(wave.GetOutputFormat().nChannels, c.mono ? 1 : wave.GetSourceFormat().nChannels);

        // One read larger than the sound returns it whole and reports the end.
        std::vector<uint8_t> whole(size + 100);
        DWORD got = 0;
        ASSERT_EQ(wave.Read(whole.data(), static_cast<DWORD>(whole.size()), &got), 1);
        ASSERT_EQ(got, size);
        whole.resize(got);
        EXPECT_EQ(Samples(whole), c.expected);

        // 7 bytes splits samples between reads; size is the whole sound in one read.
        for (DWORD piece : {7u, 100u, 4096u, size})
        {
            SCOPED_TRACE(piece);
            ASSERT_GE(wave.Rewind(), 0);
            std::vector<uint8_t> pieces;
            int result = 0;
            for (int reads = 0; result == 0; ++reads)
            {
                ASSERT_LT(reads, 100000) << "the reader does not end";
                std::vector<uint8_t> part(piece);
                result = wave.Read(part.data(), piece, &got);
                ASSERT_GE(result, 0);
                // Only the final read may return fewer bytes than asked for.
                ASSERT_TRUE(got == piece || result == 1) << "a short read before the end";
                pieces.insert(pieces.end(), part.begin(), part.begin() + got);
            }
            EXPECT_EQ(pieces, whole);
            // At the end every further read is empty and reports the end again.
            EXPECT_EQ(wave.Read(whole.data(), 10, &got), 1);
            EXPECT_EQ(got, 0u);
        }
    }
}

TEST(WaveReader, BadFilesFailWithTheirCodes)
{
    TempDir dir;
    const std::vector<int16_t> mono = datakit::Sine(100, 1, 22050, 300.0, 20000.0);
    const std::vector<uint8_t> good = PcmWave(1, 22050, mono);

    // Builds a file around any fmt body, padding odd sizes to a word boundary; the data chunk is
    // 200 bytes, the 100 samples.
    auto withFormat = [&](const std::vector<uint8_t>& fmt) {
        datakit::ByteWriter w;
        w.Magic("RIFF").U32(0).Magic("WAVE").Magic("fmt ").U32(static_cast<uint32_t>(fmt.size())).Bytes(fmt);
        if (fmt.size() % 2)
            w.U8(0);
        w.Magic("data").U32(200).Bytes(AsBytes(mono));
        w.PatchU32(4, static_cast<uint32_t>(w.Size() - 8));
        return w.Take();
    };
    auto pcmFormat = [](uint16_t tag, uint32_t rate, uint16_t align, uint16_t bits) {
        // The fields are tag, one channel, rate, byte rate rate×align, align and bits.
        return datakit::ByteWriter().U16(tag).U16(1).U32(rate).U32(rate * align).U16(align).U16(bits).Take();
    };

    std::vector<uint8_t> notWave = good;
    // Offset 8 is the RIFF form type.
    std::memcpy(notWave.data() + 8, "AVI ", 4);
    std::vector<uint8_t> noData = good;
    // With the default 18-byte fmt body, the data chunk id sits at 12 + 8 + 18 = 38.
    std::memcpy(noData.data() + 38, "junk", 4);
    std::vector<uint8_t> shortFormat = pcmFormat(1, 22050, 2, 16);
    // Cut to 14 bytes, the fmt body has no bits field.
    shortFormat.resize(14);
    // IMA ADPCM claiming 0 samples per block, with a sample count: refused, without dividing by zero.
    datakit::WaveFormat zeroPerBlock;
    zeroPerBlock.tag = 0x11;
    zeroPerBlock.bits = 4;
    zeroPerBlock.blockAlign = 256;
    // The extra field gives 0 samples per block.
    zeroPerBlock.extra = {0, 0};
    std::vector<uint8_t> ima0 = datakit::WaveFile(zeroPerBlock, std::vector<uint8_t>(512, 0x11),
                                                  datakit::WaveOptions{1000, std::nullopt});

    struct Case
    {
        const char* name;
        std::vector<uint8_t> file;
        ErrorCode expected;
    };
    const Case cases[] = {
        {"not RIFF WAVE", notWave, 0x410A0102},
        {"no fmt chunk", datakit::ByteWriter().Magic("RIFF").U32(4).Magic("WAVE").Take(), 0x410A0103},
        {"fmt chunk of 14 bytes", withFormat(shortFormat), 0x410A0104},
        {"format not converted", withFormat(pcmFormat(0x7777, 22050, 2, 16)), 0x410A0104},
        {"rate 0", withFormat(pcmFormat(1, 0, 2, 16)), 0x410A0104},
        {"IMA ADPCM with 0 samples per block", ima0, 0x410A0104},
        {"no data chunk", noData, 0x410A0105},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CWaveFile wave;
        EXPECT_EQ(wave.Open(dir.Write("bad.wav", c.file).c_str(), FALSE), c.expected);
        // A failed Open leaves the reader closed: Read and Rewind give -1 and the size is 0.
        EXPECT_FALSE(wave.IsOpen());
        DWORD got = 5;
        char buffer[8];
        EXPECT_EQ(wave.Read(buffer, 8, &got), -1);
        EXPECT_EQ(wave.Rewind(), -1);
        EXPECT_EQ(wave.GetConvertedSize(), 0u);
    }
    CWaveFile wave;
    EXPECT_EQ(wave.Open(dir.File("missing.wav").c_str(), FALSE), 0x410A0101u);
    // A missing file and a null path give the same code.
    EXPECT_EQ(wave.Open(nullptr, FALSE), 0x410A0101u);
}

TEST(WaveReader, SoundThatCannotBeReadEnds)
{
    TempDir dir;
    const std::vector<int16_t> mono = datakit::Sine(4000, 1, 22050, 300.0, 20000.0);

    // The data chunk declares more than the file holds: the sound ends where the file does.
    std::vector<uint8_t> cut = datakit::WaveFile(datakit::PcmFormat(1, 22050, 16), AsBytes(mono),
                                                 datakit::WaveOptions{std::nullopt, 1000000});
    {
        CWaveFile wave;
        ASSERT_EQ(wave.Open(dir.Write("cut.wav", cut).c_str(), FALSE), 0u);
        // The size comes from what the file holds: 4000 samples × 2 = 8000 bytes, not the million
        // the chunk declares.
        EXPECT_EQ(wave.GetConvertedSize(), 8000u);
        std::vector<int16_t> out(5000);
        DWORD got = 0;
        EXPECT_EQ(wave.Read(out.data(), 10000, &got), 1);
        EXPECT_EQ(got, 8000u);
        out.resize(4000);
        EXPECT_EQ(out, mono);
    }

    // One IMA ADPCM block gives more than the two seconds of output the reader converts at a time: no
    // conversion can make progress, and the reader ends instead of asking again for ever.
    const datakit::ImaAdpcm huge = datakit::EncodeImaAdpcm(mono, 1, 1000, 2048);
    {
        CWaveFile wave;
        ASSERT_EQ(wave.Open(dir.Write("huge.wav", datakit::WaveFile(huge.format, huge.data)).c_str(), FALSE),
                  0u);
        std::vector<uint8_t> out(3000);
        DWORD got = 0;
        // The read reports the end with nothing returned.
        EXPECT_EQ(wave.Read(out.data(), 3000, &got), 1);
        EXPECT_EQ(got, 0u);
    }
}

TEST(WaveReader, ReadsArchiveMembers)
{
    TempDir dir;
    const std::vector<int16_t> stereo = StereoTone(3000, 44100);
    datakit::PackWriter pack;
    pack.Add("se\\Voice.wav", PcmWave(2, 44100, stereo));
    // The same wave is stored by two different calls, and both must read back identically.
    pack.AddZ0("se\\packed.wav", PcmWave(2, 44100, stereo));
    ASSERT_TRUE(pack.Write(dir.File("snd.pak")));

    // Archive paths are opened only while this is installed; it is removed after the loop.
    ASSERT_TRUE(InstallARXProc());
    // The '+' separates the archive from the member, and the differing case shows the member is
    // found regardless of case.
    for (const char* member : {"+se\\voice.wav", "+SE\\PACKED.WAV"})
    {
        SCOPED_TRACE(member);
        CWaveFile wave;
        ASSERT_EQ(wave.Open((dir.File("snd.pak") + member).c_str(), FALSE), 0u);
        std::vector<int16_t> out(stereo.size());
        DWORD got = 0;
        EXPECT_EQ(wave.Read(out.data(), static_cast<DWORD>(out.size() * 2), &got), 1);
        EXPECT_EQ(out, stereo);
    }
    UnInstallARXProc();
}

} // namespace
