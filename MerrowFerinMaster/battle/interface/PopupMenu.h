// A table-driven, hierarchical menu of 2D pictures: a header, a column of items and a footer. Each item has a
// normal, a highlighted, a disabled and a mark picture, may switch a toggle instead of being chosen, and may
// open a sub-menu beside it while hovered. The menu knows nothing of what its items mean: it reports a choice
// as a result number (a sub-menu's choice as item << 16 | sub-item) and the moments for a sound as event
// codes, which its owner reads and resets.
//
// Points are in 640 x 480 layout pixels, as the pictures are placed; the owner tells the menu how layout
// pixels map to device pixels (SetPointScale), which the 2D manager's hit test wants.
#pragma once

#include "Orn2DGrp/CGObj.h"
#include "OrnBase/CMem.h"

#include "platform/types.h"

class CGMan;
class CPopupMenu;

// PopupMenuEvent: what the owner should sound.
enum : int
{
    POPUP_EVENT_NONE = 0,
    POPUP_EVENT_CLICK = 2,   // an item was clicked
    POPUP_EVENT_OUTSIDE = 3, // a click on empty space closed the menu
    POPUP_EVENT_HOVER = 4,   // the pointer moved onto another item
};

// Result values besides item indices.
inline constexpr int POPUP_RESULT_NONE = -1;
inline constexpr int POPUP_RESULT_SILENT = -2;

inline constexpr int POPUP_PATH_SIZE = 261;
inline constexpr int POPUP_NAME_SIZE = 260;
// More items than a column on the screen can hold is a broken table.
inline constexpr int POPUP_MAX_ITEMS = 32;
// Sub-menus of sub-menus: a deeper chain is a broken table (each level multiplies the pictures opened).
inline constexpr int POPUP_MAX_DEPTH = 4;
// Drawing priorities: header, footer and normal pictures at base + 1, highlighted + 2, mark + 3, disabled at
// the base. A sub-menu draws above its parent.
inline constexpr DWORD POPUP_PRIORITY_TOP = 51216;
inline constexpr DWORD POPUP_PRIORITY_SUB = 51232;

enum PopupImage
{
    POPUP_IMAGE_NORMAL,
    POPUP_IMAGE_HIGHLIGHT,
    POPUP_IMAGE_DISABLED,
    POPUP_IMAGE_MARK,
    POPUP_IMAGES
};

// What Load reads for one item and Build consumes.
struct tagPopupItemDesc
{
    char szImage[POPUP_IMAGES][POPUP_PATH_SIZE] = {};
    CMem image[POPUP_IMAGES]; // empty: the row is missing or its path does not fit
    int nVisible = 0;
    int nEnabled = 0;
    int nToggle = 0;
    int nClickable = 0;
    int nSubMenu = 0;
    int nToggleState = 0;
    char szSubMenu[POPUP_NAME_SIZE] = {};
};

struct tagPopupMenuDesc
{
    CGMan* pGMan = nullptr;
    char szHeader[POPUP_PATH_SIZE] = {};
    CMem header;
    char szFooter[POPUP_PATH_SIZE] = {};
    CMem footer;
    int nItems = 0;
    float fOpenTime = 0.0f;
    float fCloseTime = 0.0f;
    int nRight = 0;
    int nBottom = 0;
    int bSubMenu = 0;
    tagPopupItemDesc* pItems = nullptr; // nItems descriptions
};

class CPopupMenuItem
{
public:
    using AnimateFn = void (*)(CPopupMenuItem& item, float seconds);

    CPopupMenuItem() = default;
    ~CPopupMenuItem() { Release(); }
    CPopupMenuItem(const CPopupMenuItem&) = delete;
    CPopupMenuItem& operator=(const CPopupMenuItem&) = delete;

    // The pictures from the description's blocks at the base priority; the sub-menu, when the item names one,
    // from the same table. depth: how many menus lie above the item's menu. Always 1.
    int Build(const tagPopupItemDesc& desc, const char* table, const char* section, const char* prefix,
              CGMan* gman, int right, int bottom, CPopupMenu* menu, int index, DWORD priority, int depth);
    void Release();
    void Update(float seconds, const POINT& pt, int clicked, int fourth);
    // 1 when the object is the normal or highlighted picture of this visible, enabled item.
    int HitHover(HGOBJ object);
    void Click(HGOBJ object);
    // Closes the open sub-menu silently.
    void CloseSubMenu();
    void SetHover(int hover) { m_bHover = hover && m_nEnabled ? 1 : 0; }
    void SetToggle(int on) { m_nToggleState = on && m_nToggle ? 1 : 0; }
    void SetScale(float x, float y);
    void Move(LONG x, LONG y);
    LONG Width() const { return m_rcNormal.right - m_rcNormal.left; }
    LONG Height() const { return m_rcNormal.bottom - m_rcNormal.top; }

    static void AnimateNone(CPopupMenuItem&, float) {}

