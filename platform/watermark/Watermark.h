#pragma once
// Draws the watermark tile of a parameter: the text, rotated about the tile's centre, on the
// parameter's background. Needs a QGuiApplication (font metrics); any thread that may use them.

#include "WatermarkParameter.h"

#include <QByteArray>
#include <QPixmap>

namespace Watermark {

// The tile as the Base64 text of an SVG document (to follow "data:image/svg+xml;base64,");
// empty when there is no text to draw.
QByteArray GenerateSVG(const WatermarkParameter &parameter);
// The same tile as a picture; a null pixmap when there is no text.
QPixmap GenerateSVGForPixmap(const WatermarkParameter &parameter);

// The SVG document itself, before Base64 (for callers that render or check it).
QByteArray GenerateSVGDocument(const WatermarkParameter &parameter);

} // namespace Watermark
