// The boards that billboards and particle models share: reading the boards of a table's "Mesh" section and
// the keys of a texture-animation track, and giving the boards back.
#pragma once

#include "Orn3DGrp/CDCMgr.h"
#include "Orn3DGrp/CDCObj.h"
#include "OrnBase/CIdxRead.h"

#include <cstdlib>
#include <vector>

// A decimal value; 0 where the table has none.
inline float ReadDecimal(const CIdxRead& table, int index)
{
    const char* text = table.GetStrFromIdx(index);
    return text ? static_cast<float>(std::atof(text)) : 0.f;
}

// count boards, board i's six values from key 10 * i on.
inline std::vector<DCBoardRecord> ReadBoardRecords(const CIdxRead& table, int count)
{
    std::vector<DCBoardRecord> records;
    for (int i = 0; i < count; ++i)
        records.push_back(DCBoardRecord{ReadDecimal(table, 10 * i), ReadDecimal(table, 10 * i + 1),
                                        ReadDecimal(table, 10 * i + 2), ReadDecimal(table, 10 * i + 3),
                                        ReadDecimal(table, 10 * i + 4), ReadDecimal(table, 10 * i + 5)});
    return records;
}

// count keys of the open track section: key j shows the board at key j until its end, the sum of the
// durations at keys 100 to 100 + j.
template <class Key>
std::vector<Key> ReadBoardKeys(const CIdxRead& table, int count)
{
    std::vector<Key> keys;
    float end = 0.f;
    for (int j = 0; j < count; ++j)
    {
        end += ReadDecimal(table, j + 100);
        keys.push_back(Key{static_cast<DWORD>(table.GetIntFromIdx(j)), end});
    }
    return keys;
}

// Gives the boards back to their container manager (when there still is one) and forgets them.
inline void ReleaseBoards(CDCMgr* dc, DCHandle& boards, DWORD& count)
{
    if (boards && dc)
        dc->Release(boards);
    boards = DCHandle();
    count = 0;
}
