/*
 * Reads and writes the two files the frame keeps on disk: the settings file and the game saves.
 * Writers lay little-endian fields into a CMem sized in advance and hand it to
 * WriteCompressedFile, which writes a temporary file and compresses it onto the target. Readers
 * load the image through LoadImage, walk it with the bounds-checked CFieldReader and check every
 * size field and range. They copy into the caller's record only after the whole file is accepted.
 * Failures are logged and returned as VQERR codes, or as the loader's own code for a file that
 * could not be loaded.
 */
#include "frame/state/SaveData.h"

#include "frame/CTask.h"
#include "frame/state/FieldWriter.h"
#include "frame/state/VolumeDefaults.h"

#include "OrnBase/ZComp.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace {

// Size fields written before each block and checked on load: 144 is the 36 ints of a
// SettingsRecord, 132 the 33 ints of the older layout, 28 the seven StoryState ints, 3 the clock
// bytes, 92 the 23 result ints and 48 the 12 ints of one heroine record.
constexpr uint32_t kSettingsSize = 144;
constexpr uint32_t kSettingsSizeV0 = 132;
constexpr uint32_t kStoryStateSize = 28;
constexpr uint32_t kClockCount = 3;
constexpr uint32_t kResultSize = 92;
constexpr uint32_t kHeroineSize = 48;
// The packed progress record without its blobs and their two size fields.
constexpr size_t kProgressFixed = 256 + 10 + 20 + 40 + 80 + 4;
// Everything of a save but the blobs and the heroine records.
constexpr size_t kSaveFixed = 593;

// Little-endian fields out of loaded bytes; every read is checked against what is left.
class CFieldReader
{
public:
    // m_left counts the bytes not yet read; each typed read checks it first, so a short file fails
    // the read rather than reading past the image.
    CFieldReader(const uint8_t* p, size_t size) : m_p(p), m_left(size) {}

    bool Has(size_t size) const { return size <= m_left; }
    size_t Left() const { return m_left; }

    // Nothing is consumed when too few bytes are left; a size of 0 succeeds without touching out.
    bool Bytes(void* out, size_t size)
    {
        if (!Has(size))
            return false;
        if (size)
            std::memcpy(out, m_p, size);
        Skip(size);
        return true;
    }
    bool U16(uint16_t* v)
    {
        uint8_t b[2];
        if (!Bytes(b, 2))
            return false;
        *v = static_cast<uint16_t>(b[0] | (b[1] << 8));
        return true;
    }
    bool U32(uint32_t* v)
    {
        uint8_t b[4];
        if (!Bytes(b, 4))
            return false;
        *v = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
        return true;
    }
    bool I32(int32_t* v)
    {
        uint32_t u;
        if (!U32(&u))
            return false;
        *v = static_cast<int32_t>(u);
        return true;
    }
    // A single check covers the whole run, after which no I32 can fail; when the check fails, none
    // of the ints are read.
    bool Ints(int32_t* values, size_t count)
    {
        if (!Has(4 * count))
            return false;
        for (size_t i = 0; i < count; ++i)
            I32(&values[i]);
        return true;
    }
    // The four bytes are consumed only when they match, so a caller may try another magic at the
    // same position.
    bool Magic(const char* four)
    {
        if (!Has(4) || std::memcmp(m_p, four, 4) != 0)
            return false;
        Skip(4);
        return true;
    }
    const uint8_t* Position() const { return m_p; }
    // Unchecked: callers must first confirm through Has or Left that size bytes remain.
    void Skip(size_t size)
    {
        m_p += size;
        m_left -= size;
    }

private:
    const uint8_t* m_p;
    size_t m_left;
};

void LogLine(const std::string& text)
{
    Logging((text + "\r\n").c_str());
}

// Logs the path and the reason on one line and returns VQERR_BAD_DATA, so callers can return its
// result directly.
LONG BadData(const char* path, const char* what)
{
    LogLine(std::string(path) + ": " + what);
    return VQERR_BAD_DATA;
}

