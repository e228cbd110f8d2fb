/*
 * Plays scripted cut-in scenes over the battle. Load reads a face table and a cut-in table of
 * eight fixed sections, each with music, a minimum length and entries that give a unit, camera
 * angles, a face, a voice, a text colour, text lines and timing. Start holds the world and begins
 * a lead-in while the bars fade in; Update then calls Play, which shows the frame pictures and the
 * first entry and steps through the entries by duration, then waits out the section's minimum and
 * calls Finish. Finish gives the console back and stops the sounds. After the opening scene it
 * also restarts the stage music, resumes the units and fades the bars out; after any other scene
 * the clock stays held. Load must come before Start, and Release closes every picture and sound
 * handle.
 */
#include "battle/interface/SlgDemo.h"

#include "battle/world/SlgCamera.h"
#include "battle/world/SlgWorld.h"
#include "battle/world/ui/SlgUiPaths.h"

#include "SlgKeys.h"

#include "Orn2DGrp/CGMan.h"
#include "OrnBase/CIdxRead.h"
#include "OrnBase/CLog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kSource = "CSlgDemo";
// Indexed by section number. ReadSections requires each of these sections, read in this order.
constexpr const char* kSectionNames[CSlgDemo::kSections] = {
    "DEMO_START",   "DEMO_GENOCIDE", "DEMO_DESTROY",  "DEMO_DESTROY_NUM",
    "DEMO_ARRIVAL", "DEMO_PASSTIME", "DEMO_TIMEOVER", "DEMO_LOSE"};
constexpr float kDegrees = 3.14159265f / 180.0f;
// Longer unit symbols are cut to 15 bytes before they are parsed.
constexpr int kSymbolSize = 16;
constexpr DWORD kBarPriority = 0xFFFF;

// Up to three comma-separated integers; the number read.
int ReadTriple(const char* text, int values[3])
{
    // Missing values stay 0. Example: "90,30" fills 90 and 30, leaves 0 and returns 2; a null text
    // returns 0, and so does sscanf's negative result on empty text.
    values[0] = values[1] = values[2] = 0;
    if (!text)
        return 0;
    const int n = std::sscanf(text, "%d,%d,%d", &values[0], &values[1], &values[2]);
    return n < 0 ? 0 : n;
}

// text cut to fit size bytes without splitting a double-byte character; 0 when it had to be cut.
int CopyText(char* dest, size_t size, const char* text)
{
    // Steps over whole characters: a lead byte in either double-byte range with a byte after it
    // advances two, so the pair is kept or dropped together. The loop stops when the next
    // character and the terminator would not fit. Example: size 4 and "abcde" copy "abc" and
    // return 0.
    size_t i = 0;
    while (text[i])
    {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t n = ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && text[i + 1] ? 2 : 1;
        if (i + n >= size)
            break;
        i += n;
    }
    std::memcpy(dest, text, i);
    dest[i] = '\0';
    return text[i] == '\0';
}

bool IsNone(const std::string& path)
{
    // An empty path or the literal NULL means no file.
    return path.empty() || path == "NULL";
}

} // namespace

CSlgDemo::CSlgDemo(CSlgWorld* world, SlgObjectDesc& desc) : CSlgObject(world, desc, 0) {}

CSlgDemo::~CSlgDemo()
{
    if (m_bLoaded)
        Release();
}

float CSlgDemo::Scale() const
{
    // Without a world this falls back to the layout size, giving a scale of 1. Only the width
    // ratio is used.
    float width = SLG_LAYOUT_WIDTH;
    float height = SLG_LAYOUT_HEIGHT;
    if (m_pWorld)
        m_pWorld->GetBackBufferSize(width, height);
    return width / SLG_LAYOUT_WIDTH;
}

// ---------------------------------------------------------------------------------------------------------
// Loading

int CSlgDemo::Load(const char* cutInTable, const char* faceSetTable)
{
    // Reloading releases everything first.
    if (m_bLoaded)
        Release();
    m_nSection = -1;
    m_state = IDLE;
    // Faces are read before sections so ReadSection can check each entry's face index against the
    // face count. On any failure the partial tables are cleared and m_bLoaded stays 0.
    if (!m_pWorld || !cutInTable || !faceSetTable || !ReadFaces(faceSetTable) || !ReadSections(cutInTable))
    {
        for (Section& s : m_sections)
            s = Section();
        m_faces.clear();
        return 0;
    }
    CreatePictures();
    m_bImagesShown = 1;
    m_nRequested = -1;
    m_bSkip = 0;
    m_bLoaded = 1;
    return 1;
}

