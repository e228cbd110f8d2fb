// What a device makes: textures and their level surfaces, the back buffer, vertex and index buffers. The
// buffers are memory arrays the device draws from; a texture keeps every level in memory too, so it survives
// a Reset and a locked rectangle is written to OpenGL when it is unlocked.
#pragma once

#include "d3d/formats.h"
#include "d3d/gl.h"
#include "platform/d3d8.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform::d3d {

class Device;
class Texture;

// The sampling states a texture was last drawn with.
struct SamplerParams
{
    GLint wrapS = 0;
    GLint wrapT = 0;
    GLint magFilter = 0;
    GLint minFilter = 0;
    GLint baseLevel = 0;
    float lodBias = 0.f;
    DWORD border = 0;

    bool operator==(const SamplerParams&) const = default;
};

class TextureSurface final : public IDirect3DSurface8
{
public:
    TextureSurface(Texture* owner, UINT level) : m_owner(owner), m_level(level) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice8** ppDevice) override;
    HRESULT STDMETHODCALLTYPE GetContainer(REFIID riid, void** ppContainer) override;
    HRESULT STDMETHODCALLTYPE GetDesc(D3DSURFACE_DESC* pDesc) override;
    HRESULT STDMETHODCALLTYPE LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
    HRESULT STDMETHODCALLTYPE UnlockRect() override;

private:
    Texture* m_owner;
    UINT m_level;
};

class Texture final : public IDirect3DTexture8
{
public:
    static HRESULT Create(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                          D3DPOOL pool, IDirect3DTexture8** out);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice8** ppDevice) override;
    DWORD STDMETHODCALLTYPE SetPriority(DWORD PriorityNew) override;
    DWORD STDMETHODCALLTYPE GetPriority() override;
    void STDMETHODCALLTYPE PreLoad() override {}
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD STDMETHODCALLTYPE SetLOD(DWORD LODNew) override;
    DWORD STDMETHODCALLTYPE GetLOD() override;
    DWORD STDMETHODCALLTYPE GetLevelCount() override;
    HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override;
    HRESULT STDMETHODCALLTYPE GetSurfaceLevel(UINT Level, IDirect3DSurface8** ppSurfaceLevel) override;
    HRESULT STDMETHODCALLTYPE LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect,
                                       DWORD Flags) override;
    HRESULT STDMETHODCALLTYPE UnlockRect(UINT Level) override;
    HRESULT STDMETHODCALLTYPE AddDirtyRect(const RECT* pDirtyRect) override;

    Device* Owner() const { return m_device; }
    GLuint Name() const { return m_name; }
    UINT Levels() const { return static_cast<UINT>(m_levels.size()); }
    SamplerParams applied;  // what the GL texture's parameters are now
    uint64_t stamp;         // names the content; a new one at every change
    uint64_t deferMark = 0; // the device's deferred frame that last read it

private:
    struct Level
    {
        UINT width = 0;
        UINT height = 0;
        std::vector<BYTE> data;
        bool locked = false;
        bool readOnly = false;
        RECT lockRect{};
    };

    Texture(Device* device, const FormatInfo& info, DWORD usage, D3DPOOL pool);
    ~Texture();
    bool CreateName();
    void Upload(UINT level, const RECT& rect);

    std::atomic<ULONG> m_ref{1};
    Device* m_device;
    const FormatInfo& m_info;
    DWORD m_usage;
    D3DPOOL m_pool;
    DWORD m_priority = 0;
    DWORD m_lod = 0;
    GLuint m_name = 0;
    std::vector<Level> m_levels;
    std::vector<std::unique_ptr<TextureSurface>> m_surfaces;
};

// Back buffer 0 of the device. It lives as long as the device; references to it count on the device.
class BackBuffer final : public IDirect3DSurface8
{
public:
    explicit BackBuffer(Device* device) : m_device(device) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice8** ppDevice) override;
    HRESULT STDMETHODCALLTYPE GetContainer(REFIID riid, void** ppContainer) override;
    HRESULT STDMETHODCALLTYPE GetDesc(D3DSURFACE_DESC* pDesc) override;
    HRESULT STDMETHODCALLTYPE LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
    HRESULT STDMETHODCALLTYPE UnlockRect() override;

    ULONG References() const { return m_ref.load(); }
    D3DSURFACE_DESC desc{};

private:
    std::atomic<ULONG> m_ref{0};
    Device* m_device;
};

// A memory array the device draws from (vertex or index buffer).
template <typename Interface, typename Desc>
class Buffer final : public Interface
{
public:
    static HRESULT Create(Device* device, UINT length, DWORD usage, DWORD fvf, D3DFORMAT format, D3DPOOL pool,
                          Interface** out);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice8** ppDevice) override;
    DWORD STDMETHODCALLTYPE SetPriority(DWORD PriorityNew) override;
    DWORD STDMETHODCALLTYPE GetPriority() override;
    void STDMETHODCALLTYPE PreLoad() override {}
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override;
    HRESULT STDMETHODCALLTYPE Lock(UINT OffsetToLock, UINT SizeToLock, BYTE** ppbData, DWORD Flags) override;
    HRESULT STDMETHODCALLTYPE Unlock() override;
    HRESULT STDMETHODCALLTYPE GetDesc(Desc* pDesc) override;

    Device* Owner() const { return m_device; }
    const BYTE* Data() const { return m_data.data(); }
    UINT Length() const { return static_cast<UINT>(m_data.size()); }
    D3DFORMAT Format() const { return m_format; }
    // The least and greatest of `count` indices from `start` (an index buffer's): kept from the first draw
    // after each unlock, since meshes draw the same ranges every frame.
    void IndexRange(UINT start, UINT count, UINT& least, UINT& most);
    // A hash of `bytes` bytes at `first` (inside the buffer): kept until the next lock, since most buffers
    // are drawn unchanged frame after frame.
    uint64_t RangeHash(const BYTE* first, size_t bytes);
    uint64_t deferMark = 0; // the device's deferred frame that last read it

private:
    Buffer(Device* device, UINT length, DWORD usage, DWORD fvf, D3DFORMAT format, D3DPOOL pool);
    ~Buffer();

    std::atomic<ULONG> m_ref{1};
    Device* m_device;
    std::vector<BYTE> m_data;
    DWORD m_usage;
    DWORD m_fvf;
    D3DFORMAT m_format;
    D3DPOOL m_pool;
    DWORD m_priority = 0;
    int m_locks = 0;
    struct KnownRange
    {
        UINT start;
        UINT count;
        UINT least;
        UINT most;
    };
    std::vector<KnownRange> m_ranges; // forgotten at every lock
    struct KnownHash
    {
        size_t offset;
        size_t bytes;
        uint64_t hash;
    };
    std::vector<KnownHash> m_hashes; // forgotten at every lock
};

// A new name for a resource's content, never given before.
uint64_t NextContentStamp();
// A fast 64-bit hash of memory, for comparing frames.
uint64_t HashBytes(const void* data, size_t bytes);

// The least and greatest of `count` indices of 16 or 32 bits.
void ScanIndices(const void* indices, uint64_t count, bool index32, UINT& least, UINT& most);

using VertexBuffer = Buffer<IDirect3DVertexBuffer8, D3DVERTEXBUFFER_DESC>;
using IndexBuffer = Buffer<IDirect3DIndexBuffer8, D3DINDEXBUFFER_DESC>;

} // namespace platform::d3d
