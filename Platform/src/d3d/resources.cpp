/*
 * Implements Direct3D 8 textures, the back buffer, and vertex and index buffers over memory
 * copies, with an OpenGL texture behind each texture. A texture keeps every mip level's bytes:
 * Create zero-fills them and CreateName builds the GL texture from them. LockRect hands out a
 * pointer into a level, and UnlockRect uploads the locked rectangle unless the lock was read-only.
 * Level surfaces borrow the texture's reference count. Buffers keep small caches of index ranges
 * and byte hashes that a lock clears. Each texture and buffer holds a device reference, reports
 * its pool on creation and destruction, and calls ContentChanging before its memory goes.
 */
#include "d3d/resources.h"

#include "d3d/device.h"
#include "d3d/direct3d.h"
#include "kernel/log.h"
#include "window/driver_allocations.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace platform::d3d {
namespace {

// Create rejects any pool other than these three.
bool ValidPool(D3DPOOL pool)
{
    return pool == D3DPOOL_DEFAULT || pool == D3DPOOL_MANAGED || pool == D3DPOOL_SYSTEMMEM;
}

// Adds a device reference for the caller, who must release it.
template <typename T>
HRESULT GiveDevice(Device* device, T** out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    device->AddRef();
    *out = device;
    return D3D_OK;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Texture levels

HRESULT TextureSurface::QueryInterface(REFIID riid, void** ppvObject)
{
    if (!ppvObject)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDirect3DSurface8))
    {
        AddRef();
        *ppvObject = this;
        return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
}

// Surfaces have no count of their own: a held surface keeps its texture alive, and the texture
// frees its surfaces when it is deleted.
ULONG TextureSurface::AddRef()
{
    return m_owner->AddRef();
}

ULONG TextureSurface::Release()
{
    return m_owner->Release();
}

HRESULT TextureSurface::GetDevice(IDirect3DDevice8** ppDevice)
{
    return m_owner->GetDevice(ppDevice);
}

// Asks the texture for riid, so asking for IID_IDirect3DTexture8 returns the texture with a
// reference added.
HRESULT TextureSurface::GetContainer(REFIID riid, void** ppContainer)
{
    return m_owner->QueryInterface(riid, ppContainer);
}

HRESULT TextureSurface::GetDesc(D3DSURFACE_DESC* pDesc)
{
    return m_owner->GetLevelDesc(m_level, pDesc);
}

HRESULT TextureSurface::LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags)
{
    return m_owner->LockRect(m_level, pLockedRect, pRect, Flags);
}

HRESULT TextureSurface::UnlockRect()
{
    return m_owner->UnlockRect(m_level);
}

// ---------------------------------------------------------------------------------------------------------
// Textures

HRESULT Texture::Create(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                        D3DPOOL pool, IDirect3DTexture8** out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    const FormatInfo* info = TextureFormatInfo(format);
    // The format must be known, allowed by the current (possibly narrowed) list, and usable by the
    // device.
    if (!info || !TextureFormatSupported(format) || !device->SupportsFormat(*info))
    {
        LogError("CreateTexture: format %u is not supported", static_cast<unsigned>(format));
        return D3DERR_INVALIDCALL;
    }
    const UINT maxSize = MaxTextureSize();
    if (width == 0 || height == 0 || width > maxSize || height > maxSize)
    {
        LogError("CreateTexture: %u x %u is outside 1 to %u", width, height, maxSize);
        return D3DERR_INVALIDCALL;
    }
    if (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL))
    {
        LogError("CreateTexture: render-target and depth textures are not supported");
        return D3DERR_INVALIDCALL;
    }
    if (!ValidPool(pool))
        return D3DERR_INVALIDCALL;
    // Counts levels by halving the larger side down to 1: 256 x 64 gives 256, 128, ..., 1, so 9
    // levels. Passing 0 levels asks for the whole chain.
    UINT chain = 1;
    for (UINT size = std::max(width, height); size > 1; size /= 2)
        ++chain;
    if (levels == 0)
        levels = chain;
    if (levels > chain)
    {
        LogError("CreateTexture: %u levels for %u x %u (at most %u)", levels, width, height, chain);
        return D3DERR_INVALIDCALL;
    }
    Texture* texture = new Texture(device, *info, usage, pool);
    for (UINT i = 0; i < levels; ++i)
    {
        Level level;
        // Each side halves independently and stops at 1: level 7 of 256 x 64 is 2 x 1.
        level.width = std::max<UINT>(1, width >> i);
        level.height = std::max<UINT>(1, height >> i);
        level.data.assign(LevelBytes(*info, level.width, level.height), 0);
        texture->m_levels.push_back(std::move(level));
        texture->m_surfaces.push_back(std::make_unique<TextureSurface>(texture, i));
    }
    // A failed GL texture is released here, so the caller gets no object.
    if (!texture->CreateName())
    {
        texture->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *out = texture;
    return D3D_OK;
}

