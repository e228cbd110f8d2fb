// RAT layouts on a real device and window: picture files and layouts written to a temporary folder, time on
// the virtual clock, and the messages the layouts post read back from the window's queue.
#pragma once

#include "G2DFixture.h"

#include "Orn2DGrp/CGRatObj.h"
#include "datakit/RatWriter.h"

// Points compare and print by their coordinates in test expectations.
inline bool operator==(const POINT& a, const POINT& b)
{
    return a.x == b.x && a.y == b.y;
}

inline void PrintTo(const POINT& p, std::ostream* os)
{
    *os << "(" << p.x << ", " << p.y << ")";
}

namespace g2dtest {

struct Posted
{
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Posted& o) const
    {
        return message == o.message && wParam == o.wParam && lParam == o.lParam;
    }
};

inline std::ostream& operator<<(std::ostream& os, const Posted& p)
{
    return os << std::hex << "{0x" << p.message << ", " << p.wParam << ", " << p.lParam << "}" << std::dec;
}

inline datakit::RatKey At(int32_t frame, int32_t x, int32_t y, int32_t sound = -1)
{
    datakit::RatKey k;
    k.frame = frame;
    k.x = x;
    k.y = y;
    k.sound = sound;
    return k;
}

class RatTest : public G2DTest
{
protected:
    static constexpr uint32_t kNormal = 0xFFFF0000;
    static constexpr uint32_t kFocus = 0xFF00FF00;
    static constexpr uint32_t kLocked = 0xFF0000FF;
    static constexpr uint32_t kDisabled = 0xFF808080;

    void SetUp() override
    {
        G2DTest::SetUp();
        PlatformTesting::UseVirtualClock(true);
    }
    void TearDown() override
    {
        m_man.reset();
        PlatformTesting::UseVirtualClock(false);
        G2DTest::TearDown();
    }

    void StartRat(UINT width = 64, UINT height = 48, D3DFORMAT format = D3DFMT_UNKNOWN)
    {
        Start(width, height, format);
        m_last = GetTickCount();
        Drain();
    }

    // A `w` x `h` picture file of one colour placed at (x, y).
    std::string PictureFile(const std::string& name, int x, int y, int w, int h, uint32_t colour,
                            uint32_t flags = 0)
    {
        datakit::Picture p = datakit::SolidPicture(w, h, colour);
        p.x = x;
        p.y = y;
        p.flags = flags;
        return m_dir.Write(name, Image(p));
    }

    // A clickable 8 x 8 button picture "<base>.t32" at (x, y) and the state pictures asked for, at the same
    // place: "<base>f.t32" focus, "<base>l.t32" locked (clickable), "<base>b.t32" disabled.
    void ButtonFiles(const std::string& base, int x, int y, bool focus = true, bool locked = true,
                     bool disabled = true, uint32_t disabledFlags = 0)
    {
        PictureFile(base + ".t32", x, y, 8, 8, kNormal, datakit::kPicClickable);
        if (focus)
            PictureFile(base + "f.t32", x, y, 8, 8, kFocus);
        if (locked)
            PictureFile(base + "l.t32", x, y, 8, 8, kLocked, datakit::kPicClickable);
        if (disabled)
            PictureFile(base + "b.t32", x, y, 8, 8, kDisabled, disabledFlags);
    }

    static datakit::RatPicture ButtonRecord(const std::string& base, int32_t id, uint32_t flags = 0)
    {
        datakit::RatPicture p;
        p.file = base + ".t32";
        p.buttonId = id;
        p.flags = flags;
        return p;
    }

    // Ten 10 ms frames, idle at frame 2, the out part to frame 9.
    static datakit::RatLayout Menu(std::vector<datakit::RatPicture> pictures, uint16_t flags = 0)
    {
        datakit::RatLayout l;
        l.fps = 100;
        l.flags = flags;
        l.frameCount = 10;
        l.idleFrame = 2;
        l.pictures = std::move(pictures);
        return l;
    }

    HGOBJ OpenRat(const datakit::RatLayout& layout, const std::string& name = "menu.rat", BOOL show = TRUE)
    {
        return m_man->OpenGObj(m_dir.Write(name, datakit::WriteRat(layout)).c_str(), show);
    }

    // A layout opened and played to its idle frame.
    HGOBJ OpenIdle(const datakit::RatLayout& layout, const std::string& name = "menu.rat")
    {
        HGOBJ h = OpenRat(layout, name);
        EXPECT_NE(h, nullptr);
        for (int i = 0; i < 3 && h && !(Rat(h)->GetPlayState() & kPlayIdle); ++i)
            Tick(10);
        Drain();
        return h;
    }

    // The messages of the layouts posted since the last call, in order.
    std::vector<Posted> Drain()
    {
        std::vector<Posted> posted;
        MSG msg{};
        while (PeekMessageA(&msg, m_hwnd, WM_GOBJ_NOTIFY, WM_RAT_BUTTON, PM_REMOVE))
            if (msg.message == WM_GOBJ_NOTIFY || msg.message == WM_RAT_SOUND ||
                msg.message == WM_RAT_BUTTON_SOUND || msg.message == WM_RAT_BUTTON)
                posted.push_back(Posted{msg.message, msg.wParam, msg.lParam});
        return posted;
    }

    static CGRatObj* Rat(HGOBJ h) { return static_cast<CGRatObj*>(CGTexObj::FromHandle(h)); }
    // The picture a record shows now.
    static HGOBJ Shown(HGOBJ rat, UINT record) { return Rat(rat)->GetPicture(record)->hObj; }
    static CGTexObj* ShownObj(HGOBJ rat, UINT record) { return Obj(Shown(rat, record)); }
    static tagRatButton* Button(HGOBJ rat, LONG id) { return Rat(rat)->Buttons().Find(id); }

    static constexpr DWORD kPlayIdle = 0x8;
};

} // namespace g2dtest
