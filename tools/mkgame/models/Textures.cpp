/*
 * Draws textures by code into 0xAARRGGBB pixel grids and turns them into PNG bytes. A small linear
 * congruential generator, seeded from the style, drives plate sizes, tones and window lighting, so
 * one seed always gives the same pixels. A hashed lattice blended with smoothstep gives value
 * noise that wraps at a chosen period; it supplies the plates' grain and the rock's octaves. Shade
 * and Mix work per colour channel and return opaque colours. EncodePng flattens the grid to RGB or
 * RGBA bytes, and stb_image_write appends the file to a byte vector through a callback.
 */
#include "Textures.h"

#include <algorithm>
#include <cmath>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace samplemodels {

namespace {

// Each Next advances the state by a multiply-add modulo 2^32 and drops the low 8 bits, so results
// stay below 2^24.
struct Lcg
{
    uint32_t state;
    uint32_t Next()
    {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    // The range includes both ends: Range(4, 8) adds 4 to Next() % 5, giving 4 to 8. hi must not
    // be below lo.
    int Range(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<uint32_t>(hi - lo + 1)); }
};

// Hashed lattice noise, 0 to 1, tiling with the given period.
float Lattice(int x, int y, uint32_t seed)
{
    // Mixes the coordinates and seed into one word, then folds high bits into low ones twice; the
    // low 16 bits divided by 65535 give 0 to 1 inclusive.
    uint32_t h =
        static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<float>((h ^ (h >> 16)) & 0xFFFF) / 65535.f;
}

float ValueNoise(float x, float y, int period, uint32_t seed)
{
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
    const auto at = [&](int ix, int iy) {
        // The double modulo wraps negative cells into 0..period-1 (-1 with period 4 becomes 3), so
        // the noise repeats every `period` units.
        return Lattice(((ix % period) + period) % period, ((iy % period) + period) % period, seed);
    };
    // Smoothstep weights 3f^2 - 2f^3 give the blend zero slope at lattice points, which hides the
    // grid; at fx = 0.5 the weight is 0.5.
    const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const float top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * sx;
    const float bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * sx;
    return top + (bottom - top) * sy;
}

int Channel(uint32_t argb, int shift)
{
    return static_cast<int>((argb >> shift) & 0xFF);
}

// Scales R, G and B by `factor`, rounding and clamping: channel 160 at 0.82 gives 131.7, stored as
// 131, and 240 at 1.25 clamps to 255.
uint32_t Shade(uint32_t argb, float factor)
{
    const auto c = [&](int shift) {
        return static_cast<uint32_t>(
            std::clamp(static_cast<int>(Channel(argb, shift) * factor + 0.5f), 0, 255));
    };
    // The alpha byte is forced to 0xFF, so the input's alpha never reaches the result.
    return 0xFF000000u | c(16) << 16 | c(8) << 8 | c(0);
}

// Blends per channel: t = 0 gives a, t = 1 gives b, and t = 0.8 keeps a fifth of a.
uint32_t Mix(uint32_t a, uint32_t b, float t)
{
    const auto c = [&](int shift) {
        const float v =
            static_cast<float>(Channel(a, shift)) * (1 - t) + static_cast<float>(Channel(b, shift)) * t;
        return static_cast<uint32_t>(std::clamp(static_cast<int>(v + 0.5f), 0, 255));
    };
    return 0xFF000000u | c(16) << 16 | c(8) << 8 | c(0);
}

// The write callback for stb_image_write: `context` is the output vector, and each chunk is
// appended in order until the vector holds the whole file.
void AppendBytes(void* context, void* data, int size)
{
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

} // namespace

Texture Plating(uint32_t size, const PlatingStyle& style)
{
    Texture t{size, size, std::vector<uint32_t>(static_cast<size_t>(size) * size)};
    const int n = static_cast<int>(size);
    Lcg random{style.seed};
    // Plates: rows of varying height, each cut into plates of varying width, every plate its own tone.
    std::vector<uint32_t> tone(t.argb.size());
    // 0 is plain plate, 1 is a seam on each plate's top row and left column, 2 is a rivet.
    std::vector<uint8_t> seam(t.argb.size(), 0);
    for (int y = 0; y < n;)
    {
        // A row's height lies between n/8 and n/4, clipped to the rows left; for a size of 256
        // that is 32 to 64.
        const int h = std::min(n - y, random.Range(n / 8, n / 4));
        for (int x = 0; x < n;)
        {
            const int w = std::min(n - x, random.Range(n / 8, n / 3));
            // The tone factor lies between 0.82 and about 1.12, in steps of 0.0003.
            const float factor = 0.82f + 0.3f * static_cast<float>(random.Next() % 1000) / 1000.f;
            const uint32_t plate = Shade(style.base, factor);
            for (int py = y; py < y + h; ++py)
                for (int px = x; px < x + w; ++px)
                {
                    tone[static_cast<size_t>(py) * n + px] = plate;
                    if (py == y || px == x)
                        seam[static_cast<size_t>(py) * n + px] = 1;
                }
            // Rivets along the plate's top edge.
            for (int px = x + 3; px < x + w - 2; px += 6)
                if (y + 2 < n)
                    seam[static_cast<size_t>(y + 2) * n + px] = 2;
            x += w;
        }
        y += h;
    }
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
        {
            const size_t i = static_cast<size_t>(y) * n + x;
            // Sampling at x/4 with period n/4 makes the grain wrap exactly across the texture; the
            // factor stays within 0.92 to 1.08.
            const float grain = 0.92f + 0.16f * ValueNoise(x / 4.f, y / 4.f, n / 4, style.seed);
            uint32_t c = Shade(tone[i], grain);
            // Seams take the line colour with no grain, and rivets brighten the plate's tone by a
            // quarter.
            if (seam[i] == 1)
                c = style.line;
            else if (seam[i] == 2)
                c = Shade(tone[i], 1.25f);
            t.argb[i] = c;
        }
    if (style.accent)
    {
        // For a size of 256 the stripe covers rows 160 to 180, 80% accent over the plating.
        const int top = n * 5 / 8, bottom = top + n / 12;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < n; ++x)
                t.argb[static_cast<size_t>(y) * n + x] =
                    Mix(t.argb[static_cast<size_t>(y) * n + x], style.accent, 0.8f);
    }
    if (style.window)
    {
        // Two rows of small lit windows, a few of them dark.
        for (int row : {n / 5, n * 3 / 10})
            for (int x = 2; x + 3 < n; x += 6)
            {
                // Draws from the same generator that laid out the plates, so which windows are
                // dark depends on the seed and on how many draws the layout used.
                const bool lit = random.Next() % 5 != 0;
                for (int y = row; y < row + 3; ++y)
                    for (int px = x; px < x + 3; ++px)
                        t.argb[static_cast<size_t>(y) * n + px] = lit ? style.window : 0xFF101418;
            }
    }
    return t;
}

