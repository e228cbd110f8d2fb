#include "frame/SystemSound.h"

#include "CLog.h"

namespace {

// A table name from the base table is read from the program folder, as every other data name is, whatever
// the current folder; an absolute name stays as it is. For an "archive+member" name the folder goes in
// front of the archive's file name.
std::string UnderFolder(const std::string& folder, const char* name)
{
    if (name[0] == '\\' || name[0] == '/')
        return name;
    return folder + name;
}

LONG Fail(const std::string& why)
{
    Logging(("CSystemSound::Load - " + why + "\r\n").c_str());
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
    const std::string tablePath = UnderFolder(m_strProgramFolder, tableName);
    if (m_cTable.Open(tablePath.c_str()) == 0 && m_cTable.GetLastError() != 0)
        return Fail("cannot open " + tablePath);
    if (!m_cTable.OpenSection("VQ_SYSSOUND"))
        return Fail("no VQ_SYSSOUND section in " + tablePath);
    const char* path = m_cTable.GetStrFromKey("PATH");
    if (!path)
        return Fail("no VQ_SYSSOUND/PATH in " + tablePath);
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
    const std::string name = m_strFolder + file;
    HDSWAVE wave = m_pDS->OpenWave(name.c_str(), CDSOPEN_NORMAL);
    if (!wave)
        return;
    m_pDS->SetVolume(wave, m_pSettings ? (*m_pSettings)[SETTING_SE_VOLUME] : 0, CDS_VOLUME_ATTENUATION, 0);
    if (!m_pDS->PlayWave(wave, CDSPLAY_AUTOCLOSE, 3000))
        m_pDS->CloseWave(wave);
}
