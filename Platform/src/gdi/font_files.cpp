#include "gdi/font_files.h"

#include "gdi/face_table.h"
#include "kernel/log.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace platform::gdi {
namespace {

struct Candidate
{
    std::string path;
    int index;
};

// Every scalable font file of exactly this family, in path order so that the choice does not depend on
// the order fontconfig scanned its folders in.
std::vector<Candidate> ListFamily(FcConfig* config, const char* family)
{
    std::vector<Candidate> out;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, nullptr);
    FcFontSet* fonts = FcFontList(config, pattern, objects);
    if (fonts)
    {
        for (int i = 0; i < fonts->nfont; ++i)
        {
            FcChar8* file = nullptr;
            int index = 0;
            if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch || !file)
                continue;
            if (FcPatternGetInteger(fonts->fonts[i], FC_INDEX, 0, &index) != FcResultMatch)
                index = 0;
            out.push_back({reinterpret_cast<const char*>(file), index});
        }
        FcFontSetDestroy(fonts);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    std::sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) {
        return a.path < b.path || (a.path == b.path && a.index < b.index);
    });
    return out;
}

// The files of every family the face table names, found with one fontconfig configuration when the first
// font is made (FONTCONFIG_FILE is read then). The configuration is not kept: nothing else needs it.
const std::map<std::string, std::vector<Candidate>>& Located()
{
    static const auto* located = [] {
        auto* families = new std::map<std::string, std::vector<Candidate>>;
        FcConfig* config = FcInitLoadConfigAndFonts();
        if (!config)
            LogError("fonts: fontconfig could not load its configuration");
        for (const FaceMapping& face : FaceTable())
        {
            if (!families->count(face.family))
                (*families)[face.family] =
                    config ? ListFamily(config, face.family) : std::vector<Candidate>{};
        }
        if (config)
            FcConfigDestroy(config);
        return families;
    }();
    return *located;
}

} // namespace

FT_Library Library()
{
    static FT_Library library = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0)
        {
            LogError("fonts: FreeType could not start");
            l = nullptr;
        }
        return l;
    }();
    return library;
}

const FontFile* OpenFamily(const char* family, const char* package)
{
    // Families never leave the cache; a missing one stays missing (and is reported once).
    static auto* cache = new std::map<std::string, std::unique_ptr<FontFile>>;
    auto found = cache->find(family);
    if (found != cache->end())
        return found->second.get();

    std::unique_ptr<FontFile> result;
    FT_Library library = Library();
    const auto& located = Located();
    const auto candidates = located.find(family);
    if (library && candidates != located.end())
    {
        for (const Candidate& c : candidates->second)
        {
            FT_Face face = nullptr;
            if (FT_New_Face(library, c.path.c_str(), c.index, &face) != 0)
            {
                LogError("fonts: cannot open %s (font %s)", c.path.c_str(), family);
                continue;
            }
            if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0)
            {
                FT_Done_Face(face);
                continue;
            }
            result = std::make_unique<FontFile>();
            result->path = c.path;
            result->index = c.index;
            result->face = face;
            break;
        }
    }
    if (!result && library)
        LogError("fonts: the Japanese font %s is not installed (install the package %s)", family, package);
    const FontFile* file = result.get();
    cache->emplace(family, std::move(result));
    return file;
}

} // namespace platform::gdi