Texture::Texture(Device* device, const FormatInfo& info, DWORD usage, D3DPOOL pool)
    : stamp(NextContentStamp()), m_device(device), m_info(info), m_usage(usage), m_pool(pool)
{
    m_device->AddRef();
    m_device->ResourceCreated(pool);
}

Texture::~Texture()
{
    // Told before the pixels and GL name go, as Lock does before a caller writes.
    m_device->ContentChanging(deferMark);
    if (m_name && m_device->MakeCurrent())
    {
        glDeleteTextures(1, &m_name);
        // Only when a context is current; otherwise the name is left.
        m_device->TextureDeleted(m_name);
    }
    m_device->ResourceDestroyed(m_pool);
    m_device->Release();
}

bool Texture::CreateName()
{
    // Without a context (the window is gone) the texture keeps its pixels and draws nothing.
    if (!m_device->MakeCurrent())
        return true;
    // A zero name fails creation, which Create reports as out of video memory.
    glGenTextures(1, &m_name);
    if (!m_name)
        return false;
    m_device->BindForUpload(m_name);
    // Limits GL to the levels that exist, so a partial chain is still complete for mipmap
    // filtering instead of waiting for levels down to 1 x 1.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(m_levels.size() - 1));
    // Records the wrap and filter values that the next four calls set, in the fields they read.
    applied = {GL_REPEAT, GL_REPEAT, GL_NEAREST, GL_NEAREST, 0, 0.f, 0};
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, applied.wrapS);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, applied.wrapT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, applied.magFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, applied.minFilter);
    // Level rows are read with no padding: at the default alignment of 4, a 3-pixel row of 16-bit
    // pixels (6 bytes) would be read as 8.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    window::DriverAllocations driver;
    // Drains older errors so the single check after the loop sees only errors from these uploads.
    while (glGetError() != GL_NO_ERROR)
    {}
    std::vector<BYTE> converted;
    for (size_t i = 0; i < m_levels.size(); ++i)
    {
        const Level& level = m_levels[i];
        const GLint index = static_cast<GLint>(i);
        const GLsizei w = static_cast<GLsizei>(level.width);
        const GLsizei h = static_cast<GLsizei>(level.height);
        if (m_info.compressed)
            m_device->Gl().CompressedTexImage2D(GL_TEXTURE_2D, index, m_info.internal, w, h, 0,
                                                static_cast<GLsizei>(level.data.size()), level.data.data());
        else if (m_info.converted)
        {
            // Converted formats get a zero-filled BGRA buffer of 4 bytes a pixel, not the level's
            // own bytes; the buffer is reused for each level.
            converted.assign(static_cast<size_t>(w) * h * 4, 0);
            glTexImage2D(GL_TEXTURE_2D, index, static_cast<GLint>(m_info.internal), w, h, 0, m_info.glFormat,
                         m_info.glType, converted.data());
        }
        else
            glTexImage2D(GL_TEXTURE_2D, index, static_cast<GLint>(m_info.internal), w, h, 0, m_info.glFormat,
                         m_info.glType, level.data.data());
    }
    // Restores OpenGL's default unpack alignment for other uploads.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR)
    {
        LogError("CreateTexture: OpenGL refused the texture (error 0x%x)", error);
        return false;
    }
    return true;
}

