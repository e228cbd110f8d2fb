// The pop-up menu over small tables and solid pictures of our own, on a 2D manager of a device.
#include "battle/interface/PopupMenu.h"

#include "Orn2DGrp/CGMan.h"
#include "TempDir.h"
#include "d3d_support.h"
#include "datakit/IdxWriter.h"
#include "datakit/ImageWriter.h"

#include "SlgKeys.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Sub-menu placement is checked against this width: a sub-menu opens at the parent item's right
// edge, or kW to the left of the item's left edge when the screen has no room.
constexpr int kW = 100;    // every picture's width
constexpr int kItemH = 20; // item height
// With the footer, this gives the menu's height. For example, seven visible items give 10 + 7 x 20
// + 6 = 156.
constexpr int kHeadH = 10;
constexpr int kFootH = 6;

// Builds a solid w x h picture of colour argb with the given flags, and serializes it as T32
// bytes. x and y are the picture's offset, which places the toggle mark inside its item.
std::vector<uint8_t> Picture(int w, int h, uint32_t argb, uint32_t flags, int x = 0, int y = 0)
{
    datakit::Picture p = datakit::SolidPicture(w, h, argb);
    p.flags = flags;
    p.x = x;
    p.y = y;
    return datakit::WriteImage(datakit::ImageKind::T32, p);
}

// The per-item values AddSection writes. The defaults give a visible, clickable, non-toggle item
// with no sub-menu.
struct ItemRows
{
    int visible = 1;
    int toggle = 0;
    int clickable = 1;
    std::string subMenu;
};

// The text of a numbered key.
std::string Key(int key)
{
    // For example, Key(12) gives "#12".
    return "#" + std::to_string(key);
}

// A section whose items are n x 20 pixels, the mark 4 pixels in from the normal picture's corner.
void AddSection(datakit::IdxTable& table, const std::string& name, const std::vector<ItemRows>& items,
                const std::string& count = "")
{
    // Assigning replaces whatever the section held. An explicit count is written as given, so
    // "Huge" and "Negative" can claim counts that their two item rows don't back.
    auto& lines = table.Section(name).lines;
    lines = {{Key(slgkey::popup::kFolder), "pics\\"},
             {Key(slgkey::popup::kHeader), "head.t32"},
             {Key(slgkey::popup::kFooter), "foot.t32"},
             {Key(slgkey::popup::kItemCount), count.empty() ? std::to_string(items.size()) : count},
             {Key(slgkey::popup::kOpenTime), "100"},
             {Key(slgkey::popup::kCloseTime), "50"}};
    for (size_t i = 0; i < items.size(); ++i)
    {
        // Each item's rows are keyed as offsets from its own base, one stride apart per item.
        const int base = slgkey::popup::kItems + slgkey::popup::kItemStride * static_cast<int>(i);
        // Captures lines and base by reference, so each row is appended to this section under the
        // current item's base.
        auto row = [&](int r, const std::string& v) { lines.push_back({Key(base + r), v}); };
        row(slgkey::popup::kItemImages, "n.t32");
        row(slgkey::popup::kItemImages + 1, "h.t32");
        row(slgkey::popup::kItemImages + 2, "d.t32");
        // m.t32 is the small offset picture that the toggle test reads as the item's mark.
        row(slgkey::popup::kItemImages + 3, "m.t32");
        row(slgkey::popup::kItemVisible, std::to_string(items[i].visible));
        row(slgkey::popup::kItemEnabled, "1");
        row(slgkey::popup::kItemToggle, std::to_string(items[i].toggle));
        row(slgkey::popup::kItemClickable, std::to_string(items[i].clickable));
        // A named sub-menu sets the flag to 1 and puts the section name in the row keyed
        // kItemToggleState.
        row(slgkey::popup::kItemSubMenu, items[i].subMenu.empty() ? "0" : "1");
        if (!items[i].subMenu.empty())
            row(slgkey::popup::kItemToggleState, items[i].subMenu);
    }
}

