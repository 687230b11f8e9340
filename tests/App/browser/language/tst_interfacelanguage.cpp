// Qt's own texts follow the interface's language once the browser has installed its translators
// and locale: the download's save dialog (labels, buttons, the overwrite question) and message-box
// buttons.

#include "BrowserSchemeHandler.h"
#include "ZNApplication.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

class TestInterfaceLanguage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void saveDialog();
    void messageBoxButtons();

private:
    QTemporaryDir dir_;
};

void TestInterfaceLanguage::initTestCase()
{
    QVERIFY(dir_.isValid());
    ZNApplication::applyInterfaceLanguage();
    ZNApplication::installTranslators(qApp);
}

static QStringList buttonTexts(QWidget* w)
{
    QStringList texts;
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
        if (b->isVisible() && !b->text().isEmpty())
            texts << b->text();
    return texts;
}

// The dialog the download asks with ("Save File", all files), over a file that is there already.
void TestInterfaceLanguage::saveDialog()
{
    const QString existing = dir_.filePath("report.pdf");
    QFile f(existing);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QFileDialog dialog(nullptr, QObject::tr("Save File"), existing, QObject::tr("All Files (*.*)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog);  // what a plain X desktop shows anyway
    dialog.resize(640, 420);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.findChild<QLabel*>("lookInLabel")->text(), QStringLiteral("查找范围："));
    QCOMPARE(dialog.findChild<QLabel*>("fileNameLabel")->text(), QStringLiteral("文件名称(&N)："));
    QCOMPARE(dialog.findChild<QLabel*>("fileTypeLabel")->text(), QStringLiteral("文件类型："));
    const QStringList buttons = buttonTexts(dialog.findChild<QDialogButtonBox*>("buttonBox"));
    QVERIFY2(buttons.contains(QStringLiteral("保存(&S)")) || buttons.contains(QStringLiteral("保存")), qPrintable(buttons.join('|')));
    QVERIFY2(buttons.contains(QStringLiteral("取消")), qPrintable(buttons.join('|')));
    const QString grab = qEnvironmentVariable("KORVANTA_GRAB_DIR");
    if (!grab.isEmpty())
        QVERIFY(dialog.grab().save(grab + "/savedialog.png"));

    // Saving over the existing file asks first, in Chinese too.
    QString question;
    QStringList answers;
    QTimer::singleShot(0, this, [&] {
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()), 20000);
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        question = box->text();
        answers = buttonTexts(box);
        if (!grab.isEmpty())
            box->grab().save(grab + "/overwrite.png");
        box->reject();
    });
    dialog.findChild<QLineEdit*>("fileNameEdit")->setText("report.pdf");
    dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Save)->click();
    QTRY_VERIFY_WITH_TIMEOUT(!question.isEmpty(), 20000);
    QVERIFY2(question.contains(QStringLiteral("已存在")), qPrintable(question));
    QVERIFY2(answers.join('|').contains(QStringLiteral("是")) && answers.join('|').contains(QStringLiteral("否")),
             qPrintable(answers.join('|')));
}

void TestInterfaceLanguage::messageBoxButtons()
{
    QMessageBox box(QMessageBox::Question, "Korvanta", "?", QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Close);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));
    QCOMPARE(box.button(QMessageBox::Close)->text(), QStringLiteral("关闭"));
}

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    BrowserSchemeHandler::registerScheme();
    QApplication app(argc, argv);
    TestInterfaceLanguage test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_interfacelanguage.moc"
