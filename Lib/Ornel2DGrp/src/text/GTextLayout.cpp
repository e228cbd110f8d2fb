/*
 * Places one line of glyphs by moving a pen from the start point and collects the union of their
 * boxes.
 */
#include "text/GTextLayout.h"

#include <algorithm>

namespace gtext {

RECT LayoutLine(LONG x, LONG y, LONG ascent, const GlyphBox* glyphs, int count, POINT* positions)
{
    RECT bounds = {0, 0, 0, 0};
    bool any = false;
    LONG penX = x;
    LONG baseline = y + ascent;
    for (int i = 0; i < count; ++i)
    {
        const GlyphBox& g = glyphs[i];
        if (!g.present)
            continue;
        // For example, y 10, ascent 12 and originY 9 put the box top at 13.
        const POINT at = {penX + g.originX, baseline - g.originY};
        positions[i] = at;
        // Empty boxes still get a position but stay out of the bounds.
        if (g.width > 0 && g.height > 0)
        {
            const RECT box = {at.x, at.y, at.x + g.width, at.y + g.height};
            if (!any)
                bounds = box;
            else
            {
                bounds.left = std::min(bounds.left, box.left);
                bounds.top = std::min(bounds.top, box.top);
                bounds.right = std::max(bounds.right, box.right);
                bounds.bottom = std::max(bounds.bottom, box.bottom);
            }
            any = true;
        }
        // Only present glyphs move the pen.
        penX += g.cellIncX;
        baseline += g.cellIncY;
    }
    return bounds;
}

} // namespace gtext