int CSlgDemo::ReadFaces(const char* path)
{
    CIdxRead table;
    if (table.Open(path) <= 0 || !table.OpenSection("DemoFaceSet"))
    {
        LogFailure(kSource, "face set %s has no DemoFaceSet section", path);
        return 0;
    }
    // A count outside 0..kMaxFaces fails the load. A face whose name or path cannot be read stays
    // an empty string, which ShowEntry skips.
    const int count = table.GetIntFromIdx(slgkey::faceset::kCount);
    if (count < 0 || count > kMaxFaces)
    {
        LogFailure(kSource, "face set %s: %d faces", path, count);
        return 0;
    }
    const char* folder = m_pWorld->Services().UiPath(SLGUI_MESSAGE, slgkey::uipath::kFolder);
    m_faces.assign(static_cast<size_t>(count), std::string());
    for (int i = 0; i < count; i++)
    {
        char name[SLG_PATH_SIZE];
        char joined[SLG_PATH_SIZE];
        if (table.GetStrFromIdx(slgkey::faceset::kFaces + i, name, sizeof name) &&
            m_pWorld->MakeDataPath(joined, folder, name))
            m_faces[static_cast<size_t>(i)] = joined;
    }
    return 1;
}

int CSlgDemo::ReadSections(const char* path)
{
    CIdxRead table;
    if (table.Open(path) <= 0)
    {
        LogFailure(kSource, "cut-in table %s does not open", path);
        return 0;
    }
    // One missing or bad section fails the whole cut-in table.
    for (int i = 0; i < kSections; i++)
        if (!ReadSection(table, i))
            return 0;
    return 1;
}

int CSlgDemo::ReadSection(const CIdxRead& table, int index)
{
    const char* name = kSectionNames[index];
    if (!table.OpenSection(name))
    {
        LogFailure(kSource, "cut-in table has no section %s", name);
        return 0;
    }
    Section& s = m_sections[index];
    // Earlier contents of this slot are dropped before reading.
    s = Section();
    if (const char* music = table.GetStrFromIdx(slgkey::demo::kMusic))
    {
        const char* folder = m_pWorld->Services().UiPath(SLGUI_PATHS, slgkey::uipath::paths::kMusic);
        char joined[SLG_PATH_SIZE];
        m_pWorld->MakeDataPath(joined, folder, music);
        s.music = joined;
    }
    const int count = table.GetIntFromIdx(slgkey::demo::kEntryCount);
    if (count < 0 || count > kMaxEntries)
    {
        LogFailure(kSource, "%s: %d entries", name, count);
        return 0;
    }
    // Milliseconds to seconds, with negative values taken as 0; example: 2500 becomes 2.5.
    s.fMinimum = std::max(0, table.GetIntFromIdx(slgkey::demo::kMinimumMs)) / 1000.0f;
    s.entries.resize(static_cast<size_t>(count));
    for (int j = 0; j < count; j++)
    {
        Entry& e = s.entries[static_cast<size_t>(j)];
        // Each entry's keys form a block at a fixed stride from the first entry's; the field keys
        // are offsets within that block.
        const int k = slgkey::demo::kEntries + slgkey::demo::kEntryStride * j;
        const char* unit = table.GetStrFromIdx(k + slgkey::demo::kUnit);
        const char* colour = table.GetStrFromIdx(k + slgkey::demo::kColour);
        const char* first = table.GetStrFromIdx(k + slgkey::demo::kLines);
        if (!unit || !colour || !first)
        {
            LogFailure(kSource, "%s entry %d lacks its unit, colour or first line", name, j);
            return 0;
        }
        char symbol[kSymbolSize];
        // The cut symbol is parsed into the unit code that AimCamera looks up.
        CopyText(symbol, sizeof symbol, unit);
        e.nUnitId = static_cast<uint16_t>(CSlgWorld::ParseSymbolCode(symbol));

        int v[3];
        // Yaw and pitch in degrees, then a distance. Example: "90,-30,400" gives a yaw of about
        // 1.5708, a pitch of about -0.5236 and a distance of 400; absent values are 0.
        ReadTriple(table.GetStrFromIdx(k + slgkey::demo::kCamera), v);
        e.fYaw = static_cast<float>(v[0]) * kDegrees;
        e.fPitch = static_cast<float>(v[1]) * kDegrees;
        e.fDistance = static_cast<float>(v[2]);

        // A face outside the table is only logged; ShowEntry shows a face only when nFace is below
        // the face count.
        const int face = table.GetIntFromIdx(k + slgkey::demo::kFace);
        e.nFace = static_cast<uint16_t>(face);
        if (face < 0 || face >= static_cast<int>(m_faces.size()))
            LogFailure(kSource, "%s entry %d: face %d of %d; shown without a face", name, j, face,
                       static_cast<int>(m_faces.size()));

        const char* voice = table.GetStrFromIdx(k + slgkey::demo::kVoice);
        // A missing or too long voice name becomes NULL.
        if (!voice || !CopyText(e.szVoice, sizeof e.szVoice, voice))
        {
            if (voice)
                LogFailure(kSource, "%s entry %d: voice name %s too long; silent", name, j, voice);
            std::strcpy(e.szVoice, "NULL");
        }

        // Colour needs all three values; each is clamped to 0..255 and packed with full alpha.
        // Example: "255,128,0" gives 0xFFFF8000, and "300,-5,0" gives 0xFFFF0000.
        if (ReadTriple(colour, v) < 3)
        {
            LogFailure(kSource, "%s entry %d: colour %s", name, j, colour);
            return 0;
        }
        auto channel = [](int c) { return static_cast<DWORD>(std::clamp(c, 0, 255)); };
        e.dwColour = 0xFF000000u | channel(v[0]) << 16 | channel(v[1]) << 8 | channel(v[2]);

        for (int t = 0; t < kTexts; t++)
            if (const char* text = table.GetStrFromIdx(k + slgkey::demo::kLines + t))
                CopyText(e.szText[t], sizeof e.szText[t], text);

        // Without its third value the entry has no voice slot, so it says nothing.
        const int timing = ReadTriple(table.GetStrFromIdx(k + slgkey::demo::kTiming), v);
        // Example: "3000,1500,2" gives 3 s on screen, an explode delay of 1.5 s and voice slot 2;
        // "3000,1500" gives slot -1.
        e.fDuration = std::max(0, v[0]) / 1000.0f;
        e.fExplodeAfter = std::max(0, v[1]) / 1000.0f;
        e.nVoiceSlot = timing >= 3 && v[2] >= 0 ? v[2] : -1;
    }
    return 1;
}

