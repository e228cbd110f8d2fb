// The game's settings files and saves for fixtures, uncompressed (wrap them with MakeZ0 for the stored
// form). Every size and count field can be forged.
//
// Settings: magic, record size, the ints. Save: "VQP0", eight 16-bit time fields, 28 and seven story ints,
// the progress form, the packed progress record (flags 256, 2-bit 10, 4-bit 20, byte values 40, two rows of
// ten ints, one int, two sized blobs, then the resume task and the map block in form 460 only), 3 and the
// clock bytes, 92 and 23 result ints, the heroine count, 48 and the heroine records of twelve ints.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace datakit {

// The current layout is "VQS1" with 36 ints, the older "VQS0" with 33; size defaults to 4 per int.
std::vector<uint8_t> SettingsFile(const std::vector<int32_t>& ints, std::string_view magic = "VQS1",
                                  std::optional<uint32_t> size = {});

struct SaveImage
{
    std::array<uint16_t, 8> time{}; // year, month, day of week, day, hour, minute, second, milliseconds
    uint32_t storySize = 28;
    std::array<int32_t, 7> story{1, 1, 1, 0, 0, 0, 0};

    uint32_t progressForm = 460; // any other value: the older form without resume task and map block
    std::array<uint8_t, 256> flags{};
    std::array<uint8_t, 10> b2{};
    std::array<uint8_t, 20> b4{};
    std::array<uint8_t, 40> b8{};
    std::array<int32_t, 10> row0{};
    std::array<int32_t, 10> row1{};
    int32_t value = 0;
    std::vector<uint8_t> blob0;
    std::vector<uint8_t> blob1;
    std::optional<uint32_t> blob0Size; // a size field other than the blob's
    std::optional<uint32_t> blob1Size;
    int32_t resumeTask = 1;
    int32_t mapBlock = 0;

    uint32_t clockCount = 3;
    std::array<uint8_t, 3> clock{}; // day, hour, minute
    uint32_t resultSize = 92;
    std::array<int32_t, 23> result{};

    std::vector<std::array<int32_t, 12>> heroines;
    std::optional<uint32_t> heroineCount; // a count other than the records written
    uint32_t heroineSize = 48;
};

std::vector<uint8_t> SaveFile(const SaveImage& save);

} // namespace datakit
