/*
 * Loads effect descriptions from a table of effect files a slice at a time, then spawns, animates
 * and removes copies of them in a scene. Init resets the shared loader and opens the table;
 * InitPump must then be called until it returns 1, and each call stores at most one effect file,
 * parsed by AddSfx, in m_descriptions under its entry number. Create copies a description's models
 * into the scene and records the instance in m_table and m_instances. Update runs each instance
 * through UpdateInstance and ends it once all its parts are over, Stop ends one early, and Release
 * closes every instance and description model. m_liveParts counts the parts in the scene and
 * m_peakParts its highest count.
 */
#include "Orn3DGrp/CEffect.h"

#include "Orn3DGrp/CMObjMgr.h"
#include "Orn3DGrp/CMScene.h"
#include "OrnBase/CIdxRead.h"
#include "OrnBase/CLog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const char* const CEffect::SECT_SFXTABLE = "Effects";
const char* const CEffect::KEY_NUMBER = "Num";
const char* const CEffect::SECT_DESC = "Description";
// A format for the part number: part 2 of an effect file is read from the section this gives with
// 2.
const char* const CEffect::SECT_EFFECT = "Effect%d";

namespace {

// Distance fade of effect parts in the scene: no fog, near fade 100, fading out from 15000 to 25000.
constexpr float kNearFade = 100.f;
constexpr float kFadeStart = 15000.f;
constexpr float kFadeEnd = 25000.f;

// The table being loaded and where its loading stands; one per process, as the loader works in time slices
// between calls and only one table is loaded at a time.
struct tagEffectLoader
{
    CIdxRead table;
    int next = 0;  // entry the next InitPump reads
    int count = 0; // entries of the table, read when next is 0
    char path[CEffect::kMaxPath] = {};
    // Length of the base path held at the start of path; each entry's name is written right after
    // it.
    size_t folderLength = 0;
};

// A function-local static, built on its first call and shared by every CEffect.
tagEffectLoader& Loader()
{
    static tagEffectLoader loader;
    return loader;
}

// A decimal value of the current section; 0 when missing.
float FloatFromIdx(const CIdxRead& table, int n)
{
    const char* text = table.GetStrFromIdx(n);
    return text ? static_cast<float>(std::atof(text)) : 0.f;
}

} // namespace

// The references are kept, so the object manager must outlive this object: the destructor closes
// models through it.
CEffect::CEffect(CMScene& scene) : m_scene(scene), m_mgr(scene.GetObjMgr()) {}

CEffect::~CEffect()
{
    Release();
}

// Keeps everything up to and including the last '\\', '+' or '/', so "fx\\sfx\\table.txt" gives
// "fx\\sfx\\". A name without a separator gives an empty base path. A null name clears it, and
// both of these return TRUE. CharNextExA steps over double-byte characters, so a trail byte that
// equals a separator is not taken for one.
BOOL CEffect::SetBasePath(const char* file)
{
    m_basePath.clear();
    if (!file)
        return TRUE;
    const char* end = file;
    for (const char* p = file; *p; p = CharNextExA(CP_ACP, p, 0))
        if (*p == '\\' || *p == '+' || *p == '/')
            end = p + 1;
    // A folder that fills the path leaves no room for the names after it.
    if (static_cast<size_t>(end - file) >= kMaxPath)
        return FALSE;
    m_basePath.assign(file, end);
    return TRUE;
}

// Every outcome returns 0. Failures are only logged and leave the loader with no table for
// InitPump to read.
int CEffect::Init(const char* file)
{
    Release();
    tagEffectLoader& loader = Loader();
    loader.table.Close();
    // A new table starts at its first entry even when the last one was left half loaded.
    loader.next = 0;
    loader.count = 0;
    // The name "NULL" means no table, just as a null pointer does.
    const bool none = !file || std::strcmp(file, "NULL") == 0;
    if (none)
    {
        SetBasePath(nullptr);
        return 0;
    }
    if (!SetBasePath(file))
    {
        LogFailure("Orn3DGrp", "effect table %s: its folder is too long for the paths of its entries", file);
        return 0;
    }
    // The result of Open is not checked here; a table that did not open shows up as the failed
    // OpenSection below.
    loader.table.Open(file);
    if (!loader.table.OpenSection(SECT_SFXTABLE))
        LogFailure("Orn3DGrp", "effect table %s cannot be read (0x%08X)", file,
                   static_cast<unsigned>(loader.table.GetLastError()));
    return 0;
}

