#pragma once
// The annotation tools, shared by the tool bar and the paint commands; single bits.

enum Graph : int {
    NONE = 0,
    RECTANGLE = 1,
    ELLIPSE = 2,
    LINE = 4,
    PENCIL = 8,
    MOSAIC = 16,
    ARROW = 32,
    TEXT = 64,
    ERASER = 128,
};