// Positions of separators and dots, never the trail byte of a double-byte character.
void FindNameParts(const std::string& path, size_t* lastSeparator, size_t* lastDot)
{
    *lastSeparator = std::string::npos;
    *lastDot = std::string::npos;
    const char* text = path.c_str();
    // CharNextExA steps over a whole double-byte character of the ANSI code page, so a trail byte
    // equal to a backslash or a dot is never taken for a separator or a dot.
    for (const char* p = text; *p; p = CharNextExA(CP_ACP, p, 0))
    {
        const size_t i = static_cast<size_t>(p - text);
        // A separator forgets the last dot, so a dot in a folder name is not taken for an
        // extension: for a.b\c the separator is at 3 and the dot is npos.
        if (*p == '\\' || *p == '/')
        {
            *lastSeparator = i;
            *lastDot = std::string::npos;
        }
        else if (*p == '.')
            *lastDot = i;
    }
}

// The file's extension replaced by ".tmp"; a name without one gets ".tmp" added, and so does a name that
// already ends in ".tmp", so the temporary file is never the file itself.
std::string TemporaryName(const std::string& path)
{
    size_t separator, dot;
    FindNameParts(path, &separator, &dot);
    // Examples: save\sys.dat becomes save\sys.tmp, and save\sys also becomes save\sys.tmp. For
    // x.tmp the first step gives x.tmp again, which then becomes x.tmp.tmp.
    std::string name = dot == std::string::npos ? path + ".tmp" : path.substr(0, dot) + ".tmp";
    if (name == path)
        name += ".tmp";
    return name;
}

void CreateParentFolder(const char* path)
{
    const std::string text = path;
    size_t separator, dot;
    FindNameParts(text, &separator, &dot);
    // Only the folder holding the file is created, because CreateDirectoryA makes no intermediate
    // folders. A separator at position 0 is not taken as a folder, and a failure is ignored.
    if (separator != std::string::npos && separator > 0)
        CreateDirectoryA(text.substr(0, separator).c_str(), nullptr);
}

// Settings a damaged file may carry that the game cannot use fall back to their defaults: each int is held
// to what its screen (or the story, for the unlock bits) can set. The movie and picture bits (ints 16-35)
// are bit sets whose every bit the story may set.
void CheckSettingsRanges(const char* path, SettingsRecord* settings)
{
    // Logs the old and the new value before replacing, so each corrected setting leaves one log
    // line.
    auto replace = [&](int index, int32_t by) {
        int32_t& value = (*settings)[index];
        LogLine(std::string(path) + ": setting " + std::to_string(index) + " = " + std::to_string(value) +
                " replaced by " + std::to_string(by));
        value = by;
    };
    // The options of the settings screen: the values of its radio buttons, and the off switches.
    const struct
    {
        int index;
        int32_t highest;
        int32_t fallback;
    } kOptions[] = {{SETTING_TEXT_WAIT, 2, 1},
                    {SETTING_AUTO_SPEED, 2, 1},
                    {SETTING_SCREEN_EFFECTS, 1, 1},
                    {SETTING_DETAIL, 2, 0},
                    {SETTING_BGM_OFF, 1, 0},
                    {SETTING_VOICE_OFF, 1, 0},
                    {SETTING_SE_OFF, 1, 0},
                    {11, 0, 0},
                    {12, 0, 0},
                    {13, 0, 0}};
    // Example: a text wait of 5 or -1 lies outside 0 to 2 and becomes 1; ints 11 to 13 accept only
    // 0.
    for (const auto& option : kOptions)
    {
        const int32_t value = (*settings)[option.index];
        if (value < 0 || value > option.highest)
            replace(option.index, option.fallback);
    }
    const int32_t depth = (*settings)[SETTING_COLOR_DEPTH];
    // Only the two colour depths pass; anything else, 24 or 0 for instance, becomes 32.
    if (depth != 16 && depth != 32)
        replace(SETTING_COLOR_DEPTH, 32);
    const struct
    {
        int index;
        int (*defaultVolume)();
    } kVolumes[] = {{SETTING_BGM_VOLUME, GetDefaultBgmVolume},
                    {SETTING_VOICE_VOLUME, GetDefaultVoiceVolume},
                    {SETTING_SE_VOLUME, GetDefaultSeVolume}};
    for (const auto& volume : kVolumes)
    {
        const int32_t value = (*settings)[volume.index];
        // A volume is an attenuation from 0 to SETTING_VOLUME_MAX; a value outside that range
        // falls back to its channel's default.
        if (value < 0 || value > SETTING_VOLUME_MAX)
            replace(volume.index, volume.defaultVolume());
    }
    // The story sets only these bits of the two ending sets.
    const struct
    {
        int index;
        int32_t bits;
    } kBitSets[] = {{SETTING_ENDINGS, 0x2}, {SETTING_TITLE_PICTURE, 0x3F}};
    for (const auto& set : kBitSets)
    {
        const int32_t value = (*settings)[set.index];
        // Bits outside the mask are cleared and the rest kept: an endings value of 0x7 becomes
        // 0x2.
        if (value & ~set.bits)
            replace(set.index, value & set.bits);
    }
}

