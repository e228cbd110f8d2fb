#include "Movie.h"

#include "Art.h"
#include "GameData.h"

#include "datakit/ByteWriter.h"

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace mkgame {

namespace {

constexpr const char* kSeconds = "2.6";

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
                         "\"): the logo movie is made with it; install it with scripts/deps");
    if (error)
        throw WriteError("cannot start " + args[0] + ": " + std::strerror(error));
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            throw WriteError("lost " + args[0] + ": " + std::strerror(errno));
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

} // namespace

void BuildLogoMovie(GameFolder& out, GlyphText& text, const std::string& ffmpeg,
                    const std::filesystem::path& work)
{
    std::error_code ignored;
    std::filesystem::create_directories(work, ignored);

    // The overlay as raw RGBA bytes, one frame that ffmpeg repeats over the whole movie.
    const Canvas overlay = LogoOverlay(text);
    std::vector<uint8_t> rgba;
    rgba.reserve(static_cast<size_t>(overlay.Width()) * overlay.Height() * 4);
    for (uint32_t argb : overlay.ToArgb32())
        for (int shift : {16, 8, 0, 24})
            rgba.push_back(static_cast<uint8_t>(argb >> shift));
    const std::filesystem::path overlayPath = work / "logo.rgba";
    const std::filesystem::path partial = work / "logo.mpg.partial";
    const std::filesystem::path target = out.PathOf(kLogoMovie);

    const std::string size = std::to_string(kScreenW) + "x" + std::to_string(kScreenH);
    const std::vector<std::string> args = {
        // One thread throughout: the encoder and the filters split their work by the processor count, and
        // the movie must have the same bytes on every machine.
        ffmpeg, "-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-filter_complex_threads", "1",
        // A slowly turning two-colour gradient under the overlay.
        "-f", "lavfi", "-i",
        "gradients=s=" + size + ":r=30:n=2:c0=0x0b1030:c1=0x2a1d5c:speed=0.015:seed=7:d=" + kSeconds, "-f",
        "rawvideo", "-pixel_format", "rgba", "-video_size", size, "-i", overlayPath.string(),
        // A soft major chord that rings out.
        "-f", "lavfi", "-i",
        std::string("aevalsrc=exprs='(0.22*sin(2*PI*523.25*t)+0.16*sin(2*PI*659.26*t)+0.13*sin(2*PI*783.99*t)"
                    "+0.08*sin(2*PI*1046.5*t))*min(1\\,t*40)*exp(-1.6*t)':s=44100:d=") +
            kSeconds,
        "-filter_complex",
        "[0:v][1:v]overlay=format=auto,fade=t=in:st=0:d=0.5,fade=t=out:st=2.0:d=0.6,format=yuv420p[v]",
        "-map", "[v]", "-map", "2:a", "-threads", "1", "-c:v", "mpeg1video", "-q:v", "3", "-g", "15", "-c:a",
        "mp2", "-b:a", "128k", "-ac", "2", "-t", kSeconds, "-f", "mpeg", partial.string()};

    // The movie is rebuilt only when its inputs changed: ffmpeg is the slowest step of the build.
    std::string recipe;
    for (const std::string& a : args)
        recipe += a + '\n';
    const std::filesystem::path recipePath = work / "logo.recipe";
    std::vector<uint8_t> oldOverlay, oldRecipe;
    out.Record(kLogoMovie);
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

} // namespace mkgame
