/*
 * Builds popup menus from an index-table section and runs them each frame through the 2D manager.
 * Load reads the section's folder, header, footer, item count, timings and per-item pictures into
 * descriptions. Build opens the pictures and makes one CPopupMenuItem per description; each item
 * may load its own sub-menu from the same table, linked back through m_pParent. Open places the
 * menu within its right and bottom limits, and Layout stacks the header, the visible items and the
 * footer downward. Update hit-tests the pointer and closes the menu on a choice or on an outside
 * click, and Close passes a sub-menu's choice up as parentIndex << 16 | result; events gather in
 * the top-level menu.
 */
#include "battle/interface/PopupMenu.h"

#include "battle/world/BattlePool.h"

#include "SlgKeys.h"

#include "Orn2DGrp/CGMan.h"
#include "OrnBase/ArxIOProc.h"
#include "OrnBase/CIdxRead.h"
#include "OrnBase/CLog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr const char* kWhere = "PopupMenu";

// dest := prefix + folder + file; false (dest empty) when folder and file reach the text size or the whole
// path does not fit: a cut path would name another file.
bool JoinPath(char* dest, const char* prefix, const char* folder, const char* file)
{
    // dest is emptied first, so each failing return leaves it an empty string.
    dest[0] = '\0';
    const size_t p = std::strlen(prefix);
    const size_t f = std::strlen(folder);
    const size_t n = std::strlen(file);
    // The lengths are checked separately. With an empty prefix, a 100-character folder and a
    // 160-character file, f + n = 260 is rejected even though the 260-character path would fit in
    // 261 bytes.
    if (f + n >= POPUP_NAME_SIZE || p + f + n >= POPUP_PATH_SIZE)
        return false;
    std::memcpy(dest, prefix, p);
    std::memcpy(dest + p, folder, f);
    std::memcpy(dest + p + f, file, n);
    dest[p + f + n] = '\0';
    return true;
}

// The picture file of a row into block; false (path emptied) when the row is missing, too long or unreadable.
bool ReadImage(const CIdxRead& table, int row, const char* prefix, const char* folder, char* path,
               CMem& block)
{
    char file[POPUP_NAME_SIZE];
    // A missing row returns before JoinPath, so path keeps whatever it held; the descriptions
    // start with it empty.
    if (!table.GetStrFromIdx(row, file, sizeof file))
        return false;
    if (!JoinPath(path, prefix, folder, file))
    {
        LogFailure(kWhere, "row %d: the path of %s is too long", row, file);
        return false;
    }
    // On a failed read the name and the block are both cleared, so OpenPicture later finds no
    // pointer and opens nothing for this picture.
    if (LoadToCMem(path, &block) != 0)
    {
        LogFailure(kWhere, "row %d: %s cannot be read", row, path);
        path[0] = '\0';
        block.Free();
        return false;
    }
    return true;
}

// Null when there is no manager or no loaded block, or when the manager refuses; only a refusal is
// logged, with the manager's error code.
HGOBJ OpenPicture(CGMan* gman, const char* name, const CMem& block, DWORD priority)
{
    if (!gman || !block.GetPtr())
        return nullptr;
    HGOBJ h = gman->OpenGObjFromCMem(name, block, FALSE);
    if (!h)
    {
        LogFailure(kWhere, "%s cannot be opened (0x%08X)", name, static_cast<unsigned>(gman->GetLastError()));
        return nullptr;
    }
    gman->SetPriority(h, priority);
    return h;
}

// A missing picture gives an all-zero rectangle, so an item with no normal picture has width and
// height 0.
RECT RectOf(CGMan* gman, HGOBJ h)
{
    RECT rc{};
    if (gman && h)
        gman->GetRect(h, &rc);
    return rc;
}

// Half-open: a point on the right or bottom edge is outside.
bool Contains(const RECT& rc, const POINT& pt)
{
    return pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom;
}

