// An ELF object read for its symbols and debug sections: a file mapped read-only, or an image the loader
// mapped whole (the kernel's vDSO). Every offset and size the object gives is checked against its extent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform::crash {

struct Bytes
{
    const uint8_t* data = nullptr; // null when absent
    size_t size = 0;
};

class ElfImage
{
public:
    // Null when the file cannot be read or is not an ELF object of this machine's class.
    static std::unique_ptr<ElfImage> OpenFile(const std::string& path);
    static std::unique_ptr<ElfImage> FromMemory(const void* base, size_t size);
    ~ElfImage();
    ElfImage(const ElfImage&) = delete;
    ElfImage& operator=(const ElfImage&) = delete;

    struct Symbol
    {
        const char* name;
        uintptr_t value; // address in the object's own terms
        size_t size;
    };
    // The function holding the address (the object's own terms): from the full symbol table when present,
    // else from the dynamic one.
    bool FindFunction(uintptr_t address, Symbol* symbol) const;

    // A section's contents; absent when missing, without contents or compressed.
    Bytes Section(const char* name) const;

private:
    ElfImage(const uint8_t* data, size_t size, bool mapped);
    bool Parse();
    bool FindIn(const char* table, uintptr_t address, Symbol* symbol) const;

    const uint8_t* m_data;
    size_t m_size;
    bool m_mapped;
    const void* m_sections = nullptr; // the section header table
    size_t m_sectionCount = 0;
    Bytes m_sectionNames;
};

} // namespace platform::crash
