// The members the update replaces, and the resources that carry their new contents.
#pragma once

#include "OrnBase/OrnBaseDef.h"

struct tagUpdateEntry
{
    WORD wResourceId;
    const char* lpszType;    // resource type (letter case does not matter)
    const char* lpszArchive; // relative to the game folder
    const char* lpszMember;
};

constexpr int kUpdateEntries = 16;

extern const tagUpdateEntry UpdateTable[kUpdateEntries];
