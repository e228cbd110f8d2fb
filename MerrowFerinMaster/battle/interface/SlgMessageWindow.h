// The window in which the units' pilots speak: up to four text lines, newest on top, the speaker's face and
// an optional marker, a short sound for each message and the speaker's voice. A request becomes the one
// pending message; the pending message is shown at most every 0.1 s. A message does not cut into a
// higher-priority one that is still up or still speaking, and a speaker does not talk over itself.
//
// The priority word of a message: bits 0-15 the priority, bit 30 marker B, bit 31 marker A (only without
// marker B).
#pragma once

#include "battle/units/SlgObject.h"

#include "Orn2DGrp/CGObj.h"
#include "OrnBase/CMem.h"

#include <cstdint>

class CSlgMessageWindow : public CSlgObject, public ISlgMessageWindow
{
public:
    static constexpr int kSlots = 8;
    static constexpr int kLines = 4;
    static constexpr int kTextChars = 49; // a text keeps at most this many bytes
    static constexpr int kPathChars = 260;
    static constexpr int kFaceCache = 128;
    static constexpr uint32_t kMarkerA = 0x80000000u;
    static constexpr uint32_t kMarkerB = 0x40000000u;
    static constexpr float kLineSeconds = 5.0f;
    static constexpr float kDisplayInterval = 0.1f;
    static constexpr float kVoiceSeconds = 10.0f;
    static constexpr float kSilentSeconds = 3.0f;
    static constexpr float kShownThreshold = 0.0001f;
    static constexpr DWORD kFadeInMs = 100;
    static constexpr DWORD kFadeOutMs = 200;
    // Above the background: the face, the markers and the texts.
    static constexpr DWORD kFaceAbove = 4;
    static constexpr DWORD kMarkerAbove = 6;
    static constexpr DWORD kTextAbove = 8;
    // Sound elements of a message with and without a marker.
    static constexpr int kSoundMarked = 4;
    static constexpr int kSoundPlain = 5;

    struct Slot
    {
        uint16_t nPriority = 0;
        int nVoiceSlot = -1;
        float fTimer = 0.0f;
        uint32_t hSound = 0; // SoundHandle of the speaker's voice
    };

    struct Message
    {
        uint32_t dwPriority = 0;
        char szText1[kTextChars + 1] = {};
        char szText2[kTextChars + 1] = {};
        char szFace[kPathChars + 1] = {};
        uint32_t dwColour = 0;
        // The whole voice path, joined at the request: the speaker may be gone by the time it is shown.
        char szVoice[kPathChars + 1] = {};
        int nVoice = -1;
        int nVoiceCount = 0;
        int nVoiceSlot = -1;
        SlgHandle hUnit;
        int nRow = -1;
        int nLine = -1;
    };

    CSlgMessageWindow(CSlgWorld* world, SlgObjectDesc& desc);
    ~CSlgMessageWindow() override;

    void Update(float elapsed) override;
    void Draw() override {}

    // ISlgMessageWindow: the request, its result dropped.
    void ShowMessage(const char* text1, const char* text2, const char* face, uint32_t priority,
                     uint32_t colour, const char* const* voiceNames, int voice, int voiceCount, int voiceSlot,
                     const SlgHandle& unit, int row, int line) override;
    // 1 when the message became the pending message, 0 when it was refused.
    int Request(const char* text1, const char* text2, const char* face, uint32_t priority, uint32_t colour,
                const char* const* voiceNames, int voice, int voiceCount, int voiceSlot,
                const SlgHandle& unit, int row, int line);

    // c - c / 4 in each of red, green and blue, alpha 0xFF.
    static DWORD Dim(DWORD colour);

    // --- Pictures ---
    HGOBJ m_hBack = nullptr;
    HGOBJ m_hFrame = nullptr;
    HGOBJ m_hFace = nullptr;
    HGOBJ m_hMarker[2] = {}; // A, B: open only while the message has them
    HGOBJ m_hText[kLines] = {};
    CMem m_markerFile[2];
    // --- Display slots ---
    Slot m_slots[kSlots];
    int m_nSlot = 0;
    // --- Lines ---
    int m_nNewest = 0;
    float m_fLine[kLines] = {};
    DWORD m_dwLineColour[kLines] = {};
    int m_bTwoLines = 0;
    int m_bShown = 0;
    int m_bMarkerA = 0;
    int m_bMarkerB = 0;
    // --- Pending message ---
    Message m_pending;
    int m_bPending = 0;
    float m_fSinceDisplay = 0.0f;
    // --- Face cache: names from the pool, files loaded on first use ---
    char* m_pFaceNames[kFaceCache] = {};
    CMem m_faceFiles[kFaceCache];
    int m_nFaces = 0;

private:
    // The refusals a request and a display share.
    int IsRefused(uint16_t priority, int voice, int voiceCount, int voiceSlot) const;
    void Display();
    void WriteLine(const char* text, int x, const int ys[kLines], DWORD colour, int keepPrevious);
    void PlaceTexts(const int x[kLines], const int y[kLines]);
    // The file image of a face, loaded on first use; null when it cannot be had.
    const CMem* FindFace(const char* name);
    void ShowMarker(int which, int want);
    void CloseMarkers();
    void SetShown(int shown);
    void Close(HGOBJ& h);
};
