/*
 * Implements each sound call by reporting it to the derived class's Record and returning success,
 * so nothing is played. Wave handles are plain counters cast to handles, and two maps keyed by
 * that number keep the opened file and whether the wave is playing. That state answers IsPlaying
 * and lets later calls on a wave carry its file. ForgetWaves clears both maps and the counter.
 */
#include "EskSoundRecorder.h"

BOOL EskSoundRecorder::BgmOpen(const char* path)
{
    Record({.kind = ESK_SOUND_BGM_OPEN, .path = path});
    return TRUE;
}

BOOL EskSoundRecorder::BgmPlay(DWORD flags, DWORD fadeInMs)
{
    m_bPlaying = true;
    Record({.kind = ESK_SOUND_BGM_PLAY, .flags = flags, .ms = fadeInMs});
    return TRUE;
}

BOOL EskSoundRecorder::BgmStop()
{
    m_bPlaying = false;
    Record({.kind = ESK_SOUND_BGM_STOP});
    return TRUE;
}

BOOL EskSoundRecorder::BgmClose()
{
    m_bPlaying = false;
    Record({.kind = ESK_SOUND_BGM_CLOSE});
    return TRUE;
}

BOOL EskSoundRecorder::BgmSetVolume(LONG value, int mode, DWORD ms)
{
    Record({.kind = ESK_SOUND_BGM_VOLUME, .value = value, .mode = mode, .ms = ms});
    return TRUE;
}

BOOL EskSoundRecorder::BgmSetFadeOut(DWORD ms)
{
    Record({.kind = ESK_SOUND_BGM_FADE_OUT, .ms = ms});
    return TRUE;
}

HDSWAVE EskSoundRecorder::OpenWave(const char* path, DWORD flags)
{
    // Pre-increment makes the first handle 1, so a wave handle is never 0.
    const size_t number = ++m_nWaves;
    // Stored as a std::string copy, so the path outlives the caller's buffer and later records can
    // point into it.
    m_paths[number] = path;
    Record({.kind = ESK_SOUND_WAVE_OPEN, .path = path, .wave = number, .flags = flags});
    return reinterpret_cast<HDSWAVE>(number);
}

void EskSoundRecorder::RecordWave(Call call, HDSWAVE wave)
{
    call.wave = reinterpret_cast<size_t>(wave);
    const auto known = m_paths.find(call.wave);
    // The pointer refers to the string held in m_paths and stays valid only until ForgetWaves
    // clears the map.
    call.path = known == m_paths.end() ? nullptr : known->second.c_str();
    Record(call);
}

BOOL EskSoundRecorder::CloseWave(HDSWAVE wave)
{
    // Closing leaves the path in m_paths, so a call on a closed handle is still recorded with its
    // file.
    m_playing[reinterpret_cast<size_t>(wave)] = false;
    RecordWave({.kind = ESK_SOUND_WAVE_CLOSE}, wave);
    return TRUE;
}

BOOL EskSoundRecorder::PlayWave(HDSWAVE wave, DWORD flags, DWORD ms)
{
    m_playing[reinterpret_cast<size_t>(wave)] = true;
    RecordWave({.kind = ESK_SOUND_WAVE_PLAY, .flags = flags, .ms = ms}, wave);
    return TRUE;
}

BOOL EskSoundRecorder::StopWave(HDSWAVE wave)
{
    m_playing[reinterpret_cast<size_t>(wave)] = false;
    RecordWave({.kind = ESK_SOUND_WAVE_STOP}, wave);
    return TRUE;
}

BOOL EskSoundRecorder::IsPlaying(HDSWAVE wave)
{
    const auto known = m_playing.find(reinterpret_cast<size_t>(wave));
    // A handle never played, or not known at all, reports FALSE.
    return known != m_playing.end() && known->second ? TRUE : FALSE;
}

BOOL EskSoundRecorder::SetVolume(HDSWAVE wave, LONG value, int mode, DWORD ms)
{
    RecordWave({.kind = ESK_SOUND_WAVE_VOLUME, .value = value, .mode = mode, .ms = ms}, wave);
    return TRUE;
}

void EskSoundRecorder::ForgetWaves()
{
    m_paths.clear();
    m_playing.clear();
    m_nWaves = 0;
}
