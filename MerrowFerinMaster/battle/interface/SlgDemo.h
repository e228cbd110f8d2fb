// The battle's cut-ins: short scripted scenes inside a battle. Black bars close in from the top and the
// bottom, the units stop, and the camera swings from one unit to the next while a face and four lines of
// text appear above the lower bar, each entry with its voice and the whole scene with its music. There is
// one scene for the start of the battle and one for each of its seven outcomes.
#pragma once

#include "battle/units/SlgObject.h"
#include "battle/world/sound/SlgSoundMan.h"

#include "Orn2DGrp/CGObj.h"

#include <string>
#include <vector>

class CIdxRead;

class CSlgDemo : public CSlgObject, public ISlgCutIn
{
public:
    static constexpr uint8_t kType = SLGTYPE_HUDTEXT;
    static constexpr int kSections = 8;
    // Far more than any scene needs; a count beyond it is a damaged table.
    static constexpr int kMaxEntries = 64;
    static constexpr int kMaxFaces = 256;
    static constexpr int kTexts = 4;
    static constexpr int kTextSize = 50;
    static constexpr int kVoiceSize = 32;
    static constexpr float kLeadIn = 2.5f;
    static constexpr float kBarSpeed = 4.0f;
    // The band between the bars is this part of the screen's width high.
    static constexpr float kBandRatio = 0.60240966f;
    static constexpr float kPitchLimit = 1.2566371f;
    static constexpr DWORD kImageFadeMs = 100;

    struct Entry
    {
        uint16_t nUnitId = 0xFFFF; // 0xFFFF: none
        uint16_t nFace = 0;
        int nVoiceSlot = -1; // -1: no voice
        char szVoice[kVoiceSize] = {};
        float fYaw = 0.0f; // radians
        float fPitch = 0.0f;
        float fDistance = 0.0f;
        char szText[kTexts][kTextSize] = {};
        float fDuration = 0.0f; // seconds
        float fExplodeAfter = 0.0f;
        DWORD dwColour = 0xFF000000;
    };
    struct Section
    {
        std::string music; // joined path, "NULL" or empty for none
        float fMinimum = 0.0f;
        std::vector<Entry> entries;
    };

    enum State
    {
        IDLE,    // no scene
        LEAD_IN, // the bars close, the scene waits to start
        ENTRIES, // the entries play one after another
        WAITING, // all entries shown; the scene runs on to its minimum length
    };

    CSlgDemo(CSlgWorld* world, SlgObjectDesc& desc);
    ~CSlgDemo() override;

    // 1 when both tables were read whole and the pictures made; 0 leaves nothing loaded.
    int Load(const char* cutInTable, const char* faceSetTable);
    // ISlgCutIn: the lead-in of scene kind; 0 when nothing is loaded, the kind is not a scene or one runs.
    int Start(int kind) override;
    // Escape: the scene ends at its next update.
    void End() override { Skip(); }
    // The first entry of a scene; 0 when one runs already or the section is not a scene.
    int Play(int section);
    void Update(float elapsed) override;
    void Draw() override {}
    void Skip() { m_bSkip = 1; }
    // Stops the music and gives back the pictures and the tables.
    void Release();

    int IsLoaded() const { return m_bLoaded; }
    State GetState() const { return m_state; }
    int GetSection() const { return m_nSection; }
    int GetEntry() const { return m_nEntry; }
    const Section& GetSectionData(int i) const { return m_sections[i]; }

    Section m_sections[kSections];
    std::vector<std::string> m_faces; // joined paths, empty for a face the set does not name
    State m_state = IDLE;
    int m_nSection = -1;
    int m_nRequested = -1;
    int m_bLoaded = 0;
    float m_fTimer = 0.0f; // within the entry (or the lead-in)
    float m_fClock = 0.0f; // since the scene started: measured against its minimum length
    int m_nEntry = 0;
    int m_bImagesShown = 0;
    HGOBJ m_hImageA = nullptr;
    HGOBJ m_hImageB = nullptr;
    HGOBJ m_hFace = nullptr;
    HGOBJ m_hTexts[kTexts] = {};
    HGOBJ m_hBars = nullptr;
    float m_fBarTop = 0.0f;
    float m_fBarBottom = 0.0f;
    float m_fBarOpacity = 1.0f;
    float m_fBarSpeed = 0.0f;
    SoundHandle m_hMusic = 0;
    SoundHandle m_hVoice = 0;
    int m_nVoiceEntry = -1; // the entry whose voice m_hVoice is
    int m_bSkip = 0;
    int m_bConsoleHidden = 0;

private:
    int ReadFaces(const char* path);
    int ReadSections(const char* path);
    int ReadSection(const CIdxRead& table, int index);
    void CreatePictures();
    void UpdateBars();
    // The entry's face and texts on screen.
    void ShowEntry(const Entry& entry);
    // The camera on the entry's unit. always 0: nothing without a unit, and angles and distance all 0 keep
    // the camera's own.
    void AimCamera(const Entry& entry, int always);
    void PlayVoice(const Entry& entry);
    void FadeOutImages();
    void HideImages();
    void Finish();
    // After the opening scene: the start unit selected and in view, unless the scene ran to its end on a
    // player unit.
    static void ReturnToStartUnit(CSlgWorld& w, int skipped);
    float Scale() const;
};
