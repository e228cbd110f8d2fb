// The update of an installed game folder: every member of UpdateTable gets the bytes of its resource.
//
// All archives and members are made ready before anything is written: a directory or part that cannot be
// written, a broken entry or a missing payload refuses the whole update, so the archives stay as they were.
// A missing archive or member only skips its rows. A member that holds its payload already is left alone,
// so a second run changes nothing.
#pragma once

#include "OrnBase/OrnBaseDef.h"
#include "UpdateTable.h"

#include <string>

enum class UpdateOutcome
{
    Written,
    Current,    // held the payload already
    NoArchive,  // skipped
    NoMember,   // skipped
    NotWritten, // the update was refused before this row was written
    Refused,    // this row's archive, member or payload refused the update
    Failed,     // the write failed; the member and the directory are as before
};

struct tagUpdateReport
{
    UpdateOutcome outcome[kUpdateEntries];
    ErrorCode code[kUpdateEntries]; // 0, or what failed for the row

    // Every member there is holds its payload now; a missing archive or member was only skipped.
    bool Complete() const;
};

// The game folder a command line names (surrounding blanks and one pair of quotes removed), ending in a
// separator; false when it names none.
bool GameFolderFromCommandLine(const char* commandLine, std::string* folder);

// folder ends in a separator. Every failure gets a line on stderr.
tagUpdateReport UpdatePackFiles(const std::string& folder);
