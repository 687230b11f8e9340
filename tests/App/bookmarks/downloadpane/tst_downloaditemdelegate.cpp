// The download row painter over a real list view: for each state of a record (running, paused,
// complete, canceled, gone) the parts it has, its status line, the cursor over each part and what a
// click there does; tooltips; the context menu on the real clipboard.
#include "DownloadItemListDelegate.h"
#include "DownloadListModel.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>
#include <QtTest>

#include <memory>

namespace {

// The tests' own names for the kinds of row; the record has no such field, and makeRecord() turns
// each into flags. Gone is a complete record whose file does not exist.
enum State { Running, Paused, Complete, Canceled, Gone };

// Receives what the rows open through the desktop services.
class OpenRecorder : public QObject {
    Q_OBJECT
public:
    // Addresses in the order they were opened; init() empties the list so that each test sees only
    // its own.
    QList<QUrl> opened;
public slots:
    // Called by name through the URL handler, so it has to remain a slot with this name and a
    // single QUrl parameter.
    void open(const QUrl& url) { opened << url; }
};

// Notes every push button and progress bar the rows draw, with where and what.
class RecordingStyle : public QProxyStyle {
public:
    // A fixed base style makes the drawing independent of the desktop's own style; the proxy takes
    // ownership of it.
    RecordingStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}
    // One shape serves both lists: rect is in the painted widget's coordinates, and progress stays
    // 0 for buttons.
    struct Drawn {
        QRect rect;
        QString text;
        int progress;
    };
    // mutable because drawControl() is const and still has to record. The lists grow with every
    // paint, so a test clears them before the paint it wants to look at.
    mutable QList<Drawn> buttons;
    mutable QList<Drawn> bars;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        // The cast gives null when the option is of another kind, and such a call is drawn without
        // being recorded.
        if (element == CE_PushButton) {
            if (auto* button = qstyleoption_cast<const QStyleOptionButton*>(option))
                buttons << Drawn{button->rect, button->text, 0};
        } else if (element == CE_ProgressBar) {
            if (auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option))
                bars << Drawn{bar->rect, bar->text, bar->progress};
        }
        // Drawing goes on as usual after the note is taken, so the grabbed pictures show real
        // rows.
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

} // namespace
// Needed to use State as a column type in the data tables and with QFETCH. The macro specialises a
// Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(State)

class tst_DownloadItemDelegate : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void partsAndStatus_data();
    void partsAndStatus();
    void clicksAndCursor_data();
    void clicksAndCursor();
    void goneFileTurnsRowIntoDeletedOnPaint();
    void progressIsClamped();
    void percentageBesideTheBar();
    void tooltips_data();
    void tooltips();
    void contextMenuCopiesThatRowsLinkAndDeletesItsFile();

private:
    // The caller owns the result; the tests keep it in record or otherRecord.
    DownLoadItemInfo* makeRecord(State state);
    QStyleOptionViewItem optionFor(int row) const;
    DownloadItemLayout layoutOf(int row) const;
    QRect partRect(const DownloadItemLayout& layout, const QString& part) const;
    void sendMouse(QEvent::Type type, const QPoint& pos, Qt::MouseButton button);

    // Holds the files the records point to, and is removed with its contents when the test object
    // goes.
    QTemporaryDir dir;
    OpenRecorder recorder;
    // Not deleted here: the application owns it after setStyle().
    RecordingStyle* style = nullptr;
    std::unique_ptr<QListView> view;
    // A child of the view, so it goes when the view is reset and must not be used after that.
    DownloadItemListDelegate* delegate = nullptr;
    // The model is handed plain pointers while the test keeps the records, so they have to outlive
    // their rows.
    std::unique_ptr<DownLoadItemInfo> record;
    DownLoadItemInfo* otherRecord = nullptr;
};

