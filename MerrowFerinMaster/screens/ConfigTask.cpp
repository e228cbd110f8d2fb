#include "screens/ConfigTask.h"

#include "Orn2DGrp/CGMan.h"
#include "Orn2DGrp/CRatButtonGroup.h"
#include "OrnBase/CIdxRead.h"
#include "OrnBase/CLog.h"
#include "frame/CGameFrame.h"
#include "frame/sound/BgmChannel.h"

#include <cstring>
#include <new>

namespace {

constexpr CConfigTask::RadioChoice kTextWait[] = {{10, 2}, {11, 1}, {12, 0}};
constexpr CConfigTask::RadioChoice kAutoSpeed[] = {{13, 2}, {14, 1}, {15, 0}};
constexpr CConfigTask::RadioChoice kEffects[] = {{17, 1}, {16, 0}};
constexpr CConfigTask::RadioChoice kColourDepth[] = {{19, 32}, {18, 16}};
constexpr CConfigTask::RadioChoice kDetail[] = {{20, 2}, {21, 1}, {22, 0}};

constexpr LONG kDepth16 = 18;
constexpr LONG kDepth32 = 19;
constexpr LONG kRestrictedFirst = 18; // the colour depth and the last option
constexpr LONG kRestrictedLast = 22;
constexpr LONG kVoiceFirst = 30;
constexpr LONG kVoiceLast = 35;

constexpr DWORD kSampleFadeInMs = 3000;
constexpr DWORD kBgmFadeOutMs = 500;

} // namespace

// Quietest to loudest, in hundredths of a decibel; the loudest steps are the defaults of new settings.
const CConfigTask::VolumeTable CConfigTask::kBgmVolumes = {CONFIG_BGM_MUTE, {3050, 2151, 1389, 879, 700}};
const CConfigTask::VolumeTable CConfigTask::kVoiceVolumes = {CONFIG_VOICE_MUTE, {2520, 1630, 868, 358, 179}};
const CConfigTask::VolumeTable CConfigTask::kSeVolumes = {CONFIG_SE_MUTE, {3008, 2109, 1327, 837, 658}};

CConfigTask::CConfigTask(CGameFrame* frame, IScreenFrame* screen) : CScreenTask(frame, screen) {}

CConfigTask::~CConfigTask()
{
    // Gone before the out part ended (the stack torn down under the screen): the choice is kept or undone
    // here, but the device is not reset and the screen mode not changed while the tasks are being deleted;
    // a new colour depth takes effect at the next start.
    if (m_bCopied && !(m_dwState & CONFIG_APPLIED))
    {
        m_dwState |= CONFIG_APPLIED;
        const bool ok = (m_dwState & CONFIG_OK_CHOSEN) != 0;
        if (ok)
            ComputeChangeMask(true);
        if (GameState* state = Screen().GetGameState())
        {
            std::memcpy(state->settings.anValue, ok ? m_anWork : m_anEntry, sizeof m_anWork);
            if (CBgmChannel* bgm = Screen().GetBgmChannel())
                bgm->ApplySettings();
            Screen().SaveSettings();
        }
    }
    // The samples go before the manager does; the base class deletes the manager with the layout.
    CloseSamples();
    delete m_pDS;
}

bool CConfigTask::IsDisabled(LONG id) const
{
    return id >= 0 && id < 64 && (m_qwDisabled >> id & 1) != 0;
}

HDSWAVE CConfigTask::OpenSample(const char* name) const
{
    if (!name || !*name || !m_pDS)
        return nullptr;
    const std::string path = ProgramPath(name);
    HDSWAVE wave = m_pDS->OpenWave(path.c_str(), CDSOPEN_NORMAL);
    if (!wave)
        LoggingF("CConfigTask - the sample %s cannot be opened: it is not heard\r\n", path.c_str());
    return wave;
}

void CConfigTask::CloseSamples()
{
    for (HDSWAVE* wave : {&m_hSe, &m_hVoice, &m_hBgm})
    {
        if (*wave && m_pDS)
            m_pDS->CloseWave(*wave);
        *wave = nullptr;
    }
}

