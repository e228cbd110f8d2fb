#include "Orn3DGrp/CMTexMgr.h"

#include "OrnBase/ArxIOProc.h"
#include "OrnBase/CLog.h"
#include "OrnBase/CMem.h"

#include <cstring>

namespace {

constinit CHandleSerial s_textureSerial;

// Offset and value of the pixel-format flags of a DDS header that mark RGB pixels with alpha.
constexpr size_t kDdsPixelFlagsOffset = 80;
constexpr DWORD kDdsRgbAlpha = 0x41;

bool HasAlpha(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        return true;
    default:
        return false;
    }
}

// The 16-bit format for a file. In a DDS file the header's pixel-format flags decide, as the data were
// authored for; any other image has no such field, so its own format says whether it carries alpha.
D3DFORMAT Forced16BitFormat(const BYTE* bytes, size_t size)
{
    if (size >= kDdsPixelFlagsOffset + 4 && std::memcmp(bytes, "DDS ", 4) == 0)
    {
        const BYTE* p = bytes + kDdsPixelFlagsOffset;
        const DWORD flags = DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
        return flags == kDdsRgbAlpha ? D3DFMT_A4R4G4B4 : D3DFMT_R5G6B5;
    }
    D3DXIMAGE_INFO info{};
    if (SUCCEEDED(D3DXGetImageInfoFromFileInMemory(bytes, static_cast<UINT>(size), &info)) &&
        HasAlpha(info.Format))
        return D3DFMT_A4R4G4B4;
    return D3DFMT_R5G6B5;
}

// Takes the texture off every stage that holds it: a texture left on a stage would outlive its entry and,
// being in the default pool, make the next device reset fail.
void Unbind(IDirect3DDevice8* device, IDirect3DTexture8* texture)
{
    if (!device)
        return;
    for (DWORD stage = 0; stage < 8; ++stage)
    {
        IDirect3DBaseTexture8* bound = nullptr;
        if (SUCCEEDED(device->GetTexture(stage, &bound)) && bound)
        {
            if (bound == texture)
                device->SetTexture(stage, nullptr);
            bound->Release();
        }
    }
}

} // namespace

DWORD tagTexture::NextSerial()
{
    return s_textureSerial.Next();
}

// One file of the cache: its bytes for its whole life, its texture between ValidateDevice and
// InvalidateDevice.
class CMTexture
{
public:
    explicit CMTexture(CMTexMgr* owner) : m_owner(owner) {}

    CMTexMgr* m_owner;
    IDirect3DTexture8* m_texture = nullptr;
    LONG m_refCount = 0;
    D3DXIMAGE_INFO m_info{};
    CMem m_bytes;
};

bool CMTexMgr::NameLess::operator()(const std::string& a, const std::string& b) const
{
    const auto* p = reinterpret_cast<const unsigned char*>(a.c_str());
    const auto* q = reinterpret_cast<const unsigned char*>(b.c_str());
    // Both names are walked together: while they agree, they agree on where each character starts.
    bool trail = false;
    for (;; ++p, ++q)
    {
        unsigned char x = *p;
        unsigned char y = *q;
        if (!trail)
        {
            if (x >= 'A' && x <= 'Z')
                x = static_cast<unsigned char>(x - 'A' + 'a');
            if (y >= 'A' && y <= 'Z')
                y = static_cast<unsigned char>(y - 'A' + 'a');
        }
        if (x != y)
            return x < y;
        if (x == 0)
            return false;
        trail = !trail && IsDBCSLeadByte(*p);
    }
}

CMTexMgr::CMTexMgr() = default;

CMTexMgr::~CMTexMgr()
{
    ReleaseAll();
}

int CMTexMgr::Init(IDirect3DDevice8* device)
{
    if (!m_device && device)
    {
        m_device = device;
        m_device->AddRef();
    }
    return 0;
}

TexHandle CMTexMgr::Open(const char* file)
{
    const std::string name = file ? file : "";
    auto it = m_names.find(name);
    if (it == m_names.end())
    {
        auto* entry = new CMTexture(this);
        const TexHandle handle = m_table.Allocate(entry);
        if (!handle)
        {
            delete entry;
            return TexHandle();
        }
        it = m_names.emplace(name, handle).first;
        // A file that cannot be read keeps its handle; it simply never gets a texture.
        if (LoadToCMem(name.c_str(), &entry->m_bytes) != 0)
            LogFailure("Orn3DGrp", "texture %s cannot be read", name.c_str());
    }
    ++m_table.Get(it->second)->m_refCount;
    return it->second;
}

