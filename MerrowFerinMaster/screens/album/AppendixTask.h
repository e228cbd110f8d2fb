// The album: the game's pictures and movies by category, and a player for its music tracks. The title starts
// it; leaving fades everything out and returns to the title.
#pragma once

#include "frame/ScreenTask.h"
#include "screens/album/AlbumPage.h"

#include "Orn2DGrp/CGObj.h"

#include <memory>
#include <string>
#include <vector>

class CAlbumBgmPlayer;
class CMMTimer;

class CAppendixTask : public CScreenTask, public IAlbumOwner
{
public:
    enum : LONG
    {
        ALBUM_LEAVE = 200,
    };
    // The leave button's wait for the fades before the title comes back.
    static constexpr DWORD kLeaveMs = 400;

    explicit CAppendixTask(CGameFrame* frame, IScreenFrame* screen = nullptr);
    // Cancels a pending leave: its message must not reach whatever task follows.
    ~CAppendixTask() override;

    LONG Init(TaskEntry* entry) override;
    LONG OnUpdateFrame(float elapsedSeconds) override;
    void OnKeyUp(int virtualKey, LPARAM lParam) override;
    void OnLButtonUp(UINT keyFlags, POINT pt) override;
    void OnUser(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // On every button set of the album; a set without the button is left alone.
    void LockButton(LONG id, bool on);
    void EnableButton(LONG id, bool on);
    // Every button set plays its out part.
    void FadeOutButtons();

    // IAlbumOwner
    CGMan& AlbumManager() override { return *m_pGMan; }
    CIdxRead& AlbumTable() override { return *m_pTable; }
    const std::string& AlbumFolder() const override { return m_strFolder; }
    IScreenFrame& AlbumScreen() override { return Screen(); }
    void RequestAlbumTask(int id, int mode, DWORD param) override;
    void SendAlbumTimer(WPARAM wParam) override;

    CAlbumPage* GetPage() const { return m_pPage.get(); }
    CAlbumBgmPlayer* GetPlayer() const { return m_pPlayer.get(); }
    const std::vector<HGOBJ>& GetButtonSets() const { return m_rats; }
    bool IsLeaving() const { return m_bLeaving; }

private:
    LONG OpenButtonSets();
    void Leave();
    void CancelLeave();
    // Drops the page and the player before their objects' manager goes.
    void ReleaseParts();

    std::unique_ptr<CIdxRead> m_pTable;
    std::vector<HGOBJ> m_rats;
    std::unique_ptr<CAlbumPage> m_pPage;
    std::unique_ptr<CAlbumBgmPlayer> m_pPlayer;
    std::string m_strFolder;
    // Kept with the task: the leave event lives no longer than the album that waits for it.
    std::unique_ptr<CMMTimer> m_pTimer;
    void* m_pLeaveEvent = nullptr;
    bool m_bLeaving = false;
};
