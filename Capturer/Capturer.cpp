/*
 * Ties the screenshot, video and GIF tools to global hotkeys, the settings and the clipboard. A
 * picture comes from the screenshot tool through pin or from the clipboard through
 * clipboardChanged; both make an ImageWindow in makeWindow and put it into history, newest last.
 * pin fixes its window at once, while one from the clipboard waits for pinLastImage or showImages.
 * updateConfig runs once at construction and again at each change of the settings, and hands
 * shortcuts, frame rates and selector themes to their users.
 */
#include "Capturer.h"

#include "CapSettingFrame.h"
#include "CaptureConfig.h"
#include "DisplayInfo.h"
#include "GifCapturer.h"
#include "ImageWindow.h"
#include "QxtGlobalShortcut.h"
#include "ScreenRecorder.h"
#include "ScreenShoter.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QScreen>
#include <QTextEdit>
#include <QtEndian>

namespace {

// Clipboard text beyond what a desktop can show is not laid out: a huge copy must not hang
// the browser, and the picture is cut at the virtual desktop's size anyway.
constexpr int kMaxRenderedText = 20000;
// Counts characters of markup, tags included, so the visible text is shorter than this.
constexpr int kMaxRenderedHtml = 200000;

// Largest picture made from clipboard text or HTML. An empty size from DisplayInfo would shrink it
// to nothing, so a usual screen size stands in.
QSize desktopLimit()
{
    const QSize size = DisplayInfo::maxSize();
    return size.isEmpty() ? QSize(1920, 1080) : size;
}

// Top left corner that puts the picture in the middle of the first screen: 400 by 300 on a 1920 by
// 1080 screen at the origin gives (760, 390). Without a screen it is (0, 0).
QPoint centredOnFirstScreen(const QPixmap &pixmap)
{
    const QList<QScreen *> screens = DisplayInfo::screens();
    QRect rect = pixmap.rect();
    if (!screens.isEmpty())
        rect.moveCenter(screens.first()->geometry().center());
    return rect.topLeft();
}

} // namespace

Capturer::Capturer(QWidget *parent) : QWidget(parent)
{
    qInfo() << "[Capturer] initializing.";
    QFile qss(QStringLiteral(":/qss/capturer.qss"));
    if (qss.open(QIODevice::ReadOnly))
        setStyleSheet(QString::fromUtf8(qss.readAll()));

    shoter = new ScreenShoter(this);
    recorder = new ScreenRecorder(this);
    gifcapturer = new GifCapturer(this);
    connect(shoter, &ScreenShoter::FIX_IMAGE, this, &Capturer::pin);

    snipHotkey = new QxtGlobalShortcut(this);
    pinHotkey = new QxtGlobalShortcut(this);
    showImagesHotkey = new QxtGlobalShortcut(this);
    videoHotkey = new QxtGlobalShortcut(this);
    gifHotkey = new QxtGlobalShortcut(this);
    connect(snipHotkey, &QxtGlobalShortcut::activated, shoter, &ScreenShoter::start);
    connect(pinHotkey, &QxtGlobalShortcut::activated, this, &Capturer::pinLastImage);
    connect(showImagesHotkey, &QxtGlobalShortcut::activated, this, &Capturer::showImages);
    connect(videoHotkey, &QxtGlobalShortcut::activated, recorder, &ScreenRecorder::record);
    connect(gifHotkey, &QxtGlobalShortcut::activated, gifcapturer, &GifCapturer::record);

    connect(&CaptureConfig::instance(), &CaptureConfig::changed, this, &Capturer::updateConfig);
    // Needs the three tools and five hotkeys made above, as it uses each of them.
    updateConfig();

    connect(shoter, &ScreenShoter::SHOW_MESSAGE, this, &Capturer::showMessage);
    connect(recorder, &ScreenRecorder::SHOW_MESSAGE, this, &Capturer::showMessage);
    connect(gifcapturer, &GifCapturer::SHOW_MESSAGE, this, &Capturer::showMessage);
    connect(recorder, &ScreenRecorder::recordFinished, this,
            [this](const QString &path) { emit captureFinished(tr("Record Vedio Finished"), path); });
    connect(gifcapturer, &GifCapturer::recordFinished, this,
            [this](const QString &path) { emit captureFinished(tr("Record Gif Finished"), path); });

    // Queued: the clipboard announces a change inside the call that sets it, so a pin's own
    // copy would otherwise make a hidden window before the pinned one is listed.
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &Capturer::clipboardChanged,
            Qt::QueuedConnection);
    qInfo() << "[Capturer] initialized.";
}

