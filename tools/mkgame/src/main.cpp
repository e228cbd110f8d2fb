// mkgame: writes the sample game folder the game program starts from.
//
//   mkgame OUTPUT SAMPLES [--ffmpeg PROGRAM] [--work FOLDER] [--list FILE]
//
// OUTPUT receives the folder (tables under dat\, pictures for both colour depths, sounds, the battle's 3D
// models, the logo and ending movies and VQ_config.ini); SAMPLES is the folder of hand-written sources
// (SampleData/game).
// PROGRAM is the ffmpeg command (default "ffmpeg", looked up on PATH); FOLDER keeps intermediate files
// (default OUTPUT/../mkgame); --list writes the game-side names of every file, one a line.
#include "BattleData.h"
#include "ConsoleArt.h"
#include "GameData.h"
#include "GameFolder.h"
#include "GlyphText.h"
#include "InfoArt.h"
#include "MessageArt.h"
#include "Movie.h"
#include "RadarArt.h"
#include "RingMenu.h"

#include "datakit/ByteWriter.h"

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr,
                     "usage: mkgame OUTPUT SAMPLES [--ffmpeg PROGRAM] [--work FOLDER] [--list FILE]\n");
        return 2;
    }
    const std::filesystem::path output = argv[1];
    const std::filesystem::path samples = argv[2];
    std::string ffmpeg = "ffmpeg";
    std::filesystem::path work = output.parent_path() / "mkgame";
    std::string list;
    for (int i = 3; i + 1 < argc; i += 2)
    {
        const std::string_view option = argv[i];
        if (option == "--ffmpeg")
            ffmpeg = argv[i + 1];
        else if (option == "--work")
            work = argv[i + 1];
        else if (option == "--list")
            list = argv[i + 1];
        else
        {
            std::fprintf(stderr, "mkgame: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    if (argc % 2 == 0)
    {
        std::fprintf(stderr, "mkgame: option %s needs a value\n", argv[argc - 1]);
        return 2;
    }

    try
    {
        mkgame::GameFolder folder(output);
        mkgame::GlyphText text;
        mkgame::BuildGameData(folder, text, samples);
        mkgame::BuildBattleData(folder, text);
        mkgame::BuildRingMenu(folder, text);
        mkgame::BuildConsoleArt(folder, text);
        mkgame::BuildRadarArt(folder, text);
        mkgame::BuildInfoPanels(folder, text);
        mkgame::BuildMessageArt(folder, text);
        mkgame::BuildMovies(folder, text, ffmpeg, work);
        if (!list.empty())
        {
            std::string lines;
            for (const std::string& name : folder.Written())
                lines += name + "\n";
            if (!datakit::WriteFile(list, std::vector<uint8_t>(lines.begin(), lines.end())))
                throw mkgame::WriteError("cannot write " + list);
        }
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "mkgame: %s\n", error.what());
        return 1;
    }
    return 0;
}
