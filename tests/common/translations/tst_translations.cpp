// The compiled translations that programs build in load from the resources.

#include <QTranslator>
#include <QtTest>

// Loads korvanta_zh_CN.qm and korvanta_en.qm from the built-in resources and compares the language
// recorded inside with the one in the name, so a file stored under the wrong name is caught too.
class TestTranslations : public QObject
{
    Q_OBJECT

private slots:
    void load_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh_CN") << QStringLiteral("zh_CN");
        QTest::newRow("en") << QStringLiteral("en");
    }

    void load()
    {
        QFETCH(QString, language);
        QTranslator translator;
        QVERIFY(translator.load(QStringLiteral(":/translations/korvanta_%1.qm").arg(language)));
        QCOMPARE(translator.language(), language);
    }
};

QTEST_GUILESS_MAIN(TestTranslations)
#include "tst_translations.moc"
