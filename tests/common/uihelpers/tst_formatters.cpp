// Size and speed texts of the download list.

#include "Kv_UtilsHelper.h"

#include <QtTest>

// Checks the texts that FormatFileSize and FormatSpeed return for a byte count. Qt Test calls
// format_data first to fill one table, then format once for each row, where the kind column
// decides which of the two functions gets the value. No state is kept between rows, so a new case
// needs only a new row.
class TestFormatters : public QObject {
    Q_OBJECT
private slots:
    void format_data();
    void format();
};

void TestFormatters::format_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("expected");

    const qint64 KiB = 1024;
    const qint64 MiB = KiB * 1024;
    const qint64 GiB = MiB * 1024;

    QTest::newRow("size 0") << "size" << qint64(0) << "0GB";
    QTest::newRow("size negative") << "size" << qint64(-5) << "0GB";
    QTest::newRow("size 1 byte") << "size" << qint64(1) << "0KB";
    QTest::newRow("size 512") << "size" << qint64(512) << "0KB";
    QTest::newRow("size 1023") << "size" << qint64(1023) << "0KB";
    QTest::newRow("size 1 KiB") << "size" << KiB << "1KB";
    QTest::newRow("size 1500") << "size" << qint64(1500) << "1KB";
    QTest::newRow("size just under 1 MiB") << "size" << MiB - 1 << "1023KB";
    QTest::newRow("size 1 MiB") << "size" << MiB << "1.0MB";
    QTest::newRow("size 12.5 MiB") << "size" << MiB * 25 / 2 << "12.5MB";
    // One byte below 13 MiB is 12.9999 MiB. Rounding would print 13.0, so this row holds the
    // function to cutting after one decimal.
    QTest::newRow("size 12.99 MiB truncates") << "size" << MiB * 13 - 1 << "12.9MB";
    QTest::newRow("size just under 1 GiB") << "size" << GiB - 1 << "1023.9MB";
    QTest::newRow("size 1 GiB") << "size" << GiB << "1GB";
    QTest::newRow("size 3 GiB") << "size" << 3 * GiB << "3GB";
    QTest::newRow("size 3.9 GiB") << "size" << 3 * GiB + 9 * GiB / 10 << "3GB";

    QTest::newRow("speed 0") << "speed" << qint64(0) << "";
    QTest::newRow("speed negative") << "speed" << qint64(-1) << "";
    QTest::newRow("speed 500") << "speed" << qint64(500) << "0KB/s";
    QTest::newRow("speed 1500") << "speed" << qint64(1500) << "1KB/s";
    QTest::newRow("speed 10 MiB/s") << "speed" << 10 * MiB << "10240KB/s";
    // 2 GiB is 2097152 KiB, one digit more than six significant digits can show, hence the
    // exponent form.
    QTest::newRow("speed 2 GiB/s, six digits") << "speed" << 2 * GiB << "2.09715e+06KB/s";
}

void TestFormatters::format()
{
    QFETCH(QString, kind);
    QFETCH(qint64, value);
    QFETCH(QString, expected);
    // A kind other than "size" is taken as a speed.
    const QString text = kind == "size" ? Kv_UtilsHelper::FormatFileSize(value) : Kv_UtilsHelper::FormatSpeed(value);
    QCOMPARE(text, expected);
}

QTEST_GUILESS_MAIN(TestFormatters)
#include "tst_formatters.moc"
