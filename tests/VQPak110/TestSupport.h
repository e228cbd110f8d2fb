// Folders, files, child processes and the sample game folder the update tests work on.
#pragma once

#include "OrnBase/CArxRead.h"
#include "UpdateTable.h"

#include "datakit/PackWriter.h"
#include "datakit/Z0Writer.h"

#include "TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace vqtest {

namespace fs = std::filesystem;

using TestDir = ::TempDir;

inline std::vector<uint8_t> Pattern(size_t size, unsigned seed)
{
    std::vector<uint8_t> out(size);
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& b : out)
    {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return out;
}

// Runs a program with these arguments and waits: its exit code, or -1 when it did not exit normally.
inline int Run(const std::string& program, const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    std::vector<std::string> copies = arguments;
    std::string name = program;
    argv.push_back(name.data());
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every file under the folder and its bytes.
inline std::map<std::string, std::vector<uint8_t>> Snapshot(const fs::path& folder)
{
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).string()] = ReadAll(entry.path().string());
    return files;
}

// The three archives of an installed game under folder/Dat: every member of the table, some smaller and
// some larger than its payload, stored plain or as Z0 and spread over several parts, beside members the
// update leaves alone. `without` leaves members out.
struct GameOptions
{
    std::vector<std::string> without;
    bool withArchive042 = true;
};

inline std::vector<std::string> UntouchedMembers(const std::string& archive)
{
    if (archive == "vqdat032.pak")
        return {"title.rat", "pbs01_10.rat", "bg_sea.t32"};
    if (archive == "vqdat042.pak")
        return {"cbs01_10.rat", "cursor.tbl"};
    return {"vq_base.tbl", "ME0_1012.tbl", "face_a01.t32"};
}

// Old contents: small ones grow (appended), large ones shrink (overwritten in place).
inline std::vector<uint8_t> OldContent(int row)
{
    return Pattern(row % 2 == 0 ? 24 + row : 3000 + 17 * row, 100 + row);
}

inline void BuildGame(const fs::path& folder, const GameOptions& options = {})
{
    fs::create_directories(folder / "dat");
    std::map<std::string, datakit::PackWriter> packs;
    std::map<std::string, int> counts;
    auto excluded = [&](const std::string& member) {
        for (const std::string& w : options.without)
            if (w == member)
                return true;
        return false;
    };
    for (int i = 0; i < kUpdateEntries; ++i)
    {
        const tagUpdateEntry& e = UpdateTable[i];
        const std::string archive = fs::path(std::string(e.lpszArchive).substr(4)).string(); // after "Dat\"
        datakit::PackWriter& pack = packs[archive];
        const int n = counts[archive]++;
        if (excluded(e.lpszMember))
            continue;
        // Parts 0 to 2 in turn; every third member compressed.
        if (n % 3 == 2)
            pack.AddZ0(e.lpszMember, OldContent(i), 6, n % 3);
        else
            pack.Add(e.lpszMember, OldContent(i), n % 3);
    }
    int seed = 500;
    for (auto& [archive, pack] : packs)
    {
        int n = 0;
        for (const std::string& member : UntouchedMembers(archive))
        {
            pack.Add(member, Pattern(64 + 40 * n, seed++), n % 3);
            ++n;
        }
        if (archive == "vqdat042.pak" && !options.withArchive042)
            continue;
        // Lower-case on disk: the update names them "Dat\vqdat032.pak" and must find them regardless.
        pack.Write((folder / "dat" / archive).string());
    }
}

} // namespace vqtest
