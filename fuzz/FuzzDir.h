// A folder of the fuzzing process's own for inputs that readers take by file name; removed at exit.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

class FuzzDir
{
public:
    static const FuzzDir& Get()
    {
        static FuzzDir dir;
        return dir;
    }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    static bool Write(const std::string& path, const uint8_t* data, size_t size)
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f)
            return false;
        bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
        return std::fclose(f) == 0 && ok;
    }

private:
    FuzzDir()
    {
        char pattern[] = "/tmp/ornfuzz-XXXXXX";
        if (!mkdtemp(pattern))
            std::abort();
        m_path = pattern;
    }
    ~FuzzDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    std::string m_path;
};
