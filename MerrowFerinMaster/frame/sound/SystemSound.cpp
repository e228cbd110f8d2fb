/*
 * Loads the system-sound table named in the frame's base table and plays its numbered entries as
 * one-shot waves. Load resets the folder and closes the table before anything else, so a failed
 * Load leaves neither a folder nor an open table behind. Play looks its entries up in the table
 * Load opened and leaves closing each wave to the CDS auto-close flag.
 */
#include "frame/sound/SystemSound.h"

#include "OrnBase/CLog.h"
#include "OrnBase/OrnPath.h"
#include "frame/StartUp.h"

namespace {

// Logs the reason and, when a table file is named, reports it through NoteFatalFile; every failure
// of Load returns the same VQERR_BASE_TABLE.
LONG Fail(const std::string& why, const std::string& table = std::string())
{
    Logging(("CSystemSound::Load - " + why + "\r\n").c_str());
    if (!table.empty())
        NoteFatalFile(table.c_str());
    return VQERR_BASE_TABLE;
}

} // namespace

CSystemSound::CSystemSound(const CIdxRead* baseTable, const char* programFolder, CDS* ds,
                           const SettingsRecord* settings)
    : m_pBaseTable(baseTable), m_strProgramFolder(programFolder ? programFolder : ""), m_pDS(ds),
      m_pSettings(settings)
{}

LONG CSystemSound::Load()
{
    m_strFolder.clear();
    m_cTable.Close();
    if (!m_pBaseTable || !m_pBaseTable->OpenSection("BASE"))
        return Fail("no BASE section");
    const char* tableName = m_pBaseTable->GetStrFromKey("SYS_SND");
    if (!tableName)
        return Fail("no BASE/SYS_SND");
    const std::string tablePath = JoinProgramFolder(m_strProgramFolder.c_str(), tableName);
    // Only a zero result together with a nonzero last error counts as a failed open.
    if (m_cTable.Open(tablePath.c_str()) == 0 && m_cTable.GetLastError() != 0)
        return Fail("cannot open " + tablePath, tablePath);
    if (!m_cTable.OpenSection("VQ_SYSSOUND"))
        return Fail("no VQ_SYSSOUND section in " + tablePath, tablePath);
    const char* path = m_cTable.GetStrFromKey("PATH");
    if (!path)
        return Fail("no VQ_SYSSOUND/PATH in " + tablePath, tablePath);
    m_strFolder = m_strProgramFolder + path;
    return 0;
}

void CSystemSound::Play(int number)
{
    if (!m_pDS)
        return;
    const char* file = m_cTable.GetStrFromIdx(number);
    if (!file)
        return;
    // The entry's file name is joined to the folder Load built from the program folder and
    // VQ_SYSSOUND/PATH.
    const std::string name = m_strFolder + file;
    HDSWAVE wave = m_pDS->OpenWave(name.c_str(), CDSOPEN_NORMAL);
    if (!wave)
        return;
    m_pDS->SetVolume(wave, m_pSettings ? (*m_pSettings)[SETTING_SE_VOLUME] : 0, CDS_VOLUME_ATTENUATION, 0);
    // A wave that fails to start is closed here so it is not left open.
    if (!m_pDS->PlayWave(wave, CDSPLAY_AUTOCLOSE, 3000))
        m_pDS->CloseWave(wave);
}