void CSlgDemo::CreatePictures()
{
    // The bars leave a middle band of kBandRatio times the layout width and split the rest of the
    // layout height evenly above and below.
    m_fBarTop = (SLG_LAYOUT_HEIGHT - SLG_LAYOUT_WIDTH * kBandRatio) / 2.0f;
    m_fBarBottom = SLG_LAYOUT_HEIGHT - m_fBarTop;
    // Bars start fully opaque and still; Start and Finish set their speed.
    m_fBarOpacity = 1.0f;
    m_fBarSpeed = 0.0f;
    CSlgWorld& w = *m_pWorld;
    if (!w.Services().GMan())
        return;
    CGMan& g = *w.Services().GMan();
    const float scale = Scale();
    const LONG top = static_cast<LONG>(m_fBarTop * scale);
    if (w.Services().UiPaths())
    {
        m_hImageA = w.OpenImage(w.Services().UiPaths()->Get(SLGUI_MESSAGE, slgkey::uipath::message::kBack));
        m_hImageB = w.OpenImage(w.Services().UiPaths()->Get(SLGUI_MESSAGE, slgkey::uipath::message::kFrame));
    }
    // The frame pictures start hidden at the scaled bar top; Play shows them.
    for (HGOBJ image : {m_hImageA, m_hImageB})
        if (image)
        {
            g.Show(image, FALSE);
            g.Move(image, 0, top, 2);
        }
    // Twelve vertices make four triangles, two for each bar; UpdateBars rewrites them on every
    // update.
    m_hBars = g.CreatePrimeObj(12, D3DPT_TRIANGLELIST, 0xFF000000);
    if (m_hBars)
    {
        g.Show(m_hBars, FALSE);
        g.SetPriority(m_hBars, kBarPriority);
    }
    else
        LogFailure(kSource, "the bars cannot be made (0x%08X)", static_cast<unsigned>(g.GetLastError()));
    // Four lines 15 pixels apart: the battle's small font.
    const HFONT previous = w.Services().Font(1) ? g.SetFont(w.Services().Font(1)) : nullptr;
    for (int i = 0; i < kTexts; i++)
    {
        // Texts start empty, with colour 0 and hidden, at x 110 and 18 units below the bar top, 15
        // apart, all in layout units times the scale.
        m_hTexts[i] =
            g.CreateTextObj("", static_cast<int>(110.0f * scale),
                            static_cast<int>((m_fBarTop + 18.0f + 15.0f * static_cast<float>(i)) * scale), 0);
        if (m_hTexts[i])
        {
            g.SetDiffuseColor(m_hTexts[i], 0);
            g.Show(m_hTexts[i], FALSE);
        }
    }
    // The previous font is put back so other text keeps it.
    if (previous)
        g.SetFont(previous);
}