    CGMan* m_pGMan = nullptr;
    HGOBJ m_hImage[POPUP_IMAGES] = {};
    int m_nVisible = 0;
    int m_nEnabled = 0;
    int m_nToggle = 0;
    int m_nClickable = 0;
    int m_nSubMenu = 0;
    int m_bChosen = 0;
    int m_bHover = 0;
    int m_nToggleState = 0;
    int m_nSpare = 0;
    CPopupMenu* m_pSubMenu = nullptr; // owned; null when the item has none or it could not be built
    CPopupMenu* m_pMenu = nullptr;
    int m_bBuilt = 0;
    LONG m_nX = 0;
    LONG m_nY = 0;
    int m_nSpare2 = 0;
    RECT m_rcNormal{}; // the normal picture's rectangle when built
    int m_bShown = 0;
    LONG m_nMarkX = 0; // the mark picture's offset from the normal picture
    LONG m_nMarkY = 0;
    AnimateFn m_pfnAnimate = &CPopupMenuItem::AnimateNone;
};

class CPopupMenu
{
public:
    using AnimateFn = void (*)(CPopupMenu& menu, float seconds);

    CPopupMenu() = default;
    ~CPopupMenu() { Release(); }
    CPopupMenu(const CPopupMenu&) = delete;
    CPopupMenu& operator=(const CPopupMenu&) = delete;

    // The menu of a table section (table relative to the data prefix). 1 built; 0 when already built or when
    // the table, the section, its folder or its header or footer cannot be used.
    int Load(const char* table, const char* section, const char* prefix, CGMan* gman, int right, int bottom,
             int subMenu, CPopupMenu* parent, int parentIndex);
    int Build(tagPopupMenuDesc& desc, const char* table, const char* section, const char* prefix, CGMan* gman,
              int right, int bottom, CPopupMenu* parent, int parentIndex);
    // At the point, pushed inside the right and bottom limits; ignored while open or unbuilt.
    void Open(LONG x, LONG y);
    void Close();
    // 0 when the menu closed since the previous update, else 1. pt in layout pixels.
    int Update(float seconds, const POINT& pt, int clicked, int fourth);
    void Release();
    // The code reaches the top-level menu, where the smallest non-zero code of a frame stays.
    void ReportEvent(int code);
    // Device pixels per layout pixel, for the hit test; kept by the top-level menu.
    void SetPointScale(float x, float y);

    static void AnimateDefault(CPopupMenu& menu, float seconds);

    int IsBuilt() const { return m_bBuilt; }
    int IsOpen() const { return m_bOpen; }
    int IsReady() const { return m_bReady; }
    int IsReadyDefault() const { return m_bReady && m_pfnAnimate == &CPopupMenu::AnimateDefault ? 1 : 0; }
    int GetItemCount() const { return m_nItems; }
    CPopupMenuItem* GetItem(int i) const
    {
        return i >= 0 && i < m_nItems && m_ppItems ? m_ppItems[i] : nullptr;
    }
    CPopupMenu* GetParent() const { return m_pParent; }
    const char* GetSection() const { return m_szSection; }
    // The height the visible items, header and footer take together.
    LONG TotalHeight() const;

    CGMan* m_pGMan = nullptr;
    HGOBJ m_hHeader = nullptr;
    HGOBJ m_hFooter = nullptr;
    int m_bBuilt = 0;
    LONG m_nX = 0;
    LONG m_nY = 0;
    int m_nSpare = 0;
    float m_fOpenTime = 0.0f;
    float m_fCloseTime = 0.0f;
    int m_nItems = 0;
    CPopupMenuItem** m_ppItems = nullptr; // from the battle pool
    RECT m_rcHeader{};
    RECT m_rcFooter{};
    int m_nCursor = 0;
    int m_bOpen = 0;
    int m_bReady = 0;
    LONG m_nRunningY = 0;
    int m_nSpare2[2] = {};
    int m_nResult = POPUP_RESULT_NONE;
    int m_bClosed = 0;
    int m_bSubMenu = 0;
    int m_bMouseOver = 0;
    int m_nSpare3 = 0;
    int m_nParentIndex = 0;
    CPopupMenu* m_pParent = nullptr;
    int m_nLastVisible = -1;
    int m_nHovered = -1;
    int m_nPrevHovered = -1;
    int m_nEvent = POPUP_EVENT_NONE;
    AnimateFn m_pfnAnimate = &CPopupMenu::AnimateDefault;
    int m_nRight = 0;
    int m_nBottom = 0;

private:
    void Layout();
    // Whether the layout point lies on the header or footer where they stand now.
    int IsOverFrame(const POINT& pt) const;
    // The section itself or a menu above names it.
    bool IsSectionInChain(const char* section) const;
    int Depth() const;

    char m_szSection[POPUP_NAME_SIZE] = {};
    float m_fScaleX = 1.0f;
    float m_fScaleY = 1.0f;

    friend class CPopupMenuItem;
};
