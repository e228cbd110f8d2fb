/*
 * Checks game saves, the settings file and save-path formatting against byte images built by the
 * datakit writers. SaveGameFile stores the story as a Z0-compressed image of fixed sections and
 * two sized blobs. LoadGameFile reads it back into a StoryData and a SYSTEMTIME and leaves both as
 * they were when it refuses the file. Writes go through a temporary file beside the target, so a
 * failed write keeps the old file and leaves no stray file. The settings checks cover the current
 * and older layouts, defaults for unusable values and FormatSavePath's single-conversion patterns.
 */
#include "frame/state/SaveData.h"
#include "TempDir.h"
#include "frame/CTask.h"

#include "datakit/SaveWriter.h"
#include "datakit/Z0Writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

uint32_t Code(LONG result)
{
    // Lets failure codes compare as the 32-bit hex words written below.
    return static_cast<uint32_t>(result);
}

std::vector<uint8_t> Bytes(const CMem& mem)
{
    const auto* p = static_cast<const uint8_t*>(mem.GetPtr());
    // A CMem with no block gives an empty vector instead of reading from null.
    return p ? std::vector<uint8_t>(p, p + mem.GetSize()) : std::vector<uint8_t>();
}

// The file as the game reads it back (expanded).
std::vector<uint8_t> Expanded(const std::string& path)
{
    CMem mem;
    EXPECT_EQ(LoadToCMem(path.c_str(), &mem), 0u) << path;
    return Bytes(mem);
}

uint32_t LE32(const std::vector<uint8_t>& b, size_t at)
{
    // Little-endian 32-bit read; at() throws on a short buffer rather than reading past it.
    return uint32_t(b.at(at)) | (uint32_t(b.at(at + 1)) << 8) | (uint32_t(b.at(at + 2)) << 16) |
           (uint32_t(b.at(at + 3)) << 24);
}

std::vector<std::string> FolderNames(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(folder))
        names.push_back(item.path().filename().string());
    // Sorted so listings compare whatever order the folder yields; used to show no temporary file
    // is left behind.
    std::sort(names.begin(), names.end());
    return names;
}

// A known game: the same story as game data and as the fixture writer's image.
constexpr SYSTEMTIME kTime = {2003, 4, 2, 16, 21, 7, 55, 432};

std::vector<uint8_t> Pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

datakit::SaveImage KnownImage()
{
    datakit::SaveImage image;
    // Same time as kTime, so loading this image must give kTime exactly.
    image.time = {2003, 4, 2, 16, 21, 7, 55, 432};
    // The seven story ints in StoryFromImage's order: chapter, chapter title, event, map block,
    // previous map block, place, previous place.
    image.story = {3, 2, 117, 2, 1, 0x205, 0x104};
    for (size_t i = 0; i < image.flags.size(); ++i)
        image.flags[i] = static_cast<uint8_t>(i * 13);
    image.b2.fill(0xA5);
    image.b4.fill(0x3C);
    for (size_t i = 0; i < image.b8.size(); ++i)
        image.b8[i] = static_cast<uint8_t>(200 + i);
    for (int i = 0; i < 10; ++i)
    {
        image.row0[i] = i - 5;
        image.row1[i] = 1000 * i;
    }
    image.value = -123456;
    image.blob0 = Pattern(37, 1);
    image.blob1 = Pattern(388, 9);
    // TASK_ID_MAP is stored as 5, and block 3 is the last map block a save may resume on.
    image.resumeTask = TASK_ID_MAP;
    image.mapBlock = 3;
    // Day 12 at 23:59; the layout check finds minute 59 at offset 60 + p + 2.
    image.clock = {12, 23, 59};
    for (int i = 0; i < 23; ++i)
        image.result[i] = i * i - 100;
    for (int h = 0; h < 5; ++h)
    {
        std::array<int32_t, 12> heroine{};
        for (int i = 0; i < 12; ++i)
            heroine[i] = h * 100 + i;
        image.heroines.push_back(heroine);
    }
    return image;
}

// A game other than the known one in every section, for what a refused load must keep.
constexpr SYSTEMTIME kOtherTime = {1999, 12, 5, 31, 23, 59, 59, 999};

