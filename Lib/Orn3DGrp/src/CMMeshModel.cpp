/*
 * Builds a mesh model from a bare .x file, or from an index table that names a frame file, one .x
 * file per detail level, the switch sizes and the motion files. Loaded frames form a tree under
 * m_root, and m_frames numbers them in load order. Each mesh reference on a level records its
 * frame number and a container handle that the container manager reference counts. Render draws
 * the meshes of one level at their frames' world matrices, CheckLevel picks a level for a given
 * screen size, and animation sets move frames through their bound tracks. A copy shares the mesh
 * containers by reference, rebuilds the frames and animation sets, and rebinds the tracks by
 * position in the tree.
 */
#include "Orn3DGrp/CMMeshModel.h"

#include "MXFile.h"
#include "ModelFolder.h"
#include "Orn3DGrp/CMObjMgr.h"
#include "OrnBase/ArxIOProc.h"
#include "OrnBase/CIdxRead.h"
#include "OrnBase/CLog.h"
#include "OrnBase/CMem.h"

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

namespace {

// More levels than this cannot be described: the switch-out sizes are numbered from #100.
constexpr int kMaxLevels = 100;
// Bounds a table's motion count so that a damaged number cannot keep the loader busy for ever.
constexpr int kMaxMotions = 1024;

// "x" in either case after the last '.', or the whole name when it has none.
bool IsXFileName(const char* file)
{
    const char* dot = std::strrchr(file, '.');
    const char* ext = dot ? dot + 1 : file;
    // For example, "a.X" and "x" match, while "a.xx" and "a.x.bak" do not.
    return (ext[0] == 'x' || ext[0] == 'X') && ext[1] == '\0';
}

// Every frame of the tree below and beside first, in pre-order; two trees of one shape list their frames
// in the same order.
void CollectFrames(CMFrame* first, std::vector<CMFrame*>& out)
{
    for (CMFrame* frame = first; frame; frame = frame->GetNextSibling())
    {
        out.push_back(frame);
        CollectFrames(frame->GetFirstChild(), out);
    }
}

} // namespace

// The root lives as long as the model; Close empties the tree below it but never deletes it.
CMMeshModel::CMMeshModel(CMObjMgr* owner) : CMObj(owner), m_root(new CMFrame("SCENE_ROOT"))
{
    // Both lights start zeroed and disabled until SetLight is called.
    std::memset(m_lights, 0, sizeof m_lights);
    m_lightEnabled[0] = FALSE;
    m_lightEnabled[1] = FALSE;
}

CMMeshModel::~CMMeshModel()
{
    // A model deleted without Close (a failed copy) still gives its container references back.
    ReleaseLevels();
    for (CMAnimationSet* set : m_animations)
        delete set;
    delete m_root;
}

void CMMeshModel::ReleaseLevels()
{
    // Each mesh reference holds one container reference, which is given back here. Without a
    // manager the handles are simply dropped.
    CDCMgr* dc = GetDCMgr();
    for (const std::vector<tagMeshRef>& level : m_levels)
        for (const tagMeshRef& mesh : level)
            if (dc)
                dc->Release(mesh.container);
    m_levels.clear();
}

DWORD CMMeshModel::FrameNumber(const CMFrame* frame) const
{
    // This is a linear search. The root, and any frame not in m_frames, map to FRAME_ROOT, which
    // is how meshes that hang directly under the root are recorded.
    for (size_t i = 0; i < m_frames.size(); ++i)
        if (m_frames[i] == frame)
            return static_cast<DWORD>(i);
    return FRAME_ROOT;
}

// ---------------------------------------------------------------------------------------------------------
// Opening

int CMMeshModel::Open(const char* file)
{
    if (!file)
        return E_FAIL;
    if (IsXFileName(file))
    {
        // The blend configured so far is remembered so that LoadObject can add the textured flag
        // to it.
        m_configuredBlend = GetBlendMode();
        return LoadX(file, FolderOf(file).c_str(), 0, true);
    }
    return OpenTable(file);
}

