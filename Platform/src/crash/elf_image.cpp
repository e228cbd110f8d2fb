/*
 * Maps a file read-only or wraps memory already mapped, then answers two lookups: a section's
 * bytes by name, and the function symbol covering an address. Both factories go through Parse,
 * which checks the header against this machine's ELF class and records the section header table
 * and its name table. Section and FindIn read that state. Only file mappings are unmapped on
 * destruction.
 */
#include "crash/elf_image.h"

#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::crash {
namespace {

#if __SIZEOF_POINTER__ == 8
constexpr unsigned char kClass = ELFCLASS64;
#else
constexpr unsigned char kClass = ELFCLASS32;
#endif

// Two comparisons rather than offset + length, so the check cannot overflow: offset 10 with size
// 16 allows length 6 but not 7.
bool InRange(uint64_t offset, uint64_t length, size_t size)
{
    return offset <= size && length <= size - offset;
}

} // namespace

ElfImage::ElfImage(const uint8_t* data, size_t size, bool mapped)
    : m_data(data), m_size(size), m_mapped(mapped)
{}

ElfImage::~ElfImage()
{
    if (m_mapped)
        munmap(const_cast<uint8_t*>(m_data), m_size);
}

std::unique_ptr<ElfImage> ElfImage::OpenFile(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    // Refuses non-regular files and files shorter than a header before mapping, so Parse can copy
    // the header unchecked.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < off_t(sizeof(ElfW(Ehdr))))
    {
        close(fd);
        return nullptr;
    }
    void* data = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    // The mapping stays valid after the descriptor is closed.
    close(fd);
    if (data == MAP_FAILED)
        return nullptr;
    std::unique_ptr<ElfImage> image(
        new ElfImage(static_cast<const uint8_t*>(data), size_t(st.st_size), true));
    // Dropping the image here unmaps the file.
    if (!image->Parse())
        return nullptr;
    return image;
}

std::unique_ptr<ElfImage> ElfImage::FromMemory(const void* base, size_t size)
{
    if (!base || size < sizeof(ElfW(Ehdr)))
        return nullptr;
    std::unique_ptr<ElfImage> image(new ElfImage(static_cast<const uint8_t*>(base), size, false));
    if (!image->Parse())
        return nullptr;
    return image;
}

bool ElfImage::Parse()
{
    ElfW(Ehdr) header;
    // Copied out, so the fields are read without assuming the data is aligned.
    std::memcpy(&header, m_data, sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != kClass ||
        header.e_shentsize != sizeof(ElfW(Shdr)) || header.e_shnum == 0 ||
        !InRange(header.e_shoff, uint64_t(header.e_shnum) * sizeof(ElfW(Shdr)), m_size) ||
        header.e_shoff % alignof(ElfW(Shdr)) != 0 || header.e_shstrndx >= header.e_shnum)
        return false;
    m_sections = m_data + header.e_shoff;
    m_sectionCount = header.e_shnum;
    const auto* sections = static_cast<const ElfW(Shdr)*>(m_sections);
    const ElfW(Shdr)& names = sections[header.e_shstrndx];
    if (names.sh_type == SHT_NOBITS || !InRange(names.sh_offset, names.sh_size, m_size))
        return false;
    m_sectionNames = {m_data + names.sh_offset, size_t(names.sh_size)};
    return true;
}

Bytes ElfImage::Section(const char* name) const
{
    const auto* sections = static_cast<const ElfW(Shdr)*>(m_sections);
    const size_t wanted = std::strlen(name);
    for (size_t i = 0; i < m_sectionCount; ++i)
    {
        const ElfW(Shdr)& s = sections[i];
        // The name is compared with its NUL, so ".debug_line" does not match ".debug_line_str".
        if (s.sh_name >= m_sectionNames.size || m_sectionNames.size - s.sh_name <= wanted ||
            std::memcmp(m_sectionNames.data + s.sh_name, name, wanted + 1) != 0)
            continue;
        // The first section with the name decides; one without usable contents gives an absent
        // result, not a further search.
        if (s.sh_type == SHT_NOBITS || (s.sh_flags & SHF_COMPRESSED) ||
            !InRange(s.sh_offset, s.sh_size, m_size))
            return {};
        return {m_data + s.sh_offset, size_t(s.sh_size)};
    }
    return {};
}

bool ElfImage::FindIn(const char* tableName, uintptr_t address, Symbol* symbol) const
{
    const auto* sections = static_cast<const ElfW(Shdr)*>(m_sections);
    // Any name other than ".symtab" selects the dynamic symbol table.
    const uint32_t wantedType = std::strcmp(tableName, ".symtab") == 0 ? SHT_SYMTAB : SHT_DYNSYM;
    for (size_t i = 0; i < m_sectionCount; ++i)
    {
        const ElfW(Shdr)& table = sections[i];
        if (table.sh_type != wantedType || table.sh_entsize != sizeof(ElfW(Sym)) ||
            !InRange(table.sh_offset, table.sh_size, m_size) || table.sh_offset % alignof(ElfW(Sym)) != 0 ||
            table.sh_link >= m_sectionCount)
            continue;
        const ElfW(Shdr)& strings = sections[table.sh_link];
        if (strings.sh_type != SHT_STRTAB || !InRange(strings.sh_offset, strings.sh_size, m_size) ||
            strings.sh_size == 0 || m_data[strings.sh_offset + strings.sh_size - 1] != '\0')
            continue;
        const auto* symbols = reinterpret_cast<const ElfW(Sym)*>(m_data + table.sh_offset);
        const size_t count = table.sh_size / sizeof(ElfW(Sym));
        const ElfW(Sym)* best = nullptr;
        for (size_t k = 0; k < count; ++k)
        {
            const ElfW(Sym)& s = symbols[k];
            const unsigned type = ELF64_ST_TYPE(s.st_info);
            if ((type != STT_FUNC && type != STT_GNU_IFUNC) || s.st_shndx == SHN_UNDEF || s.st_value == 0 ||
                s.st_name >= strings.sh_size)
                continue;
            // A symbol of size 0 matches only its own start address.
            const uintptr_t size = s.st_size ? uintptr_t(s.st_size) : 1;
            if (address < s.st_value || address - s.st_value >= size)
                continue;
            // Where matching ranges overlap, the one that starts highest wins.
            if (!best || s.st_value > best->st_value)
                best = &s;
        }
        if (best)
        {
            symbol->name = reinterpret_cast<const char*>(m_data + strings.sh_offset + best->st_name);
            symbol->value = uintptr_t(best->st_value);
            symbol->size = size_t(best->st_size);
            return true;
        }
        // Only the first well-formed table of the type is searched.
        return false;
    }
    return false;
}

bool ElfImage::FindFunction(uintptr_t address, Symbol* symbol) const
{
    return FindIn(".symtab", address, symbol) || FindIn(".dynsym", address, symbol);
}

} // namespace platform::crash