LONG CConfigTask::Init(TaskEntry* entry)
{
    m_pEntry = entry;
    // Init may run again: start from nothing.
    m_hRat = nullptr;
    m_dwState = 0;
    m_qwDisabled = 0;
    m_bCopied = false;
    m_bClosing = false;
    CloseSamples();
    if (LONG result = CreateManager())
        return result;
    delete m_pDS;
    m_pDS = new (std::nothrow) CDS;
    if (!m_pDS)
        return VQERR_OUT_OF_MEMORY;

    CIdxRead base(*Screen().GetBaseTable());
    const char* tableName = base.OpenSection("BASE") ? base.GetStrFromKey("CONFIG") : nullptr;
    if (!tableName)
    {
        Logging("CConfigTask::Init - the base table names no settings table (BASE/CONFIG)\r\n");
        return VQERR_BAD_DATA;
    }
    const std::string tablePath = ProgramPath(tableName);
    CIdxRead table;
    table.Open(tablePath.c_str());

    // A sample that does not open is not heard; only the voice changes the layout.
    if (table.OpenSection("SOUND"))
    {
        m_hSe = OpenSample(table.GetStrFromKey("SE"));
        m_hVoice = OpenSample(table.GetStrFromKey("VOICE"));
        const CBgmChannel* bgm = Screen().GetBgmChannel();
        if (!bgm || !bgm->IsPlaying())
            m_hBgm = OpenSample(table.GetStrFromKey("BGM"));
    }

    if (!m_hVoice)
        m_dwState |= CONFIG_NO_VOICE;
    if (entry->param != 0)
        m_dwState |= CONFIG_RESTRICTED;
    static const char* const kLayoutKeys[] = {"CONFIG", "DISABLE_A", "DISABLE_V", "DISABLE_AV"};
    const char* key = kLayoutKeys[(m_dwState & (CONFIG_NO_VOICE | CONFIG_RESTRICTED)) >> 2];
    const char* layout = OpenTextureSection(table) ? table.GetStrFromKey(key) : nullptr;
    if (!layout)
    {
        LoggingF("CConfigTask::Init - the settings table %s names no button set %s\r\n", tablePath.c_str(),
                 key);
        return VQERR_BAD_DATA;
    }
    const std::string layoutPath = ProgramPath(layout);
    m_hRat = m_pGMan->OpenGObj(layoutPath.c_str(), TRUE);
    if (!m_hRat)
    {
        LoggingF("CConfigTask::Init - the button set %s cannot be opened (0x%08x)\r\n", layoutPath.c_str(),
                 static_cast<unsigned>(m_pGMan->GetLastError()));
        entry->command = TASK_CMD_INIT;
        return VQERR_PICTURE_OPEN;
    }
    m_pGMan->SetRatExclusiveMode(m_hRat, TRUE);

    entry->command = TASK_CMD_RUN;
    entry->param = 0;
    std::memcpy(m_anEntry, State().settings.anValue, sizeof m_anEntry);
    std::memcpy(m_anWork, m_anEntry, sizeof m_anWork);
    m_bCopied = true;

    SelectRadio({kTextWait, 3}, -1, m_anWork[SETTING_TEXT_WAIT]);
    SelectRadio({kAutoSpeed, 3}, -1, m_anWork[SETTING_AUTO_SPEED]);
    SelectRadio({kEffects, 2}, -1, m_anWork[SETTING_SCREEN_EFFECTS]);
    CheckColourDepth(-1);
    SelectRadio({kDetail, 3}, -1, m_anWork[SETTING_DETAIL]);
    SelectVolume(kBgmVolumes, -1, m_anWork[SETTING_BGM_OFF], m_anWork[SETTING_BGM_VOLUME]);
    SelectVolume(kVoiceVolumes, -1, m_anWork[SETTING_VOICE_OFF], m_anWork[SETTING_VOICE_VOLUME]);
    SelectVolume(kSeVolumes, -1, m_anWork[SETTING_SE_OFF], m_anWork[SETTING_SE_VOLUME]);

    if (m_dwState & CONFIG_NO_VOICE)
    {
        for (LONG id = kVoiceFirst; id <= kVoiceLast; ++id)
            Enable(id, false);
    }
    if (m_dwState & CONFIG_RESTRICTED)
    {
        for (LONG id = kRestrictedFirst; id <= kRestrictedLast; ++id)
            Enable(id, false);
    }

    if (m_hBgm && !m_anWork[SETTING_BGM_OFF])
    {
        m_pDS->SetVolume(m_hBgm, m_anWork[SETTING_BGM_VOLUME], CDS_VOLUME_ATTENUATION, 0);
        m_pDS->PlayWave(m_hBgm, CDSPLAY_LOOP, kSampleFadeInMs);
    }
    Logging("CConfigTask - settings opened\r\n");
    return 0;
}