class PopupMenuTest : public d3dtest::DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        // Every picture and the table are written under this folder, so it must exist.
        ASSERT_FALSE(m_dir.Path().empty());
        // A 640 x 480 device matches the screen limits that Load passes, which the edge tests rely
        // on.
        IDirect3DDevice8* device = MakeDevice(640, 480, false);
        ASSERT_NE(device, nullptr);
        m_device = device;
        m_man = std::make_unique<CGMan>();
        ASSERT_EQ(m_man->Init(m_windows.back(), device, 4096), 0u);

        // Header, footer and item pictures are clickable, so the manager reports them under the
        // pointer. The mark is click-through, so a click on it reaches the item beneath.
        const uint32_t click = datakit::kPicClickable;
        std::filesystem::create_directories(m_dir.Path() / "pics");
        m_dir.Write("pics/head.t32", Picture(kW, kHeadH, 0xFF203040, click));
        m_dir.Write("pics/foot.t32", Picture(kW, kFootH, 0xFF203040, click));
        m_dir.Write("pics/n.t32", Picture(kW, kItemH, 0xFF404040, click));
        m_dir.Write("pics/h.t32", Picture(kW, kItemH, 0xFF8080FF, click));
        m_dir.Write("pics/d.t32", Picture(kW, kItemH, 0xFF202020, click));
        // An 8 x 8 mark offset by (4, 6), which the toggle test finds at the item's left + 4 and
        // top + 6.
        m_dir.Write("pics/m.t32", Picture(8, 8, 0xFFFFFF00, datakit::kPicClickThrough, 4, 6));

        datakit::IdxTable table;
        // Main: six plain items, a toggle (5), an invisible item (6) and a sub-menu (7) of three.
        std::vector<ItemRows> main(8);
        main[5].toggle = 1;
        main[6].visible = 0;
        // The sub-menu item isn't clickable; hovering it is what opens "Sub".
        main[7].clickable = 0;
        main[7].subMenu = "Sub";
        AddSection(table, "Main", main);
        AddSection(table, "Sub", std::vector<ItemRows>(3));
        // "Loop" names itself and "LoopChild" names "Loop" back, so both cycles must be cut when
        // sub-menus are built.
        std::vector<ItemRows> loop(2);
        loop[0].subMenu = "Loop";
        loop[1].subMenu = "LoopChild";
        AddSection(table, "Loop", loop);
        std::vector<ItemRows> child(1);
        child[0].subMenu = "Loop";
        AddSection(table, "LoopChild", child);
        // A count of 100000 over two rows, which the menu must bound to POPUP_MAX_ITEMS.
        AddSection(table, "Huge", std::vector<ItemRows>(2), "100000");
        AddSection(table, "Negative", std::vector<ItemRows>(2), "-5");
        // No header key and no item rows; loading this section fails.
        table.Section("NoHeader").lines = {{Key(slgkey::popup::kFolder), "pics\\"},
                                           {Key(slgkey::popup::kFooter), "foot.t32"},
                                           {Key(slgkey::popup::kItemCount), "1"}};
        // The immediately called lambda turns the table's text into bytes for the file.
        m_dir.Write("menu.tbl", [&] {
            const std::string text = datakit::WriteIdxText(table);
            return std::vector<uint8_t>(text.begin(), text.end());
        }());
    }
    void TearDown() override
    {
        // The menu goes before the manager is released, since its pictures are manager objects.
        m_menu.reset();
        if (m_man)
            m_man->Release();
        m_man.reset();
        DeviceTest::TearDown();
    }

    int Load(const char* section = "Main")
    {
        // A fresh menu on each call, because a built menu refuses a second load.
        m_menu = std::make_unique<CPopupMenu>();
        return m_menu->Load("menu.tbl", section, m_dir.Folder().c_str(), m_man.get(), 640, 480, 0, nullptr,
                            0);
    }
    // Opens the menu and lets it become ready.
    void OpenAt(LONG x, LONG y)
    {
        m_menu->Open(x, y);
        // A frame with the pointer off-screen, over nothing, so opening raises no hover or click.
        Frame({-100, -100});
    }
    // Steps 0.02 s. Update returns 0 only in the update where the menu closes; these tests see 1
    // otherwise, even once closed.
    int Frame(POINT pt, int clicked = 0) { return m_menu->Update(0.02f, pt, clicked, 0); }
    RECT Rect(HGOBJ h)
    {
        RECT rc{};
        EXPECT_TRUE(m_man->GetRect(h, &rc));
        return rc;
    }
    RECT ItemRect(const CPopupMenu& menu, int i)
    {
        return Rect(menu.GetItem(i)->m_hImage[POPUP_IMAGE_NORMAL]);
    }
    POINT Centre(const RECT& rc) { return {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2}; }
    // A null handle counts as hidden.
    bool Shown(HGOBJ h) { return h && m_man->IsShow(h); }

    TempDir m_dir{"popup"};
    std::unique_ptr<CGMan> m_man;
    std::unique_ptr<CPopupMenu> m_menu;
};