HRESULT CMMeshModel::OpenTable(const char* file)
{
    CIdxRead table;
    if (table.Open(file) == 0)
    {
        LogFailure("Orn3DGrp", "model table %s cannot be opened (0x%08X)", file,
                   static_cast<unsigned>(table.GetLastError()));
        return E_FAIL;
    }
    const std::string folder = FolderOf(file);

    ReadDescription(table, 0);

    bool built = false;
    int levels = 1;
    if (table.OpenSection("Mesh"))
    {
        if (const char* frameFile = table.GetStrFromKey("Frame"))
            built = SUCCEEDED(LoadX((folder + frameFile).c_str(), folder.c_str(), 0, true));
        levels = table.GetIntFromKey("Num");
        // Without a level count the model still has its level 0, which the frame file may have filled.
        if (levels < 1)
        {
            LogFailure("Orn3DGrp", "model table %s gives %d levels; 1 is used", file, levels);
            levels = 1;
        }
        else if (levels > kMaxLevels)
        {
            LogFailure("Orn3DGrp", "model table %s gives %d levels; %d are used", file, levels, kMaxLevels);
            levels = kMaxLevels;
        }
        m_levels.resize(static_cast<size_t>(levels));
        for (int i = 0; i < levels; ++i)
        {
            // The file for level i is the i-th indexed entry of the Mesh section.
            const char* levelFile = table.GetStrFromIdx(i);
            if (!levelFile)
            {
                LogFailure("Orn3DGrp", "model table %s names no file for level %d", file, i);
                continue;
            }
            // Only the first file that loads builds the tree, since build stays true until
            // something is built. Later files attach their meshes to frames that already exist.
            if (SUCCEEDED(LoadX((folder + levelFile).c_str(), folder.c_str(), static_cast<DWORD>(i), !built)))
                built = true;
        }
    }
    else
    {
        m_levels.resize(1);
    }

    // There is one threshold pair per boundary between levels, so three levels give two pairs.
    m_thresholds.assign(static_cast<size_t>(levels - 1), tagLevelThreshold{0.0f, 0.0f});
    if (table.OpenSection("LOD"))
    {
        auto size = [&](int n) {
            const char* text = table.GetStrFromIdx(n);
            return text ? static_cast<float>(std::atof(text)) : 0.0f;
        };
        // For level i, the switch-in size is LOD entry i and the switch-out size is entry i + 100;
        // a missing entry reads as 0.
        for (int i = 0; i + 1 < levels; ++i)
            m_thresholds[static_cast<size_t>(i)] = tagLevelThreshold{size(i), size(i + 100)};
    }

    if (table.OpenSection("Motion"))
    {
        // A negative count reads no motions, because the loop below does not run.
        int motions = table.GetIntFromKey("Num");
        if (motions > kMaxMotions)
        {
            LogFailure("Orn3DGrp", "model table %s gives %d motions; %d are read", file, motions,
                       kMaxMotions);
            motions = kMaxMotions;
        }
        for (int i = 0; i < motions; ++i)
        {
            const char* motion = table.GetStrFromIdx(i);
            // A motion that fails to load adds no set, so animation numbers can differ from their
            // indices in the table.
            AddAnimation((folder + (motion ? motion : "")).c_str());
        }
    }
    return 0;
}

HRESULT CMMeshModel::LoadX(const char* file, const char* folder, DWORD level, bool build)
{
    CMem data;
    XRef<IDirectXFile> reader;
    XRef<IDirectXFileEnumObject> objects;
    const HRESULT hr = OpenXFileEnum(file, "model file", data, reader, objects);
    if (FAILED(hr))
        return hr;
    // What this file adds to the levels is taken back when it fails half-way, so its level stays empty.
    std::vector<size_t> before;
    for (const std::vector<tagMeshRef>& meshes : m_levels)
        before.push_back(meshes.size());
    for (;;)
    {
        XRef<IDirectXFileData> object;
        // The loop ends at the end of the file or at the first enumeration error.
        if (FAILED(objects->GetNextDataObject(object.Out())) || !object)
            break;
        // Frames and animation sets that this file has already added are kept; only its mesh
        // references are taken back.
        if (FAILED(LoadObject(object.Get(), m_root, folder, level, build)))
        {
            LogFailure("Orn3DGrp", "model file %s could not be loaded", file);
            CDCMgr* dc = GetDCMgr();
            for (size_t l = 0; l < m_levels.size(); ++l)
            {
                // A level that did not exist before this file keeps nothing; the level stays, but
                // empty.
                const size_t keep = l < before.size() ? before[l] : 0;
                for (size_t m = keep; m < m_levels[l].size(); ++m)
                    if (dc)
                        dc->Release(m_levels[l][m].container);
                m_levels[l].resize(keep);
            }
            return E_FAIL;
        }
    }
    // World matrices are refreshed first, because ComputeBoundary reads them.
    Update();
    ComputeBoundary();
    return 0;
}

