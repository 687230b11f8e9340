#pragma once
// The index of site icons: a site's host mapped to the local file holding its icon, kept in the
// file "favicon" of the data folder. One per process; used on the main thread. An icon import
// decodes and writes its files on a pool thread and hands the results back to the main thread.

#include <QMap>
#include <QString>

class FaviconManager {
public:
    static FaviconManager* instance();

    QString getFavicon(const QString& url) const;
    void setFavicon(const QString& url, const QString& iconPath);
    // page URL -> icon as a data URL text; returns at once.
    void importIcons(const QMap<QString, QString>& icons);
    void loadFavicons();
    void saveFavicons();
    QString filePath() const { return path; }

private:
    FaviconManager();
    void recordImported(const QMap<QString, QString>& hostToPath);

    QMap<QString, QString> favicons;
    QString path;
};
