// Buffered raw-deflate stream over an already open stdio file: no gzip header; the writer ends the stream
// with the CRC-32 and the count of input bytes, both little-endian, and the reader checks that CRC.
#pragma once

#include "OrnBase/OrnBaseDef.h"

#include <cstdio>

typedef struct tagZStream* ZSTREAM;

// Starts a stream at the file's current position. mode: "r" reads, "w" or "a" writes; a digit sets the
// level, "f" the filtered and "h" the Huffman-only strategy ("b" and other letters are ignored).
// NULL on failure; the file stays open then and is the caller's to close.
ORNBASE_API ZSTREAM ZStreamOpen(FILE* file, const char* mode);

// Up to length expanded bytes: the count, 0 at the end, -1 on failure. A failure met after some bytes
// were produced is reported by the next call; a CRC-32 that disagrees with the data fails the next call.
// After a stream's trailer a gzip member is read on; any other bytes are passed through unchanged.
ORNBASE_API int ZStreamRead(ZSTREAM stream, void* buffer, unsigned int length);
// Feeds length bytes to deflate; returns how many it took (fewer only on a write error of the file).
ORNBASE_API int ZStreamWrite(ZSTREAM stream, const void* buffer, unsigned int length);
// Reading only: back to where the stream was opened. 0, or -1.
ORNBASE_API int ZStreamRewind(ZSTREAM stream);
// Finishes a written stream (the rest of the deflate data and the trailer), then closes the file as well.
// 0, or a negative zlib code when something failed.
ORNBASE_API int ZStreamClose(ZSTREAM stream);
