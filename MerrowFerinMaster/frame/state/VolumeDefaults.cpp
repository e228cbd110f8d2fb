/*
 * Fixed default volumes, the movie volume paired with each music step, and a check for voice data.
 * The check follows the base table's BASE/CONFIG entry to the settings table, reads that table's
 * SOUND/VOICE entry and loads the named sample whole to see whether it exists.
 */
#include "frame/state/VolumeDefaults.h"

#include "OrnBase/ArxIOProc.h"
#include "OrnBase/OrnPath.h"

#include <string>

int GetDefaultBgmVolume()
{
    return 700;
}

int GetDefaultVoiceVolume()
{
    return 179;
}

int GetDefaultSeVolume()
{
    return 658;
}

int GetMovieVolume(int bgmAttenuation)
{
    static const struct
    {
        int bgm;
        int movie;
    } kSteps[] = {{4700, 4700}, {3050, 2350}, {2151, 1451}, {1389, 689}, {879, 179}, {700, 0}};
    for (const auto& step : kSteps)
    {
        if (step.bgm == bgmAttenuation)
            return step.movie;
    }
    return 0;
}

int IsVoiceDataPresent(const CIdxRead& baseTable, const char* programFolder)
{
    const std::string folder = programFolder ? programFolder : "";
    baseTable.OpenSection("BASE");
    const char* config = baseTable.GetStrFromKey("CONFIG");
    if (!config)
        return static_cast<int>(VQERR_BAD_DATA);

    // A settings table without the voice entry names no sample, and nothing is loaded from the bare folder.
    CIdxRead configTable;
    configTable.Open(JoinProgramFolder(folder.c_str(), config).c_str());
    if (!configTable.OpenSection("SOUND"))
        return 0;
    const char* voice = configTable.GetStrFromKey("VOICE");
    if (!voice || !*voice)
        return 0;

    CMem sample;
    // Only whether the load succeeds counts; the loaded sample is dropped on return.
    return LoadToCMem(JoinProgramFolder(folder.c_str(), voice).c_str(), &sample) == 0 ? 1 : 0;
}
