// The texture cache on a real device: sharing by name, counts, the 16-bit formats, and rebuilding the
// textures from memory around a device reset.
#include "Orn3DGrp/CMTexMgr.h"

#include "OrnBase/ArxIOProc.h"
#include "TempDir.h"
#include "d3d_support.h"
#include "datakit/DdsWriter.h"
#include "datakit/PackWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Reads a COM reference count with no net change: AddRef adds one, and Release returns the count
// it leaves, which equals the count before the call.
ULONG RefCount(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

// An uncompressed TGA, 24 or 32 bits, bottom row first as the format stores by default.
std::vector<uint8_t> SolidTga(uint16_t width, uint16_t height, uint32_t argb, bool alpha)
{
    // The 18-byte header starts zeroed, so there is no image id and no colour map; width and
    // height go in low byte first, e.g. width 8 puts 8 and 0 in bytes 12 and 13.
    std::vector<uint8_t> file(18, 0);
    file[2] = 2; // true colour, uncompressed
    file[12] = static_cast<uint8_t>(width);
    file[13] = static_cast<uint8_t>(width >> 8);
    file[14] = static_cast<uint8_t>(height);
    file[15] = static_cast<uint8_t>(height >> 8);
    file[16] = alpha ? 32 : 24;
    // The descriptor's low bits give the alpha bits per pixel, 8 or 0; its origin bits stay zero
    // for the bottom-first row order.
    file[17] = alpha ? 8 : 0;
    // Every pixel has the one colour, so row order cannot change the image; each is stored blue,
    // green, red and then alpha, so 0x80FF0000 becomes 00 00 FF 80.
    for (int i = 0; i < width * height; ++i)
    {
        file.push_back(static_cast<uint8_t>(argb));
        file.push_back(static_cast<uint8_t>(argb >> 8));
        file.push_back(static_cast<uint8_t>(argb >> 16));
        if (alpha)
            file.push_back(static_cast<uint8_t>(argb >> 24));
    }
    return file;
}

class TexMgrTest : public d3dtest::DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        ASSERT_FALSE(m_dir.Path().empty());
        m_device = MakeDevice(kWidth, kHeight, false);
        ASSERT_NE(m_device, nullptr);
        // Counted before Init hands the device to the cache, so TearDown and the tests can check
        // that the cache gives back every reference it took.
        m_baseRefs = RefCount(m_device);
        m_tex = std::make_unique<CMTexMgr>();
        m_tex->Init(m_device);
    }
    void TearDown() override
    {
        // Destroying the cache first lets any device reference it holds go before the count is
        // compared.
        m_tex.reset();
        if (m_device)
        {
            EXPECT_EQ(RefCount(m_device), m_baseRefs)
                << "the cache keeps no device reference when it is gone";
        }
        DeviceTest::TearDown();
    }

    std::string File(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = (m_dir.Path() / name).string();
        WriteAll(path, bytes);
        return path;
    }
    std::string SolidDds(const std::string& name, uint32_t argb,
                         datakit::DdsFormat format = datakit::DdsFormat::A8R8G8B8)
    {
        return File(name, datakit::WriteDds(format, datakit::SolidDds(8, 8, argb)));
    }

    // Level 0's format, or D3DFMT_UNKNOWN when the entry has no texture yet or the description
    // cannot be read, so a missing texture fails a format check instead of crashing.
    D3DFORMAT TextureFormat(TexHandle handle)
    {
        IDirect3DTexture8* texture = m_tex->GetTexture(handle);
        D3DSURFACE_DESC desc{};
        if (!texture || FAILED(texture->GetLevelDesc(0, &desc)))
            return D3DFMT_UNKNOWN;
        return desc.Format;
    }

    // Clears to black and draws a rectangle with whatever the cache put on stage 0.
    void DrawWith(TexHandle handle)
    {
        // An ASSERT here returns only from this helper; the calling test goes on to its next
        // check.
        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
        Clear(0xFF000000);
        Set2DStates();
        m_tex->SetTexture(handle, 0);
        DrawTexturedRect(8, 8, 40, 40, 0, 0, 1, 1);
        ASSERT_EQ(m_device->EndScene(), D3D_OK);
        ReadFrame();
    }

    TempDir m_dir{"texmgr"};
    std::unique_ptr<CMTexMgr> m_tex;
    ULONG m_baseRefs = 0;
};