void CSlgDemo::Release()
{
    // Music and voice are stopped before the world's graphics are touched, and both handles are
    // cleared even without a sound service.
    CSlgWorld* w = m_pWorld;
    if (w && w->Services().Sound())
    {
        if (m_hMusic)
            w->Services().Sound()->Stop(m_hMusic, 0, 3000);
        if (m_hVoice)
            w->Services().Sound()->Stop(m_hVoice, 0, 0);
    }
    m_hMusic = m_hVoice = 0;
    if (w && w->Services().GMan())
    {
        CGMan& g = *w->Services().GMan();
        for (HGOBJ* h : {&m_hImageA, &m_hImageB, &m_hFace, &m_hBars, &m_hTexts[0], &m_hTexts[1], &m_hTexts[2],
                         &m_hTexts[3]})
            if (*h)
                g.CloseGObj(*h);
    }
    m_hImageA = m_hImageB = m_hFace = m_hBars = nullptr;
    for (HGOBJ& h : m_hTexts)
        h = nullptr;
    for (Section& s : m_sections)
        s = Section();
    m_faces.clear();
    m_bLoaded = 0;
    m_state = IDLE;
    m_nSection = -1;
}

// ---------------------------------------------------------------------------------------------------------
// Playing

int CSlgDemo::Start(int kind)
{
    CSlgWorld* w = m_pWorld;
    if (!m_bLoaded || !w)
    {
        LogFailure(kSource, "cut-in %d asked for, but no cut-ins are loaded", kind);
        return 0;
    }
    if (kind < 0 || kind >= kSections)
    {
        LogFailure(kSource, "no cut-in %d", kind);
        return 0;
    }
    // One scene at a time; while the lead-in runs, the log names the requested section as the
    // running one.
    if (m_state != IDLE)
    {
        LogFailure(kSource, "cut-in %d asked for while cut-in %d runs", kind,
                   m_state == LEAD_IN ? m_nRequested : m_nSection);
        return 0;
    }
    m_fTimer = 0.0f;
    m_state = LEAD_IN;
    m_nRequested = kind;

    // Every unit is suspended here; only Finish of the opening scene resumes them.
    for (CSlgEntity* o : w->Units())
        if (ISlgUnit* unit = SlgFace<ISlgUnit>(o))
        {
            unit->Suspend(1);
            if (kind != DEMO_START)
            {
                unit->IssueCommand(0);
                unit->SetBehaviourBit(0x02 | 0x04, 0);
            }
        }

    // Commands stay blocked for the whole scene (Escape still reaches it), and time stands still.
    w->m_bCutIn = 1;
    w->Clock().Hold(1);
    w->SetMenuTarget(SLG_NULL_HANDLE);
    w->Input().TakeRightClick();

    // The scene starts with the units' energy spent; shots and other objects keep theirs.
    for (CSlgEntity* o : w->Objects())
        if (o->GetType() >= 0x70 && o->GetType() <= 0xAF)
            if (ISlgUnit* unit = SlgFace<ISlgUnit>(o))
                unit->SetEnergy(0);

    CSlgSoundMan* music = w->Services().MusicSound();
    if (music && w->m_hStageBgm)
    {
        music->Stop(w->m_hStageBgm, 1, 2500);
        w->m_hStageBgm = 0; // freed once faded; the end of the opening scene opens it afresh
    }

    // A positive speed makes UpdateBars raise the bar opacity toward 1.
    m_fBarSpeed = kBarSpeed;
    if (ISlgMapGrid* grid = w->LookupFace<ISlgMapGrid>(w->m_hud.hMapGrid))
        if (grid->IsShown())
            w->ToggleMapGrid();
    // A skip left over from an earlier scene does not carry into this one.
    m_bSkip = 0;
    return 1;
}