TEST_F(PopupMenuTest, BrokenTablesBuildNothingOrBoundWhatTheyRead)
{
    m_menu = std::make_unique<CPopupMenu>();
    // The file doesn't exist.
    EXPECT_EQ(0,
              m_menu->Load("none.tbl", "Main", m_dir.Folder().c_str(), m_man.get(), 640, 480, 0, nullptr, 0));
    EXPECT_EQ(0, Load("Missing"));
    EXPECT_EQ(0, Load("NoHeader"));
    // A data prefix that makes the whole path longer than a path may be names no file.
    const std::string longPrefix = m_dir.Folder() + std::string(250, 'x') + "/";
    m_menu = std::make_unique<CPopupMenu>();
    EXPECT_EQ(0, m_menu->Load("menu.tbl", "Main", longPrefix.c_str(), m_man.get(), 640, 480, 0, nullptr, 0));

    // The load succeeds, but the item count is bounded.
    ASSERT_EQ(1, Load("Huge"));
    EXPECT_EQ(POPUP_MAX_ITEMS, m_menu->GetItemCount());
    EXPECT_EQ(0,
              m_menu->Load("menu.tbl", "Main", m_dir.Folder().c_str(), m_man.get(), 640, 480, 0, nullptr, 0))
        << "a built menu refuses a second load";
    // A negative count yields a loaded menu with no items.
    ASSERT_EQ(1, Load("Negative"));
    EXPECT_EQ(0, m_menu->GetItemCount());

    // A sub-menu naming its own section, or a menu above it, is left out; the item still counts as having
    // one.
    ASSERT_EQ(1, Load("Loop"));
    EXPECT_EQ(nullptr, m_menu->GetItem(0)->m_pSubMenu);
    EXPECT_EQ(1, m_menu->GetItem(0)->m_nSubMenu);
    // "LoopChild" is built, but its item that names "Loop" again is left out.
    CPopupMenu* child = m_menu->GetItem(1)->m_pSubMenu;
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(nullptr, child->GetItem(0)->m_pSubMenu);
}

