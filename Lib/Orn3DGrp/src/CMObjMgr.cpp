/*
 * Owns every open model and lends it out by handle: OpenMObj picks a kind from the file, creates
 * and loads the model, and records it in both the handle table and m_objects, while CloseMObj and
 * Release remove it from both. Most other methods look the handle up and forward to the model,
 * answering -1, 0 or kMObjNotFound when it no longer resolves. The manager also holds one device
 * reference plus the texture and DC helpers and moves them through the device's life: Init, then
 * InvalidateDevice and ValidateDevice around a reset, then Release. Init and both device calls
 * invalidate the shared render-state cache, since its record of the device no longer holds.
 */
#include "Orn3DGrp/CMObjMgr.h"

#include "Orn3DGrp/CDCMgr.h"
#include "Orn3DGrp/CMBillboard.h"
#include "Orn3DGrp/CMMeshModel.h"
#include "Orn3DGrp/CMParticle.h"
#include "Orn3DGrp/CMTexMgr.h"
#include "Orn3DGrp/CRenderState.h"
#include "OrnBase/CIdxRead.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Ordered as FileType: CheckFileType indexes this array with the type value, and OpenMObj passes
// that same value on as the model kind.
const char* const CMObjMgr::MOX_SECTION[3] = {"MeshModel", "Billboard", "Particle"};

namespace {

// Goes to the debugger output only; a longer message is cut to fit the 512-byte buffer.
void LogRefused(const char* file, const char* why)
{
    char line[512];
    std::snprintf(line, sizeof line, "Orn3DGrp: model \"%s\" not opened: %s\n", file ? file : "(null)", why);
    OutputDebugStringA(line);
}

} // namespace

// Both helpers live as long as the manager; Release only calls their ReleaseAll, so they remain
// for a later Init.
CMObjMgr::CMObjMgr() : m_dcMgr(new CDCMgr), m_texMgr(new CMTexMgr) {}

CMObjMgr::~CMObjMgr()
{
    Release();
    // The containers keep a pointer to the texture cache: they go first.
    delete m_dcMgr;
    delete m_texMgr;
}

int CMObjMgr::Init(IDirect3DDevice8* device)
{
    // A second call while a device is held, or a null device, changes nothing and still returns 0.
    if (m_device || !device)
        return 0;
    m_device = device;
    m_device->AddRef();
    // The texture helper is set up first because the DC helper is handed it.
    m_texMgr->Init(device);
    m_dcMgr->Init(device, m_texMgr);
    // A new device starts with its own defaults, not with what the cache remembers of the last one.
    CRenderStateCache::Invalidate();
    return 0;
}

int CMObjMgr::Release()
{
    // Each model is closed and deleted before the device reference is dropped, and clearing the
    // table makes every old handle stop resolving. With m_device null again, Init may run
    // afterwards.
    for (CMObj* object : m_objects)
    {
        object->Close();
        delete object;
    }
    m_objects.clear();
    m_table.Clear();
    if (m_device)
    {
        m_device->Release();
        m_device = nullptr;
    }
    m_texMgr->ReleaseAll();
    m_dcMgr->ReleaseAll();
    return 0;
}

int CMObjMgr::ValidateDevice(IDirect3DDevice8* device)
{
    // For a device that was reset and can be drawn with again; the helpers are revalidated in the
    // same order as Init.
    m_texMgr->ValidateDevice(device);
    m_dcMgr->ValidateDevice(device);
    // A reset device holds its default states again.
    CRenderStateCache::Invalidate();
    return 0;
}

int CMObjMgr::InvalidateDevice()
{
    // The counterpart of ValidateDevice, in the same helper order; the cache is invalidated here
    // as well, so remembered states are not relied on when the device comes back.
    m_texMgr->InvalidateDevice();
    m_dcMgr->InvalidateDevice();
    CRenderStateCache::Invalidate();
    return 0;
}

