// The shell folders: the configuration folder stands for the local application data folder, Chrome's
// profile lies in it, there is no Favorites folder, and paths set for tests replace the answers
// (an empty one restores them).
#include "ShellFolders.h"

#include <QStandardPaths>
#include <QtTest>

class TestShellFolders : public QObject {
    Q_OBJECT

private slots:
    void systemAnswers()
    {
        const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        QVERIFY(!config.isEmpty());
        QCOMPARE(shellfolders::localAppDataPath(), config);
        QCOMPARE(shellfolders::chromeProfileSubPath(), QStringLiteral("google-chrome/Default"));
        QCOMPARE(shellfolders::favoritesPath(), QString());
    }

    void setPathsReplaceAndRestore()
    {
        shellfolders::setLocalAppDataPath(QStringLiteral("/tmp/kv-appdata"));
        shellfolders::setFavoritesPath(QStringLiteral("/tmp/kv-favorites"));
        QCOMPARE(shellfolders::localAppDataPath(), QStringLiteral("/tmp/kv-appdata"));
        QCOMPARE(shellfolders::favoritesPath(), QStringLiteral("/tmp/kv-favorites"));
        shellfolders::setLocalAppDataPath(QString());
        shellfolders::setFavoritesPath(QString());
        QCOMPARE(shellfolders::localAppDataPath(), QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
        QCOMPARE(shellfolders::favoritesPath(), QString());
    }
};

QTEST_GUILESS_MAIN(TestShellFolders)
#include "tst_shellfolders.moc"
