#pragma once
// Stateless helpers of the browser chrome: address-bar classification, title-bar glyphs, page
// icon names and loading, theme questions, size and speed texts, the notification badge and a few
// system facts for the settings page.
//
// Threads: the painting, metrics and icon functions use GUI classes and run on the GUI thread;
// the others may run on any thread.

#include "AddressStrType.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <string>

class Kv_UtilsHelper {
public:
    static AddressStrType GetAddressStrType(const QString& text);
    // type 0 expand, 1 minimise, 2 maximise, 3/4 restore (4 antialiased), 5 close, 6 plus.
    static void DrawButtonIcon(int type, QPixmap& pixmap, const QColor& color, qreal penWidth);
    // File name under which a page icon is cached: host + "." + suffix ("default.ico" when the
    // address has no usable host).
    static QString GetFaviconFileName(const QString& iconUrl);
    static QString GetCacheDir();
    // Never null: the fallback icon stands in for anything that cannot be loaded.
    static QPixmap LoadIconPixmap(const QString& path);
    static bool IsColorPrevalence();
    static QColor GetContrastColor(const QColor& background);
    // A tooltip that shows text from a page, a peer or a file as it stands: Qt would take one that
    // looks like markup for rich text (and load the images it names).
    static QString PlainToolTip(const QString& text);
    static QString GetElidedText(const QString& text, const QFont& font, int width, Qt::TextElideMode mode);
    static QString FormatFileSize(qint64 bytes);
    static QString FormatSpeed(qint64 bytesPerSecond);
    // level 1-2 an orange circle, 3-4 a red triangle, in the top-right corner; else nothing.
    static void DrawNotifyBadge(QPixmap& pixmap, int level);
    static QString GetMacAddress();
    static QString GetLanIp();
    static std::string GetMemoryInfo();
    static bool IsWindows8OrLater();
    static QByteArray ReadFileData(const QString& path);

    static const char* const kFallbackIcon;

    // One network interface as the address pickers see it (tests feed their own lists).
    struct InterfaceInfo {
        bool up = false;
        bool running = false;
        bool loopBack = false;
        QString hardwareAddress;
        QStringList ipv4; // in the order the system lists them
    };
    static QList<InterfaceInfo> systemInterfaces();
    static QString PickMacAddress(const QList<InterfaceInfo>& interfaces);
    static QString PickLanIp(const QList<InterfaceInfo>& interfaces);
    // "total %.2f GB (%.2f GB available)" from the text of /proc/meminfo.
    static std::string MemoryInfoFromMeminfo(const QByteArray& meminfo);
};
