#pragma once
// What the message centre asks of the browser's windows when the user views a message. The browser
// fills these in at set-up; each may stay empty (then nothing happens). GUI thread.

#include <QByteArray>
#include <QString>

#include <functional>

class QWidget;

struct MessageCentreHost {
    // Whether the browser runs in single-window App mode.
    std::function<bool()> isAppMode;
    // Outside App mode: the last active main window, else the last normal one, else a new one.
    std::function<QWidget *()> windowForViewing;
    // Opens url (a new root window in App mode, else a new page in the active window) holding the
    // message body and topic for the page's first subscription.
    std::function<void(const QString &url, const QByteArray &body, const QString &topic, bool appMode)> openMessageUrl;

    static MessageCentreHost &get();
};