const char* ContainerError(int result)
{
    // Maps a result of ZUncompressMem2CMem to the text logged for a damaged container; any
    // unlisted result gets the last text.
    switch (result)
    {
    case -3:
        return "no memory to expand it";
    case -4:
        return "not a compressed container";
    case -5:
        return "its size does not match its header";
    case -6:
        return "its checksum does not match its data (CRC error)";
    case 1:
        return "its compressed stream is cut short or corrupt";
    default:
        return "it does not expand";
    }
}

// The container header stores its fields big-endian.
uint32_t ReadBE32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// The trailer stores its fields little-endian.
uint32_t ReadLE32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// A compressed file ends with its trailer, the checksum and size of its header again: bytes after it (or a
// damaged trailer) make the file a different one than was written. Files stored as they are pass.
bool ContainerEndsWhereItSays(const char* path)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const DWORD size = GetFileSize(file, nullptr);
    uint8_t head[10] = {}, tail[8] = {};
    DWORD read = 0;
    bool ok =
        size != INVALID_FILE_SIZE && ReadFile(file, head, sizeof head, &read, nullptr) && read == sizeof head;
    // Only a file that starts with Z0 is checked further; any other file of at least ten bytes
    // passes.
    if (ok && head[0] == 'Z' && head[1] == '0')
    {
        // The last eight bytes, read little-endian, must equal header bytes 6 to 9 and 2 to 5 read
        // big-endian. A file under 18 bytes cannot hold both and fails.
        ok = size >= sizeof head + sizeof tail &&
             SetFilePointer(file, static_cast<LONG>(size - sizeof tail), nullptr, FILE_BEGIN) !=
                 INVALID_SET_FILE_POINTER &&
             ReadFile(file, tail, sizeof tail, &read, nullptr) && read == sizeof tail &&
             ReadLE32(tail) == ReadBE32(head + 6) && ReadLE32(tail + 4) == ReadBE32(head + 2);
    }
    CloseHandle(file);
    return ok;
}

// The expanded image of a settings file or a save. Whatever exists in its place but cannot be used is
// logged (a missing file is an empty slot, not worth a line): the loader keeps the raw bytes of a
// container it cannot expand, so the container's own error is found here.
LONG LoadImage(const char* path, CMem* image)
{
    const ErrorCode loaded = LoadToCMem(path, image);
    if (loaded != 0)
    {
        const DWORD attributes = GetFileAttributesA(path);
        if (attributes != INVALID_FILE_ATTRIBUTES)
        {
            // A folder at the path and one particular loader code get their own wording; every
            // case logs the code in hex.
            const char* what = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? "a folder, not a file"
                               : loaded == 0x311100FDu                 ? "empty, or not a plain file"
                                                                       : "cannot be read";
            char code[16];
            std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(loaded));
            LogLine(std::string(path) + ": " + what + " (" + code + ")");
        }
        return static_cast<LONG>(loaded);
    }
    const auto* bytes = static_cast<const uint8_t*>(image->GetPtr());
    const unsigned size = image->GetSize();
    if (size >= 2 && bytes[0] == 'Z' && bytes[1] == '0')
    {
        CMem expanded;
        const int result = ZUncompressMem2CMem(bytes, static_cast<int>(size), expanded);
        return BadData(path, (std::string("damaged compressed file: ") + ContainerError(result) + " (" +
                              std::to_string(result) + ")")
                                 .c_str());
    }
    if (!ContainerEndsWhereItSays(path))
        return BadData(path, "damaged compressed file: bytes after its end, or a damaged trailer");
    return 0;
}