void ShowObject(CGMan* gman, HGOBJ h, int show)
{
    if (gman && h)
        gman->Show(h, show ? TRUE : FALSE);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Items

int CPopupMenuItem::Build(const tagPopupItemDesc& desc, const char* table, const char* section,
                          const char* prefix, CGMan* gman, int right, int bottom, CPopupMenu* menu, int index,
                          DWORD priority, int depth)
{
    m_pGMan = gman;
    m_pMenu = menu;
    // The offsets follow the PopupImage order: normal +1, highlight +2, disabled +0, mark +3 over
    // the menu's base priority.
    static const DWORD kOffset[POPUP_IMAGES] = {1, 2, 0, 3};
    for (int i = 0; i < POPUP_IMAGES; i++)
        m_hImage[i] = OpenPicture(gman, desc.szImage[i], desc.image[i], priority + kOffset[i]);
    m_rcNormal = RectOf(gman, m_hImage[POPUP_IMAGE_NORMAL]);
    // The mark's offset is kept relative to the normal picture so Move can place it the same way
    // anywhere. Normal at (100, 40) and mark at (108, 44) give (8, 4).
    if (m_hImage[POPUP_IMAGE_MARK])
    {
        const RECT mark = RectOf(gman, m_hImage[POPUP_IMAGE_MARK]);
        m_nMarkX = mark.left - m_rcNormal.left;
        m_nMarkY = mark.top - m_rcNormal.top;
    }
    m_nVisible = desc.nVisible;
    m_nEnabled = desc.nEnabled;
    m_nToggle = desc.nToggle;
    m_nClickable = desc.nClickable;
    m_nSubMenu = desc.nSubMenu;
    m_nToggleState = desc.nToggleState;

    // A sub-menu name alone sets m_nSubMenu, whatever the table's sub-menu flag held.
    if (desc.szSubMenu[0])
    {
        // The item counts as having a sub-menu even when it cannot be built; it then opens nothing.
        m_nSubMenu = 1;
        // depth counts the menus above this item's menu. With a maximum of 4, an item in a menu at
        // depth 3 gets no sub-menu, so chains stop at four levels.
        if (depth + 1 >= POPUP_MAX_DEPTH)
            LogFailure(kWhere, "%s item %d: sub-menu %s nests too deep; left out", section, index,
                       desc.szSubMenu);
        else if (menu && menu->IsSectionInChain(desc.szSubMenu))
            LogFailure(kWhere, "%s item %d: sub-menu %s names itself or a menu above it; left out", section,
                       index, desc.szSubMenu);
        else
        {
            m_pSubMenu = new CPopupMenu;
            // The sub-menu loads with subMenu 1 (the higher priority base), this menu as parent
            // and the item's index, which Close uses to tag its result.
            if (!m_pSubMenu->Load(table, desc.szSubMenu, prefix, gman, right, bottom, 1, menu, index))
            {
                delete m_pSubMenu;
                m_pSubMenu = nullptr;
            }
        }
    }
    m_bBuilt = 1;
    return 1;
}

void CPopupMenuItem::Release()
{
    // The sub-menu goes first; its destructor releases its own items and pictures.
    delete m_pSubMenu;
    m_pSubMenu = nullptr;
    for (HGOBJ& h : m_hImage)
    {
        // Every handle is reset, so a second Release finds nothing to close.
        if (h && m_pGMan)
            m_pGMan->CloseGObj(h);
        h = nullptr;
    }
    m_bBuilt = 0;
}

void CPopupMenuItem::SetScale(float x, float y)
{
    if (!m_pGMan)
        return;
    for (HGOBJ h : m_hImage)
        if (h)
            m_pGMan->SetScale(h, x, y, 0, nullptr, nullptr);
}

void CPopupMenuItem::Move(LONG x, LONG y)
{
    m_nX = x;
    m_nY = y;
    if (!m_pGMan)
        return;
    for (int i = 0; i < POPUP_IMAGES; i++)
        if (m_hImage[i])
        {
            const bool mark = i == POPUP_IMAGE_MARK;
            // Only the mark picture is shifted; the other three share the item's position.
            m_pGMan->Move(m_hImage[i], x + (mark ? m_nMarkX : 0), y + (mark ? m_nMarkY : 0), 0);
        }
}

int CPopupMenuItem::HitHover(HGOBJ object)
{
    // A hidden or disabled item, or a frame with no hit object, leaves m_bHover as it was.
    if (!m_nVisible || !m_nEnabled || !object)
        return 0;
    if (object == m_hImage[POPUP_IMAGE_NORMAL] || object == m_hImage[POPUP_IMAGE_HIGHLIGHT])
    {
        m_bHover = 1;
        return 1;
    }
    // A hit on the disabled or mark picture also leaves m_bHover unchanged; any other object
    // clears it.
    if (object == m_hImage[POPUP_IMAGE_DISABLED] || object == m_hImage[POPUP_IMAGE_MARK])
        return 0;
    m_bHover = 0;
    return 0;
}

void CPopupMenuItem::Click(HGOBJ object)
{
    if (m_nVisible && m_nClickable && object &&
        (object == m_hImage[POPUP_IMAGE_NORMAL] || object == m_hImage[POPUP_IMAGE_HIGHLIGHT]))
    {
        // The click is reported before the state changes. A click code of 2 outranks the outside
        // and hover codes in ReportEvent.
        if (m_pMenu)
            m_pMenu->ReportEvent(POPUP_EVENT_CLICK);
        if (m_nToggle)
        {
            // A toggle flips and is never chosen, so the menu stays open. A plain item sets
            // m_bChosen, which the menu's Update reads in order to close.
            m_nToggleState = m_nToggleState ? 0 : 1;
            m_bChosen = 0;
        }
        else
            m_bChosen = 1;
        return;
    }
    m_bChosen = 0;
}

void CPopupMenuItem::CloseSubMenu()
{
    // Only an open sub-menu takes the silent result: a closed one keeps the choice it closed with.
    if (m_pSubMenu && m_pSubMenu->IsOpen())
    {
        // Setting SILENT before Close keeps Close from passing a result to the parent.
        m_pSubMenu->m_nResult = POPUP_RESULT_SILENT;
        m_pSubMenu->Close();
    }
}

void CPopupMenuItem::Update(float seconds, const POINT& pt, int clicked, int fourth)
{
    // The sub-menu updates before this item, so its m_bMouseOver is already this frame's when it
    // is tested below.
    if (m_pSubMenu)
        m_pSubMenu->Update(seconds, pt, clicked, fourth);
    CGMan* g = m_pGMan;
    // When the item is hidden or its menu is closed, only the disabled picture may show, and it
    // follows m_bShown: a hidden item's disabled picture still shows while the menu is open.
    if (!m_nVisible || !m_bShown)
    {
        ShowObject(g, m_hImage[POPUP_IMAGE_DISABLED], m_bShown);
        ShowObject(g, m_hImage[POPUP_IMAGE_HIGHLIGHT], 0);
        ShowObject(g, m_hImage[POPUP_IMAGE_NORMAL], 0);
        ShowObject(g, m_hImage[POPUP_IMAGE_MARK], 0);
        SetScale(1.0f, 1.0f);
        return;
    }
    ShowObject(g, m_hImage[POPUP_IMAGE_MARK], m_nToggleState);
    // Hover acts only once the menu is ready under AnimateDefault, which sets ready from open.
    const bool menuReady = m_pMenu && m_pMenu->IsReadyDefault();
    if (!m_nEnabled)
    {
        ShowObject(g, m_hImage[POPUP_IMAGE_DISABLED], 1);
        ShowObject(g, m_hImage[POPUP_IMAGE_HIGHLIGHT], 0);
        ShowObject(g, m_hImage[POPUP_IMAGE_NORMAL], 0);
    }
    else if (m_bHover && menuReady)
    {
        ShowObject(g, m_hImage[POPUP_IMAGE_HIGHLIGHT], 1);
        ShowObject(g, m_hImage[POPUP_IMAGE_NORMAL], 0);
        if (m_pSubMenu && !m_pSubMenu->IsOpen())
        {
            const LONG w = Width();
            // The sub-menu opens to the right unless two item widths would pass the limit. At m_nX
            // 500, w 100 and a limit of 640, 700 > 640 gives x = 400, to the left.
            const LONG x = m_nX + 2 * w > m_pSubMenu->m_nRight ? m_nX - w : m_nX + w;
            // Raised by the sub-menu's header height, so its first item lines up with this item.
            const LONG y = m_nY - (m_pSubMenu->m_rcHeader.bottom - m_pSubMenu->m_rcHeader.top);
            m_pSubMenu->Open(x, y);
        }
    }
    else
    {
        ShowObject(g, m_hImage[POPUP_IMAGE_HIGHLIGHT], 0);
        ShowObject(g, m_hImage[POPUP_IMAGE_NORMAL], 1);
        // An unhovered item closes its ready sub-menu silently unless the pointer is on that
        // sub-menu.
        if (m_pSubMenu && m_pSubMenu->IsOpen() && m_pSubMenu->IsReadyDefault() && !m_pSubMenu->m_bMouseOver)
        {
            m_pSubMenu->m_nResult = POPUP_RESULT_SILENT;
            m_pSubMenu->Close();
        }
    }
    m_pfnAnimate(*this, seconds);
    // Hover lasts one frame; the next Update's HitHover must set it again.
    m_bHover = 0;
}

// ---------------------------------------------------------------------------------------------------------
// Menus

int CPopupMenu::Load(const char* table, const char* section, const char* prefix, CGMan* gman, int right,
                     int bottom, int subMenu, CPopupMenu* parent, int parentIndex)
{
    // A built menu refuses a second Load; Release must come first.
    if (m_bBuilt || !table || !section || !prefix)
        return 0;
    char path[POPUP_PATH_SIZE];
    if (!JoinPath(path, prefix, "", table))
    {
        LogFailure(kWhere, "the path of the table %s is too long", table);
        return 0;
    }
    CIdxRead idx;
    // A return of 0 from Open means the table could not be read.
    if (idx.Open(path) == 0)
    {
        LogFailure(kWhere, "%s cannot be read", path);
        return 0;
    }
    // The section's length is limited to the size of m_szSection, so IsSectionInChain compares
    // whole names.
    if (std::strlen(section) >= POPUP_NAME_SIZE || !idx.OpenSection(section))
    {
        LogFailure(kWhere, "%s has no section %s", path, section);
        return 0;
    }

    auto desc = std::make_unique<tagPopupMenuDesc>();
    char folder[POPUP_NAME_SIZE];
    char header[POPUP_NAME_SIZE];
    char footer[POPUP_NAME_SIZE];
    if (!idx.GetStrFromIdx(slgkey::popup::kFolder, folder, sizeof folder) ||
        !idx.GetStrFromIdx(slgkey::popup::kHeader, header, sizeof header) ||
        !idx.GetStrFromIdx(slgkey::popup::kFooter, footer, sizeof footer))
    {
        LogFailure(kWhere, "%s [%s]: the folder, header or footer row is missing", path, section);
        return 0;
    }
    if (!JoinPath(desc->szHeader, prefix, folder, header) ||
        !JoinPath(desc->szFooter, prefix, folder, footer))
    {
        LogFailure(kWhere, "%s [%s]: the header or footer path is too long", path, section);
        return 0;
    }
    // A missing header or footer is only logged. Its handle then stays null and its rectangle
    // empty, which adds 0 height.
    if (LoadToCMem(desc->szHeader, &desc->header) != 0)
        LogFailure(kWhere, "%s cannot be read", desc->szHeader);
    if (LoadToCMem(desc->szFooter, &desc->footer) != 0)
        LogFailure(kWhere, "%s cannot be read", desc->szFooter);

    // An out-of-range count is clamped, not refused: 40 becomes 32 and -3 becomes 0.
    int count = idx.GetIntFromIdx(slgkey::popup::kItemCount);
    if (count < 0 || count > POPUP_MAX_ITEMS)
    {
        LogFailure(kWhere, "%s [%s]: %d items; at most %d are used", path, section, count, POPUP_MAX_ITEMS);
        count = std::clamp(count, 0, POPUP_MAX_ITEMS);
    }
    // The table gives milliseconds; 250 becomes 0.25 seconds.
    desc->fOpenTime = static_cast<float>(idx.GetIntFromIdx(slgkey::popup::kOpenTime)) * 0.001f;
    desc->fCloseTime = static_cast<float>(idx.GetIntFromIdx(slgkey::popup::kCloseTime)) * 0.001f;
    std::unique_ptr<tagPopupItemDesc[]> items;
    if (count > 0)
        items = std::make_unique<tagPopupItemDesc[]>(static_cast<size_t>(count));
    for (int i = 0; i < count; i++)
    {
        tagPopupItemDesc& item = items[static_cast<size_t>(i)];
        // Each item's rows start at kItems + kItemStride * i, with each field at a fixed offset
        // within that stride.
        const int base = slgkey::popup::kItems + slgkey::popup::kItemStride * i;
        for (int image = 0; image < POPUP_IMAGES; image++)
            ReadImage(idx, base + slgkey::popup::kItemImages + image, prefix, folder, item.szImage[image],
                      item.image[image]);
        item.nVisible = idx.GetIntFromIdx(base + slgkey::popup::kItemVisible);
        item.nEnabled = idx.GetIntFromIdx(base + slgkey::popup::kItemEnabled);
        item.nToggle = idx.GetIntFromIdx(base + slgkey::popup::kItemToggle);
        item.nClickable = idx.GetIntFromIdx(base + slgkey::popup::kItemClickable);
        item.nSubMenu = idx.GetIntFromIdx(base + slgkey::popup::kItemSubMenu);
        item.nToggleState = idx.GetIntFromIdx(base + slgkey::popup::kItemToggleState);
        if (!idx.GetStrFromIdx(base + slgkey::popup::kItemToggleState, item.szSubMenu, sizeof item.szSubMenu))
            item.szSubMenu[0] = '\0';
    }
    // Closed before Build, since each sub-menu's Load opens the table again.
    idx.Close();

    desc->pGMan = gman;
    desc->nItems = count;
    desc->nRight = right;
    desc->nBottom = bottom;
    desc->bSubMenu = subMenu;
    // The item array stays owned here and the description only borrows it while Build runs.
    desc->pItems = items.get();
    // The blocks go with the descriptions: the 2D manager keeps its own copies.
    return Build(*desc, table, section, prefix, gman, right, bottom, parent, parentIndex);
}

int CPopupMenu::Build(tagPopupMenuDesc& desc, const char* table, const char* section, const char* prefix,
                      CGMan* gman, int right, int bottom, CPopupMenu* parent, int parentIndex)
{
    if (m_bBuilt)
        return 0;
    m_pGMan = gman;
    // The name is copied before the items are built, so their cycle check already finds this menu.
    std::snprintf(m_szSection, sizeof m_szSection, "%s", section ? section : "");
    // Sub-menus take the higher base, so they draw above their parent.
    const DWORD base = desc.bSubMenu ? POPUP_PRIORITY_SUB : POPUP_PRIORITY_TOP;
    m_hHeader = OpenPicture(gman, desc.szHeader, desc.header, base + 1);
    m_hFooter = OpenPicture(gman, desc.szFooter, desc.footer, base + 1);
    m_rcHeader = RectOf(gman, m_hHeader);
    m_rcFooter = RectOf(gman, m_hFooter);

    // Clamped again for callers that pass a description to Build directly; a null item array gives
    // 0 items.
    m_nItems = desc.pItems ? std::clamp(desc.nItems, 0, POPUP_MAX_ITEMS) : 0;
    m_fOpenTime = desc.fOpenTime;
    m_fCloseTime = desc.fCloseTime;
    m_nRight = right;
    m_nBottom = bottom;
    m_bSubMenu = desc.bSubMenu;
    m_nX = m_nY = 0;
    m_nResult = POPUP_RESULT_NONE;
    m_bMouseOver = 0;
    m_pParent = parent;
    m_nParentIndex = parentIndex;

    if (m_nItems > 0)
    {
        // Every slot is nulled before any item is made, so each holds null or an item.
        m_ppItems =
            static_cast<CPopupMenuItem**>(PoolAlloc(sizeof(CPopupMenuItem*) * static_cast<size_t>(m_nItems)));
        for (int i = 0; i < m_nItems; i++)
            m_ppItems[i] = nullptr;
        const int depth = Depth();
        for (int i = 0; i < m_nItems; i++)
        {
            // Item Build always returns 1, so its result is not checked.
            m_ppItems[i] = new CPopupMenuItem;
            m_ppItems[i]->Build(desc.pItems[i], table, section, prefix, gman, right, bottom, this, i, base,
                                depth);
        }
    }
    m_bBuilt = 1;
    // Layout sets this to the index of the last visible item.
    m_nLastVisible = -1;
    return 1;
}

void CPopupMenu::Release()
{
    if (m_ppItems)
    {
        for (int i = 0; i < m_nItems; i++)
            delete m_ppItems[i];
        PoolFree(m_ppItems);
        m_ppItems = nullptr;
    }
    m_nItems = 0;
    if (m_pGMan)
    {
        if (m_hHeader)
            m_pGMan->CloseGObj(m_hHeader);
        if (m_hFooter)
            m_pGMan->CloseGObj(m_hFooter);
    }
    m_hHeader = m_hFooter = nullptr;
    // Release resets the open and ready flags without calling Close, so no result reaches a
    // parent.
    m_bOpen = m_bReady = 0;
    m_bBuilt = 0;
}

bool CPopupMenu::IsSectionInChain(const char* section) const
{
    // The walk starts at this menu, so a section naming itself is found too.
    for (const CPopupMenu* m = this; m; m = m->m_pParent)
        if (std::strcmp(m->m_szSection, section) == 0)
            return true;
    return false;
}

int CPopupMenu::Depth() const
{
    int depth = 0;
    // The walk stops at POPUP_MAX_DEPTH even if the parent chain is longer.
    for (const CPopupMenu* m = m_pParent; m && depth < POPUP_MAX_DEPTH; m = m->m_pParent)
        depth++;
    return depth;
}

void CPopupMenu::SetPointScale(float x, float y)
{
    // A zero or negative scale becomes 1.
    m_fScaleX = x > 0.0f ? x : 1.0f;
    m_fScaleY = y > 0.0f ? y : 1.0f;
}

LONG CPopupMenu::TotalHeight() const
{
    LONG height = m_rcHeader.bottom - m_rcHeader.top;
    // The header's height is always added, and a missing header adds 0.
    if (m_hFooter)
        height += m_rcFooter.bottom - m_rcFooter.top;
    for (int i = 0; i < m_nItems; i++)
        if (m_ppItems[i]->m_nVisible)
            height += m_ppItems[i]->Height();
    return height;
}

void CPopupMenu::Open(LONG x, LONG y)
{
    if (m_bOpen || !m_bBuilt)
        return;
    const LONG width = m_rcHeader.right - m_rcHeader.left;
    // The menu is pushed back only when x >= 0, so a negative x stays. A width of 200 at x 500
    // with a limit of 640 gives 440; y works the same way.
    if (x + width > m_nRight && x >= 0)
        x = m_nRight - width;
    const LONG height = TotalHeight();
    if (y + height > m_nBottom && y >= 0)
        y = m_nBottom - height;
    m_nX = x;
    m_nY = y;
    // A new opening starts without a choice and without a hover, so that the first item hovered ticks.
    m_nResult = POPUP_RESULT_NONE;
    m_nHovered = m_nPrevHovered = -1;
    // Layout is what sets m_bOpen.
    Layout();
}

void CPopupMenu::Layout()
{
    if (m_pGMan && m_hHeader)
        m_pGMan->Move(m_hHeader, m_nX, m_nY, 0);
    m_nRunningY = m_nY + (m_rcHeader.bottom - m_rcHeader.top);
    m_bOpen = 1;
    for (int i = 0; i < m_nItems; i++)
    {
        CPopupMenuItem* item = m_ppItems[i];
        if (!item->m_nVisible)
            continue;
        // Hidden items keep m_bShown 0 and take no height.
        item->m_bShown = 1;
        item->SetScale(1.0f, 1.0f);
        item->Move(m_nX, m_nRunningY);
        m_nRunningY += item->Height();
        m_nLastVisible = i;
    }
    if (m_pGMan && m_hFooter)
        m_pGMan->Move(m_hFooter, m_nX, m_nRunningY, 0);
}

void CPopupMenu::Close()
{
    if (!m_bOpen)
        return;
    ShowObject(m_pGMan, m_hHeader, 0);
    ShowObject(m_pGMan, m_hFooter, 0);
    m_bOpen = 0;
    // Sub-menus close silently first, so they do not forward a result that would close this menu
    // again.
    for (int i = 0; i < m_nItems; i++)
        m_ppItems[i]->CloseSubMenu();
    for (int i = 0; i < m_nItems; i++)
    {
        CPopupMenuItem* item = m_ppItems[i];
        if (!item->m_nVisible)
            continue;
        item->m_bShown = 0;
        item->SetScale(1.0f, 1.0f);
    }
    // Item 3 of the parent and sub-item 2 give 0x00030002. A NONE result passes NONE up, so an
    // outside click in a sub-menu closes its parent without a choice.
    if (m_bSubMenu && m_pParent && m_nResult != POPUP_RESULT_SILENT)
    {
        // The choice is taken before the parent closes: closing the parent closes its sub-menus silently.
        const int result = m_nResult;
        CPopupMenu* parent = m_pParent;
        parent->Close();
        parent->m_nResult = result == POPUP_RESULT_NONE
                                ? POPUP_RESULT_NONE
                                : static_cast<int>((static_cast<uint32_t>(m_nParentIndex) << 16) |
                                                   (static_cast<uint32_t>(result) & 0xFFFF));
    }
    // Update reads m_bClosed once, returns 0 and clears it.
    m_bClosed = 1;
}

int CPopupMenu::IsOverFrame(const POINT& pt) const
{
    if (!m_pGMan)
        return 0;
    // The rectangles are asked for afresh, so they match where the header and footer stand now.
    return (m_hHeader && Contains(RectOf(m_pGMan, m_hHeader), pt)) ||
                   (m_hFooter && Contains(RectOf(m_pGMan, m_hFooter), pt))
               ? 1
               : 0;
}

void CPopupMenu::ReportEvent(int code)
{
    CPopupMenu* m = this;
    // Climbs to the top-level menu; a sub-menu with no parent drops the code.
    while (m->m_bSubMenu)
    {
        if (!m->m_pParent)
            return;
        m = m->m_pParent;
    }
    // Within a frame the smallest non-zero code stays: click 2, then outside 3, then hover 4. The
    // owner resets m_nEvent.
    if (m->m_nEvent == POPUP_EVENT_NONE || m->m_nEvent > code)
        m->m_nEvent = code;
}

int CPopupMenu::Update(float seconds, const POINT& pt, int clicked, int fourth)
{
    m_bMouseOver = 0;
    ShowObject(m_pGMan, m_hHeader, m_bOpen);
    ShowObject(m_pGMan, m_hFooter, m_bOpen);
    // After Open, the first Update skips this block because m_bReady is still 0; the animation
    // below sets it for the next frame.
    if (m_bReady && m_bOpen && m_pGMan)
    {
        m_nHovered = -1;
        // The 2D manager hits in device pixels: the centre of the layout pixel, through the top menu's scale.
        const CPopupMenu* root = this;
        while (root->m_pParent)
            root = root->m_pParent;
        POINT device;
        // With layout point (100, 50) and a scale of 2, the device point is (201, 101).
        device.x = static_cast<LONG>(std::floor((static_cast<float>(pt.x) + 0.5f) * root->m_fScaleX));
        device.y = static_cast<LONG>(std::floor((static_cast<float>(pt.y) + 0.5f) * root->m_fScaleY));
        HGOBJ object = m_pGMan->PtCanClick(device);
        for (int i = 0; i < m_nItems; i++)
        {
            CPopupMenuItem* item = m_ppItems[i];
            if (item->HitHover(object))
            {
                m_nHovered = i;
                m_bMouseOver = 1;
            }
            if (clicked)
            {
                item->Click(object);
                // A choice ends the loop, so later items get no click this frame.
                if (item->m_bChosen)
                {
                    item->SetHover(0);
                    m_nResult = i;
                    Close();
                    break;
                }
            }
        }
        // Only a click that hits no object closes the menu; a click on another menu's picture does
        // not. m_bOpen is checked because a choice may already have closed it.
        if (clicked && m_nItems > 0 && !object && m_bOpen)
        {
            ReportEvent(POPUP_EVENT_OUTSIDE);
            m_nResult = POPUP_RESULT_NONE;
            Close();
        }
        // The header and footer count as over the menu, which keeps a sub-menu open while the
        // pointer is there.
        if (IsOverFrame(pt))
            m_bMouseOver = 1;
        // A hover is reported only when the hovered item changes; Open resets both to -1 so the
        // first hover is reported.
        if (m_nHovered != -1 && m_nHovered != m_nPrevHovered)
            ReportEvent(POPUP_EVENT_HOVER);
    }
    m_nPrevHovered = m_nHovered;
    // The animation runs after the hit test, so a menu that opens this frame becomes ready only
    // for the next one.
    m_pfnAnimate(*this, seconds);
    for (int i = 0; i < m_nItems; i++)
        m_ppItems[i]->Update(seconds, pt, clicked, fourth);
    if (m_bClosed)
    {
        m_bClosed = 0;
        return 0;
    }
    return 1;
}

void CPopupMenu::AnimateDefault(CPopupMenu& menu, float)
{
    menu.m_bReady = menu.m_bOpen;
}
