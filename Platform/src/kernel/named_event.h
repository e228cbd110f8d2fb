// The system-wide side of a named event: its state lives in a small shared file, so that a SetEvent in one
// process wakes waits in another. Each process maps the file once per name (the Event behind all of its
// handles to that name) and holds a shared lock on it while it does; the last process to let go removes
// the file, and a file left by a process that died is taken over as new by the next one to open the name.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace platform {

class SharedEventLink
{
public:
    enum class Outcome
    {
        Created,  // no process held the name
        Opened,   // another process holds it; the creator's reset mode and state stand
        NotFound, // open only: nobody holds the name
        Failed,   // the shared file could not be made or mapped (logged)
    };

    // create false opens only an event another process holds.
    static std::unique_ptr<SharedEventLink> Open(const std::string& name, bool create, bool manualReset,
                                                 bool initialState, Outcome* outcome);
    ~SharedEventLink();
    SharedEventLink(const SharedEventLink&) = delete;
    SharedEventLink& operator=(const SharedEventLink&) = delete;

    bool ManualReset() const;
    bool IsSignalled() const;
    // Takes the signal if it is there (auto-reset events): true when this call cleared it.
    bool TryTake();
    // Signals and wakes the watchers of every process.
    void Set();
    void Reset();

    // Runs onChange on a thread of its own after each Set anywhere (and now and then spuriously), until the
    // link is destroyed.
    void Watch(std::function<void()> onChange);

private:
    struct State;
    SharedEventLink(int fd, State* state, std::string path);

    int m_fd;
    State* m_state;
    std::string m_path;
    std::atomic<bool> m_stop{false};
    std::thread m_watcher;
};

} // namespace platform