void Texture::Upload(UINT index, const RECT& rect)
{
    // Without a name or a context the level bytes still change; only the GL copy is skipped.
    if (!m_name || !m_device->MakeCurrent())
        return;
    m_device->ContentChanging(deferMark);
    // A new stamp marks the content as changed for anything that compares stamps.
    stamp = NextContentStamp();
    const Level& level = m_levels[index];
    m_device->BindForUpload(m_name);
    window::DriverAllocations driver;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (m_info.compressed)
    {
        // Whole rows of blocks: they lie contiguously in memory.
        const UINT pitch = RowPitch(m_info, level.width);
        // Rows are rounded out to whole block rows, and whole block rows are uploaded across the
        // full width. Top 5, bottom 10 on a 16-high level gives firstRow 1, endRow 3, y 4 and
        // height 8.
        const UINT firstRow = static_cast<UINT>(rect.top) / 4;
        const UINT endRow = (static_cast<UINT>(rect.bottom) + 3) / 4;
        const UINT y = firstRow * 4;
        // The clamp covers levels whose height is not a multiple of 4: a 2 x 2 level gives min(4,
        // 2) - 0 = 2.
        const UINT height = std::min(endRow * 4, level.height) - y;
        m_device->Gl().CompressedTexSubImage2D(
            GL_TEXTURE_2D, static_cast<GLint>(index), 0, static_cast<GLint>(y),
            static_cast<GLsizei>(level.width), static_cast<GLsizei>(height), m_info.internal,
            static_cast<GLsizei>((endRow - firstRow) * pitch), level.data.data() + firstRow * pitch);
    }
    else if (m_info.converted)
    {
        // Only the rectangle is converted, into a tightly packed buffer that the sub-image call
        // reads from its start.
        const UINT width = static_cast<UINT>(rect.right - rect.left);
        const UINT height = static_cast<UINT>(rect.bottom - rect.top);
        std::vector<BYTE> converted(static_cast<size_t>(width) * height * 4);
        const UINT pitch = RowPitch(m_info, level.width);
        for (UINT row = 0; row < height; ++row)
            ConvertRowToBgra(m_info,
                             level.data.data() + (static_cast<size_t>(rect.top) + row) * pitch +
                                 static_cast<size_t>(rect.left) * m_info.bytes,
                             converted.data() + static_cast<size_t>(row) * width * 4, width);
        glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(index), rect.left, rect.top,
                        static_cast<GLsizei>(width), static_cast<GLsizei>(height), m_info.glFormat,
                        m_info.glType, converted.data());
    }
    else
    {
        // Row length and skips let GL read the rectangle straight out of the whole level. They are
        // global unpack state, so they are reset to 0 afterwards; otherwise later full-level
        // uploads would read the wrong rows.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(level.width));
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, rect.left);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, rect.top);
        glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(index), rect.left, rect.top, rect.right - rect.left,
                        rect.bottom - rect.top, m_info.glFormat, m_info.glType, level.data.data());
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

HRESULT Texture::QueryInterface(REFIID riid, void** ppvObject)
{
    if (!ppvObject)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDirect3DResource8) ||
        IsEqualIID(riid, IID_IDirect3DBaseTexture8) || IsEqualIID(riid, IID_IDirect3DTexture8))
    {
        AddRef();
        *ppvObject = this;
        return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
}

ULONG Texture::AddRef()
{
    return ++m_ref;
}

// Surfaces forward here, so the last release of either the texture or one of its surfaces deletes
// the texture.
ULONG Texture::Release()
{
    const ULONG count = --m_ref;
    if (count == 0)
        delete this;
    return count;
}