TEST_F(TexMgrTest, OneEntryPerNameInAnyLetterCaseCountedByOpens)
{
    const std::string red = SolidDds("red.dds", 0xFFFF0000);
    const std::string upper = m_dir.Path().string() + "/RED.DDS";
    const TexHandle a = m_tex->Open(red.c_str());
    const TexHandle b = m_tex->Open(upper.c_str());
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    // Each Open adds one to the entry's count, and the shared name leaves a single entry.
    EXPECT_EQ(m_tex->GetRefCount(a), 2);
    EXPECT_EQ(m_tex->GetCount(), 1u);
    EXPECT_TRUE(m_tex->HasData(a));

    const TexHandle other = m_tex->Open(SolidDds("blue.dds", 0xFF0000FF).c_str());
    EXPECT_NE(other, a);
    EXPECT_EQ(m_tex->GetCount(), 2u);

    // Release returns 0 both when a count remains and when it ends the entry; since a and b are
    // one entry, a stays valid at count 1 until b's release.
    EXPECT_EQ(m_tex->Release(a), 0);
    EXPECT_TRUE(m_tex->IsValid(a));
    EXPECT_EQ(m_tex->GetRefCount(a), 1);
    EXPECT_EQ(m_tex->Release(b), 0);
    EXPECT_FALSE(m_tex->IsValid(a));
    EXPECT_EQ(m_tex->Release(a), E_FAIL);
    EXPECT_EQ(m_tex->Release(TexHandle()), E_FAIL);
    EXPECT_EQ(m_tex->GetCount(), 1u);

    // Opened again, the name makes a new entry with a new handle.
    const TexHandle again = m_tex->Open(red.c_str());
    EXPECT_TRUE(again);
    EXPECT_NE(again, a);
    EXPECT_EQ(m_tex->GetRefCount(again), 1);
}

TEST_F(TexMgrTest, DoubleByteNamesAreNotFoldedLikeLetters)
{
    // 0x83 0x41 and 0x83 0x61 are two different katakana; only the trail byte differs, by ASCII case.
    const std::string folder = m_dir.Path().string() + "/";
    // No files exist under these names; Open still makes an entry for each, which is enough to see
    // how the names are matched.
    const TexHandle a = m_tex->Open((folder + "\x83\x41.dds").c_str());
    const TexHandle b = m_tex->Open((folder + "\x83\x61.dds").c_str());
    // Only the extension's letters differ in case, and those are folded, so c is a.
    const TexHandle c = m_tex->Open((folder + "\x83\x41.DDS").c_str());
    EXPECT_NE(a, b);
    EXPECT_EQ(a, c);
    EXPECT_EQ(m_tex->GetCount(), 2u);
}

TEST_F(TexMgrTest, UnreadableFileKeepsAHandleButNeverATexture)
{
    const TexHandle missing = m_tex->Open((m_dir.Path() / "missing.dds").string().c_str());
    // The DDS magic followed by three bytes: the file reads, so the entry has data, but no texture
    // is built from it.
    const TexHandle damaged = m_tex->Open(File("damaged.dds", {'D', 'D', 'S', ' ', 1, 2, 3}).c_str());
    ASSERT_TRUE(missing);
    ASSERT_TRUE(damaged);
    EXPECT_FALSE(m_tex->HasData(missing));
    EXPECT_TRUE(m_tex->HasData(damaged));
    EXPECT_EQ(m_tex->ValidateDevice(m_device), 0);
    EXPECT_EQ(m_tex->GetTexture(missing), nullptr);
    EXPECT_EQ(m_tex->GetTexture(damaged), nullptr);
    EXPECT_EQ(m_tex->Release(missing), 0);
    EXPECT_EQ(m_tex->Release(damaged), 0);
    EXPECT_EQ(m_tex->GetCount(), 0u);
}