Capturer::~Capturer()
{
    qInfo() << "Capturer::~Capturer";
    // Releases the windows while the rest of the Capturer still exists; the list shares ownership,
    // so a window held elsewhere lives on.
    history.clear();
}

void Capturer::snip()
{
    shoter->start();
}

void Capturer::recordVideo()
{
    recorder->record();
}

void Capturer::recordGif()
{
    gifcapturer->record();
}

CapSettingFrame *Capturer::settingFrame()
{
    // Made on the first call and then shared by all callers. It has no parent and is not deleted
    // here; deleting it elsewhere would leave this pointer dangling.
    static CapSettingFrame *frame = new CapSettingFrame();
    return frame;
}

void Capturer::updateConfig()
{
    CaptureConfig &config = CaptureConfig::instance();
    // Pairs each hotkey with the address of its setting. The pointers lead into the live
    // configuration, so the table must not outlive this call.
    const std::pair<QxtGlobalShortcut *, json *> hotkeys[] = {
        {snipHotkey, &config["snip"]["hotkey"]},
        {pinHotkey, &config["pin"]["hotkey"]},
        {showImagesHotkey, &config["pin"]["visiable"]["hotkey"]},
        {gifHotkey, &config["gif"]["hotkey"]},
        {videoHotkey, &config["record"]["hotkey"]},
    };
    for (const auto &entry : hotkeys) {
        const QKeySequence sequence = CaptureConfig::toKeySequence(*entry.second);
        // A shortcut that cannot be registered does not end the loop; the others are still set.
        if (!entry.first->setShortcut(sequence)) {
            showMessage(QStringLiteral("Capturer"), QObject::tr("Failed to register shortcut <%1>")
                                                        .arg(sequence.toString(QKeySequence::PortableText)));
        }
    }
    // A setting that is no number, such as a missing or text value, gives the fallback; a fraction
    // is cut, so 29.9 becomes 29.
    const auto rate = [](const json &value, int fallback) { return value.is_number() ? value.get<int>() : fallback; };
    recorder->setFramerate(rate(config["record"]["framerate"], 30));
    gifcapturer->setFramerate(rate(config["gif"]["framerate"], 6));
    // The qualified name picks Selector's own updateTheme, even if the tool's class declares one
    // of the same name.
    shoter->Selector::updateTheme(config["snip"]["selector"]);
    recorder->Selector::updateTheme(config["record"]["selector"]);
    gifcapturer->Selector::updateTheme(config["gif"]["selector"]);
}

void Capturer::showMessage(const QString &, const QString &, QSystemTrayIcon::MessageIcon, int) {}

// The window is in history when this returns, but nothing here shows it; that is left to the
// caller.
std::shared_ptr<ImageWindow> Capturer::makeWindow(const QPixmap &image, const QPoint &pos)
{
    auto window = std::make_shared<ImageWindow>(this);
    window->setPixmap(image);
    window->setPosition(pos);
    addToHistory(window);
    return window;
}

void Capturer::addToHistory(const std::shared_ptr<ImageWindow> &window)
{
    history.push_back(window);
    // Each call adds one window, so removing the oldest one is enough to keep the limit. The
    // window is destroyed with it if nothing else holds it.
    if (history.size() > kHistoryLimit)
        history.erase(history.begin());
}

void Capturer::pin(const QPixmap &image, const QPoint &pos)
{
    // Listed first, fixed second. Fixing copies the picture to the clipboard, and clipboardChanged
    // recognises that copy by finding the window in history.
    makeWindow(image, pos)->fix();
}

void Capturer::pinLastImage()
{
    if (!history.empty())
        history.back()->fix();
}

