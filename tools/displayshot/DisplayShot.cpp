// displayshot save FILE X,Y,W,H
//   keeps what the display shows in that rectangle, and where the pointer stands on it
// displayshot check FILE X,Y,W,H [--bars]
//   the display must show the kept picture scaled into that rectangle (--bars: and black around it), and the
//   pointer must stand on the same point of the picture (within a pixel)
// Exit code 0 when it holds, 1 when not (with what is wrong on stderr), 2 when the display cannot be read.
#include "platform/platform.h"
#include "platform/testing.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Picture
{
    int width = 0;
    int height = 0;
    bool pointerOn = false; // the pointer stood on the picture
    int pointerX = 0;
    int pointerY = 0;
    std::vector<DWORD> pixels;
};

struct Display
{
    UINT width = 0;
    UINT height = 0;
    std::vector<DWORD> pixels;
    POINT pointer{};
};

bool ParseRect(const char* text, RECT* r)
{
    int x = 0, y = 0, w = 0, h = 0;
    if (std::sscanf(text, "%d,%d,%d,%d", &x, &y, &w, &h) != 4 || w <= 0 || h <= 0)
        return false;
    *r = RECT{x, y, x + w, y + h};
    return true;
}

bool ReadDisplay(Display* d)
{
    return PlatformTesting::ReadDisplay(d->pixels, &d->width, &d->height) &&
           PlatformTesting::DisplayPointer(&d->pointer);
}

bool Inside(const RECT& r, UINT width, UINT height)
{
    return r.left >= 0 && r.top >= 0 && r.right <= LONG(width) && r.bottom <= LONG(height);
}

// The picture point under a display point of the rectangle; false outside it.
bool PicturePoint(const RECT& r, POINT p, int width, int height, int* x, int* y)
{
    if (p.x < r.left || p.x >= r.right || p.y < r.top || p.y >= r.bottom)
        return false;
    *x = int(int64_t{p.x - r.left} * width / (r.right - r.left));
    *y = int(int64_t{p.y - r.top} * height / (r.bottom - r.top));
    return true;
}

int Channel(DWORD c, int shift)
{
    return int((c >> shift) & 0xFF);
}

bool Near(DWORD a, DWORD b, int tolerance)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(Channel(a, shift) - Channel(b, shift)) > tolerance)
            return false;
    return true;
}

int Save(const char* file, const RECT& r)
{
    Display d;
    if (!ReadDisplay(&d))
    {
        std::fprintf(stderr, "displayshot: the display cannot be read\n");
        return 2;
    }
    if (!Inside(r, d.width, d.height))
    {
        std::fprintf(stderr, "displayshot: the rectangle is not on the %u x %u display\n", d.width, d.height);
        return 1;
    }
    Picture p;
    p.width = r.right - r.left;
    p.height = r.bottom - r.top;
    p.pointerOn = PicturePoint(r, d.pointer, p.width, p.height, &p.pointerX, &p.pointerY);
    FILE* f = std::fopen(file, "wb");
    if (!f)
    {
        std::perror(file);
        return 2;
    }
    std::fprintf(f, "%d %d %d %d %d\n", p.width, p.height, p.pointerOn ? 1 : 0, p.pointerX, p.pointerY);
    for (LONG y = r.top; y < r.bottom; ++y)
        std::fwrite(&d.pixels[size_t(y) * d.width + r.left], sizeof(DWORD), size_t(p.width), f);
    const bool ok = std::fclose(f) == 0;
    std::printf("picture %d x %d kept, pointer %s (%d, %d)\n", p.width, p.height,
                p.pointerOn ? "on it at" : "off it, at display", p.pointerOn ? p.pointerX : int(d.pointer.x),
                p.pointerOn ? p.pointerY : int(d.pointer.y));
    return ok ? 0 : 2;
}

bool Load(const char* file, Picture* p)
{
    FILE* f = std::fopen(file, "rb");
    if (!f)
        return false;
    int on = 0;
    bool ok = std::fscanf(f, "%d %d %d %d %d", &p->width, &p->height, &on, &p->pointerX, &p->pointerY) == 5 &&
              std::fgetc(f) == '\n' && p->width > 0 && p->height > 0;
    if (ok)
    {
        p->pointerOn = on != 0;
        p->pixels.resize(size_t(p->width) * p->height);
        ok = std::fread(p->pixels.data(), sizeof(DWORD), p->pixels.size(), f) == p->pixels.size();
    }
    std::fclose(f);
    return ok;
}

// The kept picture sampled bilinearly at a point of its own pixels (centres at .5).
DWORD Sample(const Picture& p, double x, double y)
{
    x = std::clamp(x - 0.5, 0.0, double(p.width - 1));
    y = std::clamp(y - 0.5, 0.0, double(p.height - 1));
    const int x0 = int(x), y0 = int(y);
    const int x1 = std::min(x0 + 1, p.width - 1), y1 = std::min(y0 + 1, p.height - 1);
    const double fx = x - x0, fy = y - y0;
    DWORD out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8)
    {
        const auto at = [&](int px, int py) { return Channel(p.pixels[size_t(py) * p.width + px], shift); };
        const double v = (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) +
                         (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
        out |= DWORD(std::clamp(int(v + 0.5), 0, 255)) << shift;
    }
    return out;
}

