// The Direct3D device against raw OpenGL: 2,000 pre-transformed, textured, alpha-blended 32 x 32 sprites a
// frame at 640 x 480, drawn the way the 2D library draws them (one vertex buffer locked per frame, a state
// block, one draw per run of sprites on one texture), and the same draws written directly in OpenGL. Both
// frame rates and their ratio are printed at the end of the run.
#include "BenchRawGL.h"
#include "BenchSprites.h"
#include "BenchWindow.h"
#include "platform/platform.h"
#include "platform/testing.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using bench_sprites::kHeight;
using bench_sprites::kSprites;
using bench_sprites::kWidth;
using bench_sprites::Vertex;
// Four soft-disc textures of 64 x 64 texels, bound in turn for each run of kRun sprites: 2,000
// sprites make 40 draws a frame, and each texture is bound 10 times.
constexpr int kTextures = 4;
constexpr int kRun = 50; // sprites drawn with one texture before the next
constexpr int kTextureSize = 64;

// Offscreen drivers unless the caller chose others, as the tests do.
struct Environment
{
    Environment()
    {
        // setenv with overwrite 0 keeps a driver the caller already chose, and as a static
        // initializer this runs before any benchmark.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("GALLIUM_DRIVER", "llvmpipe", 0);
    }
} g_environment;

// Each benchmark stores its frame rate here. The destructor runs at program exit and prints only
// when both rates are positive, so running one benchmark alone prints nothing.
struct Results
{
    double device = 0.0;
    double raw = 0.0;
    ~Results()
    {
        if (device > 0.0 && raw > 0.0)
            std::printf(
                "\nsprites at %dx%d: device %.1f frames/s, raw OpenGL %.1f frames/s, device / raw = %.3f\n",
                kWidth, kHeight, device, raw, device / raw);
    }
} g_results;

// A soft disc in a different colour per texture.
std::vector<DWORD> TexturePixels(int index)
{
    // Row-major, y * kTextureSize + x, one ARGB DWORD a texel. index picks the colour from
    // kDiscColors and must be 0 to 3.
    std::vector<DWORD> pixels(kTextureSize * kTextureSize);
    for (int y = 0; y < kTextureSize; ++y)
        for (int x = 0; x < kTextureSize; ++x)
            pixels[y * kTextureSize + x] =
                bench_sprites::DiscPixel(x, y, kTextureSize, bench_sprites::kDiscColors[index]);
    return pixels;
}