// One blob of a packed progress record: its size, then its bytes.
LONG ReadBlob(const char* path, CFieldReader& in, CMem* blob)
{
    // The size is checked against what is left before any allocation, so a damaged size field
    // cannot ask for more memory than the file holds.
    uint32_t size;
    if (!in.U32(&size) || !in.Has(size))
        return BadData(path, "blob larger than the file");
    if (size == 0)
    {
        // An empty blob frees whatever the record held.
        blob->Free();
        return 0;
    }
    void* p = blob->Alloc(size);
    if (!p)
        return VQERR_OUT_OF_MEMORY;
    // This read cannot fail, since Has(size) was checked above.
    in.Bytes(p, size);
    return 0;
}

} // namespace

bool IsResumableTaskId(int32_t id)
{
    // A save may name only the adventure or the map task as the task a loaded game starts; saving
    // and loading both refuse any other id.
    return id == TASK_ID_ADV || id == TASK_ID_MAP;
}

LONG WriteCompressedFile(const char* path, const CMem& data)
{
    if (!path || !*path)
        return VQERR_SAVE_IO;
    // The raw bytes go to a sibling temporary file first, and only the compression step writes
    // path, so a failure before compression never touches path.
    const std::string temporary = TemporaryName(path);
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN;
    HANDLE file =
        CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        LogLine(temporary + ": cannot be opened for writing");
        return VQERR_SAVE_IO;
    }
    DWORD written = 0;
    const DWORD size = data.GetSize();
    // An empty image writes nothing and still counts as written.
    bool ok = size == 0 || (WriteFile(file, data.GetPtr(), size, &written, nullptr) && written == size);
    // CloseHandle runs even after a failed write, and a failed close also fails the save.
    ok = CloseHandle(file) && ok;
    if (!ok)
    {
        LogLine(temporary + ": write failed");
        DeleteFileA(temporary.c_str());
        return VQERR_SAVE_IO;
    }

    LONG result;
    // ZCompFn2Fn compresses the temporary file into path. Its results map as follows: -3 to out of
    // memory, -1 and -2 to an I/O error, and any other nonzero value to bad data.
    switch (ZCompFn2Fn(temporary.c_str(), path, 8))
    {
    case 0:
        result = 0;
        break;
    case -3:
        result = VQERR_OUT_OF_MEMORY;
        break;
    case -1:
    case -2:
        result = VQERR_SAVE_IO;
        break;
    default:
        result = VQERR_BAD_DATA;
        break;
    }
    if (result != 0)
        LogLine(std::string(path) + ": compression failed, the previous file is kept");
    // The temporary file is removed whether compression worked or not.
    DeleteFileA(temporary.c_str());
    return result;
}

LONG SaveSettingsFile(const char* path, const SettingsRecord* settings)
{
    if (!settings)
        return VQERR_BAD_PARAMETER;
    CMem image;
    auto* p = static_cast<uint8_t*>(image.Alloc(SETTINGS_FILE_SIZE));
    if (!p)
        return VQERR_OUT_OF_MEMORY;
    CFieldWriter out(p);
    // Layout: the magic, the size 144, then the 36 ints little-endian.
    out.Magic(SETTINGS_MAGIC);
    out.U32(kSettingsSize);
    out.Ints(settings->anValue, SETTING_COUNT);
    return WriteCompressedFile(path, image);
}

