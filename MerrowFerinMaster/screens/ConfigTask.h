// The settings screen: five options and three volumes (music, voice, sound effects), each volume with a mute
// button and five steps heard at once through a sample. OK keeps the new settings, Cancel the old ones; the
// screen pops with a mask of what changed. A non-zero entry param opens it restricted (the colour depth and
// the last option cannot be changed).
#pragma once

#include "frame/ScreenTask.h"
#include "frame/state/GameState.h"

#include "Orn2DGrp/CGObj.h"
#include "OrnSnd/CDS.h"

class CConfigTask : public CScreenTask
{
public:
    enum : DWORD
    {
        CONFIG_OK_CHOSEN = 0x1,
        CONFIG_APPLIED = 0x2,  // the result went to the game state; nothing is left for the destructor
        CONFIG_NO_VOICE = 0x4, // the voice sample is missing: the voice buttons are disabled
        CONFIG_RESTRICTED = 0x8,
    };

    // The param handed down when the screen pops: what changed, with CONFIG_CONFIRMED after OK; Cancel 0.
    enum : int32_t
    {
        CONFIG_CHANGED_TEXT_WAIT = 0x01,
        CONFIG_CHANGED_AUTO_SPEED = 0x02,
        CONFIG_CHANGED_EFFECTS = 0x04,
        CONFIG_CHANGED_COLOR_DEPTH = 0x08,
        CONFIG_CHANGED_DETAIL = 0x10,
        CONFIG_CHANGED_BGM = 0x20,
        CONFIG_CHANGED_VOICE = 0x40,
        CONFIG_CHANGED_SE = 0x80,
        CONFIG_CONFIRMED = 0x10000000,
    };

    // Button ids of the layout.
    enum : LONG
    {
        CONFIG_BGM_MUTE = 24,
        CONFIG_VOICE_MUTE = 30,
        CONFIG_SE_MUTE = 36,
        CONFIG_OK = 42,
        CONFIG_CANCEL = 43,
    };

    // Button ids with the setting value each stands for.
    struct RadioChoice
    {
        LONG id;
        int32_t value;
    };
    struct RadioGroup
    {
        const RadioChoice* choices;
        int count;
    };
    struct VolumeTable
    {
        LONG muteId;
        int32_t steps[5]; // quietest to loudest; the step ids follow the mute id
    };

    explicit CConfigTask(CGameFrame* frame, IScreenFrame* screen = nullptr);
    // Hands the result to the game state when the screen goes before its out part ended.
    ~CConfigTask() override;

    LONG Init(TaskEntry* entry) override;
    void OnUser(UINT msg, WPARAM wParam, LPARAM lParam) override;

    DWORD GetState() const { return m_dwState; }
    HGOBJ GetButtons() const { return m_hRat; }
    const int32_t* GetWorkingCopy() const { return m_anWork; }
    HDSWAVE GetSeSample() const { return m_hSe; }
    HDSWAVE GetVoiceSample() const { return m_hVoice; }
    HDSWAVE GetBgmSample() const { return m_hBgm; }
    // Whether the screen disabled the button (a disabled button that fires anyway is ignored).
    bool IsDisabled(LONG id) const;

private:
    void OnButton(LONG id);
    void SelectRadio(const RadioGroup& group, LONG id, int32_t& setting);
    void SelectVolume(const VolumeTable& table, LONG id, int32_t& off, int32_t& volume);
    void CheckColourDepth(LONG id);
    void ComputeChangeMask(bool confirm);
    // A volume button changed the working copy: the frame and the sample follow it.
    void OnVolumeChanged(HDSWAVE sample, int32_t off, int32_t volume, bool music);
    void Enable(LONG id, bool enable);
    void Lock(LONG id, bool lock);
    void CloseSamples();
    HDSWAVE OpenSample(const char* name) const;

    static const VolumeTable kBgmVolumes, kVoiceVolumes, kSeVolumes;

    CDS* m_pDS = nullptr;
    DWORD m_dwState = 0;
    HGOBJ m_hRat = nullptr;
    int32_t m_anWork[SETTING_HEAD_COUNT] = {};
    int32_t m_anEntry[SETTING_HEAD_COUNT] = {};
    HDSWAVE m_hSe = nullptr;
    HDSWAVE m_hVoice = nullptr;
    HDSWAVE m_hBgm = nullptr;
    uint64_t m_qwDisabled = 0; // bit n: button n
    bool m_bCopied = false;    // the copies hold the settings as the screen opened on them
    bool m_bClosing = false;   // OK or Cancel was pressed
};
