// Archive members by name through multimedia I/O, and whole-file loading.
//
// "folder\archive.pak+member" opens the member of the pack archive; the I/O procedure is installed for the
// codes "ARX " and "PAK ". A member that is a Z0 container is expanded when it is opened, so every reader
// sees the expanded bytes.
#pragma once

#include "OrnBase/CMem.h"
#include "OrnBase/OrnBaseDef.h"

#include <string>

// Copies a whole member into the CMem* in lParam1; the answer is the byte count (0: not done).
#define ARXM_LOADTOCMEM (MMIOM_USER + 1)

// Counted: the first call installs the procedure, every call needs its UnInstallARXProc. FALSE when the
// installation failed.
ORNBASE_API BOOL InstallARXProc();
// The last call drops every cached archive and removes the procedure.
ORNBASE_API void UnInstallARXProc();

ORNBASE_API LRESULT CALLBACK ArxIOProc(LPSTR mmioinfo, UINT message, LPARAM lParam1, LPARAM lParam2);

// Loads a loose file or an archive member whole into target. A loose file that begins with "Z" is expanded
// when it is a Z0 container and kept as it is otherwise; members come expanded already. 0, or
// 0x411100FF (cannot be opened), 0x411100FE (size unknown), 0x311100FD (no memory; also an empty file),
// 0x411100FC (the read failed or came short). On failure the target is empty.
ORNBASE_API ErrorCode LoadToCMem(const char* path, CMem* target);
