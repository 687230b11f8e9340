#pragma once
// What the screenshot window's next paint must do with its canvas; the largest request since the
// last paint wins.

enum PaintType : int {
    REPAINT = 1,
    ADJUST = 16,
    DRAW_MODIFIED = 33,
    DRAW_FULL = 65,
    REFRESH = 353,
};
