/*
 * Writes a settings file, made of a magic, a size word and a list of ints, and a save image made
 * of fixed fields in a set order, where some parts depend on progressForm.
 */
#include "datakit/SaveWriter.h"

#include "datakit/ByteWriter.h"

namespace datakit {

std::vector<uint8_t> SettingsFile(const std::vector<int32_t>& ints, std::string_view magic,
                                  std::optional<uint32_t> size)
{
    ByteWriter w;
    // size defaults to 4 bytes per int, so 3 ints give 12; a supplied size is written as given,
    // even if it differs.
    w.Magic(magic).U32(size.value_or(static_cast<uint32_t>(4 * ints.size())));
    for (int32_t v : ints)
        w.I32(v);
    return w.Take();
}

std::vector<uint8_t> SaveFile(const SaveImage& save)
{
    ByteWriter w;
    w.Magic("VQP0");
    for (uint16_t field : save.time)
        w.U16(field);
    // storySize, clockCount, resultSize and heroineSize are written as supplied and are not
    // checked against the data that follows them.
    w.U32(save.storySize);
    for (int32_t v : save.story)
        w.I32(v);

    w.U32(save.progressForm);
    w.Bytes(save.flags.data(), save.flags.size());
    w.Bytes(save.b2.data(), save.b2.size());
    w.Bytes(save.b4.data(), save.b4.size());
    w.Bytes(save.b8.data(), save.b8.size());
    for (int32_t v : save.row0)
        w.I32(v);
    for (int32_t v : save.row1)
        w.I32(v);
    w.I32(save.value);
    // Each blob size defaults to its blob's byte length when not supplied.
    w.U32(save.blob0Size.value_or(static_cast<uint32_t>(save.blob0.size()))).Bytes(save.blob0);
    w.U32(save.blob1Size.value_or(static_cast<uint32_t>(save.blob1.size()))).Bytes(save.blob1);
    // The two extra words appear only when progressForm is 460, so every offset after this point
    // depends on that value.
    if (save.progressForm == 460)
        w.I32(save.resumeTask).I32(save.mapBlock);

    w.U32(save.clockCount);
    w.Bytes(save.clock.data(), save.clock.size());
    w.U32(save.resultSize);
    for (int32_t v : save.result)
        w.I32(v);
    w.U32(save.heroineCount.value_or(static_cast<uint32_t>(save.heroines.size())));
    w.U32(save.heroineSize);
    // Each heroine's ints follow in turn, with no count per heroine.
    for (const auto& heroine : save.heroines)
    {
        for (int32_t v : heroine)
            w.I32(v);
    }
    return w.Take();
}

} // namespace datakit
