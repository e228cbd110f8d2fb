// The layouts of the panel screens (settings, save and load, the menu): an exclusive layout over a dim, with
// a window that leads the group of everything on it.
#pragma once

#include "Art.h"
#include "GameFolder.h"

#include "datakit/RatWriter.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mkgame {

constexpr int kPanelShadow = 10; // DialogPanel's margin around the window

// The four state pictures of a button, each with its top-left at (x, y).
void ButtonStates(GameFolder& out, const Depth& depth, const std::string& folder, const std::string& base,
                  const std::function<Canvas(ButtonState)>& face, int x = 0, int y = 0);
// The same for a ButtonFace of w x h (its glow margin included) with a label.
void LabelButtonStates(GameFolder& out, const Depth& depth, const std::string& folder,
                       const std::string& base, GlyphText& text, const ButtonLabel& label, int w, int h,
                       int x = 0, int y = 0);

class RatPanel
{
public:
    static constexpr int kLead = 1; // the group the window leads

    // Comes in up to frame `idle` and goes out by `end`; the pictures' files end in `ext`. Pictures on the
    // window grow in from `inScale` percent and shrink out to `outScale`.
    RatPanel(uint16_t idle, uint16_t end, std::string ext, int inScale = 96, int outScale = 98);

    // Fades in by the idle frame and out by the end, scaled by the panel's in and out scales.
    std::vector<datakit::RatKey> Fade(int x, int y, int sound = -1) const;

    void Add(const std::string& file, int group, std::vector<datakit::RatKey> keys, int buttonId = -1,
             uint32_t flags = 0);
    // The full-screen "dim", fading in and out with the rest.
    void Dim();
    // The "panel" of a w x h window, which grows in around its centre.
    void Window(int w, int h, std::vector<datakit::RatKey> keys);
    // A picture on the window.
    void Caption(const std::string& file, int x, int y);
    // A button whose face, drawn with kButtonMargin round it, has its inside's top-left at (x, y).
    void Button(const std::string& file, int id, uint32_t sounds, int x, int y);

    std::vector<uint8_t> Bytes() const { return datakit::WriteRat(m_rat); }

private:
    uint16_t m_idle;
    uint16_t m_end;
    int m_inScale;
    int m_outScale;
    std::string m_ext;
    datakit::RatLayout m_rat;
};

} // namespace mkgame