TEST_F(PopupMenuTest, ClickOnEmptySpaceClosesWithNoResultAndOtherPicturesTakeNothing)
{
    ASSERT_EQ(1, Load());
    // A clickable picture of the screen that is not the menu's.
    HGOBJ other = m_man->OpenGObj(m_dir.File("pics/n.t32").c_str(), TRUE);
    ASSERT_NE(other, nullptr);
    m_man->Move(other, 380, 390, 0);
    OpenAt(100, 50);
    ASSERT_NE(m_menu->m_hHeader, nullptr);
    EXPECT_TRUE(Shown(m_menu->m_hHeader));
    EXPECT_EQ(1, Frame({400, 400}, 1));
    EXPECT_TRUE(m_menu->IsOpen());
    EXPECT_EQ(0, m_menu->m_nEvent);
    // The header is the menu's as well.
    EXPECT_EQ(1, Frame(Centre(Rect(m_menu->m_hHeader)), 1));
    EXPECT_TRUE(m_menu->IsOpen());
    EXPECT_EQ(1, m_menu->m_bMouseOver);

    // The menu opened at (100, 50) spans 100..200 by 50..206, so (300, 300) is empty space.
    EXPECT_EQ(0, Frame({300, 300}, 1)) << "closed in this update";
    EXPECT_FALSE(m_menu->IsOpen());
    EXPECT_EQ(POPUP_RESULT_NONE, m_menu->m_nResult);
    EXPECT_EQ(POPUP_EVENT_OUTSIDE, m_menu->m_nEvent);
    EXPECT_FALSE(Shown(m_menu->m_hHeader));
    EXPECT_FALSE(Shown(m_menu->GetItem(0)->m_hImage[POPUP_IMAGE_NORMAL]));
    EXPECT_EQ(1, Frame({300, 300}));
}

TEST_F(PopupMenuTest, HoverTicksOnceAndAClickInTheSameFrameWins)
{
    ASSERT_EQ(1, Load());
    OpenAt(100, 50);
    const POINT first = Centre(ItemRect(*m_menu, 0));
    Frame(first);
    EXPECT_EQ(POPUP_EVENT_HOVER, m_menu->m_nEvent);
    EXPECT_EQ(0, m_menu->m_nHovered);
    EXPECT_TRUE(Shown(m_menu->GetItem(0)->m_hImage[POPUP_IMAGE_HIGHLIGHT]));
    EXPECT_FALSE(Shown(m_menu->GetItem(0)->m_hImage[POPUP_IMAGE_NORMAL]));
    // Cleared so that a second hover event would show up.
    m_menu->m_nEvent = 0;
    Frame(first);
    EXPECT_EQ(0, m_menu->m_nEvent) << "staying on an item is no new hover";

    // The pointer reaches item 1 and clicks in one update; the click is reported with result 1 and
    // closes the menu.
    EXPECT_EQ(0, Frame(Centre(ItemRect(*m_menu, 1)), 1));
    EXPECT_EQ(POPUP_EVENT_CLICK, m_menu->m_nEvent);
    EXPECT_EQ(1, m_menu->m_nResult);
    EXPECT_FALSE(m_menu->IsOpen());
}

TEST_F(PopupMenuTest, ToggleItemSwitchesOnEveryClickAndKeepsTheMenuOpen)
{
    ASSERT_EQ(1, Load());
    OpenAt(100, 50);
    CPopupMenuItem* toggle = m_menu->GetItem(5);
    const POINT at = Centre(ItemRect(*m_menu, 5));
    // Three clicks flip the state 0 to 1 to 0 to 1. The mark is shown only while the state is 1.
    for (int expected : {1, 0, 1})
    {
        m_menu->m_nEvent = 0;
        EXPECT_EQ(1, Frame(at, 1));
        EXPECT_EQ(expected, toggle->m_nToggleState);
        EXPECT_EQ(POPUP_EVENT_CLICK, m_menu->m_nEvent);
        EXPECT_TRUE(m_menu->IsOpen());
        EXPECT_EQ(expected == 1, Shown(toggle->m_hImage[POPUP_IMAGE_MARK]));
    }
    // The mark sits at its offset from the item and lets the pointer through to the item under it.
    const RECT mark = Rect(toggle->m_hImage[POPUP_IMAGE_MARK]);
    EXPECT_EQ(ItemRect(*m_menu, 5).left + 4, mark.left);
    EXPECT_EQ(ItemRect(*m_menu, 5).top + 6, mark.top);
    // The state was 1; a click on the click-through mark reaches item 5 and flips it to 0.
    EXPECT_EQ(1, Frame(Centre(mark), 1));
    EXPECT_EQ(0, toggle->m_nToggleState);
}

