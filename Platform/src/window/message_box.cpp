// Message boxes: the text always goes to stderr, and into an SDL box when there is a display to show it on.
#include "kernel/log.h"
#include "platform/kernel.h"
#include "text/cp932.h"
#include "window/window_system.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace platform::window {
namespace {

std::string Utf8Lossy(const char* ansi)
{
    if (!ansi)
        return {};
    const std::string_view text(ansi);
    if (std::optional<std::string> utf8 = text::AnsiToUtf8(text))
        return *utf8;
    std::string out;
    for (size_t pos = 0; pos < text.size();)
    {
        const text::DecodedChar c = text::DecodeChar932(text, pos);
        text::AppendUtf8(out, c.valid ? c.codePoint : U'?');
        pos += c.length;
    }
    return out;
}

bool DisplayAvailable()
{
    const std::string driver = VideoDriverName();
    if (driver == "offscreen" || driver == "dummy")
        return false;
    if (VideoStarted())
        return true;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

} // namespace
} // namespace platform::window

using namespace platform;
using namespace platform::window;

int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType)
{
    struct Button
    {
        int id;
        const char* label;
    };
    static const Button kOk[] = {{IDOK, "OK"}};
    static const Button kOkCancel[] = {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    static const Button kYesNoCancel[] = {{IDYES, "Yes"}, {IDNO, "No"}, {IDCANCEL, "Cancel"}};
    static const Button kYesNo[] = {{IDYES, "Yes"}, {IDNO, "No"}};
    const Button* buttons;
    int count;
    switch (uType & 0xF)
    {
    case MB_OK:
        buttons = kOk;
        count = 1;
        break;
    case MB_OKCANCEL:
        buttons = kOkCancel;
        count = 2;
        break;
    case MB_YESNOCANCEL:
        buttons = kYesNoCancel;
        count = 3;
        break;
    case MB_YESNO:
        buttons = kYesNo;
        count = 2;
        break;
    default:
        LogError("MessageBoxA: button set 0x%X is not supported", uType & 0xF);
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const int defaultIndex = std::min(static_cast<int>((uType >> 8) & 0xF), count - 1);
    const std::string title = Utf8Lossy(lpCaption ? lpCaption : "Error");
    const std::string text = Utf8Lossy(lpText);
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    std::fflush(stderr);
    if (!DisplayAvailable())
        return buttons[defaultIndex].id;

    SDL_MessageBoxButtonData data[3] = {};
    for (int i = 0; i < count; ++i)
    {
        data[i].buttonid = buttons[i].id;
        data[i].text = buttons[i].label;
        if (i == defaultIndex)
            data[i].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (buttons[i].id == IDCANCEL || (buttons[i].id == IDNO && count == 2) || count == 1)
            data[i].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    }
    SDL_MessageBoxData box{};
    switch (uType & 0xF0)
    {
    case MB_ICONERROR:
        box.flags = SDL_MESSAGEBOX_ERROR;
        break;
    case MB_ICONWARNING:
        box.flags = SDL_MESSAGEBOX_WARNING;
        break;
    default:
        box.flags = SDL_MESSAGEBOX_INFORMATION;
        break;
    }
    // Only the window thread may name its SDL window as the parent.
    box.window = IsWindowThread() ? SdlWindowOf(hWnd) : nullptr;
    box.title = title.c_str();
    box.message = text.c_str();
    box.numbuttons = count;
    box.buttons = data;
    int pressed = 0;
    if (SDL_ShowMessageBox(&box, &pressed) != 0 || pressed <= 0)
        return buttons[defaultIndex].id; // no box could be shown: the text is on stderr
    return pressed;
}