datakit::SaveImage OtherImage()
{
    datakit::SaveImage image;
    image.story = {9, 8, 7, 1, 0, 3, 2};
    image.flags.fill(0x5A);
    image.b8.fill(9);
    image.row0.fill(-7);
    image.value = 42;
    image.blob0 = Pattern(5, 77);
    image.blob1 = Pattern(64, 33);
    image.resumeTask = TASK_ID_ADV;
    image.mapBlock = 1;
    image.clock = {3, 4, 5};
    image.result.fill(-9);
    // Two heroines rather than five, so a refused load that replaced the list would fail the size
    // check.
    image.heroines.assign(2, std::array<int32_t, 12>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    return image;
}

void SetBlob(CMem& blob, const std::vector<uint8_t>& bytes)
{
    // An empty blob is a freed CMem, the same state the loader leaves for a zero-length blob.
    if (bytes.empty())
    {
        blob.Free();
        return;
    }
    std::memcpy(blob.Alloc(static_cast<unsigned>(bytes.size())), bytes.data(), bytes.size());
}

StoryData StoryFromImage(const datakit::SaveImage& image)
{
    StoryData story;
    StoryState& s = story.state;
    s.nChapter = image.story[0];
    s.nChapterTitle = image.story[1];
    s.nEvent = image.story[2];
    s.nMapBlock = image.story[3];
    s.nPrevMapBlock = image.story[4];
    s.nPlace = image.story[5];
    s.nPrevPlace = image.story[6];
    ProgressRecord& p = story.progress;
    // The counts follow the layout: 256 flag bytes, byte sets of 10, 20 and 40, and two rows of
    // ten int32.
    std::memcpy(p.flg, image.flags.data(), 256);
    std::memcpy(p.b2, image.b2.data(), 10);
    std::memcpy(p.b4, image.b4.data(), 20);
    std::memcpy(p.b8, image.b8.data(), 40);
    std::memcpy(p.anRow[0], image.row0.data(), 40);
    std::memcpy(p.anRow[1], image.row1.data(), 40);
    p.nValue = image.value;
    SetBlob(p.cBlob[0], image.blob0);
    SetBlob(p.cBlob[1], image.blob1);
    p.nResumeTask = image.resumeTask;
    p.nMapBlock = image.mapBlock;
    story.byDay = image.clock[0];
    story.byHour = image.clock[1];
    story.byMinute = image.clock[2];
    // 92 bytes is 23 result ints; each heroine record is 12 ints, 48 bytes.
    std::memcpy(story.result.anValue, image.result.data(), 92);
    for (const auto& h : image.heroines)
    {
        HeroineRecord record;
        std::memcpy(record.anValue, h.data(), 48);
        story.heroines.push_back(record);
    }
    return story;
}

void ExpectSameStory(const StoryData& a, const StoryData& b)
{
    // State compares as raw bytes, while progress goes field by field so its two blobs compare by
    // content through Bytes.
    EXPECT_EQ(0, std::memcmp(&a.state, &b.state, sizeof a.state));
    const ProgressRecord& p = a.progress;
    const ProgressRecord& q = b.progress;
    EXPECT_EQ(0, std::memcmp(p.flg, q.flg, 256));
    EXPECT_EQ(0, std::memcmp(p.b2, q.b2, 10));
    EXPECT_EQ(0, std::memcmp(p.b4, q.b4, 20));
    EXPECT_EQ(0, std::memcmp(p.b8, q.b8, 40));
    EXPECT_EQ(0, std::memcmp(p.anRow, q.anRow, sizeof p.anRow));
    EXPECT_EQ(p.nValue, q.nValue);
    EXPECT_EQ(Bytes(p.cBlob[0]), Bytes(q.cBlob[0]));
    EXPECT_EQ(Bytes(p.cBlob[1]), Bytes(q.cBlob[1]));
    EXPECT_EQ(p.nResumeTask, q.nResumeTask);
    EXPECT_EQ(p.nMapBlock, q.nMapBlock);
    EXPECT_EQ(a.byDay, b.byDay);
    EXPECT_EQ(a.byHour, b.byHour);
    EXPECT_EQ(a.byMinute, b.byMinute);
    EXPECT_EQ(0, std::memcmp(&a.result, &b.result, sizeof a.result));
    ASSERT_EQ(a.heroines.size(), b.heroines.size());
    for (size_t i = 0; i < a.heroines.size(); ++i)
        EXPECT_EQ(0, std::memcmp(&a.heroines[i], &b.heroines[i], sizeof(HeroineRecord))) << i;
}

bool SameTime(const SYSTEMTIME& a, const SYSTEMTIME& b)
{
    // SYSTEMTIME is eight WORD fields with no padding, so a byte compare matches field equality.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// ---------------------------------------------------------------------------------------------- saves

TEST(GameSave, WritesTheGoldenLayoutCompressedAndLoadsBack)
{
    TempDir dir;
    const std::string path = dir.File("vq01.dat");
    const datakit::SaveImage image = KnownImage();
    const StoryData story = StoryFromImage(image);

    ASSERT_EQ(SaveGameFile(path.c_str(), &story, kTime), 0);
    const std::vector<uint8_t> stored = ReadAll(path);
    ASSERT_GE(stored.size(), 2u);
    EXPECT_EQ(std::string(stored.begin(), stored.begin() + 2), "Z0");
    // The folder holds only the save, so the temporary file used during the write is gone.
    EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"vq01.dat"}));

    const std::vector<uint8_t> bytes = Expanded(path);
    // The expanded bytes must equal the image datakit::SaveFile builds on its own from the same
    // SaveImage.
    EXPECT_EQ(bytes, datakit::SaveFile(image));
    // Hand-checked fields of the layout.
    const size_t n1 = 37, n2 = 388;
    // 593 fixed bytes plus both blobs plus 48 per heroine: 593 + 37 + 388 + 240 = 1258.
    ASSERT_EQ(bytes.size(), 593 + n1 + n2 + 48 * 5);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "VQP0");
    // Bytes 4 to 19 hold the SYSTEMTIME, year first. The story section follows with its size 28
    // (seven ints) at 20, and story[2] lands at 32.
    EXPECT_EQ(bytes[4] | (bytes[5] << 8), 2003);
    EXPECT_EQ(LE32(bytes, 20), 28u);
    EXPECT_EQ(LE32(bytes, 32), 117u);
    // Offset 52 holds the progress form, 460 here. Progress starts at 56: 256 flag bytes, byte
    // sets of 10, 20 and 40, two 40-byte rows and the int value, so the first blob's size sits at
    // 56 + 410.
    EXPECT_EQ(LE32(bytes, 52), 460u);
    EXPECT_EQ(LE32(bytes, 56 + 410), n1);
    EXPECT_EQ(LE32(bytes, 56 + 414 + n1), n2);
    // Each blob is a size then its bytes. The resume task 5 and the map block 3 follow the second
    // blob.
    EXPECT_EQ(LE32(bytes, 56 + 418 + n1 + n2), 5u);
    EXPECT_EQ(LE32(bytes, 56 + 422 + n1 + n2), 3u);
    // p counts from 56 to the clock section. Next come the clock count 3, three clock bytes, the
    // result size 92 with its 23 ints, then heroine count 5 and record size 48.
    const size_t p = 426 + n1 + n2;
    EXPECT_EQ(LE32(bytes, 56 + p), 3u);
    EXPECT_EQ(bytes[60 + p + 2], 59);
    EXPECT_EQ(LE32(bytes, 63 + p), 92u);
    EXPECT_EQ(LE32(bytes, 159 + p), 5u);
    EXPECT_EQ(LE32(bytes, 163 + p), 48u);

    StoryData loaded;
    // The nine heroines already in loaded give way to the file's five.
    loaded.SetHeroineCount(9);
    SYSTEMTIME time = {};
    ASSERT_EQ(LoadGameFile(path.c_str(), &loaded, &time), 0);
    EXPECT_TRUE(SameTime(time, kTime));
    ExpectSameStory(loaded, story);
}

