#pragma once
// The zoom factor the user last chose for each site (a host, or a whole local-file address), kept
// in the file "browser_scale" of the data folder. One per process, created on first use and
// dropped when the application quits; used on the main thread only.

#include <QMap>
#include <QObject>
#include <QString>

class BrowserScaleMgr : public QObject {
    Q_OBJECT

public:
    static BrowserScaleMgr* instance();
    ~BrowserScaleMgr() override;

    // The key a URL's factor is stored under; empty when the URL has none.
    static QString scaleKey(const QString& url);
    // 0 when nothing is stored for the URL's site.
    double getScale(const QString& url) const;
    // Stores the factor and rewrites the whole file; a URL without key changes nothing.
    void setScale(const QString& url, double factor);
    void loadScales();
    QString filePath() const { return path; }

private:
    BrowserScaleMgr();
    bool saveScales() const;

    QString path;
    QMap<QString, double> scales;
};