HRESULT Texture::GetDevice(IDirect3DDevice8** ppDevice)
{
    return GiveDevice(m_device, ppDevice);
}

DWORD Texture::SetPriority(DWORD PriorityNew)
{
    const DWORD old = m_priority;
    // Only managed resources store a priority; the previous value is returned either way.
    if (m_pool == D3DPOOL_MANAGED)
        m_priority = PriorityNew;
    return old;
}

DWORD Texture::GetPriority()
{
    return m_priority;
}

DWORD Texture::SetLOD(DWORD LODNew)
{
    const DWORD old = m_lod;
    if (m_pool == D3DPOOL_MANAGED)
        m_lod = std::min<DWORD>(LODNew, Levels() - 1);
    return old;
}

DWORD Texture::GetLOD()
{
    return m_lod;
}

DWORD Texture::GetLevelCount()
{
    return Levels();
}

HRESULT Texture::GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc)
{
    if (Level >= Levels() || !pDesc)
        return D3DERR_INVALIDCALL;
    const auto& level = m_levels[Level];
    pDesc->Format = m_info.format;
    pDesc->Type = D3DRTYPE_SURFACE;
    pDesc->Usage = m_usage;
    pDesc->Pool = m_pool;
    // Size is the byte count of the level's memory copy.
    pDesc->Size = static_cast<UINT>(level.data.size());
    pDesc->MultiSampleType = D3DMULTISAMPLE_NONE;
    pDesc->Width = level.width;
    pDesc->Height = level.height;
    return D3D_OK;
}

HRESULT Texture::GetSurfaceLevel(UINT Level, IDirect3DSurface8** ppSurfaceLevel)
{
    if (!ppSurfaceLevel)
        return D3DERR_INVALIDCALL;
    *ppSurfaceLevel = nullptr;
    if (Level >= Levels())
        return D3DERR_INVALIDCALL;
    // The reference goes to the texture, since surfaces share its count.
    AddRef();
    *ppSurfaceLevel = m_surfaces[Level].get();
    return D3D_OK;
}

HRESULT Texture::LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags)
{
    if (!pLockedRect || Level >= Levels())
        return D3DERR_INVALIDCALL;
    auto& level = m_levels[Level];
    // Each level allows one lock at a time until UnlockRect.
    if (level.locked)
    {
        LogError("IDirect3DTexture8::LockRect: level %u is already locked", Level);
        return D3DERR_INVALIDCALL;
    }
    RECT rect{0, 0, static_cast<LONG>(level.width), static_cast<LONG>(level.height)};
    if (pRect)
    {
        rect = *pRect;
        // The rectangle must be non-empty and lie within the level.
        const bool inside = rect.left >= 0 && rect.top >= 0 && rect.left < rect.right &&
                            rect.top < rect.bottom && rect.right <= static_cast<LONG>(level.width) &&
                            rect.bottom <= static_cast<LONG>(level.height);
        // Compressed levels need left and top on block boundaries, and right and bottom on a
        // boundary or at the level's edge: on a 6 x 6 level, (0, 0, 6, 6) passes and (0, 0, 5, 6)
        // fails.
        auto blockEdge = [](LONG v, UINT edge) { return v % 4 == 0 || v == static_cast<LONG>(edge); };
        const bool aligned = !m_info.compressed ||
                             (rect.left % 4 == 0 && rect.top % 4 == 0 && blockEdge(rect.right, level.width) &&
                              blockEdge(rect.bottom, level.height));
        if (!inside || !aligned)
        {
            LogError(
                "IDirect3DTexture8::LockRect: rectangle (%d, %d, %d, %d) does not fit level %u (%u x %u)",
                rect.left, rect.top, rect.right, rect.bottom, Level, level.width, level.height);
            return D3DERR_INVALIDCALL;
        }
    }
    const UINT pitch = RowPitch(m_info, level.width);
    // For compressed formats the pitch is one row of blocks and bytes is one block, so (left 4,
    // top 8) lands 2 block rows plus 1 block in.
    const size_t offset =
        m_info.compressed
            ? static_cast<size_t>(rect.top / 4) * pitch + static_cast<size_t>(rect.left / 4) * m_info.bytes
            : static_cast<size_t>(rect.top) * pitch + static_cast<size_t>(rect.left) * m_info.bytes;
    pLockedRect->Pitch = static_cast<INT>(pitch);
    pLockedRect->pBits = level.data.data() + offset;
    level.locked = true;
    // A read-only lock skips the upload when it is unlocked.
    level.readOnly = (Flags & D3DLOCK_READONLY) != 0;
    // The rectangle is kept so the unlock uploads just that area.
    level.lockRect = rect;
    return D3D_OK;
}

