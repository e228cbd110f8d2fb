// The base of the screen tasks that draw through a 2D manager of their own, with the handlers they share, and
// the part of the game frame those tasks use.
#pragma once

#include "frame/CTask.h"

#include <string>

class CBgmChannel;
class CDS;
class CGMan;
class CIdxRead;
struct GameState;

// What a screen task uses of the game frame. The game's tasks reach CGameFrame through it; tests give their
// own, so that a task under test never reaches for a frame it does not have.
class IScreenFrame
{
public:
    virtual HWND GetHWND() const = 0;
    virtual IDirect3DDevice8* GetDevice() const = 0;
    // Ends with a separator.
    virtual const char* GetProgramFolder() const = 0;
    // Tasks select sections on copies of it.
    virtual const CIdxRead* GetBaseTable() const = 0;
    virtual CBgmChannel* GetBgmChannel() const = 0;
    // The frame's sound object.
    virtual CDS* GetSound() const = 0;
    virtual GameState* GetGameState() const = 0;
    // Unless sound effects are off: system sound n (0 focus, 1 decide, 2 cancel).
    virtual void PlaySystemSound(int n) = 0;
    // Writes the settings file.
    virtual LONG SaveSettings() = 0;
    // The settings screen's result: ints 0-13 of a settings record.
    virtual LONG ChangeScreenMode(const void* settings) = 0;
    // The frame's pending request, read and cleared at the start of the next frame.
    virtual TaskRequest& GetTaskRequest() = 0;
    virtual BOOL IsFullScreen() const = 0;
    // While paused the frame neither updates nor draws.
    virtual void Pause(BOOL pause) = 0;
    virtual void PostClose() = 0;
    // Presents black frames until the surface the desktop showed is the front one again, stopping at the
    // first present that fails.
    virtual void PresentGDISurface() = 0;

protected:
    ~IScreenFrame() = default;
};

// The game frame as a screen task sees it.
class CGameFrameScreen final : public IScreenFrame
{
public:
    explicit CGameFrameScreen(CGameFrame* frame) : m_pFrame(frame) {}

    HWND GetHWND() const override;
    IDirect3DDevice8* GetDevice() const override;
    const char* GetProgramFolder() const override;
    const CIdxRead* GetBaseTable() const override;
    CBgmChannel* GetBgmChannel() const override;
    CDS* GetSound() const override;
    GameState* GetGameState() const override;
    void PlaySystemSound(int n) override;
    LONG SaveSettings() override;
    LONG ChangeScreenMode(const void* settings) override;
    TaskRequest& GetTaskRequest() override;
    BOOL IsFullScreen() const override;
    void Pause(BOOL pause) override;
    void PostClose() override;
    void PresentGDISurface() override;

private:
    CGameFrame* m_pFrame;
};

class CScreenTask : public CTask
{
public:
    // screen NULL: the game frame's own view.
    CScreenTask(CGameFrame* frame, IScreenFrame* screen);
    // Deletes the manager with its objects.
    ~CScreenTask() override;

    // The manager's results; 0 while the task has no manager.
    LONG OnValidateDevice(IDirect3DDevice8* device) override;
    LONG OnScene() override;
    LONG OnInvalidateDevice() override;
    // The manager's objects advance by the elapsed time.
    LONG OnUpdateFrame(float elapsedSeconds) override;

    CGMan* GetManager() const { return m_pGMan; }
    TaskEntry* GetEntry() const { return m_pEntry; }

protected:
    // As OnUpdateFrame, but ten times as fast while Control is down or was pressed since the last look.
    LONG UpdateWithControlBoost(float elapsedSeconds);
    // Replaces the manager by a new one on the game window and device; VQERR_OUT_OF_MEMORY when it cannot be
    // made.
    LONG CreateManager();
    IScreenFrame& Screen() const { return *m_pScreen; }
    // The program folder followed by the parts.
    std::string ProgramPath(const char* part1, const char* part2 = nullptr) const;
    // The colour depth's section of the table (TEX32 or TEX16); FALSE when the table lacks it.
    BOOL OpenTextureSection(const CIdxRead& table) const;
    GameState& State() const;

    TaskEntry* m_pEntry = nullptr;
    CGMan* m_pGMan = nullptr;

private:
    CGameFrameScreen m_frameScreen;
    IScreenFrame* m_pScreen;
};

// Whole milliseconds of an elapsed time, as the managers count it.
DWORD ElapsedMilliseconds(float elapsedSeconds);