TEST(GameSave, EmptyBlobsAndFiveHeroinesMake833Bytes)
{
    TempDir dir;
    const std::string path = dir.File("vq02.dat");
    StoryData story;
    story.SetHeroineCount(5);
    // With empty blobs, the size is the 593 fixed bytes plus 5 × 48 = 240.
    EXPECT_EQ(GetSaveFileSize(story), 833u);
    ASSERT_EQ(SaveGameFile(path.c_str(), &story, kTime), 0);
    EXPECT_EQ(Expanded(path).size(), 833u);

    StoryData loaded;
    // A blob the story held before the load is freed when the file's blob is empty.
    SetBlob(loaded.progress.cBlob[1], {1, 2, 3});
    ASSERT_EQ(LoadGameFile(path.c_str(), &loaded, nullptr), 0);
    EXPECT_EQ(loaded.progress.cBlob[1].GetPtr(), nullptr);
    EXPECT_EQ(loaded.heroines.size(), 5u);
}

TEST(GameSave, OlderProgressFormResumesTheAdventure)
{
    TempDir dir;
    const std::string path = dir.File("vq03.dat");
    datakit::SaveImage image = KnownImage();
    // Form 459 loads as resume task 1 on map block 0 in place of the image's map and block 3,
    // while the later sections still land in place.
    image.progressForm = 459;
    WriteAll(path, datakit::MakeZ0(datakit::SaveFile(image), datakit::AtLevel(8)));

    StoryData loaded;
    ASSERT_EQ(LoadGameFile(path.c_str(), &loaded, nullptr), 0);
    EXPECT_EQ(loaded.progress.nResumeTask, 1);
    EXPECT_EQ(loaded.progress.nMapBlock, 0);
    EXPECT_EQ(loaded.byMinute, 59);
    EXPECT_EQ(loaded.result.anValue[22], 22 * 22 - 100);
    ASSERT_EQ(loaded.heroines.size(), 5u);
    EXPECT_EQ(loaded.heroines[4].anValue[11], 411);
}

