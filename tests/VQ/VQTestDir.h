// A fresh folder per test, removed afterwards, and whole-file helpers.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class VQTestDir
{
public:
    VQTestDir()
    {
        // mkdtemp replaces the trailing XXXXXX in place and creates the folder; if it fails,
        // m_path stays empty, which the destructor and callers can test through Path().empty().
        std::string pattern = (std::filesystem::temp_directory_path() / "vqtest-XXXXXX").string();
        if (char* made = mkdtemp(pattern.data()))
            m_path = made;
    }
    ~VQTestDir()
    {
        // The error_code overload of remove_all does not throw, so a failed removal is simply
        // ignored in the destructor.
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    // Copying is deleted so that only one object removes the folder.
    VQTestDir(const VQTestDir&) = delete;
    VQTestDir& operator=(const VQTestDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    // The folder as the game names it: ending with a separator.
    std::string Folder() const { return m_path.string() + "/"; }
    std::string File(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

inline std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // trunc drops any earlier content of the file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteText(const std::string& path, const std::string& text)
{
    WriteAll(path, std::vector<uint8_t>(text.begin(), text.end()));
}
