/*
 * Takes the log name from the raw arguments, then lets the environment value settle the rest or,
 * failing that, reads the parsed arguments.
 */
#include "ServiceOptions.h"

ServiceOptions ServiceOptions::Parse(const QStringList& rawArguments, const QStringList& arguments,
                                     const QString& standaloneEnv)
{
    ServiceOptions options;
    for (const QString& raw : rawArguments) {
        if (!raw.contains(QLatin1String("AppName")))
            continue;
        // "AppName:web:1" splits into three parts and gives "web"; without a colon there is one
        // part and an earlier name stays.
        const QStringList parts = raw.split(QLatin1Char(':'), Qt::KeepEmptyParts);
        if (parts.size() >= 2)
            options.logName = parts.at(1);
    }
    options.showWindow = true;
    if (standaloneEnv == QLatin1String("1")) {
        // Standalone with the log window; the command line is not read.
        options.standalone = true;
        return options;
    }
    options.showWindow = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        if (arg == QLatin1String("--debug") || arg == QLatin1String("-d")) {
            options.showWindow = true;
        } else if (arg == QLatin1String("--standalone") || arg == QLatin1String("-a")) {
            options.standalone = true;
        } else if (arg.startsWith(QLatin1String("-s")) && i + 1 < arguments.size()) {
            // Stepping i consumes the value, so in "-s -d" the "-d" is the server name and not the
            // debug switch.
            options.serverName = arguments.at(++i);
        }
    }
    return options;
}