HRESULT CMMeshModel::LoadObject(IDirectXFileData* object, CMFrame* parent, const char* folder, DWORD level,
                                bool build)
{
    // Dispatches on the .x template of the object. Any other template is ignored and counts as
    // success.
    if (IsXType(object, TID_D3DRMAnimationSet))
    {
        CMAnimationSet* set = new CMAnimationSet;
        set->LoadFromData(object);
        // Tracks of frames the tree does not have stay unbound and never move anything.
        set->Bind(m_root);
        m_animations.push_back(set);
    }
    else if (IsXType(object, TID_D3DRMMesh))
    {
        // The levels grow as needed, so a bare .x file loaded at level 0 creates that level.
        if (m_levels.size() < level + 1)
            m_levels.resize(level + 1);
        CDCMgr* dc = GetDCMgr();
        const DCHandle container = dc ? dc->AddMesh(object, folder) : DCHandle();
        // A mesh the manager cannot take is skipped without failing the file.
        if (!container)
            return 0;
        m_levels[level].push_back(tagMeshRef{FrameNumber(parent), container});
        // One textured mesh switches the blend mode of the whole model to textured.
        if (dc->HasTexture(container))
        {
            m_configuredBlend |= MOBJ_BLEND_TEXTURED;
            m_states.SetValue(RENDERSTATE_BLEND, GetBlendMode() | MOBJ_BLEND_TEXTURED);
        }
    }
    else if (IsXType(object, TID_D3DRMFrameTransformMatrix))
    {
        // Transforms are read only while the tree is being built; level files reuse the frame
        // file's matrices.
        if (build)
            ReadXFrameTransform(object, parent);
    }
    else if (IsXType(object, TID_D3DRMFrame))
    {
        return LoadFrame(object, parent, folder, level, build);
    }
    return 0;
}

HRESULT CMMeshModel::LoadFrame(IDirectXFileData* object, CMFrame* parent, const char* folder, DWORD level,
                               bool build)
{
    std::string name = GetXObjectName(object);
    if (name.empty())
        name = "NullFrame";
    CMFrame* frame = nullptr;
    if (build)
    {
        // A frame whose name contains SCENE_ROOT merges into the parent, so the file's own root
        // adds no extra level to the tree.
        if (name.find("SCENE_ROOT") != std::string::npos)
        {
            frame = parent;
        }
        else
        {
            frame = new CMFrame(name.c_str());
            parent->AddChild(frame);
            // Frames are numbered in the order they are created. Mesh references and GetFrameIndex
            // use these numbers.
            m_frames.push_back(frame);
        }
    }
    else
    {
        // Level files repeat the hierarchy of the frame file: the frame is looked for below the frame its
        // parent matched first, so repeated names ("NullFrame") find their own place, then in the whole
        // tree. A frame the tree does not have leaves its meshes under the root.
        if (parent->GetFirstChild())
            frame = parent->GetFirstChild()->FindChild(name.c_str());
        if (!frame)
            frame = m_root->FindChild(name.c_str());
        if (!frame)
        {
            LogFailure("Orn3DGrp", "frame %s is not in the model; its meshes hang under the root",
                       name.c_str());
            frame = m_root;
        }
    }
    // The children of the frame object load into the chosen frame, recursing through LoadObject.
    return VisitXChildren(
        object, [&](IDirectXFileData* child) { return LoadObject(child, frame, folder, level, build); });
}

// ---------------------------------------------------------------------------------------------------------
// Copy and close

