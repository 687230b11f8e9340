// The capture settings window against the real settings file: each control writes its key at
// once, read back from the file; a Chinese folder shows again in a window built later; the
// frame-rate boxes never offer 0; the pages as they show.

#include "AppTabControl.h"
#include "CapSettingFrame.h"
#include "CaptureConfig.h"
#include "ColorDialogButton.h"
#include "ShortcutInput.h"

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabBar>
#include <QToolButton>
#include <QtTest>

namespace {

// Opens the file on each call, so a test sees what has been saved and not what CaptureConfig holds
// in memory. A file that cannot be opened gives a null json.
json fileNow()
{
    QFile file(CaptureConfig::instance().filePath());
    if (!file.open(QIODevice::ReadOnly))
        return json();
    const QByteArray text = file.readAll();
    // The last argument turns exceptions off: broken text gives a discarded value, and the
    // comparison fails instead of the test aborting.
    return json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
}

// Finds a control by type and position. Other types are not counted, so a new control of the same
// type placed earlier on the page shifts the indexes used below. An index past the end gives null.
template <typename T>
T *nth(QWidget *page, int index)
{
    const QList<T *> found = page->findChildren<T *>();
    return index < found.size() ? found.at(index) : nullptr;
}

} // namespace

class TestCapSettingFrame : public QObject {
    Q_OBJECT

private slots:
    // The application name is part of the settings path, so it is set before the first instance()
    // call builds the shared object.
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("Korvanta"));
        CaptureConfig::instance();
    }

    void layout()
    {
        CapSettingFrame frame;
        QCOMPARE(frame.objectName(), QStringLiteral("settings-frame"));
        QCOMPARE(frame.tabs()->objectName(), QStringLiteral("firstmenu"));
        QCOMPARE(frame.tabs()->tabBar()->objectName(), QStringLiteral("fristtab"));
        QCOMPARE(frame.tabs()->count(), 5);
        // The order matters beyond this test: writesTheFile picks its pages by these indexes, 1
        // for Screenshot up to 4 for Shortcuts.
        const QStringList titles{"General", "Screenshot", "Screen recording", "Gif recording", "Shortcuts"};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(frame.tabs()->tabText(i), titles[i]);
        QVERIFY(!frame.styleSheet().isEmpty());
    }

    // A row holds a page index, a command of kind and argument, a JSON pointer, and the expected
    // value as JSON text, which is why strings carry their own quotes.
    void writesTheFile_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("pointer");
        QTest::addColumn<QString>("written");
        QTest::newRow("snip border width") << 1 << "width 3" << "/snip/selector/border/width" << "3";
        QTest::newRow("gif border colour") << 3 << "border red" << "/gif/selector/border/color" << "\"#ffff0000\"";
        QTest::newRow("record mask colour") << 2 << "mask 0x80102030" << "/record/selector/mask/color" << "\"#80102030\"";
        // The box is driven by its text but the file gets the number of the pen style; Qt::DotLine
        // is 3.
        QTest::newRow("record line type") << 2 << "style DotLine" << "/record/selector/border/style" << "3";
        QTest::newRow("gif frame rate") << 3 << "rate 12" << "/gif/framerate" << "12";
        QTest::newRow("record frame rate never 0") << 2 << "rate 0" << "/record/framerate" << "1";
        // Key sequences are written with Ctrl, Alt, Shift in that order, however the modifiers
        // were combined in the key press.
        QTest::newRow("snip hotkey") << 4 << "hotkey 0" << "/snip/hotkey" << "\"Ctrl+Alt+Shift+P\"";
        QTest::newRow("show all hotkey") << 4 << "hotkey 2" << "/pin/visiable/hotkey" << "\"Ctrl+Alt+Shift+P\"";
    }

    // The first word of the command picks the control. Nothing waits before the final comparison,
    // so a control must have saved by the time its signal returns.
    void writesTheFile()
    {
        QFETCH(int, page);
        QFETCH(QString, control);
        QFETCH(QString, pointer);
        QFETCH(QString, written);
        CapSettingFrame frame;
        QWidget *widget = frame.tabs()->widget(page);
        const QStringList parts = control.split(' ');
        if (parts[0] == "width") {
            nth<QSpinBox>(widget, 0)->setValue(parts[1].toInt());
        } else if (parts[0] == "border" || parts[0] == "mask") {
            ColorDialogButton *button = nth<ColorDialogButton>(widget, parts[0] == "border" ? 0 : 1);
            QVERIFY(button);
            const QColor colour = parts[1] == "red" ? QColor(255, 0, 0) : QColor::fromRgba(parts[1].toUInt(nullptr, 16));
            // As the dialog reports a chosen colour.
            emit button->colorDialog()->colorSelected(colour);
        } else if (parts[0] == "style") {
            nth<QComboBox>(widget, 0)->setCurrentText(parts[1]);
        } else if (parts[0] == "rate") {
            QSpinBox *rate = nth<QSpinBox>(widget, 1);
            QCOMPARE(rate->minimum(), 1);
            // A spin box signals only a change, so going through 5 makes sure the next value is
            // one. Rate 0 is clamped to the minimum and goes from 5 to 1, which is what must be
            // written.
            rate->setValue(5);
            rate->setValue(parts[1].toInt());
        } else {
            ShortcutInput *input = nth<ShortcutInput>(widget, parts[1].toInt());
            const json before = fileNow();
            // Tab alone is for moving the focus and must not be stored as a hotkey, so the file
            // has to stay as it was.
            QTest::keyClick(input, Qt::Key_Tab);
            QCOMPARE(fileNow(), before);
            QTest::keyClick(input, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
        }
        QCOMPARE(fileNow().at(json::json_pointer(pointer.toStdString())), json::parse(written.toStdString()));
    }

    void chineseFolderShownAgain()
    {
        const QString folder = QDir::homePath() + QString::fromUtf8("/截图/输出");
        // The folder dialog is reached through this replaceable function, so the test can answer
        // it without a real dialog opening.
        CapSettingFrame::existingDirectory = [&](QWidget *, const QString &, const QString &) { return folder; };
        {
            CapSettingFrame frame;
            QWidget *general = frame.tabs()->widget(0);
            QTest::mouseClick(general->findChild<QToolButton *>(QStringLiteral("savepathButton")), Qt::LeftButton);
            QCOMPARE(general->findChild<QLineEdit *>()->text(), folder);
        }
        // The folder is stored as the base64 of its UTF-8 bytes, not as readable text.
        QCOMPARE(fileNow()["savepath"], json(folder.toUtf8().toBase64().toStdString()));
        // The first window is gone by now, so the text shown here can only come from the settings.
        CapSettingFrame again;
        QCOMPARE(again.tabs()->widget(0)->findChild<QLineEdit *>()->text(), folder);

        // A cancelled dialog writes nothing.
        CapSettingFrame::existingDirectory = [](QWidget *, const QString &, const QString &) { return QString(); };
        QTest::mouseClick(again.tabs()->widget(0)->findChild<QToolButton *>(QStringLiteral("savepathButton")),
                          Qt::LeftButton);
        QCOMPARE(fileNow()["savepath"], json(folder.toUtf8().toBase64().toStdString()));
    }

    void pagesShow()
    {
        CapSettingFrame frame;
        frame.resize(640, 420);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        for (int i = 0; i < frame.tabs()->count(); ++i) {
            frame.tabs()->setCurrentIndex(i);
            const QImage shot = frame.grab().toImage();
            // The chosen tab's mark at its left edge, the white page beside the tab bar.
            const QRect tab = frame.tabs()->tabBar()->tabRect(i);
            // The tab rectangle is in tab bar coordinates and the picture is of the whole frame,
            // so the point is mapped before it is looked up.
            const QPoint mark = frame.tabs()->tabBar()->mapTo(&frame, tab.topLeft() + QPoint(2, tab.height() / 2));
            QCOMPARE(shot.pixelColor(mark), QColor(QStringLiteral("#409eff")));
            // The point lies 20 pixels inside the right and bottom edges of the 640 by 420 frame
            // and depends on the resize above.
            QCOMPARE(shot.pixelColor(620, 400), QColor(Qt::white));
        }
    }
};

QTEST_MAIN(TestCapSettingFrame)
#include "tst_capsettingframe.moc"