TEST(GameSave, RefusesWhatDoesNotFitOrCannotResume)
{
    struct Case
    {
        const char* name;
        std::function<void(datakit::SaveImage&)> forge;
        bool accepted;
    };
    // Of the resume tasks tried, only 1 and 5 load, and map blocks must lie in 0 to 3. The story,
    // clock and result sections must carry exactly the sizes 28, 3 and 92.
    const std::vector<Case> cases = {
        {"another magic", [](auto&) {}, false}, // replaced below
        {"story size", [](auto& s) { s.storySize = 24; }, false},
        {"clock count", [](auto& s) { s.clockCount = 4; }, false},
        {"result size", [](auto& s) { s.resultSize = 88; }, false},
        {"first blob larger than the file", [](auto& s) { s.blob0Size = 0x7FFFFFFF; }, false},
        {"second blob larger than the rest of the file",
         [](auto& s) { s.blob1Size = static_cast<uint32_t>(s.blob1.size() + 1000); }, false},
        {"heroine count beyond every limit", [](auto& s) { s.heroineCount = 0xFFFFFFFF; }, false},
        {"heroine count above the cap", [](auto& s) { s.heroineCount = 300; }, false},
        {"heroine records missing", [](auto& s) { s.heroineCount = 200; }, false},
        {"resume task 0", [](auto& s) { s.resumeTask = 0; }, false},
        {"resume task battle", [](auto& s) { s.resumeTask = 2; }, false},
        {"resume task title", [](auto& s) { s.resumeTask = 8; }, false},
        {"resume task game over", [](auto& s) { s.resumeTask = 17; }, false},
        {"resume task ending", [](auto& s) { s.resumeTask = 18; }, false},
        {"resume task test", [](auto& s) { s.resumeTask = 19; }, false},
        {"resume task unknown", [](auto& s) { s.resumeTask = 20; }, false},
        {"resume task negative", [](auto& s) { s.resumeTask = -1; }, false},
        {"map block below the map", [](auto& s) { s.mapBlock = -1; }, false},
        {"map block past the map", [](auto& s) { s.mapBlock = 4; }, false},
        {"map on the last block", [](auto& s) { s.resumeTask = 5; }, true},
        {"adventure on the first block",
         [](auto& s) {
             s.resumeTask = 1;
             s.mapBlock = 0;
         },
         true},
        {"no heroines", [](auto& s) { s.heroines.clear(); }, true},
        {"trailing bytes", [](auto&) {}, false},
    };
    TempDir dir;
    const std::string path = dir.File("vq04.dat");
    const datakit::SaveImage previous = OtherImage();
    // Counts 300 and 0xFFFFFFFF exceed the cap; 200 is within it but names records the file lacks.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        datakit::SaveImage image = KnownImage();
        c.forge(image);
        std::vector<uint8_t> bytes = datakit::SaveFile(image);
        // The magic becomes VQP1, and the other case appends 16 bytes to an otherwise whole file.
        if (std::string(c.name) == "another magic")
            bytes[3] = '1';
        if (std::string(c.name) == "trailing bytes")
            bytes.insert(bytes.end(), 16, 0xEE);
        WriteAll(path, datakit::MakeZ0(bytes, datakit::AtLevel(8)));
        // A refused save leaves the game it was loaded into untouched.
        StoryData loaded = StoryFromImage(previous);
        SYSTEMTIME time = kOtherTime;
        // Every refusal returns the same code, whichever field caused it.
        EXPECT_EQ(Code(LoadGameFile(path.c_str(), &loaded, &time)), c.accepted ? 0u : 0xF1FF0000u);
        if (c.accepted)
        {
            EXPECT_EQ(loaded.progress.nResumeTask, image.resumeTask);
            EXPECT_TRUE(SameTime(time, kTime));
        }
        else
        {
            ExpectSameStory(loaded, StoryFromImage(previous));
            EXPECT_TRUE(SameTime(time, kOtherTime));
        }
    }
}

