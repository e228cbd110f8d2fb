// The Z0 container: "Z0", the expanded size and its CRC-32 (both big-endian), a raw deflate stream, then
// the CRC-32 and the size again (little-endian).
//
// Results: 0 success; -1 the source cannot be opened or read; -2 the destination cannot be opened or is
// written short; -3 the output buffer cannot be allocated; -4 the data does not begin with "Z0"; -5 the
// expanded size differs from the header's (also a size the data could never hold); -6 the CRC-32 of the
// expanded data differs from the header's; 1 the compressed stream cannot be opened or fails.
#pragma once

#include "OrnBase/CMem.h"
#include "OrnBase/OrnBaseDef.h"

// One table-driven step of the reflected CRC-32 (0xEDB88320), without the initial value and the final
// complement: callers start from 0xFFFFFFFF and complement the result.
ORNBASE_API DWORD ZCrc32(DWORD crc, const unsigned char* bytes, unsigned int count);

// Writes the Z0 container of the source file; level 1 to 9, any other value compresses at 6. The
// destination is replaced only when the whole container was written.
ORNBASE_API int ZCompFn2Fn(const char* source, const char* destination, int level);
// Expands a Z0 container file; the destination is replaced only when the expansion succeeded.
ORNBASE_API int ZUncompFn2Fn(const char* source, const char* destination);
// Expands a Z0 container file into a buffer from malloc (the caller frees it) and its size. On failure
// *data is NULL and *size 0.
ORNBASE_API int ZUncompressFn2Mem(const char* source, unsigned char** data, int* size);
// Expands a Z0 container in memory into target. -4 leaves the target untouched; after any other failure
// it is empty. An empty expansion gives -3 (a block of size 0 cannot be allocated).
ORNBASE_API int ZUncompressMem2CMem(const unsigned char* container, int length, CMem& target);
// Expands a Z0 container in memory into a buffer from malloc (the caller frees it, also for size 0). On
// failure *data is NULL and *size 0.
ORNBASE_API int ZUncompressMem2Mem(const unsigned char* container, int length, unsigned char** data,
                                   int* size);