LONG LoadSettingsFile(const char* path, SettingsRecord* out)
{
    if (!path || !out)
        return VQERR_BAD_PARAMETER;
    CMem file;
    if (const LONG loaded = LoadImage(path, &file))
    {
        // Any failed load, a missing file included, also creates the folder meant to hold the file
        // before the loader's code is returned.
        CreateParentFolder(path);
        return loaded;
    }

    CFieldReader in(static_cast<const uint8_t*>(file.GetPtr()), file.GetSize());
    SettingsRecord settings;
    uint32_t size;
    if (in.Magic(SETTINGS_MAGIC_V0))
    {
        // The older layout lacks ints 11 to 13.
        if (!in.U32(&size) || size != kSettingsSizeV0 || !in.Has(size))
            return BadData(path, "bad settings size");
        // Zeroing first leaves ints 11 to 13 at 0. The 11 and 22 ints read make up the 132 bytes
        // that the size field promised.
        std::memset(settings.anValue, 0, sizeof settings.anValue);
        in.Ints(settings.anValue, 11);
        in.Ints(settings.anValue + 14, SETTING_COUNT - 14);
    }
    else
    {
        // Any first four bytes other than the older magic are skipped and the current layout is
        // read. A file shorter than four bytes is consumed whole and then fails the size read.
        in.Skip(in.Has(4) ? 4 : in.Left());
        if (!in.U32(&size) || size != kSettingsSize || !in.Has(size))
            return BadData(path, "bad settings size");
        in.Ints(settings.anValue, SETTING_COUNT);
    }
    if (in.Left() != 0)
        return BadData(path, (std::to_string(in.Left()) + " bytes after the settings' end").c_str());
    // Out-of-range values are corrected rather than refused, and out is written only on success.
    CheckSettingsRanges(path, &settings);
    *out = settings;
    return 0;
}

size_t GetSaveFileSize(const StoryData& data)
{
    // Example: 593 fixed bytes, made of magic 4, time stamp 16, story state 4 + 28, progress form
    // 4 + 410, blob sizes 8, resume task and map block 8, clock 4 + 3, results 4 + 92, and heroine
    // count and size 8. Add blobs of 1000 and 200 bytes and 3 heroines of 48: 593 + 1200 + 144 =
    // 1937.
    return kSaveFixed + data.progress.cBlob[0].GetSize() + data.progress.cBlob[1].GetSize() +
           kHeroineSize * data.heroines.size();
}

LONG SaveGameFile(const char* path, const StoryData* data, SYSTEMTIME time)
{
    if (!data)
        return VQERR_BAD_PARAMETER;
    // A save the loader would refuse is not written over a good one.
    if (data->heroines.size() > MAX_HEROINE_RECORDS)
        return BadData(path ? path : "", "too many heroine records to save");
    // Mirrors the resume checks of LoadGameFile: the adventure or map task, and a map block from 0
    // to 3.
    if (!IsResumableTaskId(data->progress.nResumeTask) || data->progress.nMapBlock < 0 ||
        data->progress.nMapBlock >= MAP_BLOCK_COUNT)
        return BadData(path ? path : "", "the game resumes nothing a save can start");

    CMem image;
    const size_t size = GetSaveFileSize(*data);
    // The image size is passed to Alloc as an unsigned int, so a size above 32 bits is reported as
    // out of memory rather than cut.
    if (size > 0xFFFFFFFFu)
        return VQERR_OUT_OF_MEMORY;
    auto* p = static_cast<uint8_t*>(image.Alloc(static_cast<unsigned int>(size)));
    if (!p)
        return VQERR_OUT_OF_MEMORY;
    CFieldWriter out(p);
    out.Magic(SAVE_MAGIC);
    // Eight 16-bit fields in SYSTEMTIME's member order; LoadGameFile reads them back in the same
    // order.
    for (WORD field : {time.wYear, time.wMonth, time.wDayOfWeek, time.wDay, time.wHour, time.wMinute,
                       time.wSecond, time.wMilliseconds})
        out.U16(field);

    const StoryState& state = data->state;
    out.U32(kStoryStateSize);
    for (int32_t v : {state.nChapter, state.nChapterTitle, state.nEvent, state.nMapBlock, state.nPrevMapBlock,
                      state.nPlace, state.nPrevPlace})
        out.I32(v);

    const ProgressRecord& progress = data->progress;
    // SAVE_PROGRESS_FORM marks a progress record that stores the resume task and map block after
    // its blobs.
    out.U32(SAVE_PROGRESS_FORM);
    out.Bytes(progress.flg, sizeof progress.flg);
    out.Bytes(progress.b2, sizeof progress.b2);
    out.Bytes(progress.b4, sizeof progress.b4);
    out.Bytes(progress.b8, sizeof progress.b8);
    out.Ints(progress.anRow[0], 10);
    out.Ints(progress.anRow[1], 10);
    out.I32(progress.nValue);
    for (const CMem& blob : progress.cBlob)
    {
        // Each blob is written as its 32-bit size followed by its bytes, so an empty blob is just
        // a size of 0.
        out.U32(blob.GetSize());
        out.Bytes(blob.GetPtr(), blob.GetSize());
    }
    out.I32(progress.nResumeTask);
    out.I32(progress.nMapBlock);

    out.U32(kClockCount);
    out.U8(data->byDay);
    out.U8(data->byHour);
    out.U8(data->byMinute);

    out.U32(kResultSize);
    out.Ints(data->result.anValue, 23);

    out.U32(static_cast<uint32_t>(data->heroines.size()));
    out.U32(kHeroineSize);
    for (const HeroineRecord& heroine : data->heroines)
        out.Ints(heroine.anValue, 12);

    // Checks that the fields written fill exactly the size GetSaveFileSize computed; on a mismatch
    // no file is written.
    if (out.Position() != p + size)
        return VQERR_BAD_PARAMETER;
    return WriteCompressedFile(path, image);
}

