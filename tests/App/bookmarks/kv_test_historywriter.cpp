// Records visits in a loop until it is killed; prints "ready" after the first write.
#include "HistoryInfo.h"
#include "HistoryManager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kvhistory"));
    HistoryManager* history = HistoryManager::instance();
    QTextStream out(stdout);
    for (qint64 i = 0;; ++i) {
        // Distinct addresses so the file keeps growing while it is rewritten.
        history->addHistory(new HistoryInfo(QDateTime::currentDateTimeUtc(), QIcon(),
                                            QStringLiteral("title %1").arg(i),
                                            QStringLiteral("http://example.test/%1").arg(i)));
        if (i == 0) {
            out << "ready" << Qt::endl;
        }
    }
}