int CMTexMgr::SetTexture(TexHandle handle, DWORD stage)
{
    if (!m_device)
        return 0;
    if (const CMTexture* entry = m_table.Get(handle))
        m_device->SetTexture(stage, entry->m_texture);
    else
        m_device->SetTexture(0, nullptr);
    return 0;
}

int CMTexMgr::Release(TexHandle handle)
{
    CMTexture* entry = m_table.Get(handle);
    if (!entry)
        return E_FAIL;
    if (--entry->m_refCount > 0)
        return 0;
    for (auto it = m_names.begin(); it != m_names.end(); ++it)
    {
        if (it->second == handle)
        {
            m_names.erase(it);
            break;
        }
    }
    m_table.Free(handle);
    Destroy(entry);
    return 0;
}

int CMTexMgr::ValidateDevice(IDirect3DDevice8* device)
{
    Init(device);
    for (const auto& [name, handle] : m_names)
        if (CMTexture* entry = m_table.Get(handle); entry && !entry->m_texture)
            CreateTexture(entry);
    return 0;
}

int CMTexMgr::InvalidateDevice()
{
    for (const auto& [name, handle] : m_names)
    {
        CMTexture* entry = m_table.Get(handle);
        if (!entry || !entry->m_texture)
            continue;
        // A stage still holding the texture would keep it alive through the reset.
        Unbind(m_device, entry->m_texture);
        entry->m_texture->Release();
        entry->m_texture = nullptr;
    }
    if (m_device)
    {
        m_device->Release();
        m_device = nullptr;
    }
    return 0;
}

int CMTexMgr::ReleaseAll()
{
    for (const auto& [name, handle] : m_names)
        if (CMTexture* entry = m_table.Get(handle))
            Destroy(entry);
    m_names.clear();
    m_table.Clear();
    if (m_device)
    {
        m_device->Release();
        m_device = nullptr;
    }
    return 0;
}

IDirect3DTexture8* CMTexMgr::GetTexture(TexHandle handle) const
{
    const CMTexture* entry = m_table.Get(handle);
    return entry ? entry->m_texture : nullptr;
}

const D3DXIMAGE_INFO* CMTexMgr::GetImageInfo(TexHandle handle) const
{
    const CMTexture* entry = m_table.Get(handle);
    return entry ? &entry->m_info : nullptr;
}

BOOL CMTexMgr::HasData(TexHandle handle) const
{
    const CMTexture* entry = m_table.Get(handle);
    return entry && entry->m_bytes.GetPtr() && entry->m_bytes.GetSize() > 0;
}

LONG CMTexMgr::GetRefCount(TexHandle handle) const
{
    const CMTexture* entry = m_table.Get(handle);
    return entry ? entry->m_refCount : 0;
}

void CMTexMgr::CreateTexture(CMTexture* entry)
{
    const auto* bytes = static_cast<const BYTE*>(entry->m_bytes.GetPtr());
    const UINT size = entry->m_bytes.GetSize();
    if (!bytes || size == 0 || !m_device)
        return;
    const D3DFORMAT format = m_force16Bit ? Forced16BitFormat(bytes, size) : D3DFMT_UNKNOWN;
    IDirect3DTexture8* texture = nullptr;
    const HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(
        m_device, bytes, size, D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, format, D3DPOOL_DEFAULT,
        D3DX_FILTER_TRIANGLE, D3DX_FILTER_TRIANGLE, 0, &entry->m_info, nullptr, &texture);
    // A failure is tried again at the next ValidateDevice; until then the entry draws untextured.
    if (SUCCEEDED(hr))
        entry->m_texture = texture;
}

void CMTexMgr::Destroy(CMTexture* entry)
{
    if (entry->m_texture)
    {
        Unbind(m_device, entry->m_texture);
        entry->m_texture->Release();
        entry->m_texture = nullptr;
    }
    entry->m_bytes.Free();
    delete entry;
}
