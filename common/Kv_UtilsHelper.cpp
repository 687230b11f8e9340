/*
 * Keeps no state between calls beyond the one-time resource registration that fallbackIcon
 * triggers and a few constants built on first use. Input that cannot be used comes back as an
 * ordinary value, such as search text, a default name, the fallback icon or an empty string, so
 * callers get no error signal. System facts are gathered in two steps: systemInterfaces and
 * GetMemoryInfo read the machine, while the Pick functions and MemoryInfoFromMeminfo work only on
 * what they are handed. The drawing functions paint into the caller's pixmap and scale their
 * shapes from its size.
 */
#include "Kv_UtilsHelper.h"

#include <QTextDocument>

#include "paths.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QIcon>
#include <QImageReader>
#include <QNetworkInterface>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRegularExpression>
#include <QUrl>

#include <cstdio>
#include <mutex>

const char* const Kv_UtilsHelper::kFallbackIcon = ":/Resources/imgs/default_favicon_2x.png";

// The fallback icon lives in this library's own resource file; a static library must register it.
static void initUtilsHelperResources()
{
    // Stays outside any namespace, because Q_INIT_RESOURCE cannot be used inside one. The
    // once_flag lets callers on several threads come here without registering twice.
    static std::once_flag once;
    std::call_once(once, [] { Q_INIT_RESOURCE(Kv_UtilsHelper); });
}

namespace {

QPixmap fallbackIcon()
{
    // Must come before the lookup: a ":/" path is found only once its resources are registered.
    initUtilsHelperResources();
    return QPixmap(QString::fromLatin1(Kv_UtilsHelper::kFallbackIcon));
}

// Private (RFC 1918) IPv4 ranges: the addresses a work station has on its local network.
bool isPrivateIPv4(const QString& address)
{
    // The trailing dots matter: "10." must not match an address that begins with "100.".
    if (address.startsWith(QLatin1String("192.168.")) || address.startsWith(QLatin1String("10.")))
        return true;
    if (address.startsWith(QLatin1String("172."))) {
        bool ok = false;
        // Takes the second of the dotted parts: 20 is accepted, while 15 and 32 fall outside the
        // range.
        const int second = address.section(QLatin1Char('.'), 1, 1).toInt(&ok);
        return ok && second >= 16 && second <= 31;
    }
    return false;
}

QString formatGeneral(qint64 value)
{
    // Prints at most six significant digits and no trailing zeros, so 1023 stays "1023"; from a
    // million on, the text takes exponent form.
    return QString::number(double(value), 'g', 6);
}

} // namespace