// All states share the same numbers and differ only in flags and, for Gone, in the path. isValid
// starts true even for Gone, because it is the painting that has to find out that the file is
// missing.
DownLoadItemInfo* tst_DownloadItemDelegate::makeRecord(State state)
{
    auto* item = new DownLoadItemInfo;
    item->id = 5;
    item->url = "http://downloads.test/files/report.pdf?token=abc";
    item->filepath = dir.filePath("report.pdf");
    item->isValid = true;
    // The sizes give the texts the tests expect: 2 * 1024 * 1024 bytes read "2.0MB", half of that
    // "1.0MB", and a speed of 2048 reads "2KB/s".
    item->tb = 2 * 1024 * 1024;
    item->rb = 1024 * 1024;
    item->currentSpeed = 2048;
    item->percentComplete = 50;
    switch (state) {
    case Running: item->isInProgress = true; break;
    // A paused download is still in progress, so both flags are set; it keeps the progress bar and
    // the cancel button.
    case Paused: item->isInProgress = true; item->isPaused = true; break;
    case Complete: item->isComplete = true; break;
    case Canceled: item->isCanceled = true; break;
    case Gone:
        item->isComplete = true;
        item->filepath = dir.filePath("vanished.pdf");
        break;
    }
    return item;
}

// Runs once. report.pdf must really exist, or the rows meant as complete would turn into deleted
// ones at their first paint.
void tst_DownloadItemDelegate::initTestCase()
{
    QVERIFY(dir.isValid());
    QFile file(dir.filePath("report.pdf"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4");
    file.close();
    // From here on file addresses go to the recorder, so a click on a row starts no program on the
    // machine that runs the tests.
    QDesktopServices::setUrlHandler("file", &recorder, "open");
    style = new RecordingStyle;
    QApplication::setStyle(style);
}

void tst_DownloadItemDelegate::init()
{
    view = std::make_unique<QListView>();
    view->resize(350, 400);
    // setItemDelegate() does not take ownership, so the view is made the parent and deletes the
    // delegate with itself.
    delegate = new DownloadItemListDelegate(view.get());
    view->setItemDelegate(delegate);
    // The model is one shared instance that outlives each view. Its rows would carry over into the
    // next test if cleanup() did not empty it.
    view->setModel(DownloadListModel::instance());
    view->setSelectionMode(QAbstractItemView::NoSelection);
    recorder.opened.clear();
}

// The order matters: the model lets go of its pointers first, then the view and its delegate go,
// and only then are the records deleted. Any other order could leave a row pointing to a freed
// record. It runs after a failed test too.
void tst_DownloadItemDelegate::cleanup()
{
    DownloadListModel::instance()->resetItems({});
    view.reset();
    record.reset();
    delete otherRecord;
    otherRecord = nullptr;
}

// Rebuilds the option the view hands to its delegate, with the same font and the row's rectangle
// in viewport coordinates. The layout computed from it can therefore be compared with what a paint
// draws, and its points can be used for mouse events.
QStyleOptionViewItem tst_DownloadItemDelegate::optionFor(int row) const
{
    QStyleOptionViewItem option;
    option.initFrom(view->viewport());
    option.font = view->font();
    option.fontMetrics = view->fontMetrics();
    option.rect = view->visualRect(view->model()->index(row, 0));
    option.widget = view.get();
    return option;
}

// Computes the layout afresh from the record's present flags, so a test must call it again after a
// click or paint has changed them. The row must exist, since its record is used directly.
DownloadItemLayout tst_DownloadItemDelegate::layoutOf(int row) const
{
    DownloadItemLayout layout;
    auto* item = view->model()->index(row, 0).data(DownloadListModel::DownloadItemRole).value<DownLoadItemInfo*>();
    DownloadItemListDelegate::computeLayout(layout, optionFor(row), *item);
    return layout;
}

// An unknown name gives a null rectangle, which counts as empty, just like a part the row does not
// have. "pause" stands for the one button that both pauses and resumes.
QRect tst_DownloadItemDelegate::partRect(const DownloadItemLayout& layout, const QString& part) const
{
    if (part == "remove") return layout.remove.rect;
    if (part == "name") return layout.name.rect;
    if (part == "address") return layout.address.rect;
    if (part == "open") return layout.open.rect;
    if (part == "retry") return layout.retry.rect;
    if (part == "pause") return layout.pauseResume.rect;
    if (part == "cancel") return layout.cancel.rect;
    if (part == "progress") return layout.progress.rect;
    if (part == "status") return layout.status;
    return QRect();
}

// The event goes to the viewport, where an item view receives its mouse input, and is handled
// before this function returns. A move is sent with no button held, so it is a hover and not a
// drag.
void tst_DownloadItemDelegate::sendMouse(QEvent::Type type, const QPoint& pos, Qt::MouseButton button)
{
    QWidget* viewport = view->viewport();
    QMouseEvent event(type, pos, viewport->mapToGlobal(pos), button,
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::MouseButtons(button), Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
}

// Every row has a name and an address; the rest depends on the state. "status" is listed only
// where there is a text, so the complete row has none. The trailing spaces belong to the compared
// text.
void tst_DownloadItemDelegate::partsAndStatus_data()
{
    QTest::addColumn<State>("state");
    QTest::addColumn<QStringList>("parts");
    QTest::addColumn<QString>("status");
    const QStringList always{"name", "address"};
    QTest::newRow("running") << Running << (always + QStringList{"progress", "pause", "cancel", "status"})
                             << QString("2KB/s 1.0MB,Total 2.0MB  ");
    QTest::newRow("paused") << Paused << (always + QStringList{"progress", "pause", "cancel", "status"})
                            << QString("2KB/s 1.0MB,Total 2.0MB   Paused");
    QTest::newRow("complete") << Complete << (always + QStringList{"remove", "open"}) << QString();
    QTest::newRow("canceled") << Canceled << (always + QStringList{"remove", "retry", "status"})
                              << QString("Canceled");
    QTest::newRow("gone") << Gone << (always + QStringList{"remove", "status"}) << QString("Deleted");
}

void tst_DownloadItemDelegate::partsAndStatus()
{
    QFETCH(State, state);
    QFETCH(QStringList, parts);
    QFETCH(QString, status);
    record.reset(makeRecord(state));
    DownloadListModel::instance()->prependItem(record.get());
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    // The first paint finds a vanished file.
    view->viewport()->repaint();

    QCOMPARE(DownloadItemListDelegate::statusText(*record), status);
    // Computed after the first paint, because a vanished file changes the record there and so also
    // the parts it has.
    const DownloadItemLayout layout = layoutOf(0);

    // What a paint draws: each button where the layout put it, and nothing else.
    style->buttons.clear();
    style->bars.clear();
    // repaint() draws at once, so the lists are full when it returns; the record has not changed
    // since the layout was computed.
    view->viewport()->repaint();
    QStringList drawn;
    QMap<QString, QString> texts;
    // A button is identified by its rectangle alone. The frame is tried first, and a part with the
    // same rectangle would take its place.
    for (const RecordingStyle::Drawn& button : style->buttons) {
        QString part = button.rect == layout.frame.rect ? QString("frame") : QString();
        for (const char* name : {"remove", "name", "address", "open", "retry", "pause", "cancel"}) {
            if (button.rect == partRect(layout, name))
                part = name;
        }
        // A button at a place the layout doesn't know fails the test, and its text is the message.
        QVERIFY2(!part.isEmpty(), qPrintable(button.text));
        drawn << part;
        texts[part] = button.text;
    }
    for (const RecordingStyle::Drawn& bar : style->bars) {
        // The bar has to be exactly where the layout put it, and one entry is added per bar, so a
        // second one would break the comparison of the lists.
        QCOMPARE(bar.rect, layout.progress.rect);
        drawn << "progress";
    }
    // The name is drawn by its own per-row style sheet, which does not go through the
    // application style: its sheet tells the look instead.
    QStringList drawnExpected = parts;
    // The status line is not drawn as a push button or a bar, so the recording style never sees
    // it; its text and place are checked further down.
    drawnExpected.removeAll("status");
    drawnExpected.removeAll("name");
    QPushButton* nameLook = nullptr;
    // The widget that lends the name its look is found as a push button directly under the view
    // without an object name.
    for (auto* button : view->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (button->objectName().isEmpty())
            nameLook = button;
    }
    QVERIFY(nameLook);
    const QString sheet = nameLook->styleSheet();
    // A struck-through name marks a file that is not there, and underlining on hover marks one
    // that can be opened. A running or paused row has neither.
    QCOMPARE(sheet.contains("line-through"), state == Canceled || state == Gone);
    QCOMPARE(sheet.contains(":hover{text-decoration: underline;}"), state == Complete);
    drawnExpected << "frame";
    // Both lists are sorted, so the order of painting does not matter, but a part drawn twice
    // still shows.
    drawn.sort();
    drawnExpected.sort();
    QCOMPARE(drawn, drawnExpected);
    // The address is shortened to the width of the name, not to that of its own rectangle.
    QCOMPARE(texts.value("address"), view->fontMetrics().elidedText(record->url, Qt::ElideRight, layout.name.rect.width()));
    if (parts.contains("pause"))
        QCOMPARE(texts.value("pause"), QString(state == Paused ? "Go on" : "Pause"));
    if (parts.contains("cancel"))
        QCOMPARE(texts.value("cancel"), QString("Cancel"));
    if (parts.contains("open"))
        QCOMPARE(texts.value("open"), QString("Open in dir"));
    if (parts.contains("retry"))
        QCOMPARE(texts.value("retry"), QString("Retry"));

    QCOMPARE(layout.statusText, status);
    // Checks both directions: a listed part must have an area, and one that is not listed must be
    // empty.
    for (const char* part : {"remove", "name", "address", "open", "retry", "pause", "cancel", "progress", "status"})
        QVERIFY2(partRect(layout, part).isEmpty() != parts.contains(part), part);
    // The icon is 32 pixels high and starts 34 below the frame's top. As 34 + 32 + 34 = 100, it is
    // centred in a frame of the full row height.
    QCOMPARE(layout.icon, QRect(layout.frame.rect.left() + 18, layout.frame.rect.top() + 34, 32, 32));
    QCOMPARE(delegate->sizeHint(optionFor(0), view->model()->index(0, 0)).height(), 100);
    // Every part lies inside the row.
    for (const QString& part : parts)
        QVERIFY2(layout.frame.rect.contains(partRect(layout, part)), qPrintable(part));
}

void tst_DownloadItemDelegate::clicksAndCursor_data()
{
    QTest::addColumn<State>("state");
    QTest::addColumn<QString>("part");
    QTest::addColumn<QString>("signal");  // the delegate signal the click gives, or empty
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QString>("opened");  // file name or folder opened, "file" / "folder" / empty
    QTest::addColumn<QString>("marks");   // record flags after the click: p paused, r resumed, c canceled

    // Kept as int, because the cursor column is an int and is compared with the number of the
    // view's cursor shape.
    const int hand = Qt::PointingHandCursor;
    const int arrow = Qt::ArrowCursor;
    QTest::newRow("running name") << Running << "name" << "" << arrow << "" << "";
    QTest::newRow("running address") << Running << "address" << "address" << hand << "" << "";
    QTest::newRow("running pause") << Running << "pause" << "pauseResume" << hand << "" << "p";
    QTest::newRow("running cancel") << Running << "cancel" << "canceled" << hand << "" << "c";
    QTest::newRow("running status") << Running << "status" << "" << arrow << "" << "";
    // Resuming clears the paused flag and sets the resumed one, so the marks go from "p" to "r"
    // alone.
    QTest::newRow("paused go on") << Paused << "pause" << "pauseResume" << hand << "" << "r";
    // Cancelling does not clear the paused flag, so both marks remain.
    QTest::newRow("paused cancel") << Paused << "cancel" << "canceled" << hand << "" << "pc";
    QTest::newRow("complete name") << Complete << "name" << "" << hand << "file" << "";
    QTest::newRow("complete open") << Complete << "open" << "" << hand << "folder" << "";
    // The remove button reacts to a click although the cursor stays an arrow over it.
    QTest::newRow("complete remove") << Complete << "remove" << "close" << arrow << "" << "";
    QTest::newRow("complete address") << Complete << "address" << "address" << hand << "" << "";
    // Retry sends the same signal as a click on the address and leaves the record canceled. The
    // "c" here was set by makeRecord() and not by the click.
    QTest::newRow("canceled retry") << Canceled << "retry" << "address" << hand << "" << "c";
    QTest::newRow("canceled remove") << Canceled << "remove" << "close" << arrow << "" << "c";
    QTest::newRow("canceled name") << Canceled << "name" << "" << arrow << "" << "c";
    // Still complete: the click tries to open it (the desktop answers for a missing file).
    QTest::newRow("gone name") << Gone << "name" << "" << arrow << "file" << "";
    QTest::newRow("gone remove") << Gone << "remove" << "close" << arrow << "" << "";
}

void tst_DownloadItemDelegate::clicksAndCursor()
{
    QFETCH(State, state);
    QFETCH(QString, part);
    QFETCH(QString, signal);
    QFETCH(int, cursor);
    QFETCH(QString, opened);
    QFETCH(QString, marks);
    record.reset(makeRecord(state));
    // A second row above: clicks act on the row under the pointer only.
    otherRecord = makeRecord(Running);
    // Given its own id, since makeRecord() gives each record the same one.
    otherRecord->id = 6;
    // otherRecord becomes row 0 and the tested record row 1, so the parts are taken from
    // layoutOf(1) below.
    DownloadListModel::instance()->resetItems({otherRecord, record.get()});
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    // Lets the painter notice a missing file before the layout is read; otherwise a Gone row would
    // still be laid out as a complete one.
    view->viewport()->repaint();

    const QRect rect = partRect(layoutOf(1), part);
    // A part the row lacks has no usable centre, and the click would land somewhere unrelated.
    QVERIFY(!rect.isEmpty());
    const QPoint at = rect.center();
    sendMouse(QEvent::MouseMove, at, Qt::NoButton);
    QCOMPARE(int(view->cursor().shape()), cursor);

    // Created after the hover, so only the click is counted.
    QSignalSpy close(delegate, &DownloadItemListDelegate::OnDownloadItemClose);
    QSignalSpy address(delegate, &DownloadItemListDelegate::OnDownloadItemAddressClick);
    QSignalSpy canceled(delegate, &DownloadItemListDelegate::OnDownloadCanceled);
    QSignalSpy pauseResume(delegate, &DownloadItemListDelegate::OnDownloadPauseResume);
    QSignalSpy changed(view->model(), &QAbstractItemModel::dataChanged);
    sendMouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
    sendMouse(QEvent::MouseButtonRelease, at, Qt::LeftButton);

    const QMap<QString, QSignalSpy*> spies{
        {"close", &close}, {"address", &address}, {"canceled", &canceled}, {"pauseResume", &pauseResume}};
    for (auto it = spies.cbegin(); it != spies.cend(); ++it) {
        // The named signal comes exactly once and the other three not at all; with an empty name
        // all four must stay silent.
        QCOMPARE(it.value()->count(), it.key() == signal ? 1 : 0);
        if (it.key() == signal)
            QCOMPARE(it.value()->at(0).at(0).value<DownLoadItemInfo*>(), record.get());
    }
    // "file" expects the record's own path, and "folder" the directory that contains it, each
    // opened exactly once.
    if (opened == "file")
        QCOMPARE(recorder.opened, QList<QUrl>{QUrl::fromLocalFile(record->filepath)});
    else if (opened == "folder")
        QCOMPARE(recorder.opened, QList<QUrl>{QUrl::fromLocalFile(dir.path())});
    else
        QVERIFY(recorder.opened.isEmpty());
    QCOMPARE(record->isPaused, marks.contains('p'));
    QCOMPARE(record->isResumed, marks.contains('r'));
    QCOMPARE(record->isCanceled, marks.contains('c'));
    // The row is repainted after its marks changed.
    if (signal == "pauseResume" || signal == "canceled")
        QVERIFY(changed.count() >= 1);
    // The running row above must keep its flags, which shows that the click was matched to a row
    // and not just to a part.
    QVERIFY(!otherRecord->isPaused && !otherRecord->isCanceled);

    // Away from every button the arrow comes back.
    sendMouse(QEvent::MouseMove, layoutOf(1).icon.center(), Qt::NoButton);
    QCOMPARE(int(view->cursor().shape()), int(Qt::ArrowCursor));
}

// The record is told nothing about the removed file; only the next paint looks for it and clears
// isValid. Until then the row still counts as complete.
void tst_DownloadItemDelegate::goneFileTurnsRowIntoDeletedOnPaint()
{
    QFile file(dir.filePath("soon-gone.pdf"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    record.reset(makeRecord(Complete));
    record->filepath = file.fileName();
    DownloadListModel::instance()->prependItem(record.get());
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    view->viewport()->repaint();
    QVERIFY(record->isValid);
    QCOMPARE(DownloadItemListDelegate::statusText(*record), QString());

    QVERIFY(QFile::remove(file.fileName()));
    view->viewport()->repaint();
    QVERIFY(!record->isValid);
    QCOMPARE(DownloadItemListDelegate::statusText(*record), QString("Deleted"));
    // With isValid cleared, the layout no longer offers "Open in dir".
    QVERIFY(layoutOf(0).open.rect.isEmpty());
}

void tst_DownloadItemDelegate::progressIsClamped()
{
    record.reset(makeRecord(Running));
    DownloadListModel::instance()->prependItem(record.get());
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    // Each pair is the reported value and the drawn one. Values above 100 become 100 and negative
    // ones 0, while 100 and 37 pass through unchanged.
    const QList<QPair<int, int>> cases{{250, 100}, {100, 100}, {-40, 0}, {-1, 0}, {37, 37}};
    for (const auto& reported : cases) {
        record->percentComplete = reported.first;
        // Cleared in each round, because every repaint adds a bar and the size check expects a
        // single one.
        style->bars.clear();
        view->viewport()->repaint();
        QCOMPARE(style->bars.size(), 1);
        QCOMPARE(style->bars.at(0).progress, reported.second);
        // The record keeps what the engine reported.
        QCOMPARE(record->percentComplete, reported.first);
    }
}

void tst_DownloadItemDelegate::percentageBesideTheBar()
{
    // 43 % and 44 % fill the bar to nearly the same point: past it the bar's pictures are the same
    // unless a percentage is drawn on the bar; beside the bar the two differ (the text is shown).
    record.reset(makeRecord(Running));
    DownloadListModel::instance()->prependItem(record.get());
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    const QRect bar = layoutOf(0).progress.rect;
    QVERIFY(!bar.isEmpty());
    // Sets the percentage on the live record and renders the viewport; the grab paints anew, so no
    // change signal from the model is needed.
    auto picture = [this](int percent) {
        record->percentComplete = percent;
        return view->viewport()->grab().toImage();
    };
    const QImage at43 = picture(43);
    const QImage at44 = picture(44);
    // The strip starts behind the point both fills reach. For a bar 200 wide the fills end at 86
    // and 88, the strip starts at 90 + 2 = 92 and is 110 - 2 = 108 wide, so it ends with the bar.
    const QRect pastFill(bar.left() + bar.width() * 45 / 100 + 2, bar.top(), bar.width() * 55 / 100 - 2, bar.height());
    QCOMPARE(at43.copy(pastFill), at44.copy(pastFill));
    // Starts one pixel behind the bar and reaches 8 pixels above and below it, so a percentage
    // taller than the bar is still caught.
    const QRect beside(bar.right() + 1, bar.top() - 8, 60, bar.height() + 16);
    QVERIFY(at43.copy(beside) != at44.copy(beside));
    // Nor does it reach the status line or the address above.
    const DownloadItemLayout layout = layoutOf(0);
    // Leaves out the lowest 4 pixels of the address, so a change there would not fail this check.
    const QRect above(layout.address.rect.left(), layout.address.rect.top(), layout.address.rect.width(),
                      layout.address.rect.height() - 4);
    QCOMPARE(at43.copy(above), at44.copy(above));
    QCOMPARE(at43.copy(layout.status), at44.copy(layout.status));
}

// The address tip drops everything from the "?" on, so "?token=abc" is missing from it. The name
// has a tip only once the download is complete. "Canceled" is a status text but gets no tip.
void tst_DownloadItemDelegate::tooltips_data()
{
    QTest::addColumn<State>("state");
    QTest::addColumn<QString>("part");
    QTest::addColumn<QString>("tip"); // empty: no tooltip shows
    QTest::newRow("address up to ?") << Running << "address"
                                     << "Download again http://downloads.test/files/report.pdf";
    QTest::newRow("complete name") << Complete << "name" << "Install report.pdf";
    QTest::newRow("running name") << Running << "name" << "";
    QTest::newRow("remove") << Canceled << "remove" << "Delete from download list ";
    QTest::newRow("running status") << Running << "status" << "2KB/s 1.0MB,Total 2.0MB  ";
    QTest::newRow("canceled status") << Canceled << "status" << "";
}

void tst_DownloadItemDelegate::tooltips()
{
    QFETCH(State, state);
    QFETCH(QString, part);
    QFETCH(QString, tip);
    record.reset(makeRecord(state));
    DownloadListModel::instance()->prependItem(record.get());
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    // A tip from the previous data row may take a moment to go. Waiting for that keeps it from
    // being taken for this row's tip.
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());

    const QPoint at = partRect(layoutOf(0), part).center();
    QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
    // The delegate reports the event as handled even where it shows nothing, so an empty tip is
    // checked by visibility and not by the return value.
    QVERIFY(delegate->helpEvent(&help, view.get(), optionFor(0), view->model()->index(0, 0)));
    if (tip.isEmpty()) {
        QVERIFY(!QToolTip::isVisible());
    } else {
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), tip);
    }
    // A row without a record has no tooltip of its own.
    QHelpEvent outside(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
    QVERIFY(!delegate->helpEvent(&outside, view.get(), optionFor(0), QModelIndex()));
}

void tst_DownloadItemDelegate::contextMenuCopiesThatRowsLinkAndDeletesItsFile()
{
    // This test deletes a file, so it makes one of its own; report.pdf is shared by the other
    // records and has to survive.
    QFile file(dir.filePath("to-delete.bin"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    record.reset(makeRecord(Complete));
    record->filepath = file.fileName();
    record->url = "http://downloads.test/to-delete.bin";
    otherRecord = makeRecord(Complete);
    otherRecord->id = 6;
    DownloadListModel::instance()->resetItems({otherRecord, record.get()});
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    // The icon is none of the row's buttons, so the menu must open for the row as a whole.
    const QPoint at = layoutOf(1).icon.center();

    // One round for each entry, chosen by position: 0 copies the address, 1 deletes the file.
    // Reordering the menu would break this test.
    for (int action = 0; action < 2; ++action) {
        bool ran = false;
        // Queued before the click, because the press does not return until the menu is closed. The
        // timer fires while the menu is open and works it from inside.
        QTimer::singleShot(0, this, [&]() {
            QMenu* menu = delegate->contextMenu();
            QTRY_VERIFY(menu->isVisible());
            QCOMPARE(menu->property("isChild").toBool(), true);
            // Triggers the entry without moving the mouse; closing the menu afterwards lets the
            // waiting press return.
            menu->actions().at(action)->trigger();
            menu->close();
            ran = true;
        });
        sendMouse(QEvent::MouseButtonPress, at, Qt::RightButton);
        // A failed check inside the lambda only leaves the lambda, and a menu that never opened
        // would not run it at all. The flag shows that it got to its end.
        QVERIFY(ran);
    }
    QTRY_COMPARE(QApplication::clipboard()->text(), record->url);
    QVERIFY(!QFileInfo::exists(file.fileName()));
    // The other record points to report.pdf, which must still be there: the deletion took the row
    // under the pointer, not the first one.
    QVERIFY(QFileInfo::exists(otherRecord->filepath));
}

// Supplies main() and runs the slots. The moc include must follow, since this source file itself
// defines classes with Q_OBJECT.
QTEST_MAIN(tst_DownloadItemDelegate)
#include "tst_downloaditemdelegate.moc"
