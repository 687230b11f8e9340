#pragma once

#include <QString>
#include <QStringList>

// What the service takes from its command line and environment.
struct ServiceOptions {
    QString logName;     // from the last raw argument holding "AppName" and a ":"
    bool standalone = false;  // no watch over the browser process
    bool showWindow = false;  // the log window
    QString serverName;

    // rawArguments: argv as given; arguments: QCoreApplication::arguments(); standaloneEnv: the
    // value of APP_STANDALONE (null when unset).
    static ServiceOptions Parse(const QStringList& rawArguments, const QStringList& arguments,
                                const QString& standaloneEnv);
};