int CMObjMgr::SetBaseState()
{
    // States shared by every model are set on the device directly, not through the cache; the
    // cache's own states then follow through Reset and ApplyAll. Without a device, only the cache
    // is invalidated.
    IDirect3DDevice8* device = m_device;
    if (!device)
    {
        CRenderStateCache::Invalidate();
        return 0;
    }
    device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
    device->SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    device->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, TRUE);
    device->SetRenderState(D3DRS_MULTISAMPLEMASK, 0xFFFFFFFF);
    device->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    device->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
    device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    device->SetRenderState(D3DRS_DITHERENABLE, TRUE);
    device->SetRenderState(D3DRS_FOGENABLE, FALSE);
    device->SetRenderState(D3DRS_CLIPPING, TRUE);
    CRenderStateCache::Reset();
    CRenderStateCache::ApplyAll(device);
    return 0;
}

BOOL CMObjMgr::ConfirmDevice(const D3DCAPS8& caps, DWORD, D3DFORMAT)
{
    // Every bit asked for must be present, not just one: SrcBlendCaps with ONE but without
    // SRCALPHA makes the whole check FALSE.
    const auto has = [](DWORD value, DWORD bits) { return (value & bits) == bits; };
    return has(caps.SrcBlendCaps, D3DPBLENDCAPS_ONE | D3DPBLENDCAPS_SRCALPHA) &&
                   has(caps.DestBlendCaps,
                       D3DPBLENDCAPS_ZERO | D3DPBLENDCAPS_ONE | D3DPBLENDCAPS_INVSRCALPHA) &&
                   has(caps.ShadeCaps, D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_ALPHAGOURAUDBLEND) &&
                   has(caps.TextureAddressCaps, D3DPTADDRESSCAPS_WRAP) &&
                   has(caps.TextureOpCaps,
                       D3DTEXOPCAPS_SELECTARG1 | D3DTEXOPCAPS_SELECTARG2 | D3DTEXOPCAPS_MODULATE)
               ? TRUE
               : FALSE;
}

void CMObjMgr::SetForce16BitColor(BOOL force)
{
    m_texMgr->SetForce16BitColor(force);
}

CMObjMgr::FileType CMObjMgr::CheckFileType(const char* file) const
{
    // A null name is unknown. Without a dot the whole name counts as the extension, so a file
    // named just x is taken as an X file.
    if (!file)
        return FILETYPE_UNKNOWN;
    const char* dot = std::strrchr(file, '.');
    const char* extension = dot ? dot + 1 : file;
    // Compared as three characters against "x" with its terminator: "x" and "X" only, never "xof" or "xx".
    if ((extension[0] == 'x' || extension[0] == 'X') && extension[1] == '\0')
        return FILETYPE_XFILE;

    // Otherwise the file is read as a model table; the first section found in the order MeshModel,
    // Billboard, Particle decides, and a table with none is unknown.
    CIdxRead table;
    table.Open(file); // a table that cannot be read has no sections to find
    for (int type = FILETYPE_MESHMODEL; type <= FILETYPE_PARTICLE; ++type)
    {
        if (table.OpenSection(MOX_SECTION[type]))
            return static_cast<FileType>(type);
    }
    return FILETYPE_UNKNOWN;
}

CMObj* CMObjMgr::CreateMObj(DWORD kind)
{
    CMObj* object = nullptr;
    switch (kind)
    {
    case MOBJ_KIND_MESH:
        object = new CMMeshModel(this);
        break;
    case MOBJ_KIND_BILLBOARD:
        object = new CMBillboard(this);
        break;
    case MOBJ_KIND_PARTICLE:
        object = new CMParticle(this);
        break;
    default:
        return nullptr;
    }
    // The kind is stored so CopyMObj and CopyMObjData can switch on it later; any other kind gives
    // null and allocates nothing.
    object->SetKind(kind);
    return object;
}

