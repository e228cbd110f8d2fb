// The token stream of a .x file: the header is checked, a compressed body is inflated, and text or binary
// bodies become one list of tokens, so the template and data parsers see a single form.
#pragma once

#include "platform/types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::xfile {

// The binary form's token numbers; text tokens map onto the same kinds. Numbers always arrive one by one
// (kInt, kFloat): the binary form's integer and float lists are spread out when they are read.
enum TokenKind : uint8_t
{
    kName = 1,
    kString = 2,
    kInteger = 3,
    kGuid = 5,
    kIntegerList = 6,
    kFloatList = 7,
    kOBrace = 10,
    kCBrace = 11,
    kOParen = 12,
    kCParen = 13,
    kOBracket = 14,
    kCBracket = 15,
    kOAngle = 16,
    kCAngle = 17,
    kDot = 18,
    kComma = 19,
    kSemicolon = 20,
    kTemplate = 31,
    kWord = 40,
    kDword = 41,
    kFloat = 42,
    kDouble = 43,
    kChar = 44,
    kUchar = 45,
    kSword = 46,
    kSdword = 47,
    kVoid = 48,
    kLpstr = 49,
    kUnicode = 50,
    kCstring = 51,
    kArray = 52,
    // Single numbers, after the lists are spread out.
    kInt = 100,
    kReal = 101,
};

struct Token
{
    uint8_t kind = 0;
    uint32_t length = 0; // name and string bytes in the pool
    uint64_t offset = 0; // into the pool (names, strings) or the GUID list
    union
    {
        int64_t i;
        double f;
    } value{0};
};

struct TokenStream
{
    std::vector<Token> tokens;
    std::string pool;
    std::vector<GUID> guids;

    std::string_view Text(const Token& t) const { return std::string_view(pool).substr(t.offset, t.length); }
};

struct FileHeader
{
    bool binary = false;
    bool compressed = false;
    bool doubles = false; // 64-bit floats in the binary form
};

constexpr size_t kHeaderSize = 16;
// A compressed body may not expand beyond this, whatever its header declares.
constexpr size_t kMaxExpandedSize = size_t(256) << 20;

HRESULT ReadHeader(const unsigned char* data, size_t size, FileHeader* header);
// The body after the header: a DWORD of the expanded size, then blocks of {WORD expanded size, WORD packed
// size, "CK" + raw deflate}, each block allowed to refer to the 32 KiB before it.
HRESULT Inflate(const unsigned char* data, size_t size, std::vector<unsigned char>& out);
HRESULT LexText(const unsigned char* data, size_t size, TokenStream& out);
HRESULT LexBinary(const unsigned char* data, size_t size, bool doubles, TokenStream& out);
// Header, inflation and the body's form in one call.
HRESULT Tokenize(const unsigned char* data, size_t size, TokenStream& out);

bool ParseGuidText(std::string_view text, GUID* guid);

} // namespace platform::xfile
