// The picture files of one UI section, read once and kept while a panel lives, and the pictures the panel
// keeps open from them, one per row. A missing manager, row, file or picture is nothing to do everywhere.
#pragma once

#include "battle/world/ui/SlgUiPaths.h"

#include "Orn2DGrp/CGObj.h"
#include "OrnBase/CMem.h"

#include <memory>

class CGMan;
class CSlgWorld;

class CSlgPictureSet
{
public:
    explicit CSlgPictureSet(int rows);
    // Frees the files only: the kept pictures belong to the manager, which may be gone; CloseAll them first.
    ~CSlgPictureSet();
    CSlgPictureSet(const CSlgPictureSet&) = delete;
    CSlgPictureSet& operator=(const CSlgPictureSet&) = delete;

    int Rows() const { return m_nRows; }
    // Reads the files of the listed rows, or of rows first to last; a file that cannot be read is logged
    // under where and leaves its row empty.
    void Load(const CSlgWorld& world, SlgUiSection section, const int* rows, int count, const char* where);
    void LoadRange(const CSlgWorld& world, SlgUiSection section, int first, int last, const char* where);
    void Free();

    // A new hidden picture of the row at priority, the caller's to close; null when the file is missing or
    // the manager refuses it.
    HGOBJ OpenNew(CGMan* gman, int row, DWORD priority) const;

    // The row's kept picture, opened anew (the one it had closed), shown or hidden.
    HGOBJ Open(CGMan* gman, int row, int show);
    void Close(CGMan* gman, int row);
    void CloseAll(CGMan* gman);
    void Show(CGMan* gman, int row, int show) const;
    void Fade(CGMan* gman, int row, GOBJ_EFFECT effect, DWORD ms) const;
    HGOBJ Get(int row) const { return InRange(row) ? m_hPics[row] : nullptr; }
    // Whether pic is the kept picture of one of rows first to last.
    bool Holds(int first, int last, HGOBJ pic) const;

private:
    bool InRange(int row) const { return row >= 0 && row < m_nRows; }
    void LoadRow(const CSlgWorld& world, SlgUiSection section, int row, const char* where);

    int m_nRows;
    std::unique_ptr<CMem[]> m_files;
    std::unique_ptr<const char*[]> m_paths;
    std::unique_ptr<HGOBJ[]> m_hPics;
};
