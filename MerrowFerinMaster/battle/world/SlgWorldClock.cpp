// The start-of-battle screen: what the first battle frame puts up beside the HUD panels. Nothing here stops a
// battle: a picture or texture that does not load stays none and its users skip it.
#include "battle/world/SlgWorld.h"
#include "battle/world/ui/SlgUiPaths.h"

#include "Orn2DGrp/CGMan.h"
#include "OrnApp/CD3DFrame.h"
#include "OrnBase/ArxIOProc.h"
#include "OrnBase/CLog.h"
#include "OrnBase/CMem.h"

#include "platform/d3dx8tex.h"

#include "SlgKeys.h"

namespace {

constexpr DWORD kFadeMs = 1000;
constexpr DWORD kTopPriority = 0xFFFFFFFF;

IDirect3DTexture8* LoadStripTexture(IDirect3DDevice8* device, const char* path)
{
    if (!path || !path[0])
    {
        LogFailure("CSlgWorld", "a strip texture has no file; shapes are drawn without it");
        return nullptr;
    }
    CMem file;
    if (const ErrorCode e = LoadToCMem(path, &file))
    {
        LogFailure("CSlgWorld", "strip texture %s cannot be read (0x%08X)", path, static_cast<unsigned>(e));
        return nullptr;
    }
    IDirect3DTexture8* texture = nullptr;
    const HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(
        device, file.GetPtr(), file.GetSize(), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN,
        D3DPOOL_MANAGED, D3DX_FILTER_LINEAR, D3DX_DEFAULT, 0, nullptr, nullptr, &texture);
    if (FAILED(hr) || !texture)
    {
        LogFailure("CSlgWorld", "strip texture %s is not a usable texture (0x%08X)", path,
                   static_cast<unsigned>(hr));
        return nullptr;
    }
    return texture;
}

} // namespace

void CSlgWorld::SetupBattleClock()
{
    // The colour is cleared too: a stage whose sky leaves part of the screen open would otherwise keep every
    // earlier frame there.
    if (m_services.Frame())
        m_services.Frame()->SetDeviceClearParam(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    auto path = [this](int row) { return m_services.UiPath(SLGUI_SLGTEXTURE, row); };

    // A second set-up replaces what the first made rather than leaving it on screen.
    for (IDirect3DTexture8*& texture : m_pStripTextures)
    {
        if (texture)
            texture->Release();
        texture = nullptr;
    }
    if (m_services.GMan())
    {
        m_services.GMan()->CloseGObj(m_hEmptyText);
        m_services.GMan()->CloseGObj(m_hEndingPicture);
    }
    m_hEmptyText = m_hEndingPicture = nullptr;
    m_clock.ClosePictures(m_services.GMan());

    if (m_services.GMan())
    {
        m_hEmptyText = m_services.GMan()->CreateTextObj("", 0, 0, 0);
        if (m_hEmptyText)
            m_services.GMan()->Show(m_hEmptyText, TRUE);
    }
    if (m_services.Device())
        for (int i = 0; i < 2; i++)
            m_pStripTextures[i] =
                LoadStripTexture(m_services.Device(), path(slgkey::uipath::slgtexture::kStrips + i));
    if (!m_services.GMan())
        return;

    CGMan& gman = *m_services.GMan();
    m_clock.OpenPictures(gman, m_services.UiPaths());

    // A black screen that fades to show the stage; the ending fades it back in.
    HGOBJ fade = gman.CreatePrimeObj(4, D3DPT_TRIANGLESTRIP, 0xFF000000);
    if (!fade)
    {
        LogFailure("CSlgWorld", "the fade quad cannot be made (0x%08X)",
                   static_cast<unsigned>(gman.GetLastError()));
        return;
    }
    if (tagVSprite* v = gman.LockPrimeVertex(fade, TRUE))
    {
        const float corners[4][2] = {{0.0f, 0.0f},
                                     {SLG_LAYOUT_WIDTH, 0.0f},
                                     {0.0f, SLG_LAYOUT_HEIGHT},
                                     {SLG_LAYOUT_WIDTH, SLG_LAYOUT_HEIGHT}};
        for (int i = 0; i < 4; i++)
            v[i] = tagVSprite{corners[i][0], corners[i][1], 0.0f, 1.0f, 0xFFFFFF00, 0, 0.0f, 0.0f};
        gman.LockPrimeVertex(fade, FALSE);
    }
    gman.SetEffect(fade, GOBJ_EFFECT_FADEOUT, kFadeMs, 0, 0);
    gman.SetPriority(fade, kTopPriority);
    m_hEndingPicture = fade;
}