TEST(GameSave, CutsAtEveryFieldAreRefused)
{
    TempDir dir;
    const std::string path = dir.File("vq05.dat");
    const std::vector<uint8_t> whole = datakit::SaveFile(KnownImage());
    // Where each field of the known save begins (blobs of 37 and 388 bytes, five heroines).
    const size_t n1 = 37, n2 = 388, p = 426 + n1 + n2;
    // The start of every field, from the time at 4 to each heroine record and the end of the file.
    std::vector<size_t> starts = {
        4,        20,       24,       52,       56,       56 + 256, 56 + 266,      56 + 286,      56 + 326,
        56 + 366, 56 + 406, 56 + 410, 56 + 414, 470 + n1, 474 + n1, 474 + n1 + n2, 478 + n1 + n2, 56 + p,
        60 + p,   63 + p,   67 + p,   159 + p,  163 + p};
    for (size_t k = 0; k < 5; ++k)
        starts.push_back(167 + p + 48 * k);
    starts.push_back(whole.size());
    for (size_t start : starts)
    {
        for (size_t size : {start - 1, start - 2, start - 3})
        {
            // The cut image is written without Z0, so the loader meets the cut exactly one, two or
            // three bytes short of a field.
            WriteAll(path, std::vector<uint8_t>(whole.begin(), whole.begin() + size));
            StoryData loaded;
            EXPECT_EQ(Code(LoadGameFile(path.c_str(), &loaded, nullptr)), 0xF1FF0000u) << size;
        }
    }
    WriteAll(path, {});
    StoryData loaded;
    // An empty file is refused with some nonzero code.
    EXPECT_NE(LoadGameFile(path.c_str(), &loaded, nullptr), 0);
}

TEST(GameSave, SaveRefusedAtItsLastSectionLeavesTheGameAsItWas)
{
    TempDir dir;
    const std::string path = dir.File("vq06.dat");
    datakit::SaveImage image = KnownImage();
    // A record size of 44 is wrong only in the last section, so the loader has read everything
    // else before it refuses.
    image.heroineSize = 44;
    image.heroines.resize(7);
    // The image is stored uncompressed; the later successful load shows LoadGameFile reads such a
    // file.
    WriteAll(path, datakit::SaveFile(image));

    StoryData loaded = StoryFromImage(OtherImage());
    const StoryData before = StoryFromImage(OtherImage());
    // Kept to show the refused load neither freed nor reallocated the story's blob.
    const void* blob = loaded.progress.cBlob[1].GetPtr();
    SYSTEMTIME time = kOtherTime;
    EXPECT_EQ(Code(LoadGameFile(path.c_str(), &loaded, &time)), 0xF1FF0000u);
    ExpectSameStory(loaded, before);
    EXPECT_EQ(loaded.progress.cBlob[1].GetPtr(), blob);
    EXPECT_TRUE(SameTime(time, kOtherTime));

    // The same save with its records whole replaces everything.
    image.heroineSize = 48;
    WriteAll(path, datakit::SaveFile(image));
    ASSERT_EQ(LoadGameFile(path.c_str(), &loaded, &time), 0);
    ExpectSameStory(loaded, StoryFromImage(image));
    EXPECT_TRUE(SameTime(time, kTime));
}

TEST(GameSave, FailedWritesKeepThePreviousSave)
{
    TempDir dir;
    const std::string path = dir.File("vq07.dat");
    StoryData first = StoryFromImage(KnownImage());
    ASSERT_EQ(SaveGameFile(path.c_str(), &first, kTime), 0);
    const std::vector<uint8_t> previous = ReadAll(path);

    StoryData second;
    second.SetHeroineCount(5);
    // The temporary file cannot be made.
    std::filesystem::create_directory(dir.Path() / "vq07.tmp");
    // The temporary name is the save's name with .tmp for .dat; a folder there makes the write
    // fail without touching the old save.
    EXPECT_EQ(Code(SaveGameFile(path.c_str(), &second, kTime)), 0x41FFFFFDu);
    EXPECT_EQ(ReadAll(path), previous);
    std::filesystem::remove(dir.Path() / "vq07.tmp");

    // A list the loader would refuse is never written.
    second.SetHeroineCount(MAX_HEROINE_RECORDS + 1);
    EXPECT_EQ(Code(SaveGameFile(path.c_str(), &second, kTime)), 0xF1FF0000u);
    EXPECT_EQ(ReadAll(path), previous);
    second.SetHeroineCount(5);
    // A save that could not resume, at the title or on a block past the last, is refused with the
    // loader's code.
    second.progress.nResumeTask = TASK_ID_TITLE;
    EXPECT_EQ(Code(SaveGameFile(path.c_str(), &second, kTime)), 0xF1FF0000u);
    second.progress.nResumeTask = TASK_ID_MAP;
    second.progress.nMapBlock = MAP_BLOCK_COUNT;
    EXPECT_EQ(Code(SaveGameFile(path.c_str(), &second, kTime)), 0xF1FF0000u);
    second.progress.nMapBlock = 0;
    EXPECT_EQ(ReadAll(path), previous);
    // None of the refused saves left a temporary file.
    EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"vq07.dat"}));

    // The compressed file cannot replace what stands at its name: the temporary file goes all the same.
    const std::string blocked = dir.File("slot.dat");
    std::filesystem::create_directories(dir.Path() / "slot.dat" / "inside");
    second.SetHeroineCount(5);
    EXPECT_EQ(Code(SaveGameFile(blocked.c_str(), &second, kTime)), 0x41FFFFFDu);
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "slot.dat" / "inside"));
    EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"slot.dat", "vq07.dat"}));

    // A good write replaces it.
    ASSERT_EQ(SaveGameFile(path.c_str(), &second, kTime), 0);
    // After the failures, a five-heroine story with empty blobs still writes the 833-byte layout.
    EXPECT_EQ(Expanded(path).size(), 833u);
}

