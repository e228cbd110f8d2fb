#include "gdi/face_table.h"

#include "PlatformTexts.h"
#include "platform/gdi.h"

#include "text/cp932.h"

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

// Face names compare without case in ASCII letters. Trail bytes of double-byte characters fall in the letter
// range too, so they are compared exactly.
bool SameFace(const char* a, const char* b)
{
    auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; };
    for (;;)
    {
        const unsigned char x = static_cast<unsigned char>(*a++);
        const unsigned char y = static_cast<unsigned char>(*b++);
        if (fold(x) != fold(y))
            return false;
        if (x == 0)
            return true;
        if (text::IsLeadByte932(x))
        {
            if (*a != *b)
                return false;
            if (*a == 0)
                return true;
            ++a;
            ++b;
        }
    }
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
