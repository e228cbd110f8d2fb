// Message boxes: the text always goes to stderr, and into an SDL box when there is a display to show it on.
//
// On X11 the box is drawn by a child process that SDL forks and waits for. That child takes its text
// encoding from the environment's locale, so the box runs under a UTF-8 one; it inherits the close-request
// handler, so a close request kills it from here; and it dies with the thread that waits for it, so a box
// never outlives a program that was killed.
#include "kernel/log.h"
#include "platform/kernel.h"
#include "text/cp932.h"
#include "window/term_signals.h"
#include "window/window_system.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <langinfo.h>
#include <locale.h>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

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

bool EnvironmentLocaleIsUtf8()
{
    locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0))
        return false; // not installed: the box would fall back to "C"
    std::string codeset = nl_langinfo_l(CODESET, locale);
    freelocale(locale);
    std::erase(codeset, '-');
    std::transform(codeset.begin(), codeset.end(), codeset.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return codeset == "utf8";
}

// LC_ALL=C.UTF-8 while the box is up when the environment's locale cannot show the text; put back after.
class Utf8BoxLocale
{
public:
    Utf8BoxLocale()
    {
        if (EnvironmentLocaleIsUtf8())
            return;
        if (const char* all = std::getenv("LC_ALL"))
            m_saved = all;
        m_changed = setenv("LC_ALL", "C.UTF-8", 1) == 0;
    }
    ~Utf8BoxLocale()
    {
        if (!m_changed)
            return;
        if (m_saved)
            setenv("LC_ALL", m_saved->c_str(), 1);
        else
            unsetenv("LC_ALL");
    }
    Utf8BoxLocale(const Utf8BoxLocale&) = delete;
    Utf8BoxLocale& operator=(const Utf8BoxLocale&) = delete;

private:
    std::optional<std::string> m_saved;
    bool m_changed = false;
};

// Set on the thread that shows a box, so that a process it forks knows it is the box's.
thread_local bool t_showingBox = false;

void OnForkedChild()
{
    if (!t_showingBox)
        return;
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) // the waiting thread's process is already gone
        _exit(1);
}

// The processes forked so far by one thread of this process; empty when the system does not list them.
std::optional<std::set<pid_t>> ChildrenOf(pid_t thread)
{
    std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/children");
    if (!in)
        return std::nullopt;
    std::set<pid_t> children;
    for (pid_t pid; in >> pid;)
        children.insert(pid);
    return children;
}

// Without the per-thread list: every child of the process, from each process's parent field.
std::set<pid_t> ChildrenOfProcess()
{
    std::set<pid_t> children;
    DIR* proc = opendir("/proc");
    if (!proc)
        return children;
    const pid_t self = getpid();
    while (dirent* entry = readdir(proc))
    {
        if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0])))
            continue;
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces and parentheses, so read after the last ')'.
        const size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        if (rest >> state >> parent && parent == self)
            children.insert(static_cast<pid_t>(std::atoi(entry->d_name)));
    }
    closedir(proc);
    return children;
}

std::set<pid_t> CurrentChildren(pid_t thread, bool perThread)
{
    if (perThread)
        if (std::optional<std::set<pid_t>> children = ChildrenOf(thread))
            return *children;
    return ChildrenOfProcess();
}

// While a box is up on this thread: a close request kills the box's process, so that the box gives its
// default answer.
class BoxWatch
{
public:
    BoxWatch() : m_thread(static_cast<pid_t>(syscall(SYS_gettid)))
    {
        m_perThread = ChildrenOf(m_thread).has_value();
        m_before = CurrentChildren(m_thread, m_perThread);
        m_watcher = std::thread([this] { Run(); });
    }
    ~BoxWatch()
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        m_watcher.join();
    }
    BoxWatch(const BoxWatch&) = delete;
    BoxWatch& operator=(const BoxWatch&) = delete;

private:
    void Run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_done)
        {
            m_wake.wait_for(lock, std::chrono::milliseconds(50));
            if (m_done || !TermRequestPending())
                continue;
            // The box's process has not been waited for while the box is up, so its id is still its own.
            for (pid_t child : CurrentChildren(m_thread, m_perThread))
                if (!m_before.contains(child))
                {
                    LogError("MessageBoxA: a close request closes the box");
                    kill(child, SIGKILL);
                }
            return;
        }
    }

    const pid_t m_thread;
    bool m_perThread = false;
    std::set<pid_t> m_before;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_watcher;
};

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
    if (!DisplayAvailable() || TermRequestPending())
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
    static std::once_flag forkHook;
    std::call_once(forkHook, [] { pthread_atfork(nullptr, nullptr, &OnForkedChild); });
    int pressed = 0;
    int shown;
    {
        Utf8BoxLocale locale;
        BoxWatch watch;
        t_showingBox = true;
        shown = SDL_ShowMessageBox(&box, &pressed);
        t_showingBox = false;
    }
    if (shown != 0 || pressed <= 0)
        return buttons[defaultIndex].id; // no box could be shown, or it was closed: the text is on stderr
    return pressed;
}