HRESULT Texture::UnlockRect(UINT Level)
{
    if (Level >= Levels() || !m_levels[Level].locked)
        return D3DERR_INVALIDCALL;
    auto& level = m_levels[Level];
    level.locked = false;
    if (!level.readOnly)
        Upload(Level, level.lockRect);
    return D3D_OK;
}

HRESULT Texture::AddDirtyRect(const RECT* pDirtyRect)
{
    // Every unlock already writes its rectangle; a dirty rectangle is written again all the same.
    RECT rect{0, 0, static_cast<LONG>(m_levels[0].width), static_cast<LONG>(m_levels[0].height)};
    if (pDirtyRect)
    {
        // The rectangle is clipped to level 0, and only level 0 is uploaded again. A rectangle
        // that clips to nothing succeeds without uploading.
        rect.left = std::max<LONG>(0, pDirtyRect->left);
        rect.top = std::max<LONG>(0, pDirtyRect->top);
        rect.right = std::min(rect.right, pDirtyRect->right);
        rect.bottom = std::min(rect.bottom, pDirtyRect->bottom);
        if (rect.left >= rect.right || rect.top >= rect.bottom)
            return D3D_OK;
        if (m_info.compressed)
        {
            // Left and top are rounded down to block boundaries; Upload rounds the bottom up and
            // writes full rows.
            rect.left &= ~3;
            rect.top &= ~3;
        }
    }
    Upload(0, rect);
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------------------------
// Back buffer

HRESULT BackBuffer::QueryInterface(REFIID riid, void** ppvObject)
{
    if (!ppvObject)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDirect3DSurface8))
    {
        AddRef();
        *ppvObject = this;
        return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
}

ULONG BackBuffer::AddRef()
{
    // Only the first reference takes a device reference and the last gives it back; the back
    // buffer is never deleted here.
    const ULONG count = ++m_ref;
    if (count == 1)
        m_device->AddRef();
    return count;
}

ULONG BackBuffer::Release()
{
    // An extra Release at zero changes nothing instead of wrapping the count.
    if (m_ref.load() == 0)
        return 0;
    const ULONG count = --m_ref;
    if (count == 0)
        m_device->Release();
    return count;
}

HRESULT BackBuffer::GetDevice(IDirect3DDevice8** ppDevice)
{
    return GiveDevice(m_device, ppDevice);
}

HRESULT BackBuffer::GetContainer(REFIID riid, void** ppContainer)
{
    return m_device->QueryInterface(riid, ppContainer);
}

HRESULT BackBuffer::GetDesc(D3DSURFACE_DESC* pDesc)
{
    if (!pDesc)
        return D3DERR_INVALIDCALL;
    *pDesc = desc;
    return D3D_OK;
}

// The back buffer has no memory copy to hand out.
HRESULT BackBuffer::LockRect(D3DLOCKED_RECT*, const RECT*, DWORD)
{
    LogError("IDirect3DSurface8::LockRect: the back buffer cannot be locked");
    return D3DERR_INVALIDCALL;
}

HRESULT BackBuffer::UnlockRect()
{
    return D3DERR_INVALIDCALL;
}

// ---------------------------------------------------------------------------------------------------------
// Vertex and index buffers

