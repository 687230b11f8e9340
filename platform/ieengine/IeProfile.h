#pragma once
// The IE kernel's page-engine profiles: one persistent profile in its own folder, and an
// off-the-record one for each owner that asks (an in-private window's request context). They have
// an IE-style user agent and no render host: IE-kernel pages get no scripting bridge. Main thread.

#include <QString>

class QObject;
class QWebEngineProfile;

class IeProfile {
public:
    // The user agent IE-kernel pages send and report to their scripts.
    static QString userAgent();

    // The folder the persistent profile keeps its cookies and storage in; set before its first use
    // (the program's data folder's "IEKernel" otherwise).
    static void setStorageFolder(const QString& folder);
    static QString storageFolder();

    // The persistent profile, made on first use (a child of the application object).
    static QWebEngineProfile* persistent();
    // The off-the-record profile that belongs to |owner|, made on first use as its child. With no
    // owner, a new one owned by nobody.
    static QWebEngineProfile* offTheRecord(QObject* owner);
    // Whether |profile| is one of the IE kernel's.
    static bool isIeProfile(const QWebEngineProfile* profile);
};