int CMObjMgr::CopyMObjData(CMObj& source, CMObj& target)
{
    // Both references are cast to the source's kind, so the target must be of that kind; CopyMObj
    // creates it that way.
    switch (source.GetKind())
    {
    case MOBJ_KIND_MESH:
        return static_cast<CMMeshModel&>(source).CopyTo(&static_cast<CMMeshModel&>(target));
    case MOBJ_KIND_BILLBOARD:
        return static_cast<CMBillboard&>(source).CopyTo(&static_cast<CMBillboard&>(target));
    case MOBJ_KIND_PARTICLE:
        return static_cast<CMParticle&>(source).CopyModelTo(&static_cast<CMParticle&>(target));
    default:
        return E_NOTIMPL;
    }
}

Handle<tagModel> CMObjMgr::OpenMObj(const char* file)
{
    const FileType type = CheckFileType(file);
    if (type == FILETYPE_UNKNOWN)
    {
        LogRefused(file, "neither a .x file nor a model table");
        return Handle<tagModel>();
    }
    // An X file becomes a mesh model; table types pass through unchanged as kinds, relying on the
    // order of MOX_SECTION.
    const DWORD kind = type == FILETYPE_XFILE ? MOBJ_KIND_MESH : static_cast<DWORD>(type);
    CMObj* object = CreateMObj(kind);
    if (!object)
    {
        LogRefused(file, type == FILETYPE_BILLBOARD ? "billboard models are not available"
                                                    : "particle models are not available");
        return Handle<tagModel>();
    }
    // The slot is taken before loading, so a full table refuses the file before it is read; each
    // later failure undoes the earlier steps in reverse.
    const Handle<tagModel> handle = m_table.Allocate(object);
    if (!handle)
    {
        delete object;
        LogRefused(file, "no free model slot");
        return Handle<tagModel>();
    }
    // A negative result is failure; the object is deleted without Close and its slot freed.
    if (object->Open(file) < 0)
    {
        delete object;
        m_table.Free(handle);
        LogRefused(file, "the model could not be loaded");
        return Handle<tagModel>();
    }
    m_objects.push_back(object);
    return handle;
}

Handle<tagModel> CMObjMgr::CopyMObj(Handle<tagModel> h)
{
    CMObj* source = m_table.Get(h);
    if (!source)
        return Handle<tagModel>();
    // Any kind other than mesh or billboard is copied as a particle model.
    const DWORD kind = source->GetKind() == MOBJ_KIND_MESH || source->GetKind() == MOBJ_KIND_BILLBOARD
                           ? source->GetKind()
                           : DWORD(MOBJ_KIND_PARTICLE);
    CMObj* object = CreateMObj(kind);
    if (!object)
        return Handle<tagModel>();
    // Data is copied before a slot is taken; if no slot is free, Close gives back what the copy
    // acquired before the object is deleted.
    if (CopyMObjData(*source, *object) < 0)
    {
        delete object;
        return Handle<tagModel>();
    }
    const Handle<tagModel> handle = m_table.Allocate(object);
    if (!handle)
    {
        object->Close();
        delete object;
        return Handle<tagModel>();
    }
    m_objects.push_back(object);
    return handle;
}

int CMObjMgr::CloseMObj(Handle<tagModel> h)
{
    // An unknown or already closed handle returns -1 and touches nothing. The object is closed and
    // deleted before its slot is freed, and its m_objects entry is found by a linear search.
    CMObj* object = m_table.Get(h);
    if (!object)
        return -1;
    object->Close();
    delete object;
    m_table.Free(h);
    const auto it = std::find(m_objects.begin(), m_objects.end(), object);
    if (it != m_objects.end())
        m_objects.erase(it);
    return 0;
}

int CMObjMgr::GetMObjPtr(Handle<tagModel> h, CMObj** object) const
{
    CMObj* found = m_table.Get(h);
    // Even on failure the output is written, as null, when a pointer to fill is given.
    if (object)
        *object = found;
    return found ? 0 : -1;
}