// Reads entries until one loads without E_FAIL or the table ends, so failing entries cost no extra
// call. With 3 entries where entry 0 fails and entry 1 loads, the first call handles 0 and 1 and
// returns 0 with next at 2. The second call loads entry 2, next reaches 3, and it returns 1. It
// uses this object's base path, so it must follow Init on the same object.
int CEffect::InitPump()
{
    tagEffectLoader& loader = Loader();
    if (loader.next == 0)
    {
        loader.folderLength = m_basePath.size(); // below kMaxPath: SetBasePath saw to it
        // Copies the terminator too, so path holds just the folder until a name is written after
        // it.
        std::memcpy(loader.path, m_basePath.c_str(), loader.folderLength + 1);
        int count = loader.table.GetIntFromKey(KEY_NUMBER);
        // The end is found by an unsigned comparison: a negative count would never be reached.
        if (count < 0)
        {
            LogFailure("Orn3DGrp", "effect table gives %d effects; none are read", count);
            count = 0;
        }
        else if (count > kMaxEffects)
        {
            LogFailure("Orn3DGrp", "effect table gives %d effects; %d are read", count, kMaxEffects);
            count = kMaxEffects;
        }
        loader.count = count;
    }
    for (;;)
    {
        const int index = loader.next;
        int result = E_FAIL;
        // The name is written in place after the folder, so loader.path becomes folder plus name.
        // The size passed is the room left in the buffer.
        char* name = loader.path + loader.folderLength;
        if (loader.table.GetStrFromIdx(index, name, static_cast<DWORD>(kMaxPath - loader.folderLength)))
            result = AddSfx(loader.path, static_cast<DWORD>(index));
        else if (const char* entry = loader.table.GetStrFromIdx(index))
            LogFailure("Orn3DGrp", "effect %d: the path of %s is too long", index, entry);
        ++loader.next;
        if (static_cast<unsigned>(loader.next) >= static_cast<unsigned>(loader.count))
        {
            loader.next = 0;
            loader.count = 0;
            return 1;
        }
        if (result != E_FAIL)
            return 0;
    }
}

// Returns E_FAIL only when the file cannot be opened; parts that fail are logged and still stored.
// Each part section holds its model name at index 0, then start, fade-in, life and fade-out times
// at 1 to 4, and its motion number at 5.
int CEffect::AddSfx(const char* file, DWORD number)
{
    CIdxRead table;
    if (!file || table.Open(file) == 0)
    {
        LogFailure("Orn3DGrp", "effect file %s cannot be opened (0x%08X)", file ? file : "(null)",
                   static_cast<unsigned>(table.GetLastError()));
        return E_FAIL;
    }
    // A file without a Description section is stored as an effect with no parts.
    int count = table.OpenSection(SECT_DESC) ? table.GetIntFromKey(KEY_NUMBER) : 0;
    if (count < 0)
    {
        LogFailure("Orn3DGrp", "effect file %s gives %d parts; it has none", file, count);
        count = 0;
    }
    else if (count > kMaxParts)
    {
        LogFailure("Orn3DGrp", "effect file %s gives %d parts; %d are read", file, count, kMaxParts);
        count = kMaxParts;
    }

    tagEffectRecord record;
    record.parts.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        tagEffectPart& part = record.parts[static_cast<size_t>(i)];
        char section[32];
        std::snprintf(section, sizeof section, SECT_EFFECT, i);
        // A missing section reads as a part whose values are all 0.
        table.OpenSection(section);
        part.start = FloatFromIdx(table, 1);
        part.fadeIn = FloatFromIdx(table, 2);
        part.life = FloatFromIdx(table, 3);
        part.fadeOut = FloatFromIdx(table, 4);
        part.motion = table.GetIntFromIdx(5);
        // The part stays without a model when it has none: it still runs on its times.
        const char* model = table.GetStrFromIdx(0);
        if (!model)
            LogFailure("Orn3DGrp", "effect file %s names no model for part %d", file, i);
        else if (m_basePath.size() + std::strlen(model) >= kMaxPath)
            LogFailure("Orn3DGrp", "effect file %s: the path of model %s is too long", file, model);
        else if ((part.model = m_mgr.OpenMObj((m_basePath + model).c_str())).IsNull())
            LogFailure("Orn3DGrp", "effect file %s: model %s%s cannot be opened", file, m_basePath.c_str(),
                       model);
    }

    // A number loaded twice keeps its first description; the second one's models are not kept open.
    const auto [it, inserted] = m_descriptions.try_emplace(number, std::move(record));
    if (!inserted)
        for (const tagEffectPart& part : record.parts)
            m_mgr.CloseMObj(part.model);
    return 0;
}

