// Starts as a single-instance application with the id given as its argument and prints
// "primary" (then exits) or "running" (after handing "hello" to the running process).

#include "QtSingleApplication.h"

#include <QTextStream>

int main(int argc, char **argv)
{
    const QString id = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("probe");
    QtSingleApplication app(argc, argv, false, id);
    QTextStream out(stdout);
    if (!app.isRunning()) {
        out << "primary" << Qt::endl;
        return 0;
    }
    out << "running" << Qt::endl;
    return app.sendMessage(QStringLiteral("hello"), 1000) ? 1 : 2;
}
