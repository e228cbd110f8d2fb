#include "TestPaths.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace orn_test {

const char* BuildPath(const char* relative)
{
    static std::mutex lock;
    static std::map<std::string, std::string> resolved;
    std::lock_guard<std::mutex> guard(lock);
    auto found = resolved.find(relative);
    if (found == resolved.end())
    {
        // Test programs live in the build folder's bin/.
        std::error_code ec;
        const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
        const std::filesystem::path build = self.parent_path().parent_path();
        std::string path = (build / relative).lexically_normal().string();
        // A folder named with a closing separator keeps it: callers append names to it.
        const std::string given = relative;
        if (!given.empty() && given.back() == '/' && (path.empty() || path.back() != '/'))
            path += '/';
        found = resolved.emplace(given, path).first;
    }
    return found->second.c_str();
}

} // namespace orn_test