TEST_F(TexMgrTest, TexturesAppearAtValidateAndBadHandlesClearStageZero)
{
    const TexHandle red = m_tex->Open(SolidDds("red.dds", 0xFFFF0000).c_str());
    EXPECT_EQ(m_tex->GetTexture(red), nullptr) << "opening reads the file but makes no texture";
    DrawWith(red);
    EXPECT_TRUE(d3dtest::ColorNear(Pixel(24, 24), 0xFFFFFF, 8)) << "untextured until ValidateDevice";

    EXPECT_EQ(m_tex->ValidateDevice(m_device), 0);
    ASSERT_NE(m_tex->GetTexture(red), nullptr);
    EXPECT_EQ(m_tex->GetImageInfo(red)->Width, 8u);
    DrawWith(red);
    EXPECT_TRUE(d3dtest::ColorNear(Pixel(24, 24), 0xFF0000, 8));

    // A stale handle clears stage 0 even when another stage was asked for.
    const TexHandle stale = m_tex->Open(SolidDds("stale.dds", 0xFF00FF00).c_str());
    m_tex->Release(stale);
    m_tex->SetTexture(red, 0);
    // red is bound first so that a cleared stage 0 can be seen; asking for stage 1 with the stale
    // handle still returns 0 and unbinds stage 0.
    EXPECT_EQ(m_tex->SetTexture(stale, 1), 0);
    // Preset to a non-null dummy so a GetTexture that wrote nothing could not pass as a cleared
    // stage; it is never dereferenced.
    IDirect3DBaseTexture8* bound = reinterpret_cast<IDirect3DBaseTexture8*>(1);
    ASSERT_EQ(m_device->GetTexture(0, &bound), D3D_OK);
    EXPECT_EQ(bound, nullptr);
    m_tex->SetTexture(red, 0);
    EXPECT_EQ(m_tex->SetTexture(TexHandle(), 0), 0);
    ASSERT_EQ(m_device->GetTexture(0, &bound), D3D_OK);
    EXPECT_EQ(bound, nullptr);
}

TEST_F(TexMgrTest, SixteenBitFlagChoosesTheFormatFromTheFile)
{
    using datakit::DdsFormat;
    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
        BOOL force;
        D3DFORMAT expected;
    } cases[] = {
        {"own format kept", datakit::WriteDds(DdsFormat::A8R8G8B8, datakit::SolidDds(8, 8, 0x80FF0000)),
         FALSE, D3DFMT_A8R8G8B8},
        {"dds rgb with alpha (0x41)",
         datakit::WriteDds(DdsFormat::A8R8G8B8, datakit::SolidDds(8, 8, 0x80FF0000)), TRUE, D3DFMT_A4R4G4B4},
        {"dds rgb (0x40)", datakit::WriteDds(DdsFormat::X8R8G8B8, datakit::SolidDds(8, 8, 0xFF00FF00)), TRUE,
         D3DFMT_R5G6B5},
        // Block-compressed files carry flags 0x4: the header rule gives them no alpha.
        {"dds dxt5", datakit::WriteDds(DdsFormat::DXT5, datakit::SolidDds(8, 8, 0x80FF0000)), TRUE,
         D3DFMT_R5G6B5},
        {"tga with alpha", SolidTga(8, 8, 0x80FF0000, true), TRUE, D3DFMT_A4R4G4B4},
        {"tga without alpha", SolidTga(8, 8, 0xFF00FF00, false), TRUE, D3DFMT_R5G6B5},
    };
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_tex->SetForce16BitColor(c.force);
        // DDS data starts with the letter D of its magic and these TGAs with a zero id length, so
        // the first byte picks the extension.
        const std::string ext = c.bytes[0] == 'D' ? ".dds" : ".tga";
        const TexHandle handle = m_tex->Open(File("t" + std::to_string(index++) + ext, c.bytes).c_str());
        m_tex->ValidateDevice(m_device);
        EXPECT_EQ(TextureFormat(handle), c.expected);
        m_tex->Release(handle);
    }
}

TEST_F(TexMgrTest, FlagAppliesToTexturesMadeAfterIt)
{
    const TexHandle early = m_tex->Open(SolidDds("early.dds", 0xFFFF0000).c_str());
    m_tex->ValidateDevice(m_device);
    m_tex->SetForce16BitColor(TRUE);
    const TexHandle late = m_tex->Open(SolidDds("late.dds", 0xFFFF0000).c_str());
    m_tex->ValidateDevice(m_device);
    // early is validated a second time with the flag on, yet keeps its 32-bit format: a texture
    // already made is not remade.
    EXPECT_EQ(TextureFormat(early), D3DFMT_A8R8G8B8);
    EXPECT_EQ(TextureFormat(late), D3DFMT_A4R4G4B4);
}

