// The map's event choice over an arbitrary chapter table (text or binary form, by its first bytes), which
// also serves as the ADV_SYS table. The input's last bytes vary the story: clock, heroine count, flags and
// values. Every place must come out either cleared or with NUL-terminated texts inside their fields, and
// the input read as a single condition must not read past its end.
#include "FuzzDir.h"
#include "FuzzLog.h"
#include "OrnBase/CIdxRead.h"
#include "frame/state/GameState.h"
#include "screens/map/MapEvent.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const CIdxRead& BaseTable()
{
    static CIdxRead base;
    static const bool opened = [] {
        const std::string text = "[BASE]\r\nTBI=x\r\nADV_SYS=xtbi_01.tbl\r\n";
        const std::string path = FuzzDir::Get().File("base.tbl");
        return FuzzDir::Write(path, reinterpret_cast<const uint8_t*>(text.data()), text.size()) &&
               base.Open(path.c_str()) != 0;
    }();
    if (!opened)
        std::abort();
    return base;
}

bool Terminated(const char* field, size_t size)
{
    return std::memchr(field, 0, size) != nullptr;
}

void CheckEvent(const MapEvent& e)
{
    if (e.bValid > 1 || !Terminated(e.szSpeaker, sizeof e.szSpeaker))
        std::abort();
    for (const auto& line : e.szLine)
        if (!Terminated(line, sizeof line))
            std::abort();
    if (!e.bValid)
    {
        static const MapEvent cleared{};
        if (std::memcmp(&e, &cleared, sizeof e) != 0)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string folder = FuzzDir::Get().File("");
    static const std::string table = folder + "xtbi_01.tbl";
    static const bool moved = (FuzzLog::Move(), true);
    (void)moved;
    const CIdxRead& base = BaseTable();
    if (size > (1u << 16) || !FuzzDir::Write(table, data, size))
        return 0;

    uint8_t tail[8] = {};
    for (size_t i = 0; i < sizeof tail && i < size; ++i)
        tail[i] = data[size - 1 - i];
    StoryData story;
    story.state.nChapter = 1;
    story.byHour = static_cast<uint8_t>(tail[0] % 24);
    story.byMinute = static_cast<uint8_t>(tail[1] % 60);
    story.SetHeroineCount(tail[2] % 9);
    std::memset(story.progress.flg, tail[3], sizeof story.progress.flg);
    for (size_t h = 0; h < story.heroines.size(); ++h)
        for (int i = 0; i < 12; ++i)
            story.heroines[h].anValue[i] = static_cast<int8_t>(tail[4] + h * 12 + i);
    for (int i = 0; i < 10; ++i)
        story.progress.anRow[0][i] = static_cast<int32_t>(static_cast<uint32_t>(tail[5] + i) * 0x01010101u);
    for (int i = 0; i < 23; ++i)
        story.result.anValue[i] = static_cast<int8_t>(tail[6] ^ i);

    MapEvent events[MAP_EVENT_PLACES];
    std::memset(events, 0xA5, sizeof events);
    if (BuildMapEvents(folder.c_str(), base, story, events) != 0)
        std::abort();
    for (const MapEvent& e : events)
        CheckEvent(e);

    // The whole input as one condition, in a buffer of its exact length.
    char* condition = static_cast<char*>(std::malloc(size + 1));
    if (!condition)
        return 0;
    std::memcpy(condition, data, size);
    condition[size] = '\0';
    MapCondition(story, condition);
    std::free(condition);
    FuzzLog::Rewind();
    return 0;
}