int CMObjMgr::Render(Handle<tagModel> h, int level, const XMath::Matrix& view)
{
    // Returns -1 for a handle that does not resolve and 0 otherwise, discarding what the model's
    // own Render returns; the setters and update calls below follow the same shape.
    CMObj* object = m_table.Get(h);
    if (!object)
        return -1;
    object->Render(level, view);
    return 0;
}

int CMObjMgr::SetWorldMatrix(Handle<tagModel> h, const XMath::Matrix& world)
{
    CMObj* object = m_table.Get(h);
    if (!object)
        return -1;
    object->SetWorldMatrix(world);
    return 0;
}

int CMObjMgr::SetWorldTransform(Handle<tagModel> h, const XMath::Vector3& position,
                                const XMath::Vector3& rotation, const XMath::Vector3& scale)
{
    CMObj* object = m_table.Get(h);
    if (!object)
        return -1;
    object->SetWorldTransform(position, rotation, scale);
    return 0;
}

int CMObjMgr::GetWorldMatrix(Handle<tagModel> h, XMath::Matrix& world) const
{
    CMObj* object = m_table.Get(h);
    if (!object)
        return -1;
    world = object->GetWorldMatrix();
    return 0;
}

int CMObjMgr::GetBoundaryBox(Handle<tagModel> h, XMath::Box& box) const
{
    CMObj* object = m_table.Get(h);
    if (!object)
        return -1;
    box.min = object->GetBoundaryBox().min;
    box.max = object->GetBoundaryBox().max;
    return 0;
}

int CMObjMgr::GetBoundarySphere(Handle<tagModel> h, XMath::Sphere& sphere) const
{
    CMObj* object = m_table.Get(h);
    if (!object)
        return -1;
    sphere.center = object->GetBoundarySphere().center;
    sphere.radius = object->GetBoundarySphere().radius;
    return 0;
}

int CMObjMgr::ComputeBoundary(Handle<tagModel> h)
{
    CMObj* object = m_table.Get(h);
    if (!object)
        return -1;
    object->ComputeBoundary();
    return 0;
}

int CMObjMgr::Update(Handle<tagModel> h)
{
    CMObj* object = m_table.Get(h);
    if (!object)
        return -1;
    object->Update();
    return 0;
}

DWORD CMObjMgr::GetFrameIndex(Handle<tagModel> h, const char* name) const
{
    // An unknown handle gives kMObjNotFound, the same answer as a frame or animation that does not
    // exist, so the two cannot be told apart.
    CMObj* object = m_table.Get(h);
    return object ? object->GetFrameIndex(name) : kMObjNotFound;
}

DWORD CMObjMgr::GetParentFrameIndex(Handle<tagModel> h, DWORD frame) const
{
    CMObj* object = m_table.Get(h);
    return object ? object->GetParentFrameIndex(frame) : kMObjNotFound;
}

DWORD CMObjMgr::GetFrameWorldMatrix(Handle<tagModel> h, DWORD frame, XMath::Matrix& matrix) const
{
    CMObj* object = m_table.Get(h);
    return object ? object->GetFrameWorldMatrix(frame, matrix) : kMObjNotFound;
}

DWORD CMObjMgr::GetFrameLocalMatrix(Handle<tagModel> h, DWORD frame, XMath::Matrix& matrix) const
{
    CMObj* object = m_table.Get(h);
    return object ? object->GetFrameLocalMatrix(frame, matrix) : kMObjNotFound;
}

DWORD CMObjMgr::SetFrameLocalMatrix(Handle<tagModel> h, DWORD frame, const XMath::Matrix& matrix)
{
    CMObj* object = m_table.Get(h);
    return object ? object->SetFrameLocalMatrix(frame, matrix) : kMObjNotFound;
}

void CMObjMgr::ResetFrameLocalMatrix(Handle<tagModel> h)
{
    if (CMObj* object = m_table.Get(h))
        object->ResetFrameLocalMatrix();
}

int CMObjMgr::SetLight(Handle<tagModel> h, DWORD index, const D3DLIGHT8& light, BOOL enable)
{
    CMObj* object = m_table.Get(h);
    if (!object)
        return -1;
    object->SetLight(index, light, enable);
    return 0;
}

