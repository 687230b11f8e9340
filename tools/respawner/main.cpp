// respawner: the browser's restart tool (see Respawner.h).
#include "Respawner.h"

#include "RestartMarker.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);

    QCommandLineParser parser;
    const QCommandLineOption cachePath(QStringLiteral("cache-path"),
                                       QStringLiteral("Folder whose contents are deleted."),
                                       QStringLiteral("path"));
    const QCommandLineOption appPath(QStringLiteral("app-path"),
                                     QStringLiteral("Program started at the end."),
                                     QStringLiteral("path"));
    const QCommandLineOption pickOut(QStringLiteral("cache-path-pickout"),
                                     QStringLiteral("Names inside the cache folder to keep, separated by \",\"."),
                                     QStringLiteral("path"));
    const QCommandLineOption appMutex(QStringLiteral("app-mutex"),
                                      QStringLiteral("Named mutex whose disappearance shows that the program has ended."),
                                      QStringLiteral("name"));
    parser.addOptions({cachePath, appPath, pickOut, appMutex});
    // An unknown option ends the tool here, with the parser's message, before any work.
    parser.process(app);

    // While this is held a starting browser gives way; the kernel drops it if the tool dies.
    RestartMarker marker;
    if (!marker.begin())
        std::fprintf(stderr, "respawner: the restart marker could not be taken\n");

    const bool started = respawner::performRestart(parser.value(cachePath), parser.value(pickOut), parser.value(appPath),
                                                   parser.value(appMutex), &marker, respawner::Hooks::system());
    QTimer::singleShot(0, &app, [&app, started]() { app.exit(started ? 0 : 1); });
    return app.exec();
}
