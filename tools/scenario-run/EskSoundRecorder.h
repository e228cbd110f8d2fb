// A stand-in for the scenario interpreter's sound that plays nothing and hands every call on as a record, for
// the tools and tests that write the calls down.
#pragma once

#include "adventure/script/EskSound.h"

#include <cstddef>
#include <map>
#include <string>

// Waves are numbered 1, 2, ... in the order they open. The music counts as playing from its Play to its Stop
// or Close, or until the owner clears m_bPlaying (at the end of a fade-out); a wave from its Play to its Stop
// or Close.
class EskSoundRecorder : public IEskSound
{
public:
    enum CallKind
    {
        ESK_SOUND_BGM_OPEN,
        ESK_SOUND_BGM_PLAY,
        ESK_SOUND_BGM_STOP,
        ESK_SOUND_BGM_CLOSE,
        ESK_SOUND_BGM_VOLUME,
        ESK_SOUND_BGM_FADE_OUT,
        ESK_SOUND_WAVE_OPEN,
        ESK_SOUND_WAVE_CLOSE,
        ESK_SOUND_WAVE_PLAY,
        ESK_SOUND_WAVE_STOP,
        ESK_SOUND_WAVE_VOLUME,
    };

    struct Call
    {
        CallKind kind;
        // The file opened; for a wave's later calls the file it was opened from, nullptr for a handle this
        // recorder never gave.
        const char* path = nullptr;
        size_t wave = 0; // the handle's number
        DWORD flags = 0;
        LONG value = 0;
        int mode = 0;
        DWORD ms = 0; // fade-in, volume change or fade-out time
    };

    BOOL BgmOpen(const char* path) override;
    BOOL BgmPlay(DWORD flags, DWORD fadeInMs) override;
    BOOL BgmStop() override;
    BOOL BgmClose() override;
    BOOL BgmSetVolume(LONG value, int mode, DWORD ms) override;
    BOOL BgmIsPlaying() override { return m_bPlaying; }
    BOOL BgmSetFadeOut(DWORD ms) override;
    HDSWAVE OpenWave(const char* path, DWORD flags) override;
    BOOL CloseWave(HDSWAVE wave) override;
    BOOL PlayWave(HDSWAVE wave, DWORD flags, DWORD ms) override;
    BOOL StopWave(HDSWAVE wave) override;
    BOOL IsPlaying(HDSWAVE wave) override;
    BOOL SetVolume(HDSWAVE wave, LONG value, int mode, DWORD ms) override;

    // Forgets the waves; the next one opened is number 1 again.
    void ForgetWaves();

    bool m_bPlaying = false;

protected:
    ~EskSoundRecorder() = default;

    virtual void Record(const Call& call) = 0;

private:
    // Records a call on a wave handle, with its number and the file it was opened from.
    void RecordWave(Call call, HDSWAVE wave);

    std::map<size_t, std::string> m_paths;
    std::map<size_t, bool> m_playing;
    size_t m_nWaves = 0;
};
