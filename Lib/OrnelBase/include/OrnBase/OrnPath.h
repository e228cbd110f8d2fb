// The program folder and the names joined to it: data, settings, saves and the log live beside the program.
#pragma once

#include "OrnBase/OrnBaseDef.h"

#include <string>

// The folder of the running program with its trailing separator, "" when the system cannot tell it. Looked
// up once; the text stays valid while the process lives.
ORNBASE_API const char* OrnGetProgramFolder();

// name under folder (which ends with its separator), unless name is absolute already: it begins with "\",
// "/" or a drive ("X:"). For "archive+member" the folder goes in front of the archive. "" for no name.
ORNBASE_API std::string JoinProgramFolder(const char* folder, const char* name);
