// Texture requirements: what a texture request becomes on the device at hand. The format search asks the
// device's Direct3D object, so it follows whatever the adapter accepts (and the test hook that narrows it).
#include "platform/d3dx8tex.h"

#include "kernel/log.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr UINT kDefaultSize = 256;

// Bits of each channel; colour stands for red, green and blue (or luminance and palette indices).
struct Channels
{
    D3DFORMAT format;
    BYTE a, r, g, b;
    UINT bits; // storage bits of a pixel
};

// Formats a request may be answered with, in the order ties are broken.
const Channels kCandidates[] = {
    {D3DFMT_A8R8G8B8, 8, 8, 8, 8, 32}, {D3DFMT_X8R8G8B8, 0, 8, 8, 8, 32},
    {D3DFMT_R8G8B8, 0, 8, 8, 8, 24},   {D3DFMT_R5G6B5, 0, 5, 6, 5, 16},
    {D3DFMT_X1R5G5B5, 0, 5, 5, 5, 16}, {D3DFMT_A1R5G5B5, 1, 5, 5, 5, 16},
    {D3DFMT_A4R4G4B4, 4, 4, 4, 4, 16}, {D3DFMT_X4R4G4B4, 0, 4, 4, 4, 16},
    {D3DFMT_A8R3G3B2, 8, 3, 3, 2, 16}, {D3DFMT_R3G3B2, 0, 3, 3, 2, 8},
    {D3DFMT_A8, 8, 0, 0, 0, 8},        {D3DFMT_A2B10G10R10, 2, 10, 10, 10, 32},
};

// Formats only asked for: their channels guide the search, but no answer is ever one of them unless the
// device takes the request as it is.
const Channels kRequestOnly[] = {
    {D3DFMT_DXT1, 1, 5, 6, 5, 4},  {D3DFMT_DXT2, 4, 5, 6, 5, 8}, {D3DFMT_DXT3, 4, 5, 6, 5, 8},
    {D3DFMT_DXT4, 8, 5, 6, 5, 8},  {D3DFMT_DXT5, 8, 5, 6, 5, 8}, {D3DFMT_L8, 0, 8, 8, 8, 8},
    {D3DFMT_A8L8, 8, 8, 8, 8, 16}, {D3DFMT_A4L4, 4, 4, 4, 4, 8}, {D3DFMT_P8, 0, 8, 8, 8, 8},
    {D3DFMT_A8P8, 8, 8, 8, 8, 16},
};

const Channels* ChannelsOf(D3DFORMAT format)
{
    for (const Channels& c : kCandidates)
        if (c.format == format)
            return &c;
    for (const Channels& c : kRequestOnly)
        if (c.format == format)
            return &c;
    return nullptr;
}

bool HasColour(const Channels& c)
{
    return c.r || c.g || c.b;
}

bool SameChannels(const Channels& c, const Channels& want)
{
    return (c.a != 0) == (want.a != 0) && HasColour(c) == HasColour(want);
}

// Every channel asked for is there with at least as many bits.
bool Covers(const Channels& c, const Channels& want)
{
    return c.a >= want.a && c.r >= want.r && c.g >= want.g && c.b >= want.b;
}

UINT ChannelBits(const Channels& c)
{
    return UINT(c.a) + c.r + c.g + c.b;
}

// What the device's adapter says of textures of one format.
class FormatProbe
{
public:
    explicit FormatProbe(IDirect3DDevice8* device) : m_device(device) {}
    ~FormatProbe()
    {
        if (m_d3d)
            m_d3d->Release();
    }
    FormatProbe(const FormatProbe&) = delete;
    FormatProbe& operator=(const FormatProbe&) = delete;

    bool Open()
    {
        D3DDISPLAYMODE mode{};
        if (FAILED(m_device->GetCreationParameters(&m_params)) || FAILED(m_device->GetDisplayMode(&mode)) ||
            FAILED(m_device->GetDirect3D(&m_d3d)) || !m_d3d)
            return false;
        m_adapterFormat = mode.Format;
        return true;
    }

    bool Accepts(D3DFORMAT format, DWORD usage) const
    {
        return m_d3d->CheckDeviceFormat(m_params.AdapterOrdinal, m_params.DeviceType, m_adapterFormat, usage,
                                        D3DRTYPE_TEXTURE, format) == D3D_OK;
    }

private:
    IDirect3DDevice8* m_device;
    IDirect3D8* m_d3d = nullptr;
    D3DDEVICE_CREATION_PARAMETERS m_params{};
    D3DFORMAT m_adapterFormat = D3DFMT_UNKNOWN;
};