template <typename I, typename D>
HRESULT Buffer<I, D>::Create(Device* device, UINT length, DWORD usage, DWORD fvf, D3DFORMAT format,
                             D3DPOOL pool, I** out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    // Zero-length buffers are refused; vertex buffers accept any format.
    if (length == 0 || !ValidPool(pool))
        return D3DERR_INVALIDCALL;
    if (std::is_same_v<I, IDirect3DIndexBuffer8> && format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32)
    {
        LogError("CreateIndexBuffer: format %u is not an index format", static_cast<unsigned>(format));
        return D3DERR_INVALIDCALL;
    }
    *out = new Buffer(device, length, usage, fvf, format, pool);
    return D3D_OK;
}

template <typename I, typename D>
Buffer<I, D>::Buffer(Device* device, UINT length, DWORD usage, DWORD fvf, D3DFORMAT format, D3DPOOL pool)
    : m_device(device), m_data(length, 0), m_usage(usage), m_fvf(fvf), m_format(format), m_pool(pool)
{
    m_device->AddRef();
    // Data starts zero-filled.
    m_device->ResourceCreated(pool);
}

template <typename I, typename D>
Buffer<I, D>::~Buffer()
{
    m_device->ContentChanging(deferMark);
    m_device->ResourceDestroyed(m_pool);
    m_device->Release();
}

template <typename I, typename D>
HRESULT Buffer<I, D>::QueryInterface(REFIID riid, void** ppvObject)
{
    if (!ppvObject)
        return E_POINTER;
    const IID& own =
        std::is_same_v<I, IDirect3DIndexBuffer8> ? IID_IDirect3DIndexBuffer8 : IID_IDirect3DVertexBuffer8;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDirect3DResource8) || IsEqualIID(riid, own))
    {
        AddRef();
        *ppvObject = this;
        return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
}

template <typename I, typename D>
ULONG Buffer<I, D>::AddRef()
{
    return ++m_ref;
}

template <typename I, typename D>
ULONG Buffer<I, D>::Release()
{
    const ULONG count = --m_ref;
    if (count == 0)
        delete this;
    return count;
}

template <typename I, typename D>
HRESULT Buffer<I, D>::GetDevice(IDirect3DDevice8** ppDevice)
{
    return GiveDevice(m_device, ppDevice);
}

template <typename I, typename D>
DWORD Buffer<I, D>::SetPriority(DWORD PriorityNew)
{
    const DWORD old = m_priority;
    if (m_pool == D3DPOOL_MANAGED)
        m_priority = PriorityNew;
    return old;
}

template <typename I, typename D>
DWORD Buffer<I, D>::GetPriority()
{
    return m_priority;
}

template <typename I, typename D>
D3DRESOURCETYPE Buffer<I, D>::GetType()
{
    return std::is_same_v<I, IDirect3DIndexBuffer8> ? D3DRTYPE_INDEXBUFFER : D3DRTYPE_VERTEXBUFFER;
}

template <typename I, typename D>
HRESULT Buffer<I, D>::Lock(UINT OffsetToLock, UINT SizeToLock, BYTE** ppbData, DWORD)
{
    if (!ppbData)
        return D3DERR_INVALIDCALL;
    *ppbData = nullptr;
    const UINT length = Length();
    // A size of 0 means up to the end. With length 100: offset 40 with size 60 passes, size 61
    // fails, and offset 100 with size 0 fails as empty. The first test keeps length - OffsetToLock
    // from wrapping.
    if (OffsetToLock > length || (SizeToLock != 0 && SizeToLock > length - OffsetToLock) ||
        (SizeToLock == 0 && OffsetToLock == length))
    {
        LogError("Lock: %u bytes at %u do not fit a buffer of %u", SizeToLock, OffsetToLock, length);
        return D3DERR_INVALIDCALL;
    }
    // Draws still waiting read the memory the caller is about to write.
    m_device->ContentChanging(deferMark);
    // Locks nest; each needs its own Unlock. Both caches describe the old content, so both are
    // cleared.
    ++m_locks;
    m_ranges.clear();
    m_hashes.clear();
    *ppbData = m_data.data() + OffsetToLock;
    return D3D_OK;
}

