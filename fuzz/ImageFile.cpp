// "T32 ", "4444" and "1555" image files from arbitrary bytes: refused, or a view whose every byte is read.
#include "PictureView.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    gfile::Picture picture;
    std::string why;
    if (gfile::ParseImage(data, size, picture, why))
    {
        fuzzview::Require(picture.headerSize == 32 &&
                          picture.bitDepth == (picture.magic == gfile::kMagicT32 ? 32u : 16u));
        for (const gfile::Piece& piece : picture.pieces)
            fuzzview::Require(piece.rowBytes >= static_cast<uint32_t>(piece.w) * (picture.bitDepth / 8));
        fuzzview::TouchPicture(picture);
    }
    else
        fuzzview::Require(!why.empty());
    return 0;
}
