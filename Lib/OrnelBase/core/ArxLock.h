// The one lock of the archive code: readers, the writer and the archive procedure share open parts and the
// procedure's cache between the main thread and the sound worker. Re-entrant, so a locked method may call
// another.
#pragma once

#include "OrnBase/CArxRead.h"

class ArxLock
{
public:
    ArxLock() { CArxRead::ms_cs.Enter(); }
    ~ArxLock() { CArxRead::ms_cs.Leave(); }
    ArxLock(const ArxLock&) = delete;
    ArxLock& operator=(const ArxLock&) = delete;
};