TEST_F(TexMgrTest, InvalidateAndValidateRebuildAcrossAResetWithTheSameHandles)
{
    const TexHandle red = m_tex->Open(SolidDds("red.dds", 0xFFFF0000).c_str());
    const TexHandle blue = m_tex->Open(SolidDds("blue.dds", 0xFF0000FF).c_str());
    m_tex->ValidateDevice(m_device);
    DrawWith(red); // leaves red on stage 0
    ASSERT_TRUE(d3dtest::ColorNear(Pixel(24, 24), 0xFF0000, 8));

    // Drops every texture and the device, red on stage 0 included, yet keeps the entries and their
    // handles.
    EXPECT_EQ(m_tex->InvalidateDevice(), 0);
    EXPECT_EQ(m_tex->GetTexture(red), nullptr);
    EXPECT_EQ(m_tex->GetTexture(blue), nullptr);
    EXPECT_EQ(m_tex->GetDevice(), nullptr);
    EXPECT_EQ(RefCount(m_device), m_baseRefs);

    // The reset refuses while a default-pool texture lives, the one on stage 0 included.
    D3DPRESENT_PARAMETERS pp = WindowedParameters(m_windows.back(), false);
    ASSERT_EQ(m_device->Reset(&pp), D3D_OK);

    // Rebuilds the textures from the data kept since Open, under the handles issued before the
    // reset.
    EXPECT_EQ(m_tex->ValidateDevice(m_device), 0);
    EXPECT_TRUE(m_tex->IsValid(red));
    EXPECT_TRUE(m_tex->IsValid(blue));
    EXPECT_NE(m_tex->GetTexture(red), nullptr);
    // blue is drawn first, so the later red draw shows each handle still reaching its own texture.
    DrawWith(blue);
    EXPECT_TRUE(d3dtest::ColorNear(Pixel(24, 24), 0x0000FF, 8));
    DrawWith(red);
    EXPECT_TRUE(d3dtest::ColorNear(Pixel(24, 24), 0xFF0000, 8));
}

TEST_F(TexMgrTest, ArchiveMembersLoadByName)
{
    // Installs the archive reading that lets Open take a name of the form archive+member.
    ASSERT_TRUE(InstallARXProc());
    datakit::PackWriter pack;
    pack.Add("green.dds",
             datakit::WriteDds(datakit::DdsFormat::A8R8G8B8, datakit::SolidDds(8, 8, 0xFF00FF00)));
    const std::string pak = (m_dir.Path() / "tex.pak").string();
    ASSERT_TRUE(pack.Write(pak));
    const TexHandle green = m_tex->Open((pak + "+green.dds").c_str());
    EXPECT_TRUE(m_tex->HasData(green));
    m_tex->ValidateDevice(m_device);
    DrawWith(green);
    EXPECT_TRUE(d3dtest::ColorNear(Pixel(24, 24), 0x00FF00, 8));
    m_tex->ReleaseAll();
    UnInstallARXProc();
}

TEST_F(TexMgrTest, ReleaseAllEndsEveryEntryWhateverItsCount)
{
    const TexHandle red = m_tex->Open(SolidDds("red.dds", 0xFFFF0000).c_str());
    // The same name again: red's count goes to 2, and the returned handle, the same one, is not
    // kept.
    m_tex->Open(SolidDds("red.dds", 0xFFFF0000).c_str());
    m_tex->ValidateDevice(m_device);
    DrawWith(red);
    // Ends the entry despite its count of 2 and also lets go of the device.
    EXPECT_EQ(m_tex->ReleaseAll(), 0);
    EXPECT_FALSE(m_tex->IsValid(red));
    EXPECT_EQ(m_tex->GetCount(), 0u);
    EXPECT_EQ(m_tex->GetDevice(), nullptr);
    EXPECT_EQ(RefCount(m_device), m_baseRefs);
    EXPECT_EQ(m_tex->Release(red), E_FAIL);
    // Init after ReleaseAll takes the device again.
    EXPECT_EQ(m_tex->Init(m_device), 0);
    EXPECT_EQ(m_tex->GetDevice(), m_device);
}

} // namespace