// Deletes every instance record and closes every model it opened. m_peakParts is kept.
int CEffect::Release()
{
    for (const Handle<tagEffect> h : m_instances)
    {
        tagEffectRecord* record = Find(h);
        if (!record)
            continue;
        // The scene's entries stay: the scene skips closed models, and it may be gone already.
        for (const tagEffectPart& part : record->parts)
            m_mgr.CloseMObj(part.model);
        m_table.Free(h);
        delete record;
    }
    m_instances.clear();
    m_liveParts = 0;
    for (const auto& [number, description] : m_descriptions)
        for (const tagEffectPart& part : description.parts)
            m_mgr.CloseMObj(part.model);
    m_descriptions.clear();
    return 0;
}

// Returns a null handle for an unknown number or when m_table cannot give a handle. Each part gets
// its own copy of the model. The new part takes only the loaded fields, so started and fadedOut
// start from tagEffectPart's defaults, not from the description's values.
Handle<tagEffect> CEffect::Create(DWORD number)
{
    const auto found = m_descriptions.find(number);
    if (found == m_descriptions.end())
        return {};
    auto* record = new tagEffectRecord;
    record->parts.reserve(found->second.parts.size());
    for (const tagEffectPart& source : found->second.parts)
    {
        tagEffectPart part;
        part.start = source.start;
        part.fadeIn = source.fadeIn;
        part.life = source.life;
        part.fadeOut = source.fadeOut;
        part.motion = source.motion;
        part.model = m_mgr.CopyMObj(source.model);
        // Meshes wait hidden until their start; billboards and particles do not hide and show at once.
        m_mgr.SetEffect(part.model, MODEL_EFFECT_HIDE, 0.f);
        // Added with fog off and the fade distances above.
        m_scene.AddObj(part.model, FALSE, kNearFade, kFadeStart, kFadeEnd);
        ++m_liveParts;
        record->parts.push_back(part);
    }
    // When no handle is given, every part added above is taken out of the scene and closed again,
    // so the counts match what they were before the call.
    const Handle<tagEffect> h = m_table.Allocate(record);
    if (h.IsNull())
    {
        for (const tagEffectPart& part : record->parts)
        {
            m_scene.RemoveObj(part.model);
            --m_liveParts;
            m_mgr.CloseMObj(part.model);
        }
        delete record;
        return {};
    }
    m_instances.push_back(h);
    // The peak is raised only after a successful Create.
    m_peakParts = std::max(m_peakParts, m_liveParts);
    return h;
}

// Every part gets the same world matrix. Returns E_HANDLE for a handle that no longer finds a
// record.
int CEffect::SetWorldMatrix(Handle<tagEffect> h, const XMath::Matrix& world)
{
    tagEffectRecord* record = Find(h);
    if (!record)
        return E_HANDLE;
    for (const tagEffectPart& part : record->parts)
        m_mgr.SetWorldMatrix(part.model, world);
    return 0;
}

int CEffect::SetAlpha(Handle<tagEffect> h, float alpha)
{
    tagEffectRecord* record = Find(h);
    if (!record)
        return E_HANDLE;
    // Takes effect on the next Update, where it scales each part's fade.
    record->alpha = alpha;
    return 0;
}

int CEffect::Stop(Handle<tagEffect> h)
{
    tagEffectRecord* record = Find(h);
    if (!record)
        return E_HANDLE;
    // End frees h and deletes the record, so the handle is then looked up in m_instances by value
    // only.
    End(h, record);
    const auto it = std::find(m_instances.begin(), m_instances.end(), h);
    if (it != m_instances.end())
        m_instances.erase(it);
    return 0;
}

