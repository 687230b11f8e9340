// The watermark section under Xvfb over a temporary main settings file: the colour and rotation
// texts as Save hands them to the manager, an unchanged Save, the grey preview against the
// stored background, and the enable switch.
#include "ConfigFixture.h"
#include "Watermark.h"
#include "WatermarkManager.h"
#include "WatermarkWidget.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include <memory>

// Drives a real WatermarkWidget through its named children and checks the outcome in the
// WatermarkManager, in settings read again after a Config reset, and in the widget itself. init()
// gives each test and data row a fresh configuration with the watermark enabled, and cleanup()
// destroys the widget before it releases the manager. The usual path is type(), then save(), then
// a comparison. A test that wants to see stored values shown calls make() again, because a widget
// that is already open was filled earlier.
class TestWatermarkWidget : public QObject {
    Q_OBJECT

    std::unique_ptr<WatermarkWidget> m_w;

    // Looks the child up by object name and gives null when there is none. Callers use the result
    // without a test, so renaming a child in the widget crashes these tests.
    template <typename T> T *child(const char *name) { return m_w->findChild<T *>(QLatin1String(name)); }
    QLineEdit *edit(const char *name) { return child<QLineEdit>(name); }

    // Replaces any widget already there. A failed QVERIFY in here returns from make() only; the
    // test is marked as failed, but a test that called make() itself runs on.
    void make()
    {
        m_w.reset(new WatermarkWidget());
        m_w->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
    }
    // Types into a field and leaves it, as the user does.
    void type(const char *name, const QString &text)
    {
        QLineEdit *field = edit(name);
        field->setFocus();
        field->clear();
        QTest::keyClicks(field, text);
        // Return makes a QLineEdit emit editingFinished without moving the focus. With an empty
        // text it is the only key sent.
        QTest::keyClick(field, Qt::Key_Return);
    }
    void save() { child<QToolButton>("buttonSave")->click(); }
    // Resets Config and fills a new WatermarkParameter from it, so the result does not lean on the
    // manager's own copy.
    WatermarkParameter storedAfterReload()
    {
        Config::resetForTesting();
        WatermarkParameter p;
        p.RestoreWatermark(Config::getWatermarkInfo());
        return p;
    }

private slots:
    void init()
    {
        fixture::freshStart();
        WatermarkManager::release();
        // enableSwitch() relies on this: it expects the switch to be on when the widget opens.
        Config::setEnableWatermark(true);
        make();
    }
    void cleanup()
    {
        m_w.reset();
        WatermarkManager::release();
    }