AddressStrType Kv_UtilsHelper::GetAddressStrType(const QString& text)
{
    // Numbers are ruled out first. Otherwise "3.14" would reach the dot test below and be taken
    // for an address.
    bool isNumber = false;
    text.toLongLong(&isNumber, 10);
    if (!isNumber)
        text.toDouble(&isNumber);
    if (isNumber)
        return AddressStrType::SearchText;

    const QUrl url(text, QUrl::TolerantMode);
    if (url.isValid()) {
        if (QUrl::fromUserInput(text).isLocalFile())
            return AddressStrType::Url;
        // One dot anywhere is enough, so the scheme tests below only see text without a dot, such
        // as "about:blank".
        if (text.split(QLatin1Char('.')).size() > 1)
            return AddressStrType::Url;
        // An explicit web address is an address even when its host has no dot (intranet hosts).
        const QString scheme = url.scheme().toLower();
        if ((scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ftp"))
            && text.contains(QLatin1String("://")) && !url.host().isEmpty())
            return AddressStrType::Url;
        if (text.startsWith(QLatin1String("about:"), Qt::CaseInsensitive)
            || text.startsWith(QLatin1String("chrome://"), Qt::CaseInsensitive)
            || text.startsWith(QLatin1String("korvanta"), Qt::CaseInsensitive)) {
            qInfo() << "Kv_UtilsHelper::GetAddressStrType" << "Customized scheme urls.";
            return AddressStrType::CustomScheme;
        }
        return AddressStrType::SearchText;
    }

    // Each part is limited to 0 to 255 and may have leading zeros. Only text that QUrl rejects
    // gets this far, for example a dotted address directly followed by a port, whose colon is not
    // valid there without a scheme.
    static const QRegularExpression dottedQuad(QStringLiteral(
        "^((2[0-4]\\d|25[0-5]|[01]?\\d\\d?)\\.){3}(2[0-4]\\d|25[0-5]|[01]?\\d\\d?)$"));
    // Cuts off the path and then the port: "host:8080/x" leaves "host".
    const QString hostPart = text.section(QLatin1Char('/'), 0, 0).section(QLatin1Char(':'), 0, 0);
    if (dottedQuad.match(hostPart).hasMatch()) {
        qInfo() << "Kv_UtilsHelper::GetAddressStrType" << "Ip address with port";
        return AddressStrType::IpAddress;
    }
    return AddressStrType::SearchText;
}

void Kv_UtilsHelper::DrawButtonIcon(int type, QPixmap& pixmap, const QColor& color, qreal penWidth)
{
    // Clears the old content before the painter opens, since a pixmap must not be filled while it
    // is being painted on. An unknown type therefore leaves a fully transparent pixmap.
    pixmap.fill(Qt::transparent);
    const qreal W = pixmap.width();
    const qreal H = pixmap.height();
    const qreal p = penWidth;
    QPainter painter(&pixmap);
    painter.setPen(QPen(color, penWidth, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(Qt::NoBrush);

    // The two restore glyphs share this geometry. With W = H = 12 and a pen of 1, front is a 9 by
    // 9 square at (0, 2), and back runs (2, 2), (2, 0), (11, 0), (11, 10), (9, 10). It starts on
    // the front's top edge and ends on its right edge, so only the uncovered part of the rear
    // window is drawn.
    const qreal f = W > 11 ? 1.0 / 6 : 1.0 / 4;
    const qreal o = W > 11 ? p : p / 2;
    const QRectF front(0, H * f, W * (1 - f) - o, H * (1 - f) - o);
    const QPointF back[] = {{W * f, H * f}, {W * f, 0}, {W - o, 0}, {W - o, H * (1 - f)}, {W * (1 - f) - o, H * (1 - f)}};

    switch (type) {
    case 0:
        // A diagonal from bottom left to top right, with two short strokes at each end forming the
        // arrow heads. Subtracting p keeps the far strokes inside the pixmap.
        painter.drawLine(QLineF(0, 3 * H / 5, 0, H - p));
        painter.drawLine(QLineF(0, H - p, 2 * W / 5, H - p));
        painter.drawLine(QLineF(0, H - p, W - p, 0));
        painter.drawLine(QLineF(3 * W / 5, 0, W - p, 0));
        painter.drawLine(QLineF(W - p, 0, W - p, 2 * H / 5));
        break;
    case 1: {
        // Integer division keeps the line on a whole pixel position when the height is odd.
        const int y = pixmap.height() / 2;
        painter.drawLine(QLineF(0, y, W, y));
        break;
    }
    case 2:
        painter.drawRect(QRectF(0, 0, W - p, H - p));
        break;
    case 3:
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.drawRect(front);
        painter.drawPolyline(back, 5);
        break;
    case 4: {
        painter.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath path;
        path.addRect(front);
        // Starts a new subpath, so no line joins the front rectangle to the rear outline.
        path.moveTo(back[0]);
        for (int i = 1; i < 5; ++i)
            path.lineTo(back[i]);
        painter.drawPath(path);
        break;
    }
    case 5:
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.drawLine(QLineF(0, 0, W, H));
        painter.drawLine(QLineF(0, H, W, 0));
        break;
    case 6:
        painter.drawLine(QLineF(0, H / 2, W, H / 2));
        painter.drawLine(QLineF(W / 2, 0, W / 2, H));
        break;
    default:
        break;
    }
}

QString Kv_UtilsHelper::GetFaviconFileName(const QString& iconUrl)
{
    static const QString kDefault = QStringLiteral("default.ico");
    if (iconUrl.isEmpty())
        return kDefault;
    // Icons of one host with the same suffix share a name: "/a/x.png?v=2" and "/b/y.png" on host
    // "intranet" both give "intranet.png".
    const QUrl url(iconUrl, QUrl::TolerantMode);
    const QString host = url.host(QUrl::FullyDecoded);
    if (!url.isValid() || host.isEmpty())
        return kDefault;
    // The suffix comes from the last element of the address's path, without query or fragment;
    // an address without a path has none (its host's last label is not a suffix).
    const QString last = url.path(QUrl::FullyEncoded).section(QLatin1Char('/'), -1);
    const int dot = last.lastIndexOf(QLatin1Char('.'));
    const QString suffix = dot < 0 ? QString() : last.mid(dot + 1);
    // Covers both a missing suffix and a name that ends in a dot.
    return host + QLatin1Char('.') + (suffix.isEmpty() ? QStringLiteral("ico") : suffix);
}

QString Kv_UtilsHelper::GetCacheDir()
{
    QString dir = QString::fromStdString(GetCachePath());
    QDir().mkpath(dir);
    // The result ends in a separator, so a file name can be appended directly.
    if (!dir.endsWith(QLatin1Char('/')) && !dir.endsWith(QLatin1Char('\\')))
        dir += QLatin1Char('/');
    return dir;
}

QPixmap Kv_UtilsHelper::LoadIconPixmap(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return fallbackIcon();
    // The suffix, in any letter case, picks the loader. SVG and ICO are asked for at 16 by 16,
    // while a PNG keeps its own size.
    const QString suffix = info.suffix().toLower();
    QPixmap pixmap;
    if (suffix == QLatin1String("svg")) {
        QImageReader reader(path, "svg");
        // Set before read, so the drawing is rendered at the target size instead of being scaled
        // afterwards.
        reader.setScaledSize(QSize(16, 16));
        const QImage image = reader.read();
        if (!image.isNull()) {
            QImage canvas(16, 16, QImage::Format_ARGB32_Premultiplied);
            canvas.fill(Qt::transparent);
            QPainter painter(&canvas);
            painter.drawImage(0, 0, image);
            painter.end();
            pixmap = QPixmap::fromImage(canvas);
        }
    } else if (suffix == QLatin1String("ico")) {
        pixmap = QIcon(path).pixmap(16, 16, QIcon::Normal, QIcon::Off);
    } else if (suffix == QLatin1String("png")) {
        pixmap.load(path);
    } else {
        return fallbackIcon();
    }
    // Also catches an SVG that could not be read, which leaves pixmap null above.
    if (pixmap.isNull())
        return fallbackIcon();
    return pixmap;
}

bool Kv_UtilsHelper::IsColorPrevalence()
{
    // There is no accent-colour-on-title-bars setting on this desktop.
    return false;
}

QColor Kv_UtilsHelper::GetContrastColor(const QColor& background)
{
    // The weights add up to 1, so the result runs from 0 to 1. Grey 128 gives about 0.502 and
    // black text; grey 127 gives about 0.498 and white.
    const double luminance =
        (0.299 * background.red() + 0.587 * background.green() + 0.114 * background.blue()) / 255.0;
    return luminance > 0.5 ? QColor(Qt::black) : QColor(Qt::white);
}

QString Kv_UtilsHelper::PlainToolTip(const QString& text)
{
    // Plain text must go out unescaped, or the user would see "&amp;" in place of "&".
    if (!Qt::mightBeRichText(text))
        return text;
    // Rich text folds a raw newline into a space, so newlines are replaced, and only after
    // escaping, which would otherwise turn the inserted breaks into visible text.
    return text.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>"));
}

QString Kv_UtilsHelper::GetElidedText(const QString& text, const QFont& font, int width, Qt::TextElideMode mode)
{
    return QFontMetrics(font).elidedText(text, mode, width);
}

QString Kv_UtilsHelper::FormatFileSize(qint64 bytes)
{
    constexpr qint64 kMiB = qint64(1) << 20;
    constexpr qint64 kGiB = qint64(1) << 30;
    if (bytes >= 1 && bytes < kMiB)
        return formatGeneral(bytes >> 10) + QStringLiteral("KB");
    if (bytes >= kMiB && bytes < kGiB) {
        // The low 20 bits are the part below a whole MiB. For 1572864 bytes they are 524288, times
        // 10 and shifted gives 5, hence "1.5MB".
        const qint64 tenths = ((bytes & (kMiB - 1)) * 10) >> 20; // truncated, never rounds up to 10
        return formatGeneral(bytes >> 20) + QLatin1Char('.') + QString::number(tenths) + QStringLiteral("MB");
    }
    // Integer division drops the fraction: 1.9 GiB reads "1GB".
    return formatGeneral(bytes / kGiB) + QStringLiteral("GB");
}

QString Kv_UtilsHelper::FormatSpeed(qint64 bytesPerSecond)
{
    // An idle transfer shows no text at all.
    if (bytesPerSecond <= 0)
        return QString();
    return formatGeneral(bytesPerSecond >> 10) + QStringLiteral("KB/s");
}

void Kv_UtilsHelper::DrawNotifyBadge(QPixmap& pixmap, int level)
{
    if (level < 1 || level > 4)
        return;
    // All measures derive from the width. At 24 the circle is 8 across at (16, 4); at 30 the
    // triangle is 12 wide and spans x 16 to 28. The existing picture stays beneath.
    const qreal w = pixmap.width();
    QPainter painter(&pixmap);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (level <= 2) {
        painter.setBrush(QColor(QStringLiteral("#FF7F50")));
        painter.drawEllipse(QRectF(2 * w / 3, w / 6, w / 3, w / 3));
    } else {
        const qreal d = 2 * w / 5;
        const qreal x = w - d - d / 6;
        const qreal y = w / 7;
        const QPointF triangle[] = {{x + d / 2, y}, {x + d, y + d}, {x, y + d}};
        painter.setBrush(QColor(QStringLiteral("#FF4500")));
        painter.drawPolygon(triangle, 3);
    }
    painter.restore();
}

QList<Kv_UtilsHelper::InterfaceInfo> Kv_UtilsHelper::systemInterfaces()
{
    QList<InterfaceInfo> result;
    const auto all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : all) {
        InterfaceInfo info;
        info.up = iface.flags().testFlag(QNetworkInterface::IsUp);
        info.running = iface.flags().testFlag(QNetworkInterface::IsRunning);
        info.loopBack = iface.flags().testFlag(QNetworkInterface::IsLoopBack);
        info.hardwareAddress = iface.hardwareAddress();
        const auto entries = iface.addressEntries();
        for (const QNetworkAddressEntry& entry : entries) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                info.ipv4.append(entry.ip().toString());
        }
        result.append(info);
    }
    return result;
}

QString Kv_UtilsHelper::PickMacAddress(const QList<InterfaceInfo>& interfaces)
{
    for (const InterfaceInfo& iface : interfaces) {
        // The first match in system order wins.
        if (iface.up && iface.running && !iface.loopBack)
            return iface.hardwareAddress;
    }
    return QString();
}

QString Kv_UtilsHelper::PickLanIp(const QList<InterfaceInfo>& interfaces)
{
    QString result;
    for (const InterfaceInfo& iface : interfaces) {
        if (!iface.running)
            continue;
        for (const QString& address : iface.ipv4) {
            if (address != QLatin1String("127.0.0.1") && isPrivateIPv4(address)) {
                // The break leaves only the inner loop, so a later running interface with a
                // private address replaces this result; within one interface the first such
                // address counts.
                result = address;
                break;
            }
        }
    }
    return result;
}

QString Kv_UtilsHelper::GetMacAddress()
{
    return PickMacAddress(systemInterfaces());
}

QString Kv_UtilsHelper::GetLanIp()
{
    return PickLanIp(systemInterfaces());
}

std::string Kv_UtilsHelper::MemoryInfoFromMeminfo(const QByteArray& meminfo)
{
    // -1 means the line was not seen. Unless both are found, both figures print as 0.00.
    qint64 totalKb = -1;
    qint64 availableKb = -1;
    for (const QByteArray& line : meminfo.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2)
            continue;
        if (fields[0] == "MemTotal:")
            totalKb = fields[1].toLongLong();
        else if (fields[0] == "MemAvailable:")
            availableKb = fields[1].toLongLong();
    }
    double total = 0;
    double available = 0;
    if (totalKb >= 0 && availableKb >= 0) {
        // The file counts in units of 1024 bytes: 16777216 becomes 16.00.
        total = double(totalKb) * 1024.0 / double(qint64(1) << 30);
        available = double(availableKb) * 1024.0 / double(qint64(1) << 30);
    }
    char text[96];
    std::snprintf(text, sizeof text, "total %.2f GB (%.2f GB available)", total, available);
    return text;
}

std::string Kv_UtilsHelper::GetMemoryInfo()
{
    QFile file(QStringLiteral("/proc/meminfo"));
    if (!file.open(QIODevice::ReadOnly))
        return MemoryInfoFromMeminfo(QByteArray());
    return MemoryInfoFromMeminfo(file.readAll());
}

bool Kv_UtilsHelper::IsWindows8OrLater()
{
    return false;
}

QByteArray Kv_UtilsHelper::ReadFileData(const QString& path)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QByteArray();
    QByteArray raw = file.readAll();
    // Text ends at the first NUL. The round trip through QString then replaces invalid UTF-8, so
    // the result is always valid UTF-8.
    const int nul = raw.indexOf('\0');
    if (nul >= 0)
        raw.truncate(nul);
    return QString::fromUtf8(raw).toUtf8();
}