void Capturer::showImages()
{
    // The flag flips even when history is empty. After that only windows in state 0 are shown and
    // only those in state 1 are hidden; any other state is left alone.
    imagesVisible = !imagesVisible;
    for (const std::shared_ptr<ImageWindow> &window : history) {
        if (imagesVisible && window->state() == 0) {
            window->setState(1);
            window->show();
        } else if (!imagesVisible && window->state() == 1) {
            window->hide();
        }
    }
}

// Turns what was copied into a window in history. The first matching case wins: HTML with a
// picture, HTML alone, a picture with a position, the URL of an image file, then plain text.
// Anything else makes no window.
void Capturer::clipboardChanged()
{
    const QMimeData *data = QApplication::clipboard()->mimeData();
    if (!data)
        return;
    const QSize limit = desktopLimit();
    QPixmap pixmap;
    QPoint pos;
    // Empty when the clipboard lacks this format, which the size test below then rules out.
    const QByteArray qpoint = data->data(QStringLiteral("application/qpoint"));
    static const QStringList kImageSuffixes = QStringLiteral("jpg;jpeg;png;JPG;JPEG;PNG;bmp;BMP").split(';');
    // Only the first URL counts. The suffix comparison is case-sensitive, which is why the list
    // has both lower and upper case.
    const bool imageUrl = data->hasUrls() && !data->urls().isEmpty()
        && kImageSuffixes.contains(QFileInfo(data->urls().first().fileName()).suffix());

    if (data->hasHtml() && data->hasImage()) {
        // When both are offered the picture itself is used, so the markup need not be laid out.
        pixmap = QPixmap::fromImage(qvariant_cast<QImage>(data->imageData()));
        pos = centredOnFirstScreen(pixmap);
    } else if (data->hasHtml()) {
        QTextEdit view;
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setLineWrapMode(QTextEdit::NoWrap);
        view.setHtml(data->html().left(kMaxRenderedHtml));
        // Without wrapping or scroll bars the document has its natural size, so the view is made
        // just as large, up to the limit. It is never shown; grab paints it into the pixmap.
        view.setFixedSize(view.document()->size().toSize().boundedTo(limit));
        pixmap = view.grab();
        pos = QCursor::pos();
    } else if (qpoint.size() >= 8 && data->hasImage()) {
        // Two little-endian 32-bit numbers, x then y: the bytes 0A 00 00 00 14 00 00 00 give (10,
        // 20). The test for 8 bytes keeps both reads inside the array.
        pos = QPoint(qFromLittleEndian<qint32>(qpoint.constData()), qFromLittleEndian<qint32>(qpoint.constData() + 4));
        const QImage image = qvariant_cast<QImage>(data->imageData());
        pixmap = QPixmap::fromImage(image);
        // The copy of a window that is there already (a pin copies its image as it pins):
        // the same pixmap, or the same picture at the same place.
        const QImage plain = image.convertToFormat(QImage::Format_ARGB32);
        // Place and size are compared before the pixels, which cost far more. Both pictures are
        // converted to ARGB32 so that a different pixel format alone does not make them differ.
        for (const std::shared_ptr<ImageWindow> &window : history) {
            if (window->image().cacheKey() == pixmap.cacheKey())
                return;
            if (window->pinPosition() == pos && window->image().size() == image.size()
                && window->image().toImage().convertToFormat(QImage::Format_ARGB32) == plain)
                return;
        }
    } else if (imageUrl) {
        pixmap = QPixmap(data->urls().first().toLocalFile());
        pos = centredOnFirstScreen(pixmap);
    } else if (data->hasText()) {
        QLabel label;
        label.setWordWrap(true);
        label.setMargin(10);
        label.setStyleSheet(QStringLiteral("background-color:white"));
        label.setFont(QFont(QStringLiteral("Consolas"), 12));
        label.setText(data->text().left(kMaxRenderedText));
        label.setMaximumSize(limit);
        // Comes after font, margin, text and maximum size, because it works out the label's size
        // from them.
        label.adjustSize();
        pixmap = label.grab();
        pos = QCursor::pos();
    } else {
        return;
    }
    // Only stored, not shown: copying something does not put a window in the user's way.
    makeWindow(pixmap, pos);
}