// Five octaves start at 4 cells and double up to 64, with weights 0.5 down to 0.03125 that sum to
// 0.96875. Each octave wraps at its cell count and takes seed + octave.
Texture RockSurface(uint32_t size, uint32_t tint, uint32_t seed)
{
    Texture t{size, size, std::vector<uint32_t>(static_cast<size_t>(size) * size)};
    const int n = static_cast<int>(size);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
        {
            float v = 0, weight = 0.5f;
            int cells = 4;
            for (int octave = 0; octave < 5; ++octave)
            {
                // x * scale spans 0 to `cells` across the texture: with n = 256 and 4 cells, x =
                // 128 samples at 2.
                const float scale = static_cast<float>(cells) / static_cast<float>(n);
                v += weight * ValueNoise(x * scale, y * scale, cells, seed + octave);
                weight *= 0.5f;
                cells *= 2;
            }
            // Dark speckles: the hollows of the surface.
            const float speck = Lattice(x, y, seed ^ 0x5A5A5A5Au);
            // With v from 0 to 0.96875, the factor runs from 0.45 to about 1.32.
            float factor = 0.45f + 0.9f * v;
            if (speck > 0.97f)
                factor *= 0.6f;
            t.argb[static_cast<size_t>(y) * n + x] = Shade(tint, factor);
        }
    return t;
}

std::vector<uint8_t> EncodePng(const Texture& texture)
{
    // An alpha channel is written only when some pixel's alpha is not 0xFF.
    const bool alpha =
        std::any_of(texture.argb.begin(), texture.argb.end(), [](uint32_t c) { return (c >> 24) != 0xFF; });
    const int channels = alpha ? 4 : 3;
    std::vector<uint8_t> pixels;
    pixels.reserve(texture.argb.size() * channels);
    for (uint32_t c : texture.argb)
    {
        // Unpacks 0xAARRGGBB into the R, G, B, then A byte order that the PNG writer reads.
        pixels.push_back(static_cast<uint8_t>(c >> 16));
        pixels.push_back(static_cast<uint8_t>(c >> 8));
        pixels.push_back(static_cast<uint8_t>(c));
        if (alpha)
            pixels.push_back(static_cast<uint8_t>(c >> 24));
    }
    std::vector<uint8_t> out;
    const int w = static_cast<int>(texture.width), h = static_cast<int>(texture.height);
    // Rows go top first with a stride of w * channels. A failed write returns an empty vector.
    if (!stbi_write_png_to_func(AppendBytes, &out, w, h, channels, pixels.data(), w * channels))
        out.clear();
    return out;
}

} // namespace samplemodels
