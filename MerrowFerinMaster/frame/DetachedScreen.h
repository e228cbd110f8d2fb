// The frame a screen task sees, without the game frame: the story's tools, benchmarks and headless tests run
// the adventure over it. No sound and no settings file; a window and device only when the owner sets them.
#pragma once

#include "frame/ScreenTask.h"

#include "OrnBase/CIdxRead.h"

#include <string>

class CDetachedScreen : public IScreenFrame
{
public:
    CDetachedScreen() = default;
    virtual ~CDetachedScreen() = default;
    CDetachedScreen(const CDetachedScreen&) = delete;
    CDetachedScreen& operator=(const CDetachedScreen&) = delete;

    HWND GetHWND() const override { return m_hWnd; }
    IDirect3DDevice8* GetDevice() const override { return m_pDevice; }
    const char* GetProgramFolder() const override { return m_folder.c_str(); }
    const CIdxRead* GetBaseTable() const override { return &m_base; }
    CBgmChannel* GetBgmChannel() const override { return nullptr; }
    CDS* GetSound() const override { return nullptr; }
    GameState* GetGameState() const override { return m_pState; }
    void PlaySystemSound(int) override {}
    LONG SaveSettings() override { return 0; }
    LONG ChangeScreenMode(const void*) override { return 0; }
    TaskRequest& GetTaskRequest() override { return m_request; }
    BOOL IsFullScreen() const override { return FALSE; }
    void Pause(BOOL) override {}
    void PostClose() override {}
    void PresentGDISurface() override {}

    // Ends with a separator.
    std::string m_folder;
    CIdxRead m_base;
    GameState* m_pState = nullptr; // not owned
    TaskRequest m_request{};
    HWND m_hWnd = nullptr;
    IDirect3DDevice8* m_pDevice = nullptr;
};