    void colourText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");
        // The text is read as hexadecimal alpha, red, green, blue: 80 is alpha 128, FF is red 255,
        // and the rest is 0. Six digits leave the alpha byte at 0, and text that is no hexadecimal
        // number counts as 0 in all four parts.
        QTest::newRow("red at alpha 128") << QStringLiteral("80FF0000") << QColor(255, 0, 0, 128);
        QTest::newRow("lower case") << QStringLiteral("ff00ff00") << QColor(0, 255, 0, 255);
        QTest::newRow("no alpha digits: transparent") << QStringLiteral("123456") << QColor(0x12, 0x34, 0x56, 0);
        QTest::newRow("not hexadecimal") << QStringLiteral("zz-red") << QColor(0, 0, 0, 0);
        QTest::newRow("empty") << QString() << QColor(0, 0, 0, 0);
    }
    void colourText()
    {
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        type("lineEditColor", text);
        QCOMPARE(edit("lineEditColor")->text(), text); // the field is not rewritten
        // The button takes the parsed colour before Save is pressed.
        QCOMPARE(child<QPushButton>("buttonColor")->palette().color(QPalette::Button), colour);
        save();
        QCOMPARE(WatermarkManager::instance()->parameter().color, colour);
        QCOMPARE(storedAfterReload().color, colour);
    }

    void colourShown_data()
    {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QString>("text");
        QTest::newRow("opaque") << QColor(0x12, 0x34, 0x56, 0xFF) << QStringLiteral("FF123456");
        QTest::newRow("alpha 0: no leading zeros") << QColor(0x12, 0x34, 0x56, 0) << QStringLiteral("123456");
        // The colour is written as one unpadded hexadecimal number: 0x0A0000AB loses its leading
        // zero and shows seven digits.
        QTest::newRow("alpha 0x0A") << QColor(0, 0, 0xAB, 0x0A) << QStringLiteral("A0000AB");
    }
    void colourShown()
    {
        QFETCH(QColor, colour);
        WatermarkParameter p = WatermarkManager::instance()->parameter();
        p.color = colour;
        WatermarkManager::instance()->setParameter(p);
        QFETCH(QString, text);
        // The widget from init() was built before the colour was set, so a new one is needed to
        // show it.
        make();
        QCOMPARE(edit("lineEditColor")->text(), text);
    }

    void rotationText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("rotation");
        QTest::newRow("integer") << QStringLiteral("-30") << -30.0;
        QTest::newRow("fraction kept") << QStringLiteral("45.5") << 45.5;
        // 400 is kept as typed, neither clamped nor reduced to 40.
        QTest::newRow("out of the asked range") << QStringLiteral("400") << 400.0;
        QTest::newRow("not a number") << QStringLiteral("abc") << 0.0;
        QTest::newRow("empty") << QString() << 0.0;
    }
    void rotationText()
    {
        QFETCH(QString, text);
        QFETCH(double, rotation);
        type("lineEditRotation", text);
        save();
        QCOMPARE(WatermarkManager::instance()->parameter().rotation, rotation);
        QCOMPARE(storedAfterReload().rotation, rotation);
        make();
        // Six significant digits give back "-30" and "45.5"; "abc" and the empty text both come
        // back as "0".
        QCOMPARE(edit("lineEditRotation")->text(), QString::number(rotation, 'g', 6));
    }

    void unchangedSaveDoesNothing()
    {
        // The spies are attached before the first save, since they count only later signals. Their
        // counts add up over the whole test.
        QSignalSpy stored(Config::instance(), &Config::systemSettingsChanged);
        QSignalSpy told(WatermarkManager::instance(), &WatermarkManager::windowsNotified);
        const QByteArray script = WatermarkManager::instance()->script();
        save();
        QCOMPARE(stored.count(), 0);
        QCOMPARE(told.count(), 0);
        // A real change is stored, rebuilds the script and is announced once.
        type("lineEditContent", QStringLiteral("Ward 7"));
        save();
        QCOMPARE(stored.count(), 1);
        QCOMPARE(told.count(), 1);
        QCOMPARE(told.first().first().toBool(), true);
        QVERIFY(WatermarkManager::instance()->script() != script);
        QVERIFY(WatermarkManager::instance()->script().startsWith("__svgWM({base64SVG: '"));
        // This resets Config, so from here on only the manager's spy is consulted.
        QCOMPARE(storedAfterReload().text, QStringLiteral("Ward 7"));
        save(); // the same again
        QCOMPARE(told.count(), 1);
    }

    void previewOnGreyStoredBackgroundStays()
    {
        const QColor stored = WatermarkManager::instance()->parameter().backgroundColor;
        // If the stored background were this same grey, the checks below could not tell the
        // preview's colour from the stored one.
        QVERIFY(stored != QColor(230, 230, 230));
        const QPixmap preview = child<QLabel>("labelDisplay")->pixmap(Qt::ReturnByValue);
        QVERIFY(!preview.isNull());
        QCOMPARE(preview.toImage().pixelColor(1, 1), QColor(230, 230, 230));
        type("lineEditContent", QStringLiteral("Preview"));
        save();
        // Saving another field must not carry the preview's grey into the settings.
        QCOMPARE(WatermarkManager::instance()->parameter().backgroundColor, stored);
        QCOMPARE(storedAfterReload().backgroundColor, stored);
    }

    void enableSwitch()
    {
        auto *toggle = child<QToolButton>("toolButtonEnableWatermark");
        QVERIFY(toggle->isChecked());
        QSignalSpy told(WatermarkManager::instance(), &WatermarkManager::windowsNotified);
        toggle->click();
        QVERIFY(!Config::getEnableWatermark()); // stored at once, without Save
        QCOMPARE(told.count(), 1);
        // The signal's first argument follows the switch: false here, true for the save in
        // unchangedSaveDoesNothing().
        QCOMPARE(told.first().first().toBool(), false);
        for (const char *name : {"lineEditColor", "lineEditContent", "lineEditRotation", "lineEditFont"})
            QVERIFY2(!edit(name)->isEnabled(), name);
        QVERIFY(!child<QPushButton>("buttonColor")->isEnabled());
        QVERIFY(!child<QPushButton>("buttonFont")->isEnabled());
        QVERIFY(!child<QToolButton>("buttonSave")->isEnabled());
        toggle->click();
        QVERIFY(Config::getEnableWatermark());
        QVERIFY(child<QToolButton>("buttonSave")->isEnabled());
        QVERIFY(edit("lineEditContent")->isEnabled());
    }
};

QTEST_MAIN(TestWatermarkWidget)
#include "tst_watermarkwidget.moc"
