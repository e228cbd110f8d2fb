// Holds the one lock of the library for a scope.
#pragma once

#include "Orn2DGrp/CGMan.h"

class GLock
{
public:
    GLock() { EnterCriticalSection(&CGMan::ms_cs); }
    ~GLock() { LeaveCriticalSection(&CGMan::ms_cs); }
    GLock(const GLock&) = delete;
    GLock& operator=(const GLock&) = delete;
};
