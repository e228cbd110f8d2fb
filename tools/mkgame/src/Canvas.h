// A small floating-point RGBA raster for drawing the sample pictures: straight (not premultiplied) alpha,
// anti-aliased shapes by signed distance, and conversions to the stored pixel layouts.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace mkgame {

struct Rgba
{
    float r = 0, g = 0, b = 0, a = 0;
};

// 0xAARRGGBB.
Rgba FromArgb(uint32_t argb);
Rgba WithAlpha(Rgba c, float a);
Rgba Mix(Rgba a, Rgba b, float t);

// A coverage plane (0..1): text, shadows and glows are drawn into one and then painted in a colour.
struct Mask
{
    int width = 0;
    int height = 0;
    std::vector<float> a;

    Mask() = default;
    Mask(int w, int h) : width(w), height(h), a(static_cast<size_t>(w) * h, 0.0f) {}
    float At(int x, int y) const
    {
        return x < 0 || y < 0 || x >= width || y >= height ? 0.0f : a[static_cast<size_t>(y) * width + x];
    }
    // Each pixel the maximum of itself and the other placed at (x, y).
    void Max(const Mask& other, int x, int y);
    // Three box passes: close to a gaussian of about the radius.
    Mask Blurred(int radius) const;
    // Grown by `radius` pixels (a disc), for outlines.
    Mask Dilated(int radius) const;
};

class Canvas
{
public:
    Canvas(int width, int height, Rgba fill = {});

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    Rgba At(int x, int y) const { return m_px[static_cast<size_t>(y) * m_width + x]; }
    void Set(int x, int y, Rgba c) { m_px[static_cast<size_t>(y) * m_width + x] = c; }

    // Source-over blend of c at coverage.
    void Blend(int x, int y, Rgba c, float coverage);

    // Every pixel of the canvas painted by a function of its centre (x + 0.5, y + 0.5).
    void Paint(const std::function<Rgba(float x, float y)>& shader);
    // A rounded rectangle, anti-aliased, filled by the shader (called with canvas coordinates).
    void FillRoundRect(float x0, float y0, float x1, float y1, float radius,
                       const std::function<Rgba(float x, float y)>& shader);
    void FillRoundRect(float x0, float y0, float x1, float y1, float radius, Rgba c);
    // The outline of a rounded rectangle, `width` pixels wide, centred on its edge.
    void StrokeRoundRect(float x0, float y0, float x1, float y1, float radius, float width, Rgba c);
    void FillCircle(float cx, float cy, float radius, Rgba c);
    // A soft radial glow: alpha falls from c.a at the centre to 0 at the radius (smoothly).
    void Glow(float cx, float cy, float radius, Rgba c);
    // A filled polygon (even-odd), anti-aliased by 4 x 4 supersampling.
    void FillPolygon(const std::vector<std::pair<float, float>>& points, Rgba c);
    // The mask painted in colour c with its top-left at (x, y).
    void DrawMask(const Mask& mask, int x, int y, Rgba c);
    // The other canvas composited over this one with its top-left at (x, y).
    void Draw(const Canvas& other, int x, int y);

    Canvas Crop(int x, int y, int w, int h) const;
    // Fully transparent pixels take the colour of their nearest non-transparent neighbour, so that filtering
    // at the picture's edges does not pull in black.
    void BleedTransparent();

    // 0xAARRGGBB pixels, rows top to bottom.
    std::vector<uint32_t> ToArgb32() const;
    // The same, already reduced with ordered dithering to the levels of A4R4G4B4 or R5G6B5 (each channel's
    // level in its top bits, repeated below), so that 16-bit pictures keep their gradients free of bands.
    std::vector<uint32_t> ToArgb4444Levels() const;
    std::vector<uint32_t> ToRgb565Levels() const;

private:
    int m_width;
    int m_height;
    std::vector<Rgba> m_px;
};

// A mask drawn through a canvas (the shapes of Canvas, taken by their alpha).
Mask AlphaOf(const Canvas& canvas);

} // namespace mkgame
