// A message box on a real display (a private X server, when the machine has one to start): a close request
// while it is up ends the box and the program, and no process of the box stays behind.
#include "ChildProgram.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

std::string ProgramFolder()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

std::string FindInPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "/usr/bin:/bin";
    for (size_t start = 0; start <= rest.size();)
    {
        size_t end = rest.find(':', start);
        if (end == std::string::npos)
            end = rest.size();
        std::string candidate = rest.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

// An X server of the test's own, on a display number it picks itself.
class PrivateDisplay
{
public:
    PrivateDisplay()
    {
        const std::string server = FindInPath("Xvfb");
        int fds[2];
        if (server.empty() || pipe(fds) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0)
        {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execl(server.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten",
                  "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number.push_back(c);
        close(fds[0]);
        if (!number.empty())
            m_display = ":" + number;
    }
    ~PrivateDisplay()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    const std::string& Name() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

std::string ChildrenOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::string children;
    std::getline(in, children);
    return children;
}

TEST(MessageBoxTest, CloseRequestEndsTheBoxAndTheProgram)
{
    PrivateDisplay display;
    if (display.Name().empty())
        GTEST_SKIP() << "no X server to start";
    ChildOptions options;
    // The C locale, as on a machine where none is set: the box still has its text.
    options.env = {"DISPLAY=" + display.Name(), "SDL_VIDEODRIVER=x11", "LANG=", "LC_ALL="};
    options.totalSeconds = 60;
    pid_t boxProcess = 0;
    bool asked = false;
    options.onOutput = [&](pid_t pid, const std::string&) {
        if (asked)
            return;
        // The text reaches stderr before the box shows: wait for the box's process, then ask to close.
        for (int i = 0; i < 200 && ChildrenOf(pid).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::string children = ChildrenOf(pid);
        boxProcess = static_cast<pid_t>(std::atoi(children.c_str()));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        asked = true;
        kill(pid, SIGTERM);
    };
    ChildResult result = RunChild(ProgramFolder() + "/PlatformProcessChild", {"box"}, options);
    EXPECT_TRUE(asked);
    EXPECT_GT(boxProcess, 0) << "no box process was seen";
    EXPECT_TRUE(result.exited) << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("answer 1"), std::string::npos) << result.output; // IDOK, the default
    if (boxProcess > 0)
    {
        EXPECT_NE(kill(boxProcess, 0), 0) << "the box's process stays behind";
    }
}

} // namespace