// Six vertices per sprite, moving a little every frame.
void WriteSprites(Vertex* out, int frame)
{
    // The coordinates are shifted half a texel: u1 = 0.5 / 64 ≈ 0.0078 and u2 = 64.5 / 64 ≈
    // 1.0078. The overrun past 1 is held to the edge texel by the clamped addressing both sides
    // set.
    const float u1 = 0.5f / kTextureSize;
    const float u2 = (kTextureSize + 0.5f) / kTextureSize;
    // Sprite i takes vertices 6i to 6i + 5, so a run starting at sprite first begins at vertex
    // first * 6.
    for (int i = 0; i < kSprites; ++i)
        bench_sprites::WriteQuad(out + i * 6, bench_sprites::PlaceX(i, frame),
                                 bench_sprites::PlaceY(i, frame), u1, u1, u2, u2);
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_DeviceSprites(benchmark::State& state)
{
    BenchDevice setup;
    // No depth buffer is made, since the sprite states turn depth testing off.
    IDirect3DDevice8* device = setup.Create("D3DBench", kWidth, kHeight, false) ? setup.device : nullptr;
    if (!device)
    {
        state.SkipWithError("no Direct3D device");
        return;
    }
    IDirect3DTexture8* textures[kTextures] = {};
    // Textures are filled once, before the clock starts, so the frames measure drawing only.
    for (int t = 0; t < kTextures; ++t)
    {
        device->CreateTexture(kTextureSize, kTextureSize, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                              &textures[t]);
        D3DLOCKED_RECT locked{};
        textures[t]->LockRect(0, &locked, nullptr, 0);
        const std::vector<DWORD> pixels = TexturePixels(t);
        // Copied row by row because the locked pitch may be wider than a row's 64 * 4 = 256 bytes.
        for (int y = 0; y < kTextureSize; ++y)
            std::memcpy(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch, &pixels[y * kTextureSize],
                        kTextureSize * 4);
        textures[t]->UnlockRect(0);
    }
    IDirect3DVertexBuffer8* buffer = nullptr;
    // Room for all 2,000 sprites at six vertices each, in the vertex format bench_sprites::kFvf
    // describes.
    device->CreateVertexBuffer(kSprites * 6 * sizeof(Vertex), D3DUSAGE_WRITEONLY, 0x1C4, D3DPOOL_MANAGED,
                               &buffer);
    const DWORD block = bench_sprites::RecordStates(device);

    int frame = 0;
    // The span also takes in the read-back wait after the loop, so fps = iterations / seconds
    // counts only finished frames.
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        BYTE* data = nullptr;
        // Size 0 locks the whole buffer, and WriteSprites rewrites every vertex in it each frame.
        buffer->Lock(0, 0, &data, 0);
        WriteSprites(reinterpret_cast<Vertex*>(data), frame++);
        buffer->Unlock();
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040, 1.f, 0);
        device->BeginScene();
        // Applying the recorded block at the start of every scene restores all the sprite states
        // whatever changed them since.
        device->ApplyStateBlock(block);
        device->SetVertexShader(0x1C4);
        device->SetStreamSource(0, buffer, sizeof(Vertex));
        // first steps 0, 50, 100 and so on. At first = 150 the run is number 3 and binds texture
        // 3, and its draw is 100 triangles from vertex 900. At first = 200 the textures wrap back
        // to texture 0.
        for (int first = 0; first < kSprites; first += kRun)
        {
            device->SetTexture(0, textures[(first / kRun) % kTextures]);
            device->DrawPrimitive(D3DPT_TRIANGLELIST, first * 6, kRun * 2);
        }
        // Unbinding here makes every frame bind its buffer and texture again from nothing.
        device->SetStreamSource(0, nullptr, 0);
        device->SetTexture(0, nullptr);
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }
    std::vector<DWORD> pixels;
    PlatformTesting::ReadBackBuffer(device, pixels, nullptr, nullptr); // waits for the last frame
    const double fps = static_cast<double>(state.iterations()) / Seconds(start);
    state.counters["fps"] = fps;
    g_results.device = fps;

    device->DeleteStateBlock(block);
    buffer->Release();
    for (IDirect3DTexture8* texture : textures)
        texture->Release();
}
BENCHMARK(BM_DeviceSprites)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same frame as an OpenGL programmer would write it: an orthographic projection in pixels, the sprites'
// vertices drawn from client memory, a texture bind and a draw per run. It draws into a framebuffer object
// blitted to the window, as the device does: the offscreen drivers draw into a window's own buffer far more
// slowly, which would measure the driver rather than the device.
void BM_RawOpenGLSprites(benchmark::State& state)
{
    RawGLWindow raw;
    if (!raw.Create(state, kWidth, kHeight, false))
        return;
    SDL_Window* window = raw.window;
    // The framebuffer functions are fetched through SDL by name rather than linked directly.
    auto genFramebuffers =
        reinterpret_cast<PFNGLGENFRAMEBUFFERSPROC>(SDL_GL_GetProcAddress("glGenFramebuffers"));
    auto bindFramebuffer =
        reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(SDL_GL_GetProcAddress("glBindFramebuffer"));
    auto genRenderbuffers =
        reinterpret_cast<PFNGLGENRENDERBUFFERSPROC>(SDL_GL_GetProcAddress("glGenRenderbuffers"));
    auto bindRenderbuffer =
        reinterpret_cast<PFNGLBINDRENDERBUFFERPROC>(SDL_GL_GetProcAddress("glBindRenderbuffer"));
    auto renderbufferStorage =
        reinterpret_cast<PFNGLRENDERBUFFERSTORAGEPROC>(SDL_GL_GetProcAddress("glRenderbufferStorage"));
    auto framebufferRenderbuffer = reinterpret_cast<PFNGLFRAMEBUFFERRENDERBUFFERPROC>(
        SDL_GL_GetProcAddress("glFramebufferRenderbuffer"));
    auto blitFramebuffer =
        reinterpret_cast<PFNGLBLITFRAMEBUFFERPROC>(SDL_GL_GetProcAddress("glBlitFramebuffer"));
    auto deleteFramebuffers =
        reinterpret_cast<PFNGLDELETEFRAMEBUFFERSPROC>(SDL_GL_GetProcAddress("glDeleteFramebuffers"));
    auto deleteRenderbuffers =
        reinterpret_cast<PFNGLDELETERENDERBUFFERSPROC>(SDL_GL_GetProcAddress("glDeleteRenderbuffers"));
    GLuint fbo = 0;
    GLuint color = 0;
    genFramebuffers(1, &fbo);
    // Bound before the first frame so that frame already draws into it. Each frame's end rebinds
    // it after the blit.
    bindFramebuffer(GL_FRAMEBUFFER, fbo);
    genRenderbuffers(1, &color);
    bindRenderbuffer(GL_RENDERBUFFER, color);
    // A colour renderbuffer the size of the window with no depth attachment, like the device side,
    // which has no depth buffer either.
    renderbufferStorage(GL_RENDERBUFFER, GL_RGB8, kWidth, kHeight);
    framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
    GLuint textures[kTextures];
    glGenTextures(kTextures, textures);
    for (int t = 0; t < kTextures; ++t)
    {
        const std::vector<DWORD> pixels = TexturePixels(t);
        glBindTexture(GL_TEXTURE_2D, textures[t]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // GL_BGRA with GL_UNSIGNED_INT_8_8_8_8_REV reads each DWORD as the packed ARGB value
        // DiscPixel built, whatever the byte order.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTextureSize, kTextureSize, 0, GL_BGRA,
                     GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
    }
    glViewport(0, 0, kWidth, kHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The half-pixel shift puts integer coordinates on pixel centres, and swapping bottom and top
    // makes y grow downwards, as in pre-transformed vertices: x = -0.5 maps to the left edge, y =
    // 479.5 to the bottom.
    glOrtho(-0.5, kWidth - 0.5, kHeight - 0.5, -0.5, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_ALPHA_TEST);
    // Together with the blend function this mirrors the state block's ALPHAFUNC GREATER against
    // reference 0 and SRCALPHA / INVSRCALPHA blending.
    glAlphaFunc(GL_GREATER, 0.f);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    std::vector<Vertex> vertices(kSprites * 6);
    // Only x, y and z are read. The 32-byte stride steps over rhw and the specular colour.
    glVertexPointer(3, GL_FLOAT, sizeof(Vertex), &vertices[0].x);
    // A size of GL_BGRA reads the diffuse DWORD as it lies in memory: 0xC0FFFFFF gives white at
    // alpha 0xC0.
    glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, sizeof(Vertex), &vertices[0].diffuse);
    glTexCoordPointer(2, GL_FLOAT, sizeof(Vertex), &vertices[0].u);

    int frame = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        WriteSprites(vertices.data(), frame++);
        glClearColor(0x20 / 255.f, 0x30 / 255.f, 0x40 / 255.f, 1.f);
        glClear(GL_COLOR_BUFFER_BIT);
        for (int first = 0; first < kSprites; first += kRun)
        {
            glBindTexture(GL_TEXTURE_2D, textures[(first / kRun) % kTextures]);
            // kRun * 6 = 300 vertices from vertex first * 6, the same 100 triangles as the device
            // draw.
            glDrawArrays(GL_TRIANGLES, first * 6, kRun * 6);
        }
        bindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // The read framebuffer is still the FBO, bound through GL_FRAMEBUFFER, so the blit copies
        // its picture at the same size into the window's framebuffer 0.
        blitFramebuffer(0, 0, kWidth, kHeight, 0, 0, kWidth, kHeight, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        SDL_GL_SwapWindow(window);
        bindFramebuffer(GL_FRAMEBUFFER, fbo);
    }
    // Waits for every issued frame before the clock is read, as the device side's read-back does.
    glFinish();
    const double fps = static_cast<double>(state.iterations()) / Seconds(start);
    state.counters["fps"] = fps;
    g_results.raw = fps;

    glDeleteTextures(kTextures, textures);
    deleteFramebuffers(1, &fbo);
    deleteRenderbuffers(1, &color);
}
BENCHMARK(BM_RawOpenGLSprites)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