int CSlgDemo::Play(int section)
{
    CSlgWorld* w = m_pWorld;
    // Refused once a scene shows entries or waits; Play runs from IDLE or from the lead-in.
    if (!w || m_state == ENTRIES || m_state == WAITING)
        return 0;
    // Map view and camera chase are changed even when the section turns out invalid below.
    if (w->m_bMapView)
        w->ToggleMapView(1);
    if (CSlgCamera* camera = w->m_pCamera)
    {
        camera->m_bChase = 0;
        camera->m_bRotateWithUnit = 1;
    }
    if (!m_bLoaded || section < 0 || section >= kSections)
    {
        m_nSection = -1;
        m_state = IDLE;
        return 0;
    }
    m_nSection = section;
    m_fTimer = 0.0f;
    // m_fTimer times the current entry; m_fClock times the whole section against its minimum.
    m_fClock = 0.0f;
    m_nEntry = 0;
    m_bImagesShown = 1;
    m_state = ENTRIES;
    const Section& s = m_sections[section];

    if (CGMan* g = w->Services().GMan())
        for (HGOBJ image : {m_hImageA, m_hImageB})
            if (image)
            {
                g->Show(image, TRUE);
                g->SetEffect(image, GOBJ_EFFECT_FADEIN, kImageFadeMs, 0, 0);
            }
    if (!s.entries.empty())
    {
        // The first entry always aims the camera, even when its unit is missing.
        ShowEntry(s.entries[0]);
        AimCamera(s.entries[0], 1);
    }
    // A scene skipped before it began stays silent.
    if (!m_bSkip && w->Services().Sound())
    {
        if (!w->Services().MusicOff() && !IsNone(s.music))
        {
            m_hMusic = w->Services().Sound()->OpenWave(s.music.c_str());
            if (m_hMusic)
                w->Services().Sound()->StartWave(m_hMusic, 1, 0, 4000);
        }
        if (!s.entries.empty())
            PlayVoice(s.entries[0]);
    }

    w->m_bCutIn = 1;
    w->Clock().Freeze(1);
    w->SetMenuTarget(SLG_NULL_HANDLE);
    w->Input().TakeRightClick();
    // Guarded so the console is hidden once per scene and given back by Finish.
    if (!m_bConsoleHidden)
    {
        if (ISlgConsole* console = w->LookupFace<ISlgConsole>(w->m_hud.hConsole))
            console->HideForCutIn();
        m_bConsoleHidden = 1;
    }
    // A scene without entries shows only its bars until its minimum length has passed.
    if (s.entries.empty())
    {
        FadeOutImages();
        m_state = WAITING;
    }
    return 1;
}

void CSlgDemo::ShowEntry(const Entry& entry)
{
    CSlgWorld& w = *m_pWorld;
    if (!w.Services().GMan())
        return;
    CGMan& g = *w.Services().GMan();
    // Each entry reopens its face picture, so the previous one is closed first.
    if (m_hFace)
        g.CloseGObj(m_hFace);
    m_hFace = nullptr;
    // An out-of-range index or an empty face path shows no face.
    if (entry.nFace < m_faces.size() && !m_faces[entry.nFace].empty())
    {
        m_hFace = g.OpenGObj(m_faces[entry.nFace].c_str(), FALSE);
        if (m_hFace)
        {
            g.Move(m_hFace, 0, static_cast<LONG>(m_fBarTop * Scale()), 2);
            // Over the frame pictures it sits in.
            DWORD priority = 0;
            // Example: frame priorities 10 and 12 give the face 13.
            for (HGOBJ image : {m_hImageA, m_hImageB})
                if (image)
                    priority = std::max<DWORD>(priority, g.GetPriority(image) + 1);
            if (priority)
                g.SetPriority(m_hFace, priority);
            g.Show(m_hFace, TRUE);
            g.SetEffect(m_hFace, GOBJ_EFFECT_FADEIN, kImageFadeMs, 0, 0);
        }
    }
    // The text's font is switched only for these updates and put back afterwards.
    const HFONT previous = w.Services().Font(1) ? g.SetFont(w.Services().Font(1)) : nullptr;
    for (int i = 0; i < kTexts; i++)
        if (m_hTexts[i])
        {
            g.ResetText(m_hTexts[i], entry.szText[i], 0);
            g.SetDiffuseColor(m_hTexts[i], entry.dwColour);
            g.Show(m_hTexts[i], TRUE);
            g.SetEffect(m_hTexts[i], GOBJ_EFFECT_FADEIN, kImageFadeMs, 0, 0);
        }
    if (previous)
        g.SetFont(previous);
}