LONG LoadGameFile(const char* path, StoryData* out, SYSTEMTIME* time)
{
    if (!path || !out)
        return VQERR_BAD_PARAMETER;
    CMem file;
    if (const LONG loaded = LoadImage(path, &file))
        return loaded;
    CFieldReader in(static_cast<const uint8_t*>(file.GetPtr()), file.GetSize());

    if (!in.Magic(SAVE_MAGIC))
        return BadData(path, "not a game save");

    // Read into a local array; *time is filled only after the whole save is accepted.
    uint16_t stamp[8];
    for (uint16_t& field : stamp)
    {
        if (!in.U16(&field))
            return BadData(path, "save cut short in its time stamp");
    }

    // Everything is read aside and handed over only once the whole save is accepted: a save refused halfway
    // must leave the running game as it was.
    StoryData story;
    uint32_t size;
    int32_t v[7];
    // The size field must be 28 before the seven ints are read; they then go into the StoryState
    // in their written order.
    if (!in.U32(&size) || size != kStoryStateSize || !in.Ints(v, 7))
        return BadData(path, "bad story state");
    StoryState& state = story.state;
    state.nChapter = v[0];
    state.nChapterTitle = v[1];
    state.nEvent = v[2];
    state.nMapBlock = v[3];
    state.nPrevMapBlock = v[4];
    state.nPlace = v[5];
    state.nPrevPlace = v[6];

    uint32_t form;
    ProgressRecord& progress = story.progress;
    // One check covers the 410 fixed bytes of flags, bit fields, rows and nValue, so the unchecked
    // reads that follow cannot run short.
    if (!in.U32(&form) || !in.Has(kProgressFixed))
        return BadData(path, "save cut short in its progress record");
    in.Bytes(progress.flg, sizeof progress.flg);
    in.Bytes(progress.b2, sizeof progress.b2);
    in.Bytes(progress.b4, sizeof progress.b4);
    in.Bytes(progress.b8, sizeof progress.b8);
    in.Ints(progress.anRow[0], 10);
    in.Ints(progress.anRow[1], 10);
    in.I32(&progress.nValue);
    for (CMem& blob : progress.cBlob)
    {
        if (LONG result = ReadBlob(path, in, &blob))
            return result;
    }
    // Only this form stores the resume task and map block; any other form value gets the adventure
    // task on map block 0.
    if (form == SAVE_PROGRESS_FORM)
    {
        if (!in.I32(&progress.nResumeTask) || !in.I32(&progress.nMapBlock))
            return BadData(path, "save cut short in its progress record");
    }
    else
    {
        progress.nResumeTask = TASK_ID_ADV;
        progress.nMapBlock = 0;
    }
    // A loaded game starts the resume task on the stored map block: both must be ones a game is saved in.
    if (!IsResumableTaskId(progress.nResumeTask))
        return BadData(path, ("resume task " + std::to_string(progress.nResumeTask) +
                              " refused: only the adventure (1) and the map (5) are saved in")
                                 .c_str());
    // Valid map blocks run from 0 to MAP_BLOCK_COUNT - 1, that is 0 to 3.
    if (progress.nMapBlock < 0 || progress.nMapBlock >= MAP_BLOCK_COUNT)
        return BadData(path, "map block outside the map");

    uint8_t clock[3];
    // A size field of 3 is followed by exactly three bytes: day, hour, minute.
    if (!in.U32(&size) || size != kClockCount || !in.Bytes(clock, 3))
        return BadData(path, "bad clock");
    story.byDay = clock[0];
    story.byHour = clock[1];
    story.byMinute = clock[2];

    if (!in.U32(&size) || size != kResultSize || !in.Ints(story.result.anValue, 23))
        return BadData(path, "bad result block");

    uint32_t count;
    // The count is capped at 256 before it is multiplied, so 48 * count is at most 12288 and the
    // Has check below cannot overflow.
    if (!in.U32(&count) || count > MAX_HEROINE_RECORDS)
        return BadData(path, "bad heroine count");
    if (!in.U32(&size) || size != kHeroineSize || !in.Has(size_t(kHeroineSize) * count))
        return BadData(path, "bad heroine records");
    // New records start zeroed and are then filled; the Has check above guarantees that every Ints
    // call succeeds.
    story.SetHeroineCount(count);
    for (HeroineRecord& heroine : story.heroines)
        in.Ints(heroine.anValue, 12);
    // The heroine records end the save: anything after them is not what was written.
    if (in.Left() != 0)
        return BadData(path, (std::to_string(in.Left()) + " bytes after the save's end").c_str());

    *out = std::move(story);
    // The time stamp is optional and is copied only after the story has been handed over.
    if (time)
    {
        time->wYear = stamp[0];
        time->wMonth = stamp[1];
        time->wDayOfWeek = stamp[2];
        time->wDay = stamp[3];
        time->wHour = stamp[4];
        time->wMinute = stamp[5];
        time->wSecond = stamp[6];
        time->wMilliseconds = stamp[7];
    }
    return 0;
}