template <typename I, typename D>
void Buffer<I, D>::IndexRange(UINT start, UINT count, UINT& least, UINT& most)
{
    const bool index32 = m_format == D3DFMT_INDEX32;
    // start counts indices: start 10 of 16-bit indices begins 20 bytes in.
    const BYTE* first = m_data.data() + static_cast<size_t>(start) * (index32 ? 4 : 2);
    // While locked the caller may be writing: nothing is kept.
    if (m_locks > 0)
    {
        ScanIndices(first, count, index32, least, most);
        return;
    }
    for (const KnownRange& known : m_ranges)
        if (known.start == start && known.count == count)
        {
            least = known.least;
            most = known.most;
            return;
        }
    ScanIndices(first, count, index32, least, most);
    constexpr size_t kKeptRanges = 64;
    // At most 64 ranges are kept; the oldest is dropped first.
    if (m_ranges.size() == kKeptRanges)
        m_ranges.erase(m_ranges.begin());
    m_ranges.push_back({start, count, least, most});
}

template <typename I, typename D>
uint64_t Buffer<I, D>::RangeHash(const BYTE* first, size_t bytes)
{
    const size_t offset = static_cast<size_t>(first - m_data.data());
    // As with ranges, locked content is hashed fresh and not stored.
    if (m_locks > 0)
        return HashBytes(first, bytes);
    for (const KnownHash& known : m_hashes)
        if (known.offset == offset && known.bytes == bytes)
            return known.hash;
    const uint64_t hash = HashBytes(first, bytes);
    constexpr size_t kKeptHashes = 64;
    // At most 64 hashes are kept; the oldest is dropped first.
    if (m_hashes.size() == kKeptHashes)
        m_hashes.erase(m_hashes.begin());
    m_hashes.push_back({offset, bytes, hash});
    return hash;
}

void ScanIndices(const void* indices, uint64_t count, bool index32, UINT& least, UINT& most)
{
    // With count 0, least stays UINT_MAX and most stays 0, so callers see least above most.
    least = UINT_MAX;
    most = 0;
    const BYTE* bytes = static_cast<const BYTE*>(indices);
    for (uint64_t i = 0; i < count; ++i)
    {
        UINT index;
        if (index32)
            std::memcpy(&index, bytes + 4 * i, 4);
        else
        {
            WORD small;
            std::memcpy(&small, bytes + 2 * i, 2);
            index = small;
        }
        least = std::min(least, index);
        most = std::max(most, index);
    }
}

template <typename I, typename D>
HRESULT Buffer<I, D>::Unlock()
{
    // Unlocking a buffer that is not locked fails.
    if (m_locks == 0)
        return D3DERR_INVALIDCALL;
    --m_locks;
    m_hashes.clear();
    return D3D_OK;
}

template <typename I, typename D>
HRESULT Buffer<I, D>::GetDesc(D* pDesc)
{
    if (!pDesc)
        return D3DERR_INVALIDCALL;
    *pDesc = D{};
    // Vertex buffers report D3DFMT_VERTEXDATA; only they carry an FVF.
    pDesc->Format = std::is_same_v<I, IDirect3DIndexBuffer8> ? m_format : D3DFMT_VERTEXDATA;
    pDesc->Type = GetType();
    pDesc->Usage = m_usage;
    pDesc->Pool = m_pool;
    pDesc->Size = Length();
    if constexpr (std::is_same_v<D, D3DVERTEXBUFFER_DESC>)
        pDesc->FVF = m_fvf;
    return D3D_OK;
}

// The members are defined only in this file, so both buffer kinds are instantiated here.
template class Buffer<IDirect3DVertexBuffer8, D3DVERTEXBUFFER_DESC>;
template class Buffer<IDirect3DIndexBuffer8, D3DINDEXBUFFER_DESC>;

} // namespace platform::d3d
