// The interpreter's part of a save in the middle of a scene: its state into the progress record's script
// blob before the menu opens, and back out of it when a loaded game continues.
#include "adventure/script/EskScript.h"
#include "adventure/state/EskSavedState.h"

#include "OrnBase/CIdxRead.h"
#include "OrnBase/CLog.h"
#include "OrnBase/CMem.h"
#include "frame/CTask.h"
#include "frame/state/GameState.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

// Each table is replaced by a freshly created reader. A key missing from BASE leaves that reader
// created but unopened. The system table is left positioned on its SPEAKER section.
void Esk_Script::OpenTables(const CIdxRead& base)
{
    const std::string program = ProgramFolder();
    delete m_pLabels;
    m_pLabels = new CIdxRead;
    if (const char* name = base.GetStrFromKey("SCE_OFFSET"))
        m_pLabels->Open((program + name).c_str());
    delete m_pSystem;
    m_pSystem = new CIdxRead;
    if (const char* name = base.GetStrFromKey("ADV_SYS"))
        m_pSystem->Open((program + name).c_str());
    m_pSystem->OpenSection("SPEAKER");
    delete m_pSoundTable;
    m_pSoundTable = new CIdxRead;
    if (const char* name = base.GetStrFromKey("ADV_SND"))
        m_pSoundTable->Open((program + name).c_str());
    base.GetStrFromKey("BGM", m_szBgmFolder, sizeof m_szBgmFolder);
    base.GetStrFromKey("VOICE", m_szVoiceFolder, sizeof m_szVoiceFolder);
    base.GetStrFromKey("SE", m_szSeFolder, sizeof m_szSeFolder);
    char folder[ESK_NAME_SIZE + 1] = {};
    base.GetStrFromKey("SCENARIO", folder, sizeof folder);
    m_cache.SetScenarioFolder(folder);
}

void Esk_Script::ReadSpeakerName()
{
    // Speaker 0 means no name. Speaker 5 is looked up under the key "005" in the section m_pSystem
    // is on, which is SPEAKER right after OpenTables.
    m_szSpeaker[0] = 0;
    if (m_bySpeaker == 0 || !m_pSystem)
        return;
    char key[16];
    std::snprintf(key, sizeof key, "%03d", m_bySpeaker);
    m_pSystem->GetStrFromKey(key, m_szSpeaker, sizeof m_szSpeaker);
}

BOOL Esk_Script::StoreState()
{
    GameState* game = m_pScreen->GetGameState();
    if (!game)
        return FALSE;
    tagEskScriptState saved;
    saved.nBgm = m_nBgm;
    std::memcpy(saved.se, m_seSlot, sizeof saved.se);
    std::memcpy(saved.szFile, m_szFile, sizeof saved.szFile);
    saved.dwPos = m_dwPos;
    saved.nNumberForm = m_nNumberForm;
    saved.nWindowKind = m_nWindowKind;
    saved.nSpeaker = m_bySpeaker;
    saved.nTextState = m_nTextState;
    saved.lBgmVolume = m_lBgmVolume;
    // Call frames keep only their file name and position, because their data pointers point into
    // this run's cache and are reloaded on resume.
    saved.frames.resize(m_calls.size());
    for (size_t i = 0; i < m_calls.size(); ++i)
    {
        std::memcpy(saved.frames[i].szFile, m_calls[i].szFile, sizeof saved.frames[i].szFile);
        saved.frames[i].dwPos = m_calls[i].dwPos;
    }
    CMem blob;
    if (!WriteEskScriptState(saved, &blob))
    {
        LogFailure("Esk_Script", "no room for the saved state of %u bytes",
                   static_cast<unsigned>(EskScriptStateSize(m_calls.size())));
        return FALSE;
    }
    StoreVariables();
    ProgressRecord& record = game->story.progress;
    record.cBlob[PROGRESS_BLOB_SCRIPT] = blob;
    // The record names the adventure task as the one to continue after a load.
    record.nResumeTask = TASK_ID_ADV;
    return TRUE;
}