int Check(const char* file, const RECT& r, bool bars)
{
    Picture p;
    if (!Load(file, &p))
    {
        std::fprintf(stderr, "displayshot: %s is not a kept picture\n", file);
        return 2;
    }
    Display d;
    if (!ReadDisplay(&d))
    {
        std::fprintf(stderr, "displayshot: the display cannot be read\n");
        return 2;
    }
    if (!Inside(r, d.width, d.height))
    {
        std::fprintf(stderr, "displayshot: the rectangle is not on the %u x %u display\n", d.width, d.height);
        return 1;
    }
    const double sx = double(p.width) / (r.right - r.left);
    const double sy = double(p.height) / (r.bottom - r.top);
    // Scaling filters round differently, most at sharp edges: a pixel is right when it is near what the
    // picture scaled shows at it or a pixel beside it.
    size_t wrong = 0, counted = 0, barWrong = 0, barCounted = 0;
    // Where the wrong pixels lie, in quarters of the rectangle: a half-drawn picture is wrong in some.
    size_t wrongIn[4] = {};
    for (UINT y = 0; y < d.height; ++y)
        for (UINT x = 0; x < d.width; ++x)
        {
            const DWORD actual = d.pixels[size_t(y) * d.width + x];
            const bool inside =
                LONG(x) >= r.left && LONG(x) < r.right && LONG(y) >= r.top && LONG(y) < r.bottom;
            if (!inside)
            {
                if (bars)
                {
                    ++barCounted;
                    if (!Near(actual, 0xFF000000u, 16))
                        ++barWrong;
                }
                continue;
            }
            ++counted;
            const double px = (x - r.left + 0.5) * sx;
            const double py = (y - r.top + 0.5) * sy;
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dx = -1; dx <= 1 && !near; ++dx)
                    near =
                        Near(actual, Sample(p, px + dx * std::max(sx, 1.0), py + dy * std::max(sy, 1.0)), 40);
            if (!near)
            {
                ++wrong;
                const int quarter = (LONG(x) - r.left < (r.right - r.left) / 2 ? 0 : 1) +
                                    (LONG(y) - r.top < (r.bottom - r.top) / 2 ? 0 : 2);
                ++wrongIn[quarter];
            }
        }
    std::string faults;
    if (wrong * 100 > counted)
    {
        char text[200];
        std::snprintf(
            text, sizeof text,
            "%zu of %zu pixels of the picture are wrong (top left %zu, top right %zu, bottom left %zu, "
            "bottom right %zu); ",
            wrong, counted, wrongIn[0], wrongIn[1], wrongIn[2], wrongIn[3]);
        faults += text;
    }
    if (barWrong * 200 > barCounted)
        faults += std::to_string(barWrong) + " of " + std::to_string(barCounted) +
                  " pixels around it are not black; ";
    int x = 0, y = 0;
    const bool on = PicturePoint(r, d.pointer, p.width, p.height, &x, &y);
    std::string pointer = on ? "pointer on (" + std::to_string(x) + ", " + std::to_string(y) + ")"
                             : "pointer off the picture at display (" + std::to_string(d.pointer.x) + ", " +
                                   std::to_string(d.pointer.y) + ")";
    if (p.pointerOn && (!on || std::abs(x - p.pointerX) > 1 || std::abs(y - p.pointerY) > 1))
        faults +=
            pointer + ", not on (" + std::to_string(p.pointerX) + ", " + std::to_string(p.pointerY) + "); ";
    if (!faults.empty())
    {
        faults.resize(faults.size() - 2);
        std::fprintf(stderr, "%s\n", faults.c_str());
        return 1;
    }
    std::printf("picture whole in %ld,%ld %ld x %ld, %s\n", long(r.left), long(r.top), long(r.right - r.left),
                long(r.bottom - r.top), pointer.c_str());
    return 0;
}

int Usage()
{
    std::fprintf(stderr, "usage: displayshot save FILE X,Y,W,H\n"
                         "       displayshot check FILE X,Y,W,H [--bars]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // The display is the X server's; the platform reads nothing from an offscreen driver.
    setenv("SDL_VIDEODRIVER", "x11", 0);
    RECT r{};
    if (argc < 4 || !ParseRect(argv[3], &r))
        return Usage();
    if (std::strcmp(argv[1], "save") == 0 && argc == 4)
        return Save(argv[2], r);
    if (std::strcmp(argv[1], "check") == 0 &&
        (argc == 4 || (argc == 5 && std::strcmp(argv[4], "--bars") == 0)))
        return Check(argv[2], r, argc == 5);
    return Usage();
}