bool FormatSavePath(const char* folder, const char* pattern, int slot, std::string* path)
{
    if (!pattern || !path)
        return false;
    // Exactly one integer conversion: anything else would read an argument that is not there.
    int integers = 0;
    // Walks the pattern's printf-style conversions. A %% is a literal, and flags, width, precision
    // and an l or h are stepped over. The letters d, i, u, x and X count as integers, while s, c
    // or a lone trailing % refuse the pattern. Other letters neither count nor refuse.
    for (const char* p = pattern; *p; ++p)
    {
        // A double-byte character is stepped over whole, so a trail byte equal to '%' does not
        // start a conversion.
        if (CharNextExA(CP_ACP, p, 0) == p + 2)
        {
            ++p;
            continue;
        }
        if (*p != '%')
            continue;
        ++p;
        if (*p == '%')
            continue;
        while (*p == '-' || *p == '0' || *p == '#')
            ++p;
        while (*p >= '0' && *p <= '9')
            ++p;
        if (*p == '.')
        {
            ++p;
            while (*p >= '0' && *p <= '9')
                ++p;
        }
        if (*p == 'l' || *p == 'h')
            ++p;
        if (*p && std::strchr("diuxX", *p))
            ++integers;
        else if (*p == 's' || *p == 'c' || *p == '\0')
            return false;
    }
    if (integers != 1)
        return false;

    char name[1024];
    wsprintfA(name, pattern, slot);
    *path = std::string(folder ? folder : "") + name;
    return true;
}