LONG Esk_Script::ResumeScenario()
{
    GameState* game = m_pScreen->GetGameState();
    if (!game)
        return ESK_ERR_SCENARIO_FILE;
    const CMem& blob = game->story.progress.cBlob[PROGRESS_BLOB_SCRIPT];
    // An empty blob means there is nothing to resume, and that counts as success.
    if (blob.GetSize() == 0)
        return 0;
    tagEskScriptState saved;
    if (LONG result = ReadEskScriptState(blob, &saved))
        return result;

    // A resume can come before any StartScenario, so the tables are opened here from the screen's
    // base table, positioned on BASE as OpenTables expects.
    if (!m_pLabels)
    {
        const CIdxRead* baseTable = m_pScreen->GetBaseTable();
        if (!baseTable)
            return ESK_ERR_SCENARIO_FILE;
        CIdxRead base(*baseTable);
        base.OpenSection("BASE");
        OpenTables(base);
    }

    // Every file is loaded and every position checked before anything of the running state changes.
    const auto load = [this](const char* name, DWORD pos, const uint8_t** data, DWORD* size) -> LONG {
        if (!m_cache.Load(name, data, size))
        {
            LogFailure("Esk_Script", "resume: cannot load \"%s\"", name);
            return ESK_ERR_SCENARIO_FILE;
        }
        if (pos > *size)
        {
            LogFailure("Esk_Script", "resume: position %u lies past the %u bytes of %s",
                       static_cast<unsigned>(pos), static_cast<unsigned>(*size), name);
            return ESK_ERR_SAVED_STATE;
        }
        return 0;
    };
    // Call frames load in stack order and the current file loads after them. Every position is
    // checked against its file's size, and a position equal to the size is allowed.
    std::vector<tagEskCallFrame> calls(saved.frames.size());
    for (size_t i = 0; i < saved.frames.size(); ++i)
    {
        tagEskCallFrame& frame = calls[i];
        std::memcpy(frame.szFile, saved.frames[i].szFile, sizeof frame.szFile);
        frame.dwPos = saved.frames[i].dwPos;
        if (LONG result = load(frame.szFile, frame.dwPos, &frame.pData, &frame.dwSize))
            return result;
    }
    const uint8_t* data = nullptr;
    DWORD size = 0;
    if (LONG result = load(saved.szFile, saved.dwPos, &data, &size))
        return result;

    // The running call stack, sound effects and voice are released before the saved values replace
    // them.
    m_calls.clear();
    StopSe();
    ReleaseVoice();

    m_nScenario = game->story.state.nEvent;
    m_calls = std::move(calls);
    std::memcpy(m_szFile, saved.szFile, sizeof m_szFile);
    m_pData = data;
    m_dwSize = size;
    m_dwPos = saved.dwPos;
    m_nBgm = saved.nBgm;
    std::memcpy(m_seSlot, saved.se, sizeof m_seSlot);
    m_nNumberForm = saved.nNumberForm;
    m_nWindowKind = saved.nWindowKind;
    m_bySpeaker = static_cast<uint8_t>(saved.nSpeaker);
    m_nTextState = saved.nTextState;
    m_lBgmVolume = saved.lBgmVolume;
    // What was under way when the game was saved is not part of it.
    m_szLine[0] = 0;
    m_nLineLength = 0;
    m_nCursor = 0;
    m_bTimedWait = false;
    m_wPendingBgm = 0;
    m_wPendingFadeIn = 0;
    m_szPendingBgm[0] = 0;
    m_bExitPending = false;
    m_nDisplayCode = ESK_DISPLAY_NONE;
    m_nChoiceCount = 0;
    std::memset(m_szChoice, 0, sizeof m_szChoice);
    ClearPage();
    ReadSpeakerName();

    const SettingsRecord& settings = game->settings;
    // Music returns only when the settings allow it. Whatever is playing is stopped, then the
    // saved index is looked up in ADV_BGM and started with no fade-in. Index 0 starts nothing.
    if (settings[SETTING_BGM_OFF] == 0)
    {
        if (m_pSound->BgmIsPlaying())
        {
            m_pSound->BgmStop();
            m_pSound->BgmClose();
        }
        const char* name = m_nBgm != 0 && m_pSoundTable && m_pSoundTable->OpenSection("ADV_BGM")
                               ? m_pSoundTable->GetStrFromIdx(m_nBgm)
                               : nullptr;
        if (name)
            StartBgm((std::string(ProgramFolder()) + m_szBgmFolder + name).c_str(), 0);
    }
    if (settings[SETTING_SE_OFF] == 0)
    {
        // Only sounds that were still looping come back; one-shots have ended long ago.
        for (int slot = 1; slot <= ESK_SE_SLOTS; ++slot)
        {
            // Slot numbers run from 1, as in GetSeSlot, so slot 1 reads m_seSlot[0]. A slot plays
            // again only when its index, loop, level and active mark are all nonzero.
            const tagEskSeSlot& se = m_seSlot[slot - 1];
            if (se.wIndex != 0 && se.nLoop != 0 && se.byLevel != 0 && se.nActive != 0)
                PlaySe(slot);
        }
    }
    // The variable block is read back only after every earlier step has succeeded, so a failed
    // resume leaves the variables as they were.
    LoadVariables();
    return 0;
}
