/*
 * Keeps, per row, the bytes of one picture file named by the battle UI path table, the path it
 * came from, and at most one picture object opened from those bytes. Loading fills the bytes and
 * paths. Open, Show, Fade, Close and Get act on the kept objects, while OpenNew makes objects the
 * set does not track. A row must be loaded before it can be opened.
 */
#include "battle/interface/SlgPictureSet.h"

#include "battle/world/SlgWorld.h"

#include "Orn2DGrp/CGMan.h"
#include "OrnBase/ArxIOProc.h"
#include "OrnBase/CLog.h"

// A negative count becomes 0, so every InRange check fails; the trailing () sets paths and handles
// to null.
CSlgPictureSet::CSlgPictureSet(int rows)
    : m_nRows(rows > 0 ? rows : 0), m_files(new CMem[static_cast<size_t>(m_nRows)]),
      m_paths(new const char*[static_cast<size_t>(m_nRows)]()),
      m_hPics(new HGOBJ[static_cast<size_t>(m_nRows)]())
{}

CSlgPictureSet::~CSlgPictureSet()
{
    Free();
}

void CSlgPictureSet::LoadRow(const CSlgWorld& world, SlgUiSection section, int row, const char* where)
{
    if (!InRange(row) || !world.Services().UiPaths())
        return;
    const char* path = world.Services().UiPaths()->Get(section, row);
    // The path is stored even when it is empty or null, and Open and OpenNew name the object by
    // it.
    m_paths[row] = path;
    if (!path || !path[0])
        return;
    if (LoadToCMem(path, &m_files[row]) != 0)
    {
        LogFailure(where, "the picture %s (row %d) cannot be read", path, row);
        // Freed so the row counts as fileless, which Open and OpenNew test through GetPtr and
        // GetSize.
        m_files[row].Free();
    }
}

void CSlgPictureSet::Load(const CSlgWorld& world, SlgUiSection section, const int* rows, int count,
                          const char* where)
{
    for (int i = 0; i < count; i++)
        LoadRow(world, section, rows[i], where);
}

void CSlgPictureSet::LoadRange(const CSlgWorld& world, SlgUiSection section, int first, int last,
                               const char* where)
{
    // Inclusive of last: first 2, last 4 loads rows 2, 3 and 4.
    for (int row = first; row <= last; row++)
        LoadRow(world, section, row, where);
}

void CSlgPictureSet::Free()
{
    // Only the bytes go; paths and kept handles stay.
    for (int row = 0; row < m_nRows; row++)
        m_files[row].Free();
}

HGOBJ CSlgPictureSet::OpenNew(CGMan* gman, int row, DWORD priority) const
{
    if (!gman || !InRange(row) || !m_files[row].GetPtr() || m_files[row].GetSize() == 0)
        return nullptr;
    HGOBJ h = gman->OpenGObjFromCMem(m_paths[row] ? m_paths[row] : "", m_files[row], FALSE);
    if (h)
        gman->SetPriority(h, priority);
    return h;
}

HGOBJ CSlgPictureSet::Open(CGMan* gman, int row, int show)
{
    // Closes the old object first, so a row never holds two; a fileless row ends empty and null is
    // returned.
    Close(gman, row);
    if (!gman || !InRange(row) || !m_files[row].GetPtr() || m_files[row].GetSize() == 0)
        return nullptr;
    m_hPics[row] =
        gman->OpenGObjFromCMem(m_paths[row] ? m_paths[row] : "", m_files[row], show ? TRUE : FALSE);
    return m_hPics[row];
}

void CSlgPictureSet::Close(CGMan* gman, int row)
{
    if (!InRange(row))
        return;
    // Without a manager the handle is dropped unclosed.
    if (m_hPics[row] && gman)
        gman->CloseGObj(m_hPics[row]);
    m_hPics[row] = nullptr;
}

void CSlgPictureSet::CloseAll(CGMan* gman)
{
    for (int row = 0; row < m_nRows; row++)
        Close(gman, row);
}

void CSlgPictureSet::Show(CGMan* gman, int row, int show) const
{
    if (gman && Get(row))
        gman->Show(m_hPics[row], show ? TRUE : FALSE);
}

void CSlgPictureSet::Fade(CGMan* gman, int row, GOBJ_EFFECT effect, DWORD ms) const
{
    if (gman && Get(row))
        gman->SetEffect(m_hPics[row], effect, ms, 0, 0);
}

bool CSlgPictureSet::Holds(int first, int last, HGOBJ pic) const
{
    if (!pic)
        return false;
    // A null pic is rejected first, since empty rows hold null and would match it.
    for (int row = first; row <= last; row++)
        if (Get(row) == pic)
            return true;
    return false;
}