void CConfigTask::OnUser(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!m_pGMan || !m_hRat)
        return;
    switch (msg)
    {
    case WM_RAT_BUTTON:
        if (reinterpret_cast<HGOBJ>(lParam) == m_hRat)
            OnButton(static_cast<LONG>(wParam));
        break;

    case WM_GOBJ_NOTIFY:
        // Shown: the in part reached its idle frame. Hidden: the out part ended.
        if (reinterpret_cast<HGOBJ>(wParam) != m_hRat || m_pGMan->IsShow(m_hRat) ||
            (m_dwState & CONFIG_APPLIED))
            return;
        m_dwState |= CONFIG_APPLIED;
        if (m_dwState & CONFIG_OK_CHOSEN)
        {
            // The confirmed mask on the entry lets the frame change the colour depth and save.
            ComputeChangeMask(true);
            if (const LONG result = Screen().ChangeScreenMode(m_anWork))
                LoggingF("CConfigTask - the new settings were not all applied (0x%08x)\r\n",
                         static_cast<unsigned>(result));
        }
        else
            Screen().ChangeScreenMode(m_anEntry);
        m_pEntry->command = TASK_CMD_END;
        break;

    default:
        break;
    }
}

void CConfigTask::OnButton(LONG id)
{
    // Once OK or Cancel was pressed the choice stands; a button the screen disabled can still fire when the
    // pointer rests on its picture, and must change nothing.
    if (m_bClosing || IsDisabled(id))
        return;
    if (id >= 10 && id <= 12)
        SelectRadio({kTextWait, 3}, id, m_anWork[SETTING_TEXT_WAIT]);
    else if (id >= 13 && id <= 15)
        SelectRadio({kAutoSpeed, 3}, id, m_anWork[SETTING_AUTO_SPEED]);
    else if (id >= 16 && id <= 17)
        SelectRadio({kEffects, 2}, id, m_anWork[SETTING_SCREEN_EFFECTS]);
    else if (id == kDepth16 || id == kDepth32)
        CheckColourDepth(id);
    else if (id >= 20 && id <= 22)
        SelectRadio({kDetail, 3}, id, m_anWork[SETTING_DETAIL]);
    else if (id >= CONFIG_BGM_MUTE && id < CONFIG_BGM_MUTE + 6)
    {
        SelectVolume(kBgmVolumes, id, m_anWork[SETTING_BGM_OFF], m_anWork[SETTING_BGM_VOLUME]);
        OnVolumeChanged(m_hBgm, m_anWork[SETTING_BGM_OFF], m_anWork[SETTING_BGM_VOLUME], true);
    }
    else if (id >= CONFIG_VOICE_MUTE && id < CONFIG_VOICE_MUTE + 6)
    {
        SelectVolume(kVoiceVolumes, id, m_anWork[SETTING_VOICE_OFF], m_anWork[SETTING_VOICE_VOLUME]);
        OnVolumeChanged(m_hVoice, m_anWork[SETTING_VOICE_OFF], m_anWork[SETTING_VOICE_VOLUME], false);
    }
    else if (id >= CONFIG_SE_MUTE && id < CONFIG_SE_MUTE + 6)
    {
        SelectVolume(kSeVolumes, id, m_anWork[SETTING_SE_OFF], m_anWork[SETTING_SE_VOLUME]);
        OnVolumeChanged(m_hSe, m_anWork[SETTING_SE_OFF], m_anWork[SETTING_SE_VOLUME], false);
    }
    else if (id == CONFIG_OK || id == CONFIG_CANCEL)
    {
        m_bClosing = true;
        if (id == CONFIG_OK)
            m_dwState |= CONFIG_OK_CHOSEN;
        if (m_hBgm && m_pDS->IsPlaying(m_hBgm))
            m_pDS->SetFadeOut(m_hBgm, kBgmFadeOutMs);
        else if (m_hBgm)
            m_pDS->StopWave(m_hBgm);
        m_pGMan->SetEffect(m_hRat, GOBJ_EFFECT_FADEOUT, 0, 0, 0);
    }
}

void CConfigTask::OnVolumeChanged(HDSWAVE sample, int32_t off, int32_t volume, bool music)
{
    // Not confirmed yet: the frame only takes the copy and gives the running music its volume.
    Screen().ChangeScreenMode(m_anWork);
    if (!sample)
        return;
    if (music)
    {
        if (off)
            m_pDS->StopWave(sample);
        else
        {
            m_pDS->SetVolume(sample, volume, CDS_VOLUME_ATTENUATION, 0);
            if (!m_pDS->IsPlaying(sample))
                m_pDS->PlayWave(sample, CDSPLAY_LOOP, kSampleFadeInMs);
        }
        return;
    }
    // A short wave asked to stop plays on to its end, and playing it again would not restart it: paused
    // first, it stops at once, so the new volume is heard from the start.
    m_pDS->PauseWave(sample);
    m_pDS->StopWave(sample);
    if (off)
        return;
    m_pDS->SetVolume(sample, volume, CDS_VOLUME_ATTENUATION, 0);
    m_pDS->PlayWave(sample, 0, kSampleFadeInMs);
}