int CMMeshModel::CopyTo(CMMeshModel* target)
{
    if (!target || target == this)
        return E_FAIL;
    CopyBaseTo(*target);
    // CopyTree clears the target's frames first. Until they are rebuilt below, the target's
    // m_frames and its animation tracks point at deleted frames.
    m_root->CopyTree(target->m_root);

    // The copy has the source's shape, so frames correspond by position, not by name, which repeats.
    std::vector<CMFrame*> sourceFrames;
    std::vector<CMFrame*> targetFrames;
    CollectFrames(m_root, sourceFrames);
    CollectFrames(target->m_root, targetFrames);
    std::unordered_map<const CMFrame*, CMFrame*> copyOf;
    // Both walks start at the root, so entry 0 maps root to root.
    for (size_t i = 0; i < sourceFrames.size() && i < targetFrames.size(); ++i)
        copyOf[sourceFrames[i]] = targetFrames[i];
    auto find = [&](const CMFrame* frame) -> CMFrame* {
        const auto it = copyOf.find(frame);
        return it == copyOf.end() ? nullptr : it->second;
    };
    target->m_frames.clear();
    for (const CMFrame* frame : m_frames)
        target->m_frames.push_back(find(frame));

    target->m_thresholds = m_thresholds;

    for (CMAnimationSet* set : target->m_animations)
        delete set;
    target->m_animations.clear();
    for (const CMAnimationSet* set : m_animations)
    {
        CMAnimationSet* copy = new CMAnimationSet;
        set->CopyTo(copy);
        for (size_t t = 0; t < copy->GetTrackCount(); ++t)
            copy->GetTrack(t)->SetFrame(find(set->GetTrack(t)->GetFrame()));
        target->m_animations.push_back(copy);
    }

    // The target gives its own references back first. Each shared mesh then takes a new reference,
    // and a mesh whose AddRef fails is left out.
    target->ReleaseLevels();
    CDCMgr* dc = GetDCMgr();
    // The number of levels is kept even when a level ends up empty.
    target->m_levels.resize(m_levels.size());
    for (size_t l = 0; l < m_levels.size(); ++l)
        for (const tagMeshRef& mesh : m_levels[l])
        {
            if (!dc || dc->AddRef(mesh.container) == 0)
                continue;
            target->m_levels[l].push_back(mesh);
        }
    target->ComputeBoundary();
    return 0;
}

