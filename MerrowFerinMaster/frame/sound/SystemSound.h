// The numbered system sounds (button focus, decide, cancel and the sounds button sets ask for), each played
// once on a wave of its own that closes itself after its end.
#pragma once

#include "OrnBase/CIdxRead.h"
#include "OrnSnd/CDS.h"
#include "frame/state/GameState.h"

#include <string>

class CSystemSound
{
public:
    // What the frame lends: its base table, the program folder (ending with a separator), its sound object
    // and the settings (sound-effect volume). Empty folder, table closed.
    CSystemSound(const CIdxRead* baseTable, const char* programFolder, CDS* ds,
                 const SettingsRecord* settings);
    CSystemSound(const CSystemSound&) = delete;
    CSystemSound& operator=(const CSystemSound&) = delete;

    // Opens the table that BASE/SYS_SND names (a file or "archive+member", under the program folder unless
    // the name is absolute) and takes its VQ_SYSSOUND/PATH under the program folder as the sounds' folder.
    // 0, or VQERR_BASE_TABLE when a section, a key or the table is missing.
    LONG Load();
    // Plays entry `number` of VQ_SYSSOUND once at the sound-effect volume; a sound that cannot be opened or
    // started is dropped.
    void Play(int number);

    const std::string& GetFolder() const { return m_strFolder; }

private:
    const CIdxRead* m_pBaseTable;
    std::string m_strProgramFolder;
    CDS* m_pDS;
    const SettingsRecord* m_pSettings;
    std::string m_strFolder;
    CIdxRead m_cTable;
};
