// "TBM " files from arbitrary bytes: refused, or a view whose every byte is read.
#include "PictureView.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    gfile::Picture picture;
    std::string why;
    if (gfile::ParseTbm(data, size, picture, why))
    {
        fuzzview::Require(picture.headerSize == 40);
        const uint32_t pixelBytes = picture.bitDepth == 24 ? 3 : picture.bitDepth == 16 ? 2 : 0;
        for (const gfile::Piece& piece : picture.pieces)
            fuzzview::Require(piece.rowBytes >= static_cast<uint32_t>(piece.w) * pixelBytes &&
                              (pixelBytes != 0 || piece.rowBytes == 0));
        fuzzview::TouchPicture(picture);
    }
    else
        fuzzview::Require(!why.empty());
    return 0;
}