TEST(GameSave, TemporaryNameNeverTheFileItself)
{
    TempDir dir;
    std::filesystem::create_directory(dir.Path() / "v1.d");
    CMem data;
    std::memcpy(data.Alloc(4), "abcd", 4);
    // No extension in the name, though the folder has a dot; and a name that ends in ".tmp" already.
    for (const char* name : {"v1.d/save", "v1.d/state.tmp"})
    {
        SCOPED_TRACE(name);
        const std::string path = dir.File(name);
        ASSERT_EQ(WriteCompressedFile(path.c_str(), data), 0);
        EXPECT_EQ(Expanded(path), (std::vector<uint8_t>{'a', 'b', 'c', 'd'}));
    }
    // No temporary file remains in either folder, and nothing was written beside v1.d.
    EXPECT_EQ(FolderNames(dir.Path() / "v1.d"), (std::vector<std::string>{"save", "state.tmp"}));
    EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"v1.d"}));
}

// ------------------------------------------------------------------------------------------- settings

std::vector<int32_t> SettingsInts(const SettingsRecord& settings)
{
    return std::vector<int32_t>(settings.anValue, settings.anValue + SETTING_COUNT);
}

SettingsRecord Sentinel()
{
    SettingsRecord record;
    for (int i = 0; i < SETTING_COUNT; ++i)
        record[i] = -1000 - i;
    return record;
}

TEST(SettingsFile, WritesTheGoldenLayoutAndLoadsBack)
{
    TempDir dir;
    const std::string path = dir.File("vq00.dat");
    SettingsRecord settings;
    for (int i = 0; i < SETTING_COUNT; ++i)
        settings[i] = i * 3 + 1;
    // The head and the ending sets hold values their screens can set; the rest are bit sets.
    const int32_t usable[] = {1, 2, 0, 16, 2, 879, 1, 358, 1, 837, 0, 0, 0, 0, 2, 0x21};
    std::copy(std::begin(usable), std::end(usable), settings.anValue);
    // The last int, index 35, lands at offset 8 + 35 × 4 = 148, with its top bit set.
    settings[SETTING_PICTURE_BITS + 15] = static_cast<int32_t>(0x80000001u);
    ASSERT_EQ(SaveSettingsFile(path.c_str(), &settings), 0);
    const std::vector<uint8_t> stored = ReadAll(path);
    ASSERT_GE(stored.size(), 2u);
    EXPECT_EQ(std::string(stored.begin(), stored.begin() + 2), "Z0");

    const std::vector<uint8_t> bytes = Expanded(path);
    ASSERT_EQ(bytes.size(), 152u);
    // The magic VQS1, the size 0x90 = 144 = 36 × 4, then the first int, 1.
    const std::vector<uint8_t> head = {'V', 'Q', 'S', '1', 0x90, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 12), head);
    EXPECT_EQ(LE32(bytes, 148), 0x80000001u);
    EXPECT_EQ(bytes, datakit::SettingsFile(SettingsInts(settings)));

    SettingsRecord loaded = Sentinel();
    ASSERT_EQ(LoadSettingsFile(path.c_str(), &loaded), 0);
    EXPECT_EQ(SettingsInts(loaded), SettingsInts(settings));
}

