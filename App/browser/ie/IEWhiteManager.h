#pragma once
// The address prefixes that are shown with the IE kernel, kept in the file "iewhite" of the
// application data folder (a JSON array of strings, the built-in defaults when it is missing).
// Read once at first use; lives until the application is about to quit. Main thread.

#include <QObject>
#include <QString>
#include <QStringList>

class IEWhiteManager : public QObject {
    Q_OBJECT
public:
    static IEWhiteManager* instance();
    ~IEWhiteManager() override;

    bool isInWhiteList(const QString& url) const;
    // Whether one entry admits |url|: an entry that names no path admits its own host only (the
    // address must end or go on with "/", "?" or "#" right after it); one with a path is a
    // prefix. An empty entry admits nothing.
    static bool entryMatches(const QString& entry, const QString& url);
    void loadList();
    void saveList();
    QStringList entries() const { return list; }

    QString file_name = QStringLiteral("iewhite");
    QString file_path;
    QStringList list;

private:
    IEWhiteManager();
};
