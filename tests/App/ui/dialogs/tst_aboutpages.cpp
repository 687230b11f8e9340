// The program's own terms and privacy pages that the About card links to, loaded as real pages.
#include "BrowserSchemeHandler.h"

#include <QApplication>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QtTest>

// Loads custom-scheme addresses in a real web engine page and checks the load result and, for the
// known ones, the title. main() registers the scheme before the application is created, and
// initTestCase() attaches the handler before the first load.
class TestAboutPages : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { BrowserSchemeHandler::attach(QWebEngineProfile::defaultProfile()); }

    void pages_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("title");
        QTest::newRow("terms") << "korvanta://terms" << true << QStringLiteral("使用条款");
        QTest::newRow("privacy") << "korvanta://privacy" << true << QStringLiteral("隐私申明");
        QTest::newRow("unknown") << "korvanta://nothing" << false << QString();
    }
    void pages()
    {
        QFETCH(QString, url);
        QFETCH(bool, ok);
        QFETCH(QString, title);
        // A page made without a profile uses the default one, where the handler is attached.
        QWebEnginePage page;
        QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
        page.load(QUrl(url));
        QVERIFY(loaded.wait(30000));
        QCOMPARE(loaded.at(0).at(0).toBool(), ok);
        // The title may arrive after loadFinished, so it is polled.
        if (ok)
            QTRY_COMPARE_WITH_TIMEOUT(page.title(), title, 10000);
    }
};

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    BrowserSchemeHandler::registerScheme();
    QApplication app(argc, argv);
    TestAboutPages test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_aboutpages.moc"