void CConfigTask::SelectRadio(const RadioGroup& group, LONG id, int32_t& setting)
{
    const RadioChoice* chosen = nullptr;
    for (int i = 0; i < group.count; ++i)
    {
        const RadioChoice& c = group.choices[i];
        if (id == -1 ? c.value == setting : c.id == id)
            chosen = &c;
    }
    // A stored value no button stands for leaves the group without a choice; an id of another group
    // changes nothing.
    if (!chosen && id != -1)
        return;
    for (int i = 0; i < group.count; ++i)
        Lock(group.choices[i].id, &group.choices[i] == chosen);
    if (chosen)
        setting = chosen->value;
}

void CConfigTask::CheckColourDepth(LONG id)
{
    if (IsTexture32Supported(Screen().GetDevice()))
    {
        SelectRadio({kColourDepth, 2}, id, m_anWork[SETTING_COLOR_DEPTH]);
        return;
    }
    Enable(kDepth32, false);
    Lock(kDepth32, false);
    Lock(kDepth16, true);
    m_anWork[SETTING_COLOR_DEPTH] = 16;
}

void CConfigTask::SelectVolume(const VolumeTable& table, LONG id, int32_t& off, int32_t& volume)
{
    // The step standing for the volume; the loudest when the volume is none of them.
    int current = 4;
    for (int i = 0; i < 5; ++i)
    {
        if (table.steps[i] == volume)
            current = i;
    }
    if (id == -1)
    {
        if (off)
        {
            // Shown as a press of the mute button that mutes.
            off = 0;
            id = table.muteId;
        }
        else
            id = table.muteId + 1 + current;
    }

    if (id == table.muteId)
    {
        const bool muting = off == 0;
        Lock(table.muteId, muting);
        if (muting)
        {
            Lock(table.muteId + 1 + current, false);
            for (int i = 0; i < 5; ++i)
                Enable(table.muteId + 1 + i, false);
        }
        else
        {
            for (int i = 0; i < 5; ++i)
                Enable(table.muteId + 1 + i, true);
            Lock(table.muteId + 1 + current, true);
            // Unmuted, the volume is the step shown as chosen.
            volume = table.steps[current];
        }
        off = muting ? 1 : 0;
        return;
    }

    const LONG step = id - table.muteId - 1;
    if (step < 0 || step >= 5)
        return;
    for (int i = 0; i < 5; ++i)
        Lock(table.muteId + 1 + i, i == step);
    volume = table.steps[step];
}

void CConfigTask::ComputeChangeMask(bool confirm)
{
    const auto changed = [this](int a) { return m_anWork[a] != m_anEntry[a]; };
    int32_t mask = 0;
    if (changed(SETTING_TEXT_WAIT))
        mask |= CONFIG_CHANGED_TEXT_WAIT;
    if (changed(SETTING_AUTO_SPEED))
        mask |= CONFIG_CHANGED_AUTO_SPEED;
    if (changed(SETTING_SCREEN_EFFECTS))
        mask |= CONFIG_CHANGED_EFFECTS;
    if (changed(SETTING_COLOR_DEPTH))
        mask |= CONFIG_CHANGED_COLOR_DEPTH;
    if (changed(SETTING_DETAIL))
        mask |= CONFIG_CHANGED_DETAIL;
    if (changed(SETTING_BGM_VOLUME) || changed(SETTING_BGM_OFF))
        mask |= CONFIG_CHANGED_BGM;
    if (changed(SETTING_VOICE_VOLUME) || changed(SETTING_VOICE_OFF))
        mask |= CONFIG_CHANGED_VOICE;
    if (changed(SETTING_SE_VOLUME) || changed(SETTING_SE_OFF))
        mask |= CONFIG_CHANGED_SE;
    if (confirm)
        mask |= CONFIG_CONFIRMED;
    if (m_pEntry)
        m_pEntry->param = mask;
}

void CConfigTask::Enable(LONG id, bool enable)
{
    if (id < 0 || id >= 64)
        return;
    if (enable)
        m_qwDisabled &= ~(uint64_t{1} << id);
    else
        m_qwDisabled |= uint64_t{1} << id;
    m_pGMan->EnableRatButton(m_hRat, id, enable ? TRUE : FALSE);
}

void CConfigTask::Lock(LONG id, bool lock)
{
    // Fails when nothing changes, which is no error here.
    m_pGMan->LockRatButton(m_hRat, id, lock ? TRUE : FALSE);
}
