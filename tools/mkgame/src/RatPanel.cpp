/*
 * Writes a button's state pictures and builds a panel screen's RAT layout. RatPanel collects
 * pictures and their key frames in m_rat, and Bytes serialises the result. Dim, Window, Caption
 * and Button all go through Add, which appends the file extension; Caption and Button share Fade's
 * timing.
 */
#include "RatPanel.h"

#include "RatKeys.h"

#include <utility>

namespace mkgame {

void ButtonStates(GameFolder& out, const Depth& depth, const std::string& folder, const std::string& base,
                  const std::function<Canvas(ButtonState)>& face, int x, int y)
{
    for (ButtonState state :
         {ButtonState::Normal, ButtonState::Focus, ButtonState::Locked, ButtonState::Disabled})
        out.Image(depth, folder + base + StateSuffix(state) + depth.imageExt, face(state), x, y, 30,
                  StateFlags(state));
}

void LabelButtonStates(GameFolder& out, const Depth& depth, const std::string& folder,
                       const std::string& base, GlyphText& text, const ButtonLabel& label, int w, int h,
                       int x, int y)
{
    const auto face = [&](ButtonState state) { return ButtonFace(text, state, label, w, h); };
    ButtonStates(out, depth, folder, base, face, x, y);
}

// frameCount is end + 1 so that frames 0 through end all exist: idle 8 and end 14 give 15 frames
// at 30 fps.
RatPanel::RatPanel(uint16_t idle, uint16_t end, std::string ext, int inScale, int outScale)
    : m_idle(idle), m_end(end), m_inScale(inScale), m_outScale(outScale), m_ext(std::move(ext))
{
    m_rat.fps = 30;
    m_rat.flags = datakit::kRatExclusive;
    m_rat.frameCount = end + 1;
    m_rat.idleFrame = idle;
    m_rat.endFrame = end;
}

std::vector<datakit::RatKey> RatPanel::Fade(int x, int y, int sound) const
{
    // Only the first key carries the sound; the idle key is at full size, because Key's scale
    // defaults to 100.
    return {Key(0, kClear, x, y, m_inScale, sound), Key(m_idle, kOpaque, x, y),
            Key(m_end, kClear, x, y, m_outScale)};
}

void RatPanel::Add(const std::string& file, int group, std::vector<datakit::RatKey> keys, int buttonId,
                   uint32_t flags)
{
    datakit::RatPicture p;
    p.file = file + m_ext;
    p.group = group;
    p.buttonId = buttonId;
    p.flags = flags;
    p.keys = std::move(keys);
    m_rat.pictures.push_back(std::move(p));
}

void RatPanel::Dim()
{
    // Group -1 and unscaled keys keep the dim out of the lead group and out of the panel's
    // scaling.
    Add("dim", -1, {Key(0, kClear, 0, 0), Key(m_idle, kOpaque, 0, 0), Key(m_end, kClear, 0, 0)});
}

void RatPanel::Window(int w, int h, std::vector<datakit::RatKey> keys)
{
    Add("panel", -1, std::move(keys));
    // The pivot is the window's centre inside its shadowed picture, so a 600-wide window pivots at
    // x 310.
    m_rat.pictures.back().pivotX = kPanelShadow + w / 2;
    m_rat.pictures.back().pivotY = kPanelShadow + h / 2;
}

void RatPanel::Caption(const std::string& file, int x, int y)
{
    Add(file, kLead, Fade(x, y));
}

void RatPanel::Button(const std::string& file, int id, uint32_t sounds, int x, int y)
{
    // Shifting by kButtonMargin puts the inside of the face at (x, y); the focus sound is always
    // added to the sounds passed in.
    Add(file, kLead, Fade(x - kButtonMargin, y - kButtonMargin), id, datakit::kRatFocusSound | sounds);
}

} // namespace mkgame
