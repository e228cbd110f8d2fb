// The managers a battle draws, sounds and reads its tables with: the frame and device the battle task hands
// over, the 2D and model managers with their scenes, the effect, debris and flare managers, the sounds with
// their settings, the parameters, the UI paths and the fonts. The world owns one; the units and the panels
// reach every manager through it.
//
// The world's release gives back what the loader made here (effects, debris, flare, sounds, paths,
// parameters, fonts) in its own order; the task's managers are only borrowed.
#pragma once

#include "battle/world/ui/SlgUiPaths.h"

#include "Orn3DGrp/Handle.h"
#include "Orn3DGrp/XMath.h"

#include "platform/gdi.h"
#include "platform/types.h"

class CD3DFrame;
class CGMan;
class CMObjMgr;
class CMScene;
class CEffect;
class CDebris;
class CFlare;
class CDS;
class CTask;
class CSlgSoundMan;
class CSlgParams;
struct IDirect3DDevice8;
struct SlgLoadSetup;

// The player's sound settings: attenuations and the switches that silence a kind.
struct SlgSoundSettings
{
    int nMusicVolume = 0;
    int bMusicOff = 0;
    int nVoiceVolume = 0;
    int bVoiceOff = 0;
    int nEffectsVolume = 0;
    int bEffectsOff = 0;
};

class CSlgServices
{
public:
    // Takes the battle task's managers from the set-up (the loader's first step).
    void Attach(const SlgLoadSetup& setup);

    CD3DFrame* Frame() const { return m_pFrame; }
    IDirect3DDevice8* Device() const { return m_pDevice; }
    CTask* Task() const { return m_pTask; }
    CDS* DS() const { return m_pDS; }
    HWND Window() const { return m_hWnd; }
    CGMan* GMan() const { return m_pGMan; }
    CMObjMgr* ObjMgr() const { return m_pObjMgr; }
    CMScene* Scene() const { return m_pScene; }
    CMScene* BgScene() const { return m_pBgScene; }
    CFlare* Flare() const { return m_pFlare; }
    CEffect* Effect() const { return m_pEffect; }
    CDebris* Debris() const { return m_pDebris; }
    CSlgSoundMan* Sound() const { return m_pSound; }
    CSlgParams* Params() const { return m_pParams; }
    CSlgUiPaths* UiPaths() const { return m_pUiPaths; }
    // A path of the UI path table; "" while there is no table.
    const char* UiPath(SlgUiSection section, int row) const
    {
        return m_pUiPaths ? m_pUiPaths->Get(section, row) : "";
    }
    // The large (0) and small (1) text fonts, and the 2D manager's own font they replaced.
    HFONT Font(int i) const { return m_hFonts[i]; }
    HFONT PrevFont() const { return m_hPrevFont; }

    void SetFrame(CD3DFrame* frame) { m_pFrame = frame; }
    void SetDevice(IDirect3DDevice8* device) { m_pDevice = device; }
    void SetWindow(HWND window) { m_hWnd = window; }
    void SetGMan(CGMan* gman) { m_pGMan = gman; }
    void SetObjMgr(CMObjMgr* objMgr) { m_pObjMgr = objMgr; }
    void SetScene(CMScene* scene) { m_pScene = scene; }
    void SetBgScene(CMScene* scene) { m_pBgScene = scene; }
    void SetFlare(CFlare* flare) { m_pFlare = flare; }
    void SetEffect(CEffect* effect) { m_pEffect = effect; }
    void SetDebris(CDebris* debris) { m_pDebris = debris; }
    void SetSound(CSlgSoundMan* sound) { m_pSound = sound; }
    void SetParams(CSlgParams* params) { m_pParams = params; }
    void SetUiPaths(CSlgUiPaths* paths) { m_pUiPaths = paths; }
    // The first font replaced is the manager's own, kept to be given back.
    void SetFonts(HFONT large, HFONT small, HFONT replaced)
    {
        if (m_hPrevFont == nullptr)
            m_hPrevFont = replaced;
        m_hFonts[0] = large;
        m_hFonts[1] = small;
    }

    // The sound settings.
    SlgSoundSettings& SoundSettings() { return m_sound; }
    const SlgSoundSettings& SoundSettings() const { return m_sound; }
    int MusicOff() const { return m_sound.bMusicOff; }
    int VoiceOff() const { return m_sound.bVoiceOff; }
    int EffectsOff() const { return m_sound.bEffectsOff; }
    // The sound manager when sound effects are on, else null: what every effect sound asks first.
    CSlgSoundMan* EffectSound() const { return m_sound.bEffectsOff ? nullptr : m_pSound; }
    // The same for the music and the voices.
    CSlgSoundMan* MusicSound() const { return m_sound.bMusicOff ? nullptr : m_pSound; }
    CSlgSoundMan* VoiceSound() const { return m_sound.bVoiceOff ? nullptr : m_pSound; }
    // The sound manager's three volumes from the settings; a kind switched off is silenced.
    void ApplyVolumes() const;

    // The effect instance moves to matrix, or stops, when there are effects and the handle names one.
    void PlaceEffect(Handle<tagEffect> effect, const XMath::Matrix& matrix) const;
    void StopEffect(Handle<tagEffect> effect) const;

    // Deletes what the loader made, each one forgotten.
    void DeleteParams();
    // Stops every sound first.
    void DeleteSound();
    void DeleteUiPaths();
    // The debris, the effects, then the flare.
    void DeleteStageManagers();
    // Deletes the two fonts and gives the 2D manager its own font back, smoothed again.
    void ReleaseFonts();

private:
    CD3DFrame* m_pFrame = nullptr;
    IDirect3DDevice8* m_pDevice = nullptr;
    CTask* m_pTask = nullptr;
    CDS* m_pDS = nullptr;
    HWND m_hWnd = nullptr;
    CGMan* m_pGMan = nullptr;
    CMObjMgr* m_pObjMgr = nullptr;
    CMScene* m_pScene = nullptr;
    CMScene* m_pBgScene = nullptr;
    CFlare* m_pFlare = nullptr;
    CEffect* m_pEffect = nullptr;
    CDebris* m_pDebris = nullptr;
    CSlgSoundMan* m_pSound = nullptr;
    CSlgParams* m_pParams = nullptr;
    CSlgUiPaths* m_pUiPaths = nullptr;
    HFONT m_hFonts[2] = {};
    HFONT m_hPrevFont = nullptr;
    SlgSoundSettings m_sound;
};
