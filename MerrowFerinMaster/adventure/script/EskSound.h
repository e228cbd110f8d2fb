// The sound operations of the scenario interpreter: the frame's music channel and its sound object. The game
// plays through the frame; tests and tools put a recorder in its place.
#pragma once

#include "OrnSnd/CDS.h"

class CBgmChannel;

class IEskSound
{
public:
    // The music channel (CBgmChannel).
    virtual BOOL BgmOpen(const char* path) = 0;
    virtual BOOL BgmPlay(DWORD flags, DWORD fadeInMs) = 0;
    virtual BOOL BgmStop() = 0;
    virtual BOOL BgmClose() = 0;
    virtual BOOL BgmSetVolume(LONG value, int mode, DWORD ms) = 0;
    virtual BOOL BgmIsPlaying() = 0;
    virtual BOOL BgmSetFadeOut(DWORD ms) = 0;
    // Waves of the sound object (CDS).
    virtual HDSWAVE OpenWave(const char* path, DWORD flags) = 0;
    virtual BOOL CloseWave(HDSWAVE wave) = 0;
    virtual BOOL PlayWave(HDSWAVE wave, DWORD flags, DWORD ms) = 0;
    virtual BOOL StopWave(HDSWAVE wave) = 0;
    virtual BOOL IsPlaying(HDSWAVE wave) = 0;
    virtual BOOL SetVolume(HDSWAVE wave, LONG value, int mode, DWORD ms) = 0;

protected:
    ~IEskSound() = default;
};

// Over the frame's channel and sound object; either may be missing, and then its calls fail.
class CEskFrameSound final : public IEskSound
{
public:
    CEskFrameSound(CBgmChannel* bgm, CDS* ds) : m_pBgm(bgm), m_pDS(ds) {}

    BOOL BgmOpen(const char* path) override;
    BOOL BgmPlay(DWORD flags, DWORD fadeInMs) override;
    BOOL BgmStop() override;
    BOOL BgmClose() override;
    BOOL BgmSetVolume(LONG value, int mode, DWORD ms) override;
    BOOL BgmIsPlaying() override;
    BOOL BgmSetFadeOut(DWORD ms) override;
    HDSWAVE OpenWave(const char* path, DWORD flags) override;
    BOOL CloseWave(HDSWAVE wave) override;
    BOOL PlayWave(HDSWAVE wave, DWORD flags, DWORD ms) override;
    BOOL StopWave(HDSWAVE wave) override;
    BOOL IsPlaying(HDSWAVE wave) override;
    BOOL SetVolume(HDSWAVE wave, LONG value, int mode, DWORD ms) override;

private:
    CBgmChannel* m_pBgm;
    CDS* m_pDS;
};
