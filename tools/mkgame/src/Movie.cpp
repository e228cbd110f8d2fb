#include "Movie.h"

#include "Art.h"
#include "GameData.h"
#include "MkgameTexts.h"

#include "datakit/ByteWriter.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace mkgame {

namespace {

// Runs the program with the arguments, no shell in between; its exit status, or throws when it cannot start.
int Run(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    if (error == ENOENT)
        throw WriteError("ffmpeg not found (\"" + args[0] +
                         "\"): the movies are made with it; install it with scripts/deps");
    if (error)
        throw WriteError("cannot start " + args[0] + ": " + std::strerror(error));
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            throw WriteError("lost " + args[0] + ": " + std::strerror(errno));
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

std::string Size()
{
    return std::to_string(kScreenW) + "x" + std::to_string(kScreenH);
}

// One movie: a lavfi picture source under an overlay drawn here, a lavfi sound, and the filter that joins
// them (inputs 0 the picture, 1 the overlay, 2 the sound).
struct Recipe
{
    const char* gameName;
    const char* stem; // of its work files
    const char* seconds;
    Canvas overlay;
    std::string picture;
    std::string sound;
    std::string filter;
};

void BuildMovie(GameFolder& out, const Recipe& movie, const std::string& ffmpeg,
                const std::filesystem::path& work)
{
    std::error_code ignored;
    std::filesystem::create_directories(work, ignored);

    // The overlay as raw RGBA bytes, one frame that ffmpeg repeats over the whole movie.
    std::vector<uint8_t> rgba;
    rgba.reserve(static_cast<size_t>(movie.overlay.Width()) * movie.overlay.Height() * 4);
    for (uint32_t argb : movie.overlay.ToArgb32())
        for (int shift : {16, 8, 0, 24})
            rgba.push_back(static_cast<uint8_t>(argb >> shift));
    const std::string stem = movie.stem;
    const std::filesystem::path overlayPath = work / (stem + ".rgba");
    const std::filesystem::path partial = work / (stem + ".mpg.partial");
    const std::filesystem::path target = out.PathOf(movie.gameName);

    const std::string size = Size();
    const std::vector<std::string> args = {
        // One thread throughout: the encoder and the filters split their work by the processor count, and
        // the movie must have the same bytes on every machine.
        ffmpeg,
        "-hide_banner",
        "-nostdin",
        "-loglevel",
        "error",
        "-y",
        "-filter_complex_threads",
        "1",
        "-f",
        "lavfi",
        "-i",
        movie.picture,
        "-f",
        "rawvideo",
        "-pixel_format",
        "rgba",
        "-video_size",
        size,
        "-i",
        overlayPath.string(),
        "-f",
        "lavfi",
        "-i",
        movie.sound,
        "-filter_complex",
        movie.filter,
        "-map",
        "[v]",
        "-map",
        "2:a",
        "-threads",
        "1",
        "-c:v",
        "mpeg1video",
        "-q:v",
        "3",
        "-g",
        "15",
        "-c:a",
        "mp2",
        "-b:a",
        "128k",
        "-ac",
        "2",
        "-t",
        movie.seconds,
        "-f",
        "mpeg",
        partial.string()};

    // The movie is rebuilt only when its inputs changed: ffmpeg is the slowest step of the build.
    std::string recipe;
    for (const std::string& a : args)
        recipe += a + '\n';
    const std::filesystem::path recipePath = work / (stem + ".recipe");
    std::vector<uint8_t> oldOverlay, oldRecipe;
    out.Record(movie.gameName);
    if (std::filesystem::exists(target) && std::filesystem::file_size(target, ignored) > 0 &&
        datakit::ReadFile(overlayPath.string(), oldOverlay) && oldOverlay == rgba &&
        datakit::ReadFile(recipePath.string(), oldRecipe) &&
        std::string(oldRecipe.begin(), oldRecipe.end()) == recipe)
        return;

    if (!datakit::WriteFile(overlayPath.string(), rgba))
        throw WriteError("cannot write " + overlayPath.string());
    std::filesystem::remove(recipePath, ignored);
    const int status = Run(args);
    if (status != 0)
    {
        std::filesystem::remove(partial, ignored);
        throw WriteError("ffmpeg failed (exit status " + std::to_string(status) + ") making " +
                         target.string());
    }
    std::error_code renamed;
    std::filesystem::create_directories(target.parent_path(), ignored);
    std::filesystem::rename(partial, target, renamed);
    if (renamed ||
        !datakit::WriteFile(recipePath.string(), std::vector<uint8_t>(recipe.begin(), recipe.end())))
        throw WriteError("cannot write " + target.string());
}

Recipe LogoMovie(GlyphText& text)
{
    constexpr const char* kSeconds = "2.6";
    return {
        kLogoMovie, "logo", kSeconds, LogoOverlay(text),
        // A slowly turning two-colour gradient under the overlay.
        "gradients=s=" + Size() + ":r=30:n=2:c0=0x0b1030:c1=0x2a1d5c:speed=0.015:seed=7:d=" + kSeconds,
        // A soft major chord that rings out.
        std::string("aevalsrc=exprs='(0.22*sin(2*PI*523.25*t)+0.16*sin(2*PI*659.26*t)+0.13*sin(2*PI*783.99*t)"
                    "+0.08*sin(2*PI*1046.5*t))*min(1\\,t*40)*exp(-1.6*t)':s=44100:d=") +
            kSeconds,
        "[0:v][1:v]overlay=format=auto,fade=t=in:st=0:d=0.5,fade=t=out:st=2.0:d=0.6,format=yuv420p[v]"};
}

// Stars over the dark line of the hill with its small dome, and the closing mark high in the sky; the sky
// itself is the movie's gradient showing through.
Canvas EndingOverlay(GlyphText& text)
{
    Canvas c(kScreenW, kScreenH, WithAlpha(FromArgb(0xFF04050C), 0));

    // A fixed generator, so that the stars lie where they did on every build.
    uint32_t seed = 0x5EED1234u;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
    };
    for (int i = 0; i < 140; ++i)
    {
        const float x = next() * kScreenW;
        // Thicker towards the zenith, thinning to the horizon's haze.
        const float y = next() * next() * kScreenH * 0.78f;
        const float bright = 0.35f + 0.65f * next() * (1.0f - y / kScreenH);
        const float radius = next() < 0.12f ? 1.4f : 0.75f;
        if (radius > 1.0f)
            c.Glow(x, y, 5.0f, WithAlpha(FromArgb(0xFFB8C8FF), 0.35f * bright));
        c.FillCircle(x, y, radius, WithAlpha(FromArgb(0xFFF4F2FF), bright));
    }

    // The hill: a long rise to the right, the dome on its top.
    const auto ridge = [](float x) {
        const float t = (x - 430.0f) / 330.0f;
        return 372.0f + 58.0f * t * t;
    };
    std::vector<std::pair<float, float>> hill = {{0.0f, static_cast<float>(kScreenH)}};
    for (int x = 0; x <= kScreenW; x += 8)
        hill.push_back({static_cast<float>(x), ridge(static_cast<float>(x))});
    hill.push_back({static_cast<float>(kScreenW), static_cast<float>(kScreenH)});
    const Rgba ground = FromArgb(0xFF05060C);
    c.FillPolygon(hill, ground);
    const float top = ridge(430.0f);
    c.FillPolygon({{418.0f, top + 2.0f}, {442.0f, top + 2.0f}, {442.0f, top - 9.0f}, {418.0f, top - 9.0f}},
                  ground);
    c.FillCircle(430.0f, top - 9.0f, 11.0f, ground);
    c.Blend(433, static_cast<int>(top - 2.0f), FromArgb(0xFFFFD88A), 0.9f);

    const TextMask mark = text.Render({kFacePMincho, 96}, texts::kEndingMark, 0, 24);
    const int markX = (kScreenW - mark.mask.width) / 2;
    const int markY = 96;
    c.DrawMask(mark.mask.Blurred(12), markX, markY, WithAlpha(FromArgb(0xFFFFC87A), 0.55f));
    c.DrawMask(mark.mask, markX, markY, FromArgb(0xFFFFF6E6));
    return c;
}

Recipe EndingMovie(GlyphText& text)
{
    constexpr const char* kSeconds = "4.5";
    return {
        kEndingMovie, "ending", kSeconds, EndingOverlay(text),
        // The last of the dusk over the hill: night blue at the zenith to a dull red at the horizon,
        // turning only a little.
        "gradients=s=" + Size() +
            ":r=30:n=2:c0=0x04061a:c1=0x6a3034:x0=320:y0=20:x1=320:y1=430:speed=0.0005:seed=11:d=" + kSeconds,
        // A closing cadence: a soft chord of F, then C major settling under it.
        std::string("aevalsrc=exprs='(0.15*sin(2*PI*349.23*t)+0.12*sin(2*PI*440*t)+0.10*sin(2*PI*523.25*t))"
                    "*min(1\\,t*20)*exp(-1.4*t)+gte(t\\,1.6)*(0.16*sin(2*PI*261.63*t)+0.12*sin(2*PI*329.63*t)"
                    "+0.10*sin(2*PI*392*t)+0.07*sin(2*PI*523.25*t))*min(1\\,(t-1.6)*20)*exp(-0.9*(t-1.6))'"
                    ":s=44100:d=") +
            kSeconds,
        "[0:v][1:v]overlay=format=auto,fade=t=in:st=0:d=1.0,fade=t=out:st=3.5:d=1.0,format=yuv420p[v]"};
}

} // namespace

void BuildMovies(GameFolder& out, GlyphText& text, const std::string& ffmpeg,
                 const std::filesystem::path& work)
{
    BuildMovie(out, LogoMovie(text), ffmpeg, work);
    BuildMovie(out, EndingMovie(text), ffmpeg, work);
}

} // namespace mkgame