void CSlgDemo::AimCamera(const Entry& entry, int always)
{
    CSlgWorld& w = *m_pWorld;
    // A unit code of 0xFFFF is treated as no unit and is not looked up.
    const SlgHandle unit = entry.nUnitId != 0xFFFF ? w.FindUnitByCode(entry.nUnitId, 1) : SLG_NULL_HANDLE;
    CSlgEntity* object = w.Lookup(unit);
    // With always at 0, an entry whose unit is gone leaves the camera as it is.
    if (!object && !always)
        return;
    CSlgCamera* camera = w.m_pCamera;
    if (object)
    {
        w.SelectObject(unit, 0);
        if (camera)
            camera->m_bClampRequest = 0;
        if (ISlgUnit* u = SlgFace<ISlgUnit>(object))
            if (u->GetSide() == 0x88)
                u->SetExplodeAfter(entry.fExplodeAfter);
    }
    // Smoothing is off so the camera jumps; Update turns it back on 0.1 s into the entry.
    w.m_bCameraSmoothing = 0;
    if (!camera)
        return;
    camera->m_bSnap = 1;
    // A later entry with all camera values at 0 keeps the current angles and distance.
    if (!always && entry.fYaw == 0.0f && entry.fPitch == 0.0f && entry.fDistance == 0.0f)
        return;
    camera->m_fYaw = entry.fYaw;
    // A pitch at or beyond kPitchLimit is ignored while yaw and distance are still applied.
    if (std::fabs(entry.fPitch) < kPitchLimit)
        camera->m_fPitch = entry.fPitch;
    // The upper bound is raised to at least the minimum so clamp always gets a valid range.
    // Example: min 200 and max 150 give 200.
    camera->m_fDistance = std::clamp(entry.fDistance, camera->m_fMinDistance,
                                     std::max(camera->m_fMinDistance, camera->m_fMaxDistance));
}

void CSlgDemo::PlayVoice(const Entry& entry)
{
    CSlgWorld& w = *m_pWorld;
    CSlgSoundMan* voices = w.Services().VoiceSound();
    // Slots out of range, including the -1 of an entry without a slot, play nothing.
    if (!voices || entry.nVoiceSlot < 0 || entry.nVoiceSlot >= voices->GetVoiceSlotCount())
        return;
    const char* folder = w.Services().UiPath(SLGUI_PATHS, slgkey::uipath::paths::kCutInVoices);
    char path[SLG_PATH_SIZE];
    if (!w.MakeDataPath(path, folder, entry.szVoice))
        return;
    if (const SoundHandle voice = voices->PlayVoice(path, entry.nVoiceSlot))
    {
        m_hVoice = voice;
        // Records which entry owns the voice, so Update ties its timing only to the current
        // entry's own voice.
        m_nVoiceEntry = m_nEntry;
    }
}

void CSlgDemo::FadeOutImages()
{
    // Runs once per showing; Play sets the flag again.
    if (!m_bImagesShown)
        return;
    m_bImagesShown = 0;
    if (CGMan* g = m_pWorld->Services().GMan())
        for (HGOBJ h : {m_hImageA, m_hImageB, m_hFace, m_hTexts[0], m_hTexts[1], m_hTexts[2], m_hTexts[3]})
            if (h)
                g->SetEffect(h, GOBJ_EFFECT_FADEOUT, kImageFadeMs, 0, 0);
}

void CSlgDemo::HideImages()
{
    CGMan* g = m_pWorld->Services().GMan();
    if (!g)
        return;
    for (HGOBJ h : {m_hImageA, m_hImageB, m_hTexts[0], m_hTexts[1], m_hTexts[2], m_hTexts[3]})
        if (h)
        {
            g->SetEffect(h, GOBJ_EFFECT_STOP, 0, 0, 0);
            g->Show(h, FALSE);
        }
    // The face is closed rather than hidden because ShowEntry opens it afresh.
    if (m_hFace)
        g->CloseGObj(m_hFace);
    m_hFace = nullptr;
}

