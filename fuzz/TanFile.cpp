// "TAN " files from arbitrary bytes: refused, or a view whose sequences name only images that exist and whose
// every block is read; each embedded image then goes through the image parser.
#include "PictureView.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    gfile::Tan tan;
    std::string why;
    if (!gfile::ParseTan(data, size, tan, why))
    {
        fuzzview::Require(!why.empty());
        return 0;
    }
    fuzzview::Touch(tan.header, 40);
    fuzzview::Touch(tan.sequenceBlock.data, tan.sequenceBlock.size);
    fuzzview::Require(tan.defaultSequence < tan.sequences.size() && !tan.images.empty());
    for (const gfile::TanSequence& sequence : tan.sequences)
    {
        fuzzview::Require(!sequence.frames.empty());
        for (const gfile::TanFrame& frame : sequence.frames)
            fuzzview::Require(frame.image < tan.images.size() && frame.durationMs >= 0);
    }
    for (const gfile::Block& image : tan.images)
    {
        fuzzview::Touch(image.data, image.size);
        gfile::Picture picture;
        if (gfile::ParseImage(image.data, image.size, picture, why))
            fuzzview::TouchPicture(picture);
    }
    return 0;
}
