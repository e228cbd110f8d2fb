// A small application on the Direct3D frame: clears to a changing colour, draws a triangle, presents, and
// closes its window after the number of frames given on the command line (120 by default). It checks one
// frame's pixels and exits with 0 when the loop ended cleanly and the picture was right.
#include "OrnApp/OrnApp.h"
#include "platform/testing.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

// The GL driver behind the device keeps a few blocks it never frees once it is unloaded; the leak check at
// exit cannot tell them from ours, so it stays off for this program (sanitizer builds only read this).
extern "C" const char* __asan_default_options()
{
    return "leak_check_at_exit=0";
}

namespace {

struct Vertex
{
    float x, y, z, rhw;
    D3DCOLOR color;
};

constexpr DWORD kVertexFormat = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
constexpr D3DCOLOR kTriangleColor = 0xFF20C040;
constexpr D3DCOLOR kCheckClearColor = 0xFF102030;

class DemoFrame : public CD3DFrame
{
public:
    explicit DemoFrame(int frames) : m_limit(frames) {}

    int frames = 0;
    int intervals = 0;
    bool checked = false;
    bool pictureOk = false;

protected:
    LONG OnUpdateFrame(float) override
    {
        ++frames;
        // The frame before the last one is drawn on a fixed colour and read back.
        const bool check = frames == m_limit - 1;
        const BYTE shade = static_cast<BYTE>(frames * 4);
        SetDeviceClearParam(D3DCLEAR_TARGET, check ? kCheckClearColor : D3DCOLOR_XRGB(shade, 0, 255 - shade),
                            1.0f, 0);
        if (frames == m_limit)
            PostClose();
        return 0;
    }

    LONG OnScene() override
    {
        IDirect3DDevice8* device = GetD3DDevice();
        const Vertex triangle[] = {
            {320.0f, 60.0f, 0.5f, 1.0f, kTriangleColor},
            {560.0f, 420.0f, 0.5f, 1.0f, kTriangleColor},
            {80.0f, 420.0f, 0.5f, 1.0f, kTriangleColor},
        };
        device->SetVertexShader(kVertexFormat);
        if (FAILED(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(Vertex))))
            return static_cast<LONG>(0x51FF0000);
        if (frames == m_limit - 1)
            CheckPicture(device);
        return 0;
    }

    LONG OnIntervalEvent(DWORD) override
    {
        ++intervals;
        return 0;
    }

private:
    void CheckPicture(IDirect3DDevice8* device)
    {
        std::vector<DWORD> argb;
        UINT width = 0, height = 0;
        checked = PlatformTesting::ReadBackBuffer(device, argb, &width, &height);
        if (!checked || width < 640 || height < 480)
            return;
        const DWORD inside = argb[300 * width + 320];
        const DWORD corner = argb[10 * width + 10];
        pictureOk = (inside | 0xFF000000) == kTriangleColor && (corner | 0xFF000000) == kCheckClearColor;
        std::printf("D3DFrameDemo: %ux%u back buffer, triangle 0x%08X, clear 0x%08X\n", width, height, inside,
                    corner);
    }

    int m_limit;
};

} // namespace

int main(int argc, char** argv)
{
    // Offscreen unless the caller chose a display.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("GALLIUM_DRIVER", "llvmpipe", 0);
    const int limit = argc > 1 ? std::atoi(argv[1]) : 120;
    if (limit < 3)
    {
        std::fprintf(stderr, "usage: D3DFrameDemo [frames, at least 3]\n");
        return 2;
    }

    DemoFrame frame(limit);
    tagD3DAppCreateState state;
    state.wc.style = CS_DBLCLKS;
    state.wc.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
    state.wc.lpszClassName = "D3DFrameDemo";
    state.lpszTitle = "D3DFrameDemo";
    state.dwClientWidth = 640;
    state.dwClientHeight = 480;
    state.dwColorBits = 32;
    state.bFullScreen = FALSE;
    state.dwRefreshRate = 60;
    state.dwIntervalEvents = 60;
    const LONG created = frame.Create(&state);
    if (created != 0)
    {
        std::fprintf(stderr, "D3DFrameDemo: Create failed with 0x%08X\n", static_cast<unsigned>(created));
        return 1;
    }
    const LONG result = frame.Run();
    std::printf("D3DFrameDemo: %d frames, %d interval events, %.1f frames a second, result 0x%08X\n",
                frame.frames, frame.intervals, static_cast<double>(frame.GetCurrentFPS()),
                static_cast<unsigned>(result));
    if (result != 0 || frame.frames != limit || !frame.checked || !frame.pictureOk)
    {
        std::fprintf(stderr, "D3DFrameDemo: failed (%s)\n",
                     result != 0        ? "loop error"
                     : !frame.checked   ? "back buffer not readable"
                     : !frame.pictureOk ? "wrong picture"
                                        : "frame count");
        return 1;
    }
    return 0;
}
