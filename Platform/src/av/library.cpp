/*
 * Opens FFmpeg's libraries by the sonames of the major versions the code was built against, then
 * fills g_library with every function that PLATFORM_AV_FUNCTIONS names. Load runs Open once,
 * through a function-local static whose initialization C++ makes thread-safe, and caches the
 * result, so a failure is logged once and never retried. Av hands out the table without checking
 * it, so it holds null pointers unless Load has returned non-null.
 */
#include "av/library.h"

#include "kernel/log.h"

#include <dlfcn.h>

namespace platform::av {
namespace {

// The libraries of the major versions the layer was compiled against; another major is another interface.
#define PLATFORM_AV_SONAME(name, major) "lib" #name ".so." AV_STRINGIFY(major)
constexpr const char* kSonames[] = {
    PLATFORM_AV_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR),
    PLATFORM_AV_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR),
    PLATFORM_AV_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR),
    PLATFORM_AV_SONAME(swscale, LIBSWSCALE_VERSION_MAJOR),
    PLATFORM_AV_SONAME(swresample, LIBSWRESAMPLE_VERSION_MAJOR),
};
#undef PLATFORM_AV_SONAME
// The order must match kSonames. These names are also the library tokens that
// PLATFORM_AV_FUNCTIONS passes to the resolve macro, where they serve as handle indexes.
enum Index
{
    avutil,
    avcodec,
    avformat,
    swscale,
    swresample,
    kLibraries
};

bool Open(Library* library)
{
    void* handles[kLibraries] = {};
    for (int i = 0; i < kLibraries; ++i)
    {
        // Never closed: decoders and movies may live until the program ends.
        handles[i] = dlopen(kSonames[i], RTLD_NOW | RTLD_LOCAL);
        if (!handles[i])
        {
            LogError("FFmpeg: cannot open %s (%s); compressed waves and movies will not play", kSonames[i],
                     dlerror());
            return false;
        }
    }
// Looks each function up in its own library's handle; the first one missing stops resolution with
// a logged error.
#define PLATFORM_AV_RESOLVE(lib, function)                                                                   \
    library->function = reinterpret_cast<decltype(&::function)>(dlsym(handles[lib], #function));             \
    if (!library->function)                                                                                  \
    {                                                                                                        \
        LogError("FFmpeg: %s has no %s; compressed waves and movies will not play", kSonames[lib],           \
                 #function);                                                                                 \
        return false;                                                                                        \
    }
    PLATFORM_AV_FUNCTIONS(PLATFORM_AV_RESOLVE)
#undef PLATFORM_AV_RESOLVE
    return true;
}

Library g_library;

} // namespace

const Library* Load()
{
    static const bool opened = Open(&g_library);
    return opened ? &g_library : nullptr;
}

const Library& Av()
{
    return g_library;
}

} // namespace platform::av
