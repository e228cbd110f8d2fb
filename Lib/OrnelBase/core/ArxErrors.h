// Last-error codes of the pack archives: the reader, the archive procedure's whole-file load, the writer and
// the update program report the same failure with the same code.
#pragma once

#include "OrnBase/OrnBaseDef.h"

namespace AdmArxError {

// A null or unknown argument: no such member, a handle that is not ours, no data.
constexpr ErrorCode kErrBadParam = 0xF1FFFFFF;

// The directory.
constexpr ErrorCode kErrDirectoryNotOpened = 0x41110103;
constexpr ErrorCode kErrDirectoryCut = 0x41110104;
constexpr ErrorCode kErrDirectoryNoMemory = 0x31110105;
constexpr ErrorCode kErrNotArchive = 0x41110106;

// Opening a member.
constexpr ErrorCode kErrPartNotOpened = 0x41110203;
constexpr ErrorCode kErrPartOutOfSlots = 0x41110204;
constexpr ErrorCode kErrMemberBeyondPart = 0x41110205;
constexpr ErrorCode kErrMemberNoMemory = 0x31110206;

// Reading a member.
constexpr ErrorCode kErrLockNoMemory = 0x31110301;
constexpr ErrorCode kErrLockRead = 0x41110303;
constexpr ErrorCode kErrBadWhence = 0xF1110401;
constexpr ErrorCode kErrBeyondEnd = 0xF1110402;
constexpr ErrorCode kErrRead = 0x41110501;

// Writing a member.
constexpr ErrorCode kErrSeek = 0x41110601;
constexpr ErrorCode kErrWrite = 0x41110602;
constexpr ErrorCode kErrPartFull = 0x41110603;       // the part's end lies beyond the 28 bits of a location
constexpr ErrorCode kErrDirectoryWrite = 0x41110604; // the new directory could not be written or put in place
constexpr ErrorCode kErrReadOnly = 0xFFFFFFFF;

// Loading a whole file through the multimedia I/O (LoadToCMem).
constexpr ErrorCode kErrLoadOpen = 0x411100FF;
constexpr ErrorCode kErrLoadSize = 0x411100FE;
constexpr ErrorCode kErrLoadNoMemory = 0x311100FD;
constexpr ErrorCode kErrLoadRead = 0x411100FC;

} // namespace AdmArxError
