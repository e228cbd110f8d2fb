// The break between parts of the story: the eyecatch picture with its buttons to load, save, change the
// settings, return to the title or go on. The eyecatch number comes as the entry's param; going on, once the
// question is answered yes, plays the picture out and starts the adventure.
#pragma once

#include "frame/ScreenTask.h"

#include "Orn2DGrp/CGObj.h"

#include <string>

class CEyecatchTask : public CScreenTask
{
public:
    enum : DWORD
    {
        EYECATCH_GO_ON_ASKED = 0x1,    // the go-on question is out; its answer comes as the entry's param
        EYECATCH_SETTINGS_SHOWN = 0x2, // the settings screen covers the hidden picture
        EYECATCH_BUTTON_TAKEN = 0x4,   // a button acted in this frame
    };

    // Button ids of the eyecatch layouts.
    enum : LONG
    {
        EYECATCH_LOAD = 104,
        EYECATCH_SAVE = 105,
        EYECATCH_SETTINGS = 106,
        EYECATCH_TITLE = 107,
        EYECATCH_NEXT = 108,
    };

    explicit CEyecatchTask(CGameFrame* frame, IScreenFrame* screen = nullptr);

    LONG Init(TaskEntry* entry) override;
    // Timed effects run ten times as fast while Control is down.
    LONG OnUpdateFrame(float elapsedSeconds) override;
    void OnUser(UINT msg, WPARAM wParam, LPARAM lParam) override;

    DWORD GetState() const { return m_dwState; }
    HGOBJ GetPicture() const { return m_hPicture; }
    LONG GetPressed() const { return m_nPressed; }
    int32_t GetNumber() const { return m_nNumber; }
    // The program path of the last picture Init asked for ("" before).
    const std::string& GetPictureName() const { return m_pictureName; }

private:
    void Act(LONG id);

    DWORD m_dwState = 0;
    HGOBJ m_hPicture = nullptr;
    LONG m_nPressed = -1;
    int32_t m_nNumber = 0;
    std::string m_pictureName;
};
