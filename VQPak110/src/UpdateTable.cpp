/*
 * Lists the sixteen rows that the update walks in order: each names a resource id and type in this
 * program, an archive path relative to the game folder, and the member of that archive to replace.
 */
#include "UpdateTable.h"

// Three archives are named, seven rows each for the first two and two for the third, with every
// resource id used once; the row order is the order in which members are checked and written.
const tagUpdateEntry UpdateTable[kUpdateEntries] = {
    {138, "rat", "Dat\\vqdat032.pak", "pbs01_09.rat"}, {137, "rat", "Dat\\vqdat032.pak", "pbs01_11.rat"},
    {150, "rat", "Dat\\vqdat032.pak", "pbs01_13.rat"}, {141, "rat", "Dat\\vqdat032.pak", "pbs06_11.rat"},
    {142, "rat", "Dat\\vqdat032.pak", "pbs07_10.rat"}, {129, "rat", "Dat\\vqdat032.pak", "pbs08_26.rat"},
    {143, "rat", "Dat\\vqdat032.pak", "pbs08_28.rat"}, {144, "rat", "Dat\\vqdat042.pak", "cbs01_09.rat"},
    {145, "rat", "Dat\\vqdat042.pak", "cbs01_11.rat"}, {146, "rat", "Dat\\vqdat042.pak", "cbs01_13.rat"},
    {147, "rat", "Dat\\vqdat042.pak", "cbs06_11.rat"}, {148, "rat", "Dat\\vqdat042.pak", "cbs07_10.rat"},
    {130, "rat", "Dat\\vqdat042.pak", "cbs08_26.rat"}, {149, "rat", "Dat\\vqdat042.pak", "cbs08_28.rat"},
    {131, "tbl", "Dat\\vqdat002.pak", "ME0_1011.tbl"}, {133, "tbl", "Dat\\vqdat002.pak", "SPAPARAM.tbl"},
};