void CSlgDemo::UpdateBars()
{
    CSlgWorld& w = *m_pWorld;
    // Opacity moves by speed times the smoothed elapsed time and stays within 0..1. Example: a
    // speed of 2 over 0.1 s raises 0.5 to 0.7.
    m_fBarOpacity = std::clamp(m_fBarOpacity + w.Clock().SmoothElapsed() * m_fBarSpeed, 0.0f, 1.0f);
    if (!m_hBars || !w.Services().GMan())
        return;
    CGMan& g = *w.Services().GMan();
    if (m_fBarOpacity <= 0.0f)
    {
        g.Show(m_hBars, FALSE);
        return;
    }
    float width = SLG_LAYOUT_WIDTH;
    float height = SLG_LAYOUT_HEIGHT;
    // The layout size is the fallback. The bar height scales with the width ratio, and the bottom
    // bar mirrors the top one.
    w.GetBackBufferSize(width, height);
    const float scale = width / SLG_LAYOUT_WIDTH;
    const float top = m_fBarTop * scale;
    const float bottom = height - top;
    if (tagVSprite* v = g.LockPrimeVertex(m_hBars, TRUE))
    {
        // Two quads of two triangles each, across the full width: one from 0 to top and one from
        // bottom to height.
        const float corners[12][2] = {{0, 0},       {width, 0},      {0, top},        {width, 0},
                                      {width, top}, {0, top},        {0, bottom},     {width, bottom},
                                      {0, height},  {width, bottom}, {width, height}, {0, height}};
        for (int i = 0; i < 12; i++)
            v[i] = tagVSprite{corners[i][0], corners[i][1], 0.0f, 1.0f, 0xFFFFFF00, 0, 0.0f, 0.0f};
        g.LockPrimeVertex(m_hBars, FALSE);
    }
    // Only the alpha channel carries the opacity. Example: 0.5 gives 127 << 24, which is
    // 0x7F000000.
    g.SetDiffuseColor(m_hBars, static_cast<DWORD>(m_fBarOpacity * 255.0f) << 24);
    g.Show(m_hBars, TRUE);
}

void CSlgDemo::Update(float elapsed)
{
    if (m_bLoaded && m_pWorld)
    {
        CSlgWorld& w = *m_pWorld;
        UpdateBars();
        // Play changes the state, so the same update goes on to serve the first entry.
        if (m_state == LEAD_IN)
        {
            m_fTimer += elapsed;
            // Escape ends the scene at this update, whether it has begun or not.
            if (m_fTimer > kLeadIn || m_bSkip)
                Play(m_nRequested);
        }
        if (m_state == ENTRIES)
        {
            const Section& s = m_sections[m_nSection];
            m_fTimer += elapsed;
            m_fClock += elapsed;
            const Entry& entry = s.entries[static_cast<size_t>(m_nEntry)];
            // The entry stays while its voice still speaks.
            if (m_hVoice && m_nVoiceEntry == m_nEntry && w.Services().Sound() &&
                w.Services().Sound()->IsPlaying(m_hVoice) == 0 && m_fTimer > entry.fDuration)
                m_fTimer = entry.fDuration - 0.5f;
            // Example: with a duration of 3.0 and a timer of 3.05 the next entry starts at 0.05,
            // keeping the overshoot.
            if (m_fTimer > entry.fDuration || m_bSkip)
            {
                m_nEntry++;
                if (m_nEntry < static_cast<int>(s.entries.size()) && !m_bSkip)
                {
                    m_fTimer -= entry.fDuration;
                    const Entry& next = s.entries[static_cast<size_t>(m_nEntry)];
                    ShowEntry(next);
                    AimCamera(next, 0);
                    CSlgSoundMan* music = w.Services().MusicSound();
                    // Reaching the last entry starts the music's fade, timed by that entry's
                    // duration.
                    if (m_nEntry + 1 == static_cast<int>(s.entries.size()) && music && m_hMusic)
                        music->Stop(m_hMusic, 1, static_cast<DWORD>(next.fDuration * 1000.0f));
                    PlayVoice(next);
                }
                else
                {
                    // Held at the last index so Finish reads the last entry's duration.
                    m_nEntry = static_cast<int>(s.entries.size()) - 1;
                    // A section that ran shorter than its minimum waits with its pictures fading
                    // out; a skip finishes at once.
                    if (m_fClock < s.fMinimum && !m_bSkip)
                    {
                        FadeOutImages();
                        m_state = WAITING;
                    }
                    else
                        Finish();
                }
            }
            // From 0.1 s into an entry the snap is dropped and smoothing returns.
            if (m_state == ENTRIES && m_fTimer > 0.1f)
            {
                if (w.m_pCamera)
                    w.m_pCamera->m_bSnap = 0;
                w.m_bCameraSmoothing = 1;
            }
        }
        else if (m_state == WAITING)
        {
            // Only the minimum, or a skip, ends the wait; entry timing no longer counts.
            m_fClock += elapsed;
            if (m_fClock >= m_sections[m_nSection].fMinimum || m_bSkip)
                Finish();
        }
    }
    CSlgObject::Update(elapsed);
}