TEST(SettingsFile, OlderLayoutGainsThreeZeroInts)
{
    TempDir dir;
    const std::string path = dir.File("vq00.dat");
    std::vector<int32_t> ints;
    for (int32_t v = 100; v <= 132; ++v)
        ints.push_back(v);
    // The head and the ending sets hold values their screens can set.
    const int32_t usable[] = {2, 0, 1, 16, 1, 3050, 1, 2520, 0, 3008, 1, 2, 0x15};
    std::copy(std::begin(usable), std::end(usable), ints.begin());
    // An older VQS0 file of 33 ints, compressed like the game's files.
    WriteAll(path, datakit::MakeZ0(datakit::SettingsFile(ints, "VQS0"), datakit::AtLevel(8)));

    SettingsRecord loaded = Sentinel();
    ASSERT_EQ(LoadSettingsFile(path.c_str(), &loaded), 0);
    // The older layout lacks ints 11 to 13. The loader keeps ints 0 to 10, inserts three zeros and
    // shifts the rest up, so old int 11 becomes int 14.
    std::vector<int32_t> expected(ints.begin(), ints.begin() + 11);
    expected.insert(expected.end(), {0, 0, 0});
    expected.insert(expected.end(), ints.begin() + 11, ints.end());
    EXPECT_EQ(SettingsInts(loaded), expected);
}

TEST(SettingsFile, AnyOtherMagicWithTheCurrentSizeLoads)
{
    TempDir dir;
    const std::string path = dir.File("vq00.dat");
    std::vector<int32_t> ints(SETTING_COUNT, 0);
    ints[SETTING_COLOR_DEPTH] = 32;
    ints[35] = 77;
    // Any magic loads when the size field is 144; the file is written uncompressed.
    WriteAll(path, datakit::SettingsFile(ints, "XXXX"));
    SettingsRecord loaded = Sentinel();
    ASSERT_EQ(LoadSettingsFile(path.c_str(), &loaded), 0);
    EXPECT_EQ(loaded[35], 77);
}

TEST(SettingsFile, ValuesNoScreenCanSetFallBackToDefaults)
{
    TempDir dir;
    const std::string path = dir.File("vq00.dat");
    struct Case
    {
        int index;
        int32_t stored;
        int32_t loaded;
    };
    // A value no screen can set falls back to that setting's default. Color depth keeps only 16 or
    // 32, and the volumes keep 0 to 4700, so 4701 and -1 fall back. The movie bits keep any value.
    const Case cases[] = {
        {SETTING_COLOR_DEPTH, 16, 16},       {SETTING_COLOR_DEPTH, 32, 32},
        {SETTING_COLOR_DEPTH, 24, 32},       {SETTING_COLOR_DEPTH, 0, 32},
        {SETTING_BGM_VOLUME, 0, 0},          {SETTING_BGM_VOLUME, 4700, 4700},
        {SETTING_BGM_VOLUME, -1, 700},       {SETTING_VOICE_VOLUME, 4701, 179},
        {SETTING_SE_VOLUME, 1 << 30, 658},   {SETTING_TEXT_WAIT, 2, 2},
        {SETTING_TEXT_WAIT, INT32_MIN, 1},   {SETTING_AUTO_SPEED, INT32_MAX, 1},
        {SETTING_SCREEN_EFFECTS, 2, 1},      {SETTING_DETAIL, -1, 0},
        {SETTING_BGM_OFF, INT32_MAX, 0},     {SETTING_VOICE_OFF, 2, 0},
        {SETTING_SE_OFF, INT32_MIN, 0},      {12, 5, 0},
        {SETTING_ENDINGS, INT32_MAX, 2},     {SETTING_TITLE_PICTURE, INT32_MIN, 0},
        {SETTING_TITLE_PICTURE, 0x3F, 0x3F}, {SETTING_MOVIE_BITS, INT32_MIN, INT32_MIN},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.index << " = " << c.stored);
        std::vector<int32_t> ints(SETTING_COUNT, 0);
        ints[SETTING_COLOR_DEPTH] = 32;
        ints[c.index] = c.stored;
        // Each case writes a fresh uncompressed file with color depth 32 and only the one tested
        // int set.
        WriteAll(path, datakit::SettingsFile(ints));
        SettingsRecord loaded = Sentinel();
        ASSERT_EQ(LoadSettingsFile(path.c_str(), &loaded), 0);
        EXPECT_EQ(loaded[c.index], c.loaded);
    }
}