TEST_F(PopupMenuTest, LimitsPushTheMenuInsideAndInvisibleItemsTakeNoRoom)
{
    ASSERT_EQ(1, Load());
    // 600 + 100 passes 640 and 400 + 156 passes 480, so the menu is pushed to end exactly at the
    // right and bottom edges.
    OpenAt(600, 400);
    // Seven visible items of 20 between a header of 10 and a footer of 6.
    EXPECT_EQ(kHeadH + 7 * kItemH + kFootH, m_menu->TotalHeight());
    const RECT head = Rect(m_menu->m_hHeader);
    const RECT foot = Rect(m_menu->m_hFooter);
    EXPECT_EQ(640, head.right);
    EXPECT_EQ(480, foot.bottom);
    // Item 6 is invisible, so item 7 starts where item 5 ends.
    EXPECT_EQ(ItemRect(*m_menu, 5).bottom, ItemRect(*m_menu, 7).top);
    EXPECT_FALSE(Shown(m_menu->GetItem(6)->m_hImage[POPUP_IMAGE_NORMAL]));
    EXPECT_EQ(7, m_menu->m_nLastVisible);
}

TEST_F(PopupMenuTest, SubMenuOpensLeftNearTheEdgeAndItsChoiceReachesTheTop)
{
    ASSERT_EQ(1, Load());
    OpenAt(500, 100);
    const RECT parent = ItemRect(*m_menu, 7);
    // Hovering item 7 opens its sub-menu.
    Frame(Centre(parent));
    CPopupMenu* sub = m_menu->GetItem(7)->m_pSubMenu;
    ASSERT_NE(sub, nullptr);
    ASSERT_TRUE(sub->IsOpen());
    Frame(Centre(parent)); // the sub-menu becomes ready
    EXPECT_EQ(parent.left - kW, Rect(sub->m_hHeader).left) << "500 + 2 x 100 passes 640";
    // The header sits kHeadH above the parent item, so the sub-menu's first item lines up with it.
    EXPECT_EQ(parent.top - kHeadH, Rect(sub->m_hHeader).top);

    m_menu->m_nEvent = 0;
    const POINT subItem = Centre(ItemRect(*sub, 2));
    // The sub-menu's hover is reported on the top menu.
    EXPECT_EQ(1, Frame(subItem));
    EXPECT_TRUE(sub->IsOpen()) << "the pointer over the sub-menu keeps it open";
    EXPECT_EQ(POPUP_EVENT_HOVER, m_menu->m_nEvent);
    EXPECT_EQ(0, Frame(subItem, 1));
    // The top menu's result holds 7 for the parent item and 2 for the sub-menu's item, and
    // choosing it closes both menus.
    EXPECT_EQ(0x70002, m_menu->m_nResult);
    EXPECT_EQ(POPUP_EVENT_CLICK, m_menu->m_nEvent);
    EXPECT_FALSE(m_menu->IsOpen());
    EXPECT_FALSE(sub->IsOpen());
}

TEST_F(PopupMenuTest, SubMenuOpensRightWithRoomAndClosesSilentlyWhenLeft)
{
    ASSERT_EQ(1, Load());
    // Here the sub-menu fits at 200..300, right of the parent item.
    OpenAt(100, 100);
    const RECT parent = ItemRect(*m_menu, 7);
    Frame(Centre(parent));
    CPopupMenu* sub = m_menu->GetItem(7)->m_pSubMenu;
    ASSERT_TRUE(sub && sub->IsOpen());
    Frame(Centre(parent));
    EXPECT_EQ(parent.right, Rect(sub->m_hHeader).left);

    // Moving to another parent item closes the sub-menu with a silent result, and leaves the top
    // menu open with no result.
    Frame(Centre(ItemRect(*m_menu, 0)));
    EXPECT_FALSE(sub->IsOpen());
    EXPECT_EQ(POPUP_RESULT_SILENT, sub->m_nResult);
    EXPECT_TRUE(m_menu->IsOpen());
    EXPECT_EQ(POPUP_RESULT_NONE, m_menu->m_nResult);
}

} // namespace