int CMObjMgr::LightEnable(Handle<tagModel> h, DWORD index, BOOL enable)
{
    CMObj* object = m_table.Get(h);
    if (!object)
        return -1;
    object->LightEnable(index, enable);
    return 0;
}

int CMObjMgr::SetEffect(Handle<tagModel> h, ModelEffectType type, float seconds)
{
    CMObj* object = m_table.Get(h);
    if (!object)
        return -1;
    // The base model answers E_NOTIMPL here, yet this still returns 0 once the handle resolves.
    object->SetEffect(type, seconds);
    return 0;
}

int CMObjMgr::SetColor(Handle<tagModel> h, XMath::Color& color)
{
    CMObj* object = m_table.Get(h);
    if (!object)
        return -1;
    object->SetColor(color);
    return 0;
}

int CMObjMgr::GetColor(Handle<tagModel> h, XMath::Color& color) const
{
    CMObj* object = m_table.Get(h);
    if (!object)
        return -1;
    object->GetColor(color);
    return 0;
}

int CMObjMgr::SetTimeScale(Handle<tagModel> h, DWORD animation, float scale)
{
    CMObj* object = m_table.Get(h);
    if (!object)
        return -1;
    object->SetTimeScale(animation, scale);
    return 0;
}

int CMObjMgr::SetAnimation(Handle<tagModel> h, DWORD animation, ModelAnimation mode, float value)
{
    CMObj* object = m_table.Get(h);
    if (!object)
        return -1;
    object->SetAnimation(animation, mode, value);
    return 0;
}

DWORD CMObjMgr::GetAnimationIndex(Handle<tagModel> h, const char* name) const
{
    CMObj* object = m_table.Get(h);
    return object ? object->GetAnimationIndex(name) : kMObjNotFound;
}

int CMObjMgr::CheckLevel(Handle<tagModel> h, float size, int previousLevel) const
{
    CMObj* object = m_table.Get(h);
    // Level queries give -1 for an unknown handle.
    return object ? object->CheckLevel(size, previousLevel) : -1;
}

int CMObjMgr::GetMaxLevel(Handle<tagModel> h) const
{
    CMObj* object = m_table.Get(h);
    return object ? object->GetMaxLevel() : -1;
}

int CMObjMgr::UpdateMotion(Handle<tagModel> h, float seconds)
{
    CMObj* object = m_table.Get(h);
    if (!object)
        return -1;
    object->UpdateMotion(seconds);
    return 0;
}

int CMObjMgr::UpdateEffect(Handle<tagModel> h, float seconds)
{
    CMObj* object = m_table.Get(h);
    if (!object)
        return -1;
    object->UpdateEffect(seconds);
    return 0;
}

int CMObjMgr::IntersectBox(Handle<tagModel> h, const XMath::Line& line) const
{
    CMObj* object = m_table.Get(h);
    // An unknown handle counts as a miss.
    return object ? object->IntersectBox(line) : 0;
}

int CMObjMgr::IntersectSphere(Handle<tagModel> h, const XMath::Line& line) const
{
    CMObj* object = m_table.Get(h);
    return object ? object->IntersectSphere(line) : 0;
}

int CMObjMgr::IntersectDetail(Handle<tagModel> h, int level, const XMath::Line& line, DWORD* face, float* u,
                              float* v, float* distance) const
{
    CMObj* object = m_table.Get(h);
    return object ? object->IntersectDetail(level, line, face, u, v, distance) : 0;
}

BOOL CMObjMgr::IsShow(Handle<tagModel> h) const
{
    CMObj* object = m_table.Get(h);
    // An unknown handle reads as not shown.
    return object && !object->IsHidden() ? TRUE : FALSE;
}

DWORD CMObjMgr::GetViewMode(Handle<tagModel> h) const
{
    CMObj* object = m_table.Get(h);
    return object ? object->GetBlendMode() : 0;
}
