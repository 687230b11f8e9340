/*
 * Builds the watermark tile as SVG text and, on request, as a picture. GenerateSVGDocument
 * measures the text, sizes the tile to the box around the rotated text plus a gap, and writes the
 * markup. The other two functions start from that document: one encodes it as Base64, the other
 * renders it with QSvgRenderer. An empty document means there is no text, and it carries through
 * as empty Base64 or a null pixmap.
 */
#include "Watermark.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QSvgRenderer>
#include <QtMath>

namespace {

// Gap around the rotated text inside one tile, in pixels.
const double kSpacing = 60;

// QString::number ignores the user's locale, so the decimal separator is a dot, as SVG requires.
QString number(double value) { return QString::number(value, 'g', 10); }

// Text and attribute values go into the document escaped; characters XML 1.0 does not allow are
// dropped, so any text gives a well-formed document.
QString escaped(const QString &text)
{
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar c : text) {
        const ushort u = c.unicode();
        switch (u) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&apos;"); break;
        default:
            if ((u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D) || u == 0xFFFE || u == 0xFFFF)
                break;
            out += c;
        }
    }
    return out;
}

// Starts with a space so it can follow another attribute directly. Alpha goes into a separate
// opacity attribute because HexRgb drops it: (128, 128, 128, 64) gives #808080 with an opacity of
// about 0.251.
QString fill(const char *name, const QColor &color)
{
    return QStringLiteral(" %1=\"%2\" %1-opacity=\"%3\"")
        .arg(QLatin1String(name), color.name(QColor::HexRgb), number(color.alphaF()));
}

// A QFont holds its size in pixels or in points, and the unused one is -1. Points convert at 96
// dpi, so 16 pt gives 21.33 px; 16 px is the fallback when neither is set.
double pixelSize(const QFont &font)
{
    if (font.pixelSize() > 0)
        return font.pixelSize();
    return font.pointSizeF() > 0 ? font.pointSizeF() * 96.0 / 72.0 : 16.0;
}

} // namespace

namespace Watermark {

QByteArray GenerateSVGDocument(const WatermarkParameter &p)
{
    if (p.text.isEmpty())
        return QByteArray();
    QFont font = p.font;
    const double px = pixelSize(font);
    // An explicit pixel size keeps the metrics independent of the screen's resolution. QFont
    // refuses a size of 0, hence the lower bound of 1.
    font.setPixelSize(qMax(1, qRound(px)));
    const QFontMetricsF metrics(font);
    const double textWidth = metrics.horizontalAdvance(p.text);
    const double textHeight = metrics.height();
    const double angle = qDegreesToRadians(p.rotation);
    const double c = qAbs(qCos(angle)), s = qAbs(qSin(angle));
    // The bounding box of the rotated text; the absolute values make -30 and 30 degrees give the
    // same tile. Text of 100 by 20 at -30 degrees needs 86.6 + 10 + 60, so 157 wide, and 50 + 17.3
    // + 60, so 128 high.
    const int width = qCeil(textWidth * c + textHeight * s + kSpacing);
    const int height = qCeil(textWidth * s + textHeight * c + kSpacing);
    const double cx = width / 2.0, cy = height / 2.0;

    QString svg = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" viewBox=\"0 0 %1 %2\">")
                      .arg(width)
                      .arg(height);
    if (p.backgroundColor.isValid() && p.backgroundColor.alpha() > 0)
        svg += QStringLiteral("<rect x=\"0\" y=\"0\" width=\"%1\" height=\"%2\"%3/>")
                   .arg(width)
                   .arg(height)
                   .arg(fill("fill", p.backgroundColor));
    // The baseline that centres the text vertically (renderers differ on dominant-baseline).
    const double baseline = cy + (metrics.ascent() - metrics.descent()) / 2;
    // Joined piece by piece: the texts must never meet a placeholder of QString::arg.
    const QColor color = p.color.isValid() ? p.color : QColor(Qt::transparent);
    svg += QLatin1String("<text x=\"") + number(cx) + QLatin1String("\" y=\"") + number(baseline)
        + QLatin1String("\" text-anchor=\"middle\" font-family=\"") + escaped(p.font.family())
        + QLatin1String("\" font-size=\"") + number(px) + QLatin1String("\" font-weight=\"")
        + QString::number(p.font.bold() ? 700 : 400) + QLatin1String("\" font-style=\"")
        + (p.font.italic() ? QLatin1String("italic") : QLatin1String("normal")) + QLatin1String("\"")
        + fill("fill", color) + QLatin1String(" transform=\"rotate(") + number(p.rotation) + QLatin1Char(' ')
        + number(cx) + QLatin1Char(' ') + number(cy) + QLatin1String(")\">") + escaped(p.text)
        + QLatin1String("</text></svg>");
    return svg.toUtf8();
}

QByteArray GenerateSVG(const WatermarkParameter &parameter)
{
    return GenerateSVGDocument(parameter).toBase64();
}

QPixmap GenerateSVGForPixmap(const WatermarkParameter &parameter)
{
    const QByteArray document = GenerateSVGDocument(parameter);
    if (document.isEmpty())
        return QPixmap();
    QSvgRenderer renderer(document);
    if (!renderer.isValid())
        return QPixmap();
    QPixmap pixmap(renderer.defaultSize());
    // A new QPixmap has undefined pixels, and the document has no rect when the background is
    // transparent, so clear it before painting.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    return pixmap;
}

} // namespace Watermark