// The record must be the one Find(h) gives. m_liveParts drops once for each part.
void CEffect::End(Handle<tagEffect> h, tagEffectRecord* record)
{
    for (const tagEffectPart& part : record->parts)
    {
        m_scene.RemoveObj(part.model);
        --m_liveParts;
        m_mgr.CloseMObj(part.model);
    }
    m_table.Free(h);
    delete record;
}

// Returns true when no part is waiting or running. Take a part with start 1, fade-in 0.5, life 2,
// fade-out 1 and alpha 1. At elapsed 1.25, t is 0.25 and alpha is 0.5. At t 3, lifeEnd is 2.5 and
// alpha is 1 - 0.5/1 = 0.5. At t 3.5, alpha is 0 and fadedOut is set, so later updates skip the
// part. A life of 0 keeps the part running for as long as the instance lasts.
bool CEffect::UpdateInstance(tagEffectRecord& record, float seconds)
{
    record.elapsed += seconds;
    bool allOver = true;
    for (tagEffectPart& part : record.parts)
    {
        const float t = record.elapsed - part.start;
        if (!part.started && t >= 0.f)
        {
            part.started = 1;
            // The model's effect restarts at the moment the part starts.
            m_mgr.SetEffect(part.model, MODEL_EFFECT_RESET, 0.f);
            if (part.motion != -1)
                m_mgr.SetAnimation(part.model, static_cast<DWORD>(part.motion), MODEL_ANIM_PLAY, part.life);
        }
        if (!part.started)
        {
            allOver = false;
            continue;
        }
        const float lifeEnd = part.fadeIn + part.life;
        // With life set but no fade-out, fadedOut is never set, so the part runs for as long as
        // the manager still shows its model.
        const bool running =
            part.life == 0.f || t < lifeEnd + part.fadeOut || (!part.fadedOut && m_mgr.IsShow(part.model));
        if (!running)
            continue;
        allOver = false;
        float alpha = record.alpha;
        if (t < part.fadeIn && part.fadeIn != 0.f)
            alpha = record.alpha * t / part.fadeIn;
        if (part.life != 0.f && t >= lifeEnd && part.fadeOut != 0.f)
        {
            alpha = record.alpha * (1.f - (t - lifeEnd) / part.fadeOut);
            if (t >= lifeEnd + part.fadeOut)
                part.fadedOut = true;
        }
        XMath::Color color(1.f, 1.f, 1.f, alpha);
        m_mgr.SetColor(part.model, color);
        // Motion, effect and bounds advance only while the part runs.
        m_mgr.UpdateMotion(part.model, seconds);
        m_mgr.UpdateEffect(part.model, seconds);
        m_mgr.ComputeBoundary(part.model);
    }
    return allOver;
}

// Handles whose record can no longer be found are dropped from the list without further work.
int CEffect::Update(float seconds)
{
    for (auto it = m_instances.begin(); it != m_instances.end();)
    {
        tagEffectRecord* record = Find(*it);
        if (!record)
        {
            it = m_instances.erase(it);
            continue;
        }
        if (UpdateInstance(*record, seconds))
        {
            End(*it, record);
            it = m_instances.erase(it);
        }
        else
            ++it;
    }
    return 0;
}

DWORD CEffect::GetDescriptionPartCount(DWORD number) const
{
    const auto it = m_descriptions.find(number);
    // An unknown number gives 0 parts.
    return it == m_descriptions.end() ? 0 : static_cast<DWORD>(it->second.parts.size());
}

Handle<tagModel> CEffect::GetDescriptionPartModel(DWORD number, DWORD part) const
{
    const auto it = m_descriptions.find(number);
    if (it == m_descriptions.end() || part >= it->second.parts.size())
        return {};
    // The model belongs to the description; Release closes it.
    return it->second.parts[part].model;
}

DWORD CEffect::GetPartCount(Handle<tagEffect> h) const
{
    const tagEffectRecord* record = Find(h);
    // A stale handle reads as 0 parts.
    return record ? static_cast<DWORD>(record->parts.size()) : 0;
}

Handle<tagModel> CEffect::GetPartModel(Handle<tagEffect> h, DWORD part) const
{
    const tagEffectRecord* record = Find(h);
    if (!record || part >= record->parts.size())
        return {};
    return record->parts[part].model;
}