// The accepted format nearest to `want`: the same channels with at least its bits, then any format holding
// its channels with at least its bits, then the same channels with fewer bits, then the common formats.
D3DFORMAT ClosestFormat(const FormatProbe& probe, D3DFORMAT want, DWORD usage)
{
    if (probe.Accepts(want, usage))
        return want;
    if (const Channels* w = ChannelsOf(want))
    {
        const Channels* best[3] = {};
        for (const Channels& c : kCandidates)
        {
            if (c.format == want || !probe.Accepts(c.format, usage))
                continue;
            if (SameChannels(c, *w) && Covers(c, *w))
            {
                if (!best[0] || c.bits < best[0]->bits)
                    best[0] = &c;
            }
            else if ((c.a || !w->a) && (HasColour(c) || !HasColour(*w)) && Covers(c, *w))
            {
                if (!best[1] || c.bits < best[1]->bits)
                    best[1] = &c;
            }
            else if (SameChannels(c, *w))
            {
                if (!best[2] || ChannelBits(c) > ChannelBits(*best[2]))
                    best[2] = &c;
            }
        }
        for (const Channels* c : best)
            if (c)
                return c->format;
    }
    for (D3DFORMAT fallback : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5})
        if (probe.Accepts(fallback, usage))
            return fallback;
    return D3DFMT_UNKNOWN;
}

UINT NextPowerOfTwo(UINT n)
{
    UINT p = 1;
    while (p < n && p < 0x80000000u)
        p <<= 1;
    return p;
}

UINT PowerOfTwoBelow(UINT n)
{
    UINT p = 1;
    while (p <= n / 2)
        p <<= 1;
    return p;
}

} // namespace

HRESULT WINAPI D3DXCheckTextureRequirements(IDirect3DDevice8* pDevice, UINT* pWidth, UINT* pHeight,
                                            UINT* pNumMipLevels, DWORD Usage, D3DFORMAT* pFormat, D3DPOOL)
{
    using platform::LogError;
    if (!pDevice)
        return D3DERR_INVALIDCALL;
    D3DCAPS8 caps{};
    if (FAILED(pDevice->GetDeviceCaps(&caps)))
    {
        LogError("D3DXCheckTextureRequirements: the device gives no caps");
        return D3DERR_INVALIDCALL;
    }

    UINT width = pWidth && *pWidth ? *pWidth : kDefaultSize;
    UINT height = pHeight && *pHeight ? *pHeight : kDefaultSize;
    const bool powerOfTwo = (caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0;
    if (powerOfTwo)
    {
        width = NextPowerOfTwo(width);
        height = NextPowerOfTwo(height);
    }
    if (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY)
        width = height = std::max(width, height);
    if (caps.MaxTextureAspectRatio)
    {
        // The shorter side grows; the clamp below may still shorten the longer one.
        const uint64_t ratio = caps.MaxTextureAspectRatio;
        if (width > height * ratio)
            height = static_cast<UINT>((width + ratio - 1) / ratio);
        if (height > width * ratio)
            width = static_cast<UINT>((height + ratio - 1) / ratio);
        if (powerOfTwo)
        {
            width = NextPowerOfTwo(width);
            height = NextPowerOfTwo(height);
        }
    }
    UINT maxWidth = caps.MaxTextureWidth ? caps.MaxTextureWidth : width;
    UINT maxHeight = caps.MaxTextureHeight ? caps.MaxTextureHeight : height;
    if (powerOfTwo)
    {
        maxWidth = PowerOfTwoBelow(maxWidth);
        maxHeight = PowerOfTwoBelow(maxHeight);
    }
    width = std::min(width, maxWidth);
    height = std::min(height, maxHeight);
    if (pWidth)
        *pWidth = width;
    if (pHeight)
        *pHeight = height;

    if (pNumMipLevels)
    {
        UINT chain = 1;
        for (UINT side = std::max(width, height); side > 1; side /= 2)
            ++chain;
        if (!(caps.TextureCaps & D3DPTEXTURECAPS_MIPMAP))
            *pNumMipLevels = 1;
        else if (*pNumMipLevels == 0 || *pNumMipLevels > chain)
            *pNumMipLevels = chain;
    }

    if (pFormat)
    {
        FormatProbe probe(pDevice);
        if (!probe.Open())
        {
            LogError("D3DXCheckTextureRequirements: the device cannot be queried for its formats");
            return D3DERR_INVALIDCALL;
        }
        const D3DFORMAT want = *pFormat == D3DFMT_UNKNOWN ? D3DFMT_A8R8G8B8 : *pFormat;
        const D3DFORMAT found = ClosestFormat(probe, want, Usage);
        if (found == D3DFMT_UNKNOWN)
        {
            LogError("D3DXCheckTextureRequirements: no texture format can stand in for %u",
                     static_cast<unsigned>(want));
            return D3DERR_NOTAVAILABLE;
        }
        *pFormat = found;
    }
    return D3D_OK;
}
