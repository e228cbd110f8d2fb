// Key / index tables for fixtures, in the text form and in the binary "AIDX" form.
//
// AIDX, little-endian: "AIDX", N, N x {section hash, name offset}, M, M x {section hash, key, explicit
// index, key-name offset, value offset, value length with NUL}, L, L pool bytes. Sections ascend by hash,
// entries by key, then section hash. The pool holds each section name, then each named key's name and
// each value, NUL-terminated, in the order of the text; a repeated key keeps its first value but its text
// still takes room in the pool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace datakit {

struct IdxLine
{
    std::string key; // "#12" is the numbered key 12
    std::string value;
};

struct IdxSection
{
    std::string name;
    std::vector<IdxLine> lines;
};

struct IdxTable
{
    std::vector<IdxSection> sections;

    IdxSection& Section(std::string name)
    {
        sections.push_back(IdxSection{std::move(name), {}});
        return sections.back();
    }
};

// "[NAME]" and "KEY=VALUE" lines, each ended by lineEnd.
std::string WriteIdxText(const IdxTable& table, const std::string& lineEnd = "\r\n");

// The binary form of the same model as the text form reads to.
std::vector<uint8_t> WriteAidx(const IdxTable& table);

} // namespace datakit
