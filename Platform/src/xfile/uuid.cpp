// Unique ids: random (version 4) ids from the system's entropy, and their ordering.
#include "platform/dxfile.h"

#include <sys/random.h>

#include <cstring>
#include <random>

// Fills uuid with 16 random bytes shaped as a version 4 id; RPC_S_INVALID_ARG for a null pointer,
// RPC_S_OK otherwise.
LONG WINAPI UuidCreate(UUID* uuid)
{
    if (!uuid)
        return RPC_S_INVALID_ARG;
    unsigned char bytes[16];
    size_t got = 0;
    // getrandom may return fewer bytes than asked, so each call continues where the last stopped;
    // a failing or zero return ends the loop.
    while (got < sizeof bytes)
    {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    // A short read replaces all 16 bytes, not only the missing ones.
    if (got < sizeof bytes)
    {
        // No entropy call: a generator seeded from the device still gives distinct ids.
        static thread_local std::mt19937_64 generator{std::random_device{}()};
        for (unsigned char& b : bytes)
            b = static_cast<unsigned char>(generator());
    }
    // Bytes are taken little-endian: bytes 00 11 22 33 give Data1 0x33221100.
    uuid->Data1 = static_cast<DWORD>(bytes[0]) | static_cast<DWORD>(bytes[1]) << 8 |
                  static_cast<DWORD>(bytes[2]) << 16 | static_cast<DWORD>(bytes[3]) << 24;
    uuid->Data2 = static_cast<WORD>(bytes[4] | bytes[5] << 8);
    uuid->Data3 = static_cast<WORD>(((bytes[6] | bytes[7] << 8) & 0x0FFF) | 0x4000);
    std::memcpy(uuid->Data4, bytes + 8, 8);
    uuid->Data4[0] = static_cast<BYTE>((uuid->Data4[0] & 0x3F) | 0x80);
    return RPC_S_OK;
}

// Orders field by field as unsigned numbers; a null pointer compares as a value-initialized UUID,
// and status, when given, is always RPC_S_OK.
int WINAPI UuidCompare(UUID* a, UUID* b, LONG* status)
{
    if (status)
        *status = RPC_S_OK;
    static const UUID nil{};
    const UUID& x = a ? *a : nil;
    const UUID& y = b ? *b : nil;
    if (x.Data1 != y.Data1)
        return x.Data1 < y.Data1 ? -1 : 1;
    if (x.Data2 != y.Data2)
        return x.Data2 < y.Data2 ? -1 : 1;
    if (x.Data3 != y.Data3)
        return x.Data3 < y.Data3 ? -1 : 1;
    for (int i = 0; i < 8; ++i)
        if (x.Data4[i] != y.Data4[i])
            return x.Data4[i] < y.Data4[i] ? -1 : 1;
    return 0;
}
