/*
 * Holds the battle's shared services. Attach copies the load setup's frame, device, manager and
 * window pointers. The params, sound, UI paths, stage managers and fonts are owned here. Each
 * Delete or Release method frees its part and nulls the pointer, so calling it again does nothing.
 */
#include "battle/world/SlgServices.h"
#include "battle/world/SlgWorld.h"
#include "battle/world/load/SlgParams.h"
#include "battle/world/sound/SlgSoundMan.h"
#include "battle/world/ui/SlgUiPaths.h"

#include "Orn2DGrp/CGMan.h"
#include "Orn3DGrp/CDebris.h"
#include "Orn3DGrp/CEffect.h"
#include "Orn3DGrp/CFlare.h"

void CSlgServices::Attach(const SlgLoadSetup& setup)
{
    m_pFrame = setup.pFrame;
    m_pTask = setup.pTask;
    m_pDevice = setup.pDevice;
    m_pDS = setup.pDS;
    m_pGMan = setup.pGMan;
    m_pObjMgr = setup.pObjMgr;
    m_pScene = setup.pScene;
    m_pBgScene = setup.pBgScene;
    m_hWnd = setup.hWnd;
}

void CSlgServices::ApplyVolumes() const
{
    // Without a sound manager no volume is set.
    if (!m_pSound)
        return;
    // An attenuation of 0 is full volume: a kind switched off is silenced, not played at full volume.
    m_pSound->SetBgmVolume(m_sound.bMusicOff ? CSlgSoundMan::kSilentAttenuation : m_sound.nMusicVolume);
    m_pSound->SetVoiceVolume(m_sound.bVoiceOff ? CSlgSoundMan::kSilentAttenuation : m_sound.nVoiceVolume);
    m_pSound->SetSeVolume(m_sound.bEffectsOff ? CSlgSoundMan::kSilentAttenuation : m_sound.nEffectsVolume);
}

void CSlgServices::PlaceEffect(Handle<tagEffect> effect, const XMath::Matrix& matrix) const
{
    // A missing effect manager or a null effect handle is skipped quietly.
    if (m_pEffect && !effect.IsNull())
        m_pEffect->SetWorldMatrix(effect, matrix);
}

void CSlgServices::StopEffect(Handle<tagEffect> effect) const
{
    if (m_pEffect && !effect.IsNull())
        m_pEffect->Stop(effect);
}

void CSlgServices::DeleteParams()
{
    // Deleting a null pointer does nothing, so a repeated call is harmless.
    delete m_pParams;
    m_pParams = nullptr;
}

void CSlgServices::DeleteSound()
{
    if (m_pSound)
    {
        // The manager is cleared before it is deleted.
        m_pSound->Clear();
        delete m_pSound;
        m_pSound = nullptr;
    }
}

void CSlgServices::DeleteUiPaths()
{
    delete m_pUiPaths;
    m_pUiPaths = nullptr;
}

namespace {

// A stage manager gives back its device resources before it goes.
template <class Manager>
void ReleaseAndDelete(Manager*& manager)
{
    if (!manager)
        return;
    // Device resources are given back before the object is deleted.
    manager->Release();
    delete manager;
    manager = nullptr;
}

} // namespace

void CSlgServices::DeleteStageManagers()
{
    ReleaseAndDelete(m_pDebris);
    ReleaseAndDelete(m_pEffect);
    ReleaseAndDelete(m_pFlare);
}

void CSlgServices::ReleaseFonts()
{
    // Each font made for the battle is a GDI object and is deleted with DeleteObject.
    for (HFONT& font : m_hFonts)
    {
        if (font)
            DeleteObject(font);
        font = nullptr;
    }
    if (m_pGMan)
    {
        // The 2D manager gets back the font it had before, with smoothing on.
        m_pGMan->SetFont(m_hPrevFont);
        m_pGMan->SetFontSmooth(TRUE);
    }
    m_hPrevFont = nullptr;
}