int CMMeshModel::Close()
{
    // The root itself survives, emptied, so the model can be opened again.
    m_root->Clear();
    m_frames.clear();
    ReleaseLevels();
    m_thresholds.clear();
    m_world = XMath::Matrix();
    for (CMAnimationSet* set : m_animations)
        delete set;
    m_animations.clear();
    return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Drawing, colour and effects

int CMMeshModel::UpdateColor()
{
    return UpdateMeshColor();
}

int CMMeshModel::SetEffect(ModelEffectType type, float seconds)
{
    return SetMeshEffect(type, seconds);
}

int CMMeshModel::UpdateEffect(float seconds)
{
    return UpdateMeshEffect(seconds);
}

int CMMeshModel::Render(int level, const XMath::Matrix& view)
{
    if (m_flags & MOBJ_HIDDEN)
        return 0;
    // Casting through unsigned turns a negative level into a huge number, so it fails the same
    // test as a level past the end.
    if (static_cast<size_t>(static_cast<unsigned>(level)) >= m_levels.size())
        return E_FAIL;
    CDCMgr* dc = BeginDraw(D3DTA_TFACTOR);
    if (!dc)
        return E_FAIL;
    IDirect3DDevice8* device = m_owner->GetDevice();
    // Lights are set only when lighting is on. A disabled light is switched off without being
    // rewritten.
    if (m_states.GetValue(RENDERSTATE_LIGHTING))
        for (DWORD i = 0; i < 2; ++i)
        {
            if (m_lightEnabled[i])
                device->SetLight(i, &m_lights[i]);
            device->LightEnable(i, m_lightEnabled[i]);
        }
    // The model's colour reaches every mesh through the texture factor, the argument that
    // BeginDraw was given.
    device->SetRenderState(D3DRS_TEXTUREFACTOR, ColorToArgb(m_drawColor));
    for (const tagMeshRef& mesh : m_levels[static_cast<size_t>(level)])
    {
        XMath::Matrix world;
        // A frame number that GetFrame does not resolve falls back to m_world.
        GetFrameWorldMatrix(mesh.frame, world);
        dc->Render(mesh.container, view, world);
    }
    return 0;
}

int CMMeshModel::SetLight(DWORD index, const D3DLIGHT8& light, BOOL enable)
{
    // Only lights 0 and 1 exist, and they take effect at the next Render.
    if (index > 1)
        return E_INVALIDARG;
    m_lights[index] = light;
    m_lightEnabled[index] = enable;
    return 0;
}

int CMMeshModel::LightEnable(DWORD index, BOOL enable)
{
    if (index > 1)
        return E_INVALIDARG;
    m_lightEnabled[index] = enable;
    return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Frames

DWORD CMMeshModel::GetFrameIndex(const char* name)
{
    if (!name)
        return kMObjNotFound;
    for (size_t i = 0; i < m_frames.size(); ++i)
        if (m_frames[i] && std::strcmp(m_frames[i]->GetName(), name) == 0)
            return static_cast<DWORD>(i);
    return kMObjNotFound;
}

DWORD CMMeshModel::GetParentFrameIndex(DWORD frame)
{
    const CMFrame* node = GetFrame(frame);
    // Frames directly under the root report no parent, just as unknown frames do.
    if (!node || !node->GetParent() || node->GetParent() == m_root)
        return kMObjNotFound;
    return FrameNumber(node->GetParent());
}

DWORD CMMeshModel::GetFrameWorldMatrix(DWORD frame, XMath::Matrix& matrix)
{
    if (const CMFrame* node = GetFrame(frame))
    {
        matrix = node->GetWorldMatrix();
        return frame;
    }
    // An unknown frame yields the model's world matrix together with kMObjNotFound, and this is
    // how meshes under the root are placed.
    matrix = m_world;
    return kMObjNotFound;
}

DWORD CMMeshModel::GetFrameLocalMatrix(DWORD frame, XMath::Matrix& matrix)
{
    if (const CMFrame* node = GetFrame(frame))
    {
        matrix = node->GetLocalMatrix();
        return frame;
    }
    matrix = XMath::Matrix();
    return kMObjNotFound;
}

DWORD CMMeshModel::SetFrameLocalMatrix(DWORD frame, const XMath::Matrix& matrix)
{
    CMFrame* node = GetFrame(frame);
    if (!node)
        return kMObjNotFound;
    // Only the local matrix changes; the world matrices follow at the next Update.
    node->SetLocalMatrix(matrix);
    return frame;
}

void CMMeshModel::ResetFrameLocalMatrix()
{
    m_root->ResetTree();
}

void CMMeshModel::Update()
{
    // Recomputes the whole tree from m_world. Call it after moving the model or any of its frames.
    m_root->UpdateWorld(m_world);
}

// ---------------------------------------------------------------------------------------------------------
// Animation

int CMMeshModel::SetAnimationTime(DWORD animation, float time)
{
    CMAnimationSet* set = GetAnimationSet(animation);
    if (!set)
        return E_FAIL;
    set->SetTime(time);
    return 0;
}

int CMMeshModel::AdvanceAnimation(DWORD animation, float seconds)
{
    CMAnimationSet* set = GetAnimationSet(animation);
    if (!set)
        return E_FAIL;
    set->Advance(seconds);
    return 0;
}

int CMMeshModel::SetTimeScale(DWORD animation, float scale)
{
    CMAnimationSet* set = GetAnimationSet(animation);
    if (!set)
        return E_FAIL;
    set->SetTimeScale(scale);
    return 0;
}

int CMMeshModel::SetAnimation(DWORD animation, ModelAnimation mode, float)
{
    CMAnimationSet* set = GetAnimationSet(animation);
    if (!set)
        return E_FAIL;
    set->SetAnimation(mode);
    return 0;
}

DWORD CMMeshModel::AddAnimation(const char* file)
{
    // LoadBound binds the set to the tree under m_root; when it returns null, nothing is added.
    CMAnimationSet* set = CMAnimationSet::LoadBound(file, m_root, "the model does not have");
    if (!set)
        return kMObjNotFound;
    m_animations.push_back(set);
    // The returned number is the set's index and stays valid until Close, or until a CopyTo into
    // this model.
    return static_cast<DWORD>(m_animations.size() - 1);
}

DWORD CMMeshModel::GetAnimationIndex(const char* name)
{
    if (!name)
        return kMObjNotFound;
    // When names repeat, the first match wins.
    for (size_t i = 0; i < m_animations.size(); ++i)
        if (std::strcmp(m_animations[i]->GetName(), name) == 0)
            return static_cast<DWORD>(i);
    return kMObjNotFound;
}

void CMMeshModel::UpdateMotion(float seconds)
{
    // Every set advances, whether it is playing or not; what each set does with the time is up to
    // CMAnimationSet.
    for (CMAnimationSet* set : m_animations)
        set->Advance(seconds);
}

// ---------------------------------------------------------------------------------------------------------
// Levels, bounds and hits

int CMMeshModel::CheckLevel(float size, int previousLevel)
{
    // With no levels, no thresholds or a negative size, the level is always 0.
    if (m_levels.empty() || size < 0.0f || m_thresholds.empty())
        return 0;
    // Each pair forms a band with hysteresis. A size at or above "in" chooses level i, a size at
    // or below "out" moves on to the next pair, and a size between them keeps the previous level.
    // With one pair of in 100 and out 80, size 120 gives 0 and size 70 gives 1. Size 90 gives 0
    // after level 0 or -1, and 1 after level 1.
    for (size_t i = 0; i < m_thresholds.size(); ++i)
    {
        const int level = static_cast<int>(i);
        if (size >= m_thresholds[i].in)
            return level;
        if (size > m_thresholds[i].out)
            return previousLevel == -1 || previousLevel <= level ? level : level + 1;
    }
    // A size at or below every switch-out size gets the coarsest level.
    return static_cast<int>(m_thresholds.size());
}

int CMMeshModel::GetMaxLevel()
{
    // Returns -1 when no level exists, for example after Close.
    return static_cast<int>(m_levels.size()) - 1;
}

int CMMeshModel::ComputeBoundary()
{
    if (m_levels.empty())
        return 0;
    const XMath::Matrix world = m_world;
    // Translation is zeroed while measuring, so the box stays relative to the model's position but
    // keeps its rotation and scale. m_world and the tree are restored afterwards.
    m_world._41 = m_world._42 = m_world._43 = 0.0f;
    Update();

    CDCMgr* dc = GetDCMgr();
    XMath::Vector3 lo(FLT_MAX, FLT_MAX, FLT_MAX);
    XMath::Vector3 hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    bool any = false;
    // Only level 0 is measured; the other levels do not affect the bounds.
    for (const tagMeshRef& mesh : m_levels[0])
    {
        XMath::Vector3 boxMin;
        XMath::Vector3 boxMax;
        if (!dc || dc->GetBox(mesh.container, boxMin, boxMax) != 0)
            continue;
        XMath::Matrix frameWorld;
        GetFrameWorldMatrix(mesh.frame, frameWorld);
        // Each of the box's 8 corners is moved into model space. Bit 0 of corner picks x, bit 1
        // picks y and bit 2 picks z, so corner 5 is (max.x, min.y, max.z).
        for (int corner = 0; corner < 8; ++corner)
        {
            const XMath::Vector3 point(corner & 1 ? boxMax.x : boxMin.x, corner & 2 ? boxMax.y : boxMin.y,
                                       corner & 4 ? boxMax.z : boxMin.z);
            XMath::Vector3 moved;
            D3DXVec3TransformCoord(&moved, &point, &frameWorld);
            lo.x = std::min(lo.x, moved.x);
            lo.y = std::min(lo.y, moved.y);
            lo.z = std::min(lo.z, moved.z);
            hi.x = std::max(hi.x, moved.x);
            hi.y = std::max(hi.y, moved.y);
            hi.z = std::max(hi.z, moved.z);
            any = true;
        }
    }
    // Without a mesh on level 0 the model has no extent: a point at its origin.
    if (!any)
        lo = hi = XMath::Vector3();
    m_box.min = lo;
    m_box.max = hi;
    m_sphere.center = (lo + hi) * 0.5f;
    // The sphere encloses the box, with its radius reaching from the centre to the max corner.
    m_sphere.radius = (hi - m_sphere.center).Length();

    m_world = world;
    Update();
    return 0;
}

int CMMeshModel::IntersectDetail(int level, const XMath::Line& line, DWORD* face, float* u, float* v,
                                 float* distance)
{
    // A bad level counts as no hit, for the same unsigned reason as in Render.
    if (static_cast<size_t>(static_cast<unsigned>(level)) >= m_levels.size())
        return 0;
    CDCMgr* dc = GetDCMgr();
    if (!dc)
        return 0;
    BOOL hit = FALSE;
    DWORD hitFace = 0;
    float hitU = 0.0f;
    float hitV = 0.0f;
    float hitDistance = 0.0f;
    // The same output values are passed for every mesh of the level, so the result is whatever the
    // container calls leave in them after the last mesh.
    for (const tagMeshRef& mesh : m_levels[static_cast<size_t>(level)])
        dc->IntersectDetail(mesh.container, line.origin, line.direction, &hit, &hitFace, &hitU, &hitV,
                            &hitDistance);
    // Outputs are written only on a hit, and only through pointers that are not null.
    if (hit)
    {
        if (face)
            *face = hitFace;
        if (u)
            *u = hitU;
        if (v)
            *v = hitV;
        if (distance)
            *distance = hitDistance;
    }
    return hit ? 1 : 0;
}