TEST(SettingsFile, BadFilesAreRefusedAndChangeNothing)
{
    TempDir dir;
    const std::string path = dir.File("vq00.dat");
    const std::vector<int32_t> ints36(SETTING_COUNT, 32), ints33(33, 32);
    std::vector<uint8_t> truncated = datakit::SettingsFile(ints36);
    truncated.resize(100);
    std::vector<uint8_t> truncatedV0 = datakit::SettingsFile(ints33, "VQS0");
    // The older file is 8 + 33 × 4 = 140 bytes, so 139 is one short.
    truncatedV0.resize(139);
    std::vector<uint8_t> cutContainer = datakit::MakeZ0(datakit::SettingsFile(ints36), datakit::AtLevel(8));
    cutContainer.resize(cutContainer.size() / 2);
    // A size field other than 144, the older magic with 36 ints, or a file or container cut short
    // all get one code; an empty file gets another.
    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t code;
    } cases[] = {
        {"current size field 140", datakit::SettingsFile(ints36, "VQS1", 140u), 0xF1FF0000},
        {"current size field too large", datakit::SettingsFile(ints36, "VQS1", 0xFFFFFFF0u), 0xF1FF0000},
        {"current layout cut short", truncated, 0xF1FF0000},
        {"older layout with the current size", datakit::SettingsFile(ints36, "VQS0"), 0xF1FF0000},
        {"older layout cut short", truncatedV0, 0xF1FF0000},
        {"magic only", {'V', 'Q', 'S', '1'}, 0xF1FF0000},
        {"three bytes", {'V', 'Q', 'S'}, 0xF1FF0000},
        {"container cut short", cutContainer, 0xF1FF0000},
        {"empty file", {}, 0x311100FD},
    };
    const SettingsRecord sentinel = Sentinel();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        WriteAll(path, c.bytes);
        SettingsRecord loaded = sentinel;
        EXPECT_EQ(Code(LoadSettingsFile(path.c_str(), &loaded)), c.code);
        // A refused load leaves every int as it was.
        EXPECT_EQ(SettingsInts(loaded), SettingsInts(sentinel));
    }
}

TEST(SettingsFile, MissingFileCreatesTheSaveFolder)
{
    TempDir dir;
    // The path has a backslash before the file name, and the loader still makes the save folder on
    // disk.
    const std::string path = dir.Folder() + "save\\vq00.dat";
    SettingsRecord loaded = Sentinel();
    EXPECT_EQ(Code(LoadSettingsFile(path.c_str(), &loaded)), 0x411100FFu);
    EXPECT_EQ(SettingsInts(loaded), SettingsInts(Sentinel()));
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "save"));

    // The first save then lands there.
    SettingsRecord settings;
    ASSERT_EQ(SaveSettingsFile(path.c_str(), &settings), 0);
    EXPECT_EQ(FolderNames(dir.Path() / "save"), (std::vector<std::string>{"vq00.dat"}));
}

TEST(SettingsFile, FailedWriteKeepsThePreviousFile)
{
    TempDir dir;
    const std::string path = dir.File("vq00.dat");
    SettingsRecord settings;
    ASSERT_EQ(SaveSettingsFile(path.c_str(), &settings), 0);
    const std::vector<uint8_t> previous = ReadAll(path);
    // A folder named vq00.tmp blocks the temporary file, as it does for game saves.
    std::filesystem::create_directory(dir.Path() / "vq00.tmp");
    settings[SETTING_SE_OFF] = 1;
    EXPECT_EQ(Code(SaveSettingsFile(path.c_str(), &settings)), 0x41FFFFFDu);
    EXPECT_EQ(ReadAll(path), previous);
}

// ------------------------------------------------------------------------------------------ save paths

TEST(SavePath, FolderIsNeverAPattern)
{
    std::string path;
    // The folder is copied literally, so its %s is no conversion, and %02d formats slot 3 as 03.
    ASSERT_TRUE(FormatSavePath("/games/100%s done/", "save\\vq%02d.dat", 3, &path));
    EXPECT_EQ(path, "/games/100%s done/save\\vq03.dat");
    // %% in the pattern gives a single %.
    ASSERT_TRUE(FormatSavePath("/g/", "save\\%d%%.dat", 0, &path));
    EXPECT_EQ(path, "/g/save\\0%.dat");
    ASSERT_TRUE(FormatSavePath("/g/", "s\x95\\%d.dat", 11, &path)); // a double-byte character ending in "\"
    EXPECT_EQ(path, "/g/s\x95\\11.dat");

    // "%" is never a trail byte: a lead byte before it hides no conversion from wsprintfA.
    const char* refused[] = {"save\\vq.dat", "save\\%s.dat", "save\\%d_%d.dat",
                             "save\\vq%",    "save\\%c%d",   "save\\\x82%s%d.dat"};
    // The refused patterns: no conversion, a %s, two conversions, a lone trailing %, a %c, and a
    // %s behind a lead byte.
    for (const char* pattern : refused)
        EXPECT_FALSE(FormatSavePath("/g/", pattern, 1, &path)) << pattern;
}

} // namespace