void CSlgDemo::ReturnToStartUnit(CSlgWorld& w, int skipped)
{
    const ISlgUnit* shown = w.LookupFace<ISlgUnit>(w.m_hud.hCameraUnit);
    // When the scene ran to its end, a camera unit whose code has 0x1000 in its top four bits
    // keeps the view.
    if (!skipped && shown && (shown->GetUnitCode() & 0xF000) == 0x1000)
        return;
    // A scene skipped, or ended on another side's unit, would leave the player watching (and commanding) what
    // its entry showed: the battle begins on the stage's start unit, else the lead unit, in the start view.
    SlgHandle start = w.m_nStartUnitId != 0xFFFF ? w.FindUnitByCode(w.m_nStartUnitId, 1) : SLG_NULL_HANDLE;
    const ISlgUnit* unit = w.LookupFace<ISlgUnit>(start);
    // Falls back to the first player unit when the start unit is missing or fails the same code
    // test.
    if (!unit || (unit->GetUnitCode() & 0xF000) != 0x1000)
        start = w.m_hPlayerUnits[0];
    if (!w.IsValid(start))
        return;
    w.SelectObject(start, 1);
    w.SetMenuTarget(start);
    if (CSlgCamera* camera = w.m_pCamera)
    {
        camera->m_fYaw = w.m_fCameraStartYaw;
        if (std::fabs(w.m_fCameraStartPitch) < kPitchLimit)
            camera->m_fPitch = w.m_fCameraStartPitch;
        camera->m_fDistance =
            std::clamp(w.m_fCameraStartDistance, camera->m_fMinDistance, camera->m_fMaxDistance);
        camera->m_bSnap = 1;
    }
}

void CSlgDemo::Finish()
{
    CSlgWorld& w = *m_pWorld;
    // Section and skip are saved because both are reset below, and ReturnToStartUnit needs the
    // skip.
    const int section = m_nSection;
    const int skipped = m_bSkip;
    const Section& s = m_sections[section];
    if (m_bConsoleHidden)
    {
        if (ISlgConsole* console = w.LookupFace<ISlgConsole>(w.m_hud.hConsole))
            console->ShowAfterCutIn();
        m_bConsoleHidden = 0;
    }
    if (CSlgSoundMan* sound = w.Services().Sound())
    {
        // The voice's stop time is 3000 ms after the opening scene and 1500 ms after the others.
        if (m_hVoice)
            sound->Stop(m_hVoice, 1, section == DEMO_START ? 3000 : 1500);
        const float last = s.entries.empty() ? 0.0f : s.entries[static_cast<size_t>(m_nEntry)].fDuration;
        // Music's stop time is 0.7 of the last entry's duration in milliseconds; example: 2.0 s
        // gives 1400.
        if (m_hMusic)
            sound->Stop(m_hMusic, 1, static_cast<DWORD>(last * 700.0f));
    }
    m_hVoice = m_hMusic = 0;

    if (section == DEMO_START)
    {
        // The stage music: at once, or at the first shot when the stage holds it back.
        CSlgSoundMan* music = w.Services().MusicSound();
        // Start dropped the stage music handle, so it is opened again here; m_bBgmArmed leaves it
        // opened but not started.
        if (music && w.m_szStageBgm[0] && lstrcmpiA(w.m_szStageBgm, "NULL") != 0)
        {
            if (!w.m_hStageBgm)
                w.m_hStageBgm = music->OpenWave(w.m_szStageBgm);
            if (w.m_hStageBgm && !w.m_bBgmArmed)
                music->StartWave(w.m_hStageBgm, 1, 0, 2000);
        }
        w.SignalRadar();
        w.SetMenuTarget(w.m_hud.hCameraUnit);
        // Only the opening scene resumes the units that Start suspended, each with its initial
        // order.
        for (CSlgEntity* o : w.Units())
            if (ISlgUnit* unit = SlgFace<ISlgUnit>(o))
            {
                unit->Resume();
                unit->ApplyInitialOrder();
            }
    }

    m_fTimer = 0.0f;
    m_nEntry = 0;
    w.m_bCutIn = 0;
    // After an outcome the battle stays still under closed bars while the world's ending runs.
    const int ending = section != DEMO_START ? 1 : 0;
    w.Clock().Hold(ending);
    if (!ending)
        m_fBarSpeed = -kBarSpeed;
    m_nSection = -1;
    m_state = IDLE;
    if (w.m_pCamera)
        w.m_pCamera->m_bSnap = 0;
    w.m_bCameraSmoothing = 1;
    if (section == DEMO_START)
        ReturnToStartUnit(w, skipped);
    m_bImagesShown = 0;
    // The pictures are hidden at once, without the fade.
    HideImages();
    m_bSkip = 0;
}
