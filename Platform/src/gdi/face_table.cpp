#include "gdi/face_table.h"

#include "PlatformTexts.h"
#include "platform/gdi.h"
#include "platform/text.h"

namespace platform::gdi {
namespace {

// The first entry is also the fallback for faces the table does not name.
constexpr FaceMapping kFaces[] = {
    {kFaceGothic, "IPAGothic", "fonts-ipafont-gothic", true, FF_MODERN},
    {kFaceMincho, "IPAMincho", "fonts-ipafont-mincho", true, FF_ROMAN},
    {kFacePGothic, "IPAPGothic", "fonts-ipafont-gothic", false, FF_SWISS},
    {kFacePMincho, "IPAPMincho", "fonts-ipafont-mincho", false, FF_ROMAN},
    // The same faces by their Latin names.
    {"MS Gothic", "IPAGothic", "fonts-ipafont-gothic", true, FF_MODERN},
    {"MS Mincho", "IPAMincho", "fonts-ipafont-mincho", true, FF_ROMAN},
    {"MS PGothic", "IPAPGothic", "fonts-ipafont-gothic", false, FF_SWISS},
    {"MS PMincho", "IPAPMincho", "fonts-ipafont-mincho", false, FF_ROMAN},
};

// Face names compare without case in ASCII letters, by the layer's one stepping rule: the trail bytes of
// double-byte characters fall in the letter range too, and stay exact.
bool SameFace(const char* a, const char* b)
{
    return lstrcmpiA(a, b) == 0;
}

} // namespace

std::span<const FaceMapping> FaceTable()
{
    return kFaces;
}

const FaceMapping& FindFace(const char* faceName)
{
    for (const FaceMapping& face : kFaces)
    {
        if (SameFace(face.faceName, faceName))
            return face;
    }
    return kFaces[0];
}

} // namespace platform::gdi
