// "PRM " files from arbitrary bytes: refused, or a view whose every vertex is read.
#include "PictureView.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    gfile::Prm prm;
    std::string why;
    if (gfile::ParsePrm(data, size, prm, why))
    {
        fuzzview::Require(prm.vertexCount >= 1);
        fuzzview::Touch(data, 40);
        fuzzview::Touch(prm.vertices, size_t{8} * prm.vertexCount);
    }
    else
        fuzzview::Require(!why.empty());
    return 0;
}
