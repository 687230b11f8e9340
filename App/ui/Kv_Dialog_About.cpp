/*
 * Builds the About card by hand on a veil that fills the dialog, fills in its texts and moves the
 * card with a single position animation. Showing, dodging and closing all go through moveCard; the
 * closing_ flag tells the animation's finished handler whether that move was the last one. The
 * event filter serves two watched widgets: the close button, whose Enter event sends the card to
 * the next corner, and the veil, which gets a picture painted on it where translucency is
 * unavailable. Links end in openURL, which hands the address to the function set with
 * setPageOpener and closes the dialog.
 */
#include "Kv_Dialog_About.h"

#include "Application.h"
#include "CCefManager.h"
#include "Config.h"
#include "DialogResources.h"
#include "KvUiSupport.h"
#include "paths.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QSpacerItem>
#include <QSysInfo>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtDebug>

// Shared by all instances, so a newly opened dialog goes on with the corner after the last one
// used.
int Kv_Dialog_About::cornerCounter_ = 0;

namespace {

// A function-local static is constructed on first use, so setting the opener doesn't depend on the
// initialization order of other source files. It is empty until setPageOpener is called.
Kv_Dialog_About::PageOpener& pageOpener()
{
    static Kv_Dialog_About::PageOpener opener;
    return opener;
}

QLabel* centredLabel(const char* name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

const char* const kLink = "<a style=\"color:#007af4; text-decoration:underline;\" href=\"%1\">%2</a>";

// The two-argument arg() fills both places in one pass, so a percent sequence such as "%20" or
// "%2" inside the URL isn't taken for a placeholder.
QString link(const QString& url, const QString& text) { return QString::fromLatin1(kLink).arg(url, text); }

} // namespace

void Kv_Dialog_About::setPageOpener(PageOpener opener) { pageOpener() = std::move(opener); }

QString Kv_Dialog_About::versionLine(const QString& description, const QString& version, int build,
                                     const QString& kernel, const QString& currentArchitecture,
                                     const QString& buildArchitecture)
{
    // With "Demo", "1.2", 7, "linux" and "x86_64" this gives "Demo:1.2(build 7) linux_x86_64". The
    // build number is formatted in a string of its own, so a "%1" in the description can't swallow
    // it.
    return QStringLiteral("%1:%2").arg(description, version) + QStringLiteral("(build %1)").arg(build) +
           QLatin1Char(' ') + kernel + QLatin1Char('_') +
           (currentArchitecture.isEmpty() ? buildArchitecture : currentArchitecture);
}

Kv_Dialog_About::Kv_Dialog_About(QWidget* parent) : QDialog(parent)
{
    KvUi::initResources();
    KvUi::initDialogResources();
    setWindowFlags(windowFlags() | Qt::Dialog | Qt::FramelessWindowHint);
    // Set in the constructor because the attribute has to be in place before the native window is
    // created.
    if (KvUi::translucencyAvailable())
        setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(tr("About dialog"));

    auto* outer = new QVBoxLayout(this);
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    frameShadow_ = new QFrame(this);
    frameShadow_->setObjectName(QStringLiteral("frameShadow"));
    outer->addWidget(frameShadow_);

    // The card is a child of the veil but in no layout: the animation drives its pos property, and
    // a layout would move it back. Its fixed size keeps the centre and corner calculations valid
    // during a move.
    frame_ = new QFrame(frameShadow_);
    frame_->setObjectName(QStringLiteral("frame"));
    frame_->setFrameShape(QFrame::StyledPanel);
    frame_->setGeometry(100, 110, 700, 420);
    frame_->setFixedSize(700, 420);
    auto* cardLayout = new QVBoxLayout(frame_);
    cardLayout->setSpacing(0);
    cardLayout->setContentsMargins(9, 9, 9, 9);

    auto* titleRow = new QHBoxLayout();
    auto* labelTitile = new QLabel(tr("about"), frame_);
    labelTitile->setObjectName(QStringLiteral("labelTitile"));
    titleRow->addWidget(labelTitile);
    titleRow->addItem(new QSpacerItem(388, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    closeButton_ = new QToolButton(frame_);
    closeButton_->setObjectName(QStringLiteral("closeButton"));
    closeButton_->setMinimumSize(24, 24);
    closeButton_->setIcon(QIcon(QStringLiteral(":/Resources/imgs/window_close_light_2x.png")));
    closeButton_->setToolTip(tr("Close"));
    closeButton_->setStyleSheet(QStringLiteral("QToolButton{border:none;border-radius:12px;}"
                                               "QToolButton:hover{background-color:#E81123;}"));
    titleRow->addWidget(closeButton_);
    cardLayout->addLayout(titleRow);

    auto* frameContent = new QFrame(frame_);
    frameContent->setObjectName(QStringLiteral("frameContent"));
    // The stretch factor gives the spare height to the content, leaving the title row at its
    // natural height.
    cardLayout->addWidget(frameContent, 9);
    auto* content = new QVBoxLayout(frameContent);
    content->addItem(new QSpacerItem(20, 91, QSizePolicy::Minimum, QSizePolicy::Expanding));
    auto* labelIcon = centredLabel("labelIcon", frameContent);
    labelIcon->setMinimumSize(128, 128);
    labelIcon->setStyleSheet(QStringLiteral(
        "border-image:url(:/Resources/imgs/app_icons/icon_128x128.png);"));
    auto* iconRow = new QHBoxLayout();
    iconRow->addStretch();
    iconRow->addWidget(labelIcon);
    iconRow->addStretch();
    content->addLayout(iconRow);
    versionLabel_ = centredLabel("versionLabel", frameContent);
    versionLabel_->setStyleSheet(QStringLiteral("font-size:14pt;font-weight:bold;"));
    content->addWidget(versionLabel_);
    qtLabel_ = centredLabel("qtLabel", frameContent);
    content->addWidget(qtLabel_);
    content->addItem(new QSpacerItem(20, 117, QSizePolicy::Minimum, QSizePolicy::Expanding));
    descLabel_ = centredLabel("descLabel", frameContent);
    descLabel_->setWordWrap(true);
    descLabel_->setTextFormat(Qt::RichText);
    content->addWidget(descLabel_);
    copyrightLabel_ = centredLabel("copyrightLabel", frameContent);
    copyrightLabel_->setStyleSheet(QStringLiteral("font-size:11pt;color:#999999;"));
    copyrightLabel_->setWordWrap(true);
    content->addWidget(copyrightLabel_);
    termsLabel_ = centredLabel("termsLabel", frameContent);
    termsLabel_->setTextFormat(Qt::RichText);
    content->addWidget(termsLabel_);
    checkBox_ = new QCheckBox(tr("don't move any more!"), frameContent);
    checkBox_->setObjectName(QStringLiteral("checkBox"));
    checkBox_->setLayoutDirection(Qt::RightToLeft);
    checkBox_->hide();
    content->addWidget(checkBox_);
    content->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Fixed));

    auto* cardShadow = new QGraphicsDropShadowEffect(frame_);
    cardShadow->setBlurRadius(20);
    cardShadow->setOffset(0, 0);
    cardShadow->setColor(QColor(0x66, 0x66, 0x66));
    // The widget takes ownership of its effect, so neither shadow needs deleting.
    frame_->setGraphicsEffect(cardShadow);
    auto* iconShadow = new QGraphicsDropShadowEffect(labelIcon);
    iconShadow->setBlurRadius(20);
    iconShadow->setOffset(3, 3);
    iconShadow->setColor(QColor(0x40, 0x9E, 0xFF));
    labelIcon->setGraphicsEffect(iconShadow);
    // The selectors match the object names set above; renaming a frame there without changing it
    // here loses its background.
    setStyleSheet(QStringLiteral("#frameShadow{background-color:rgba(0,0,0, 70);}"
                                 "#frame{background-color:white;border-radius:20px;border:none;}"));

    versionLabel_->setText(versionLine(Application::GetFileDescription(), Application::GetFileVersion(),
                                       GetIncrementalVersion(), QSysInfo::kernelType(),
                                       QSysInfo::currentCpuArchitecture(), QSysInfo::buildCpuArchitecture()));
    // The Qt actually loaded, which on a distribution is seldom the one the program was built for.
    qtLabel_->setText(QStringLiteral("CEF %1").arg(CCefManager::cefVersion()) + QStringLiteral(", ") +
                      QStringLiteral("Qt %1").arg(QString::fromLatin1(qVersion())));
    copyrightLabel_->setText(Application::GetLegalCopyright());
    descLabel_->setText(QStringLiteral("<p>此浏览器基于 ") + link(QStringLiteral("https://www.chromium.org/"), QStringLiteral("Chromium")) +
                        QStringLiteral("，") +
                        link(QStringLiteral("https://bitbucket.org/chromiumembedded/cef"), QStringLiteral("Cef")) +
                        QStringLiteral("，") + link(QStringLiteral("https://www.qt.io/"), QStringLiteral("Qt")) +
                        QStringLiteral("开源项目及其它") + link(QStringLiteral("about://credits"), QStringLiteral("开源软件")) +
                        QStringLiteral("。</p>"));
    termsLabel_->setText(link(QStringLiteral("korvanta://terms"), QStringLiteral("使用条款")) + QStringLiteral(" - ") +
                         link(QStringLiteral("korvanta://privacy"), QStringLiteral("隐私申明")));
    // QLabel emits linkActivated only while it doesn't open links itself. With this off, the
    // about: and korvanta: addresses reach openURL instead of the desktop's URL handler.
    descLabel_->setOpenExternalLinks(false);
    termsLabel_->setOpenExternalLinks(false);
    connect(descLabel_, &QLabel::linkActivated, this, &Kv_Dialog_About::openURL);
    connect(termsLabel_, &QLabel::linkActivated, this, &Kv_Dialog_About::openURL);

    animation_ = new QPropertyAnimation(frame_, "pos", this);
    animation_->setDuration(300);
    animation_->setLoopCount(1);
    // Runs after each completed move. Only the exit slide leaves closing_ set, so the entry slide
    // and the dodges end with the dialog still open.
    connect(animation_, &QPropertyAnimation::finished, this, [this] {
        if (closing_)
            close();
    });
    connect(closeButton_, &QToolButton::clicked, this, &Kv_Dialog_About::onCloseButtonClicked);

    // The stored choice is applied before toggled is connected, so restoring it doesn't write it
    // back to the settings. For the same reason the filter has to be installed explicitly here.
    const bool dontMove = Config::getDontMoveAbout();
    checkBox_->setChecked(dontMove);
    if (!dontMove)
        setDodging(true);
    connect(checkBox_, &QCheckBox::toggled, this, [this](bool checked) {
        setDodging(!checked);
        Config::setDontMoveAbout(checked);
    });
}

// Dodging is nothing more than this object filtering the close button's events. Repeated calls
// with true do no harm, since Qt keeps a filter object only once per watched object.
void Kv_Dialog_About::setDodging(bool on)
{
    if (on)
        closeButton_->installEventFilter(this);
    else
        closeButton_->removeEventFilter(this);
}

void Kv_Dialog_About::moveCard(const QPoint& from, const QPoint& to)
{
    animation_->setStartValue(from);
    animation_->setEndValue(to);
    animation_->setDuration(300);
    animation_->start();
    // Each move cancels a pending close. A caller that wants the dialog to close when the move
    // ends must set closing_ after this call, as onCloseButtonClicked does.
    closing_ = false;
}

void Kv_Dialog_About::openURL(const QString& url)
{
    // Calling an empty std::function would throw, so without an opener the link is only logged.
    // The dialog closes in both cases, at once and without the exit slide.
    if (pageOpener())
        pageOpener()(url);
    else
        qWarning() << "Kv_Dialog_About::openURL: no window to open it in";
    close();
}

void Kv_Dialog_About::onCloseButtonClicked()
{
    const int w = frame_->width(), h = frame_->height();
    // The card leaves through the top edge, centred: on a veil 1200 wide, the 700 by 420 card ends
    // at (250, -420), just out of sight.
    moveCard(frame_->pos(), QPoint((frameShadow_->width() - w) / 2, -h));
    // Must follow moveCard, which clears the flag. The dialog itself closes later, from the
    // finished handler.
    closing_ = true;
}

bool Kv_Dialog_About::eventFilter(QObject* watched, QEvent* event)
{
    // Only showEvent installs the filter on the veil, once the picture has been taken. Returning
    // false lets the frame's own painting follow, on top of the picture.
    if (watched == frameShadow_ && event->type() == QEvent::Paint && !veil_.isNull()) {
        QPainter painter(frameShadow_);
        painter.drawPixmap(0, 0, veil_);
        return false;
    }
    if (watched == closeButton_ && event->type() == QEvent::Enter) {
        const int W = frameShadow_->width(), H = frameShadow_->height();
        const int w = frame_->width(), h = frame_->height();
        // The counter is left at 4 after the last corner, so it has to wrap before it is used as
        // an index.
        if (cornerCounter_ >= 4)
            cornerCounter_ = 0;
        // Bottom left, top left, top right, bottom right. For a 1200 by 800 veil and the 700 by
        // 420 card: (0, 380), (0, 0), (500, 0), (500, 380).
        const QPoint corners[4] = {{0, H - h}, {0, 0}, {W - w, 0}, {W - w, H - h}};
        moveCard(frame_->pos(), corners[cornerCounter_]);
        ++cornerCounter_;
    }
    return QDialog::eventFilter(watched, event);
}

void Kv_Dialog_About::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Without a compositor a translucent veil shows black: paint a darkened picture of the window
    // under it instead.
    if (!KvUi::translucencyAvailable() && parentWidget()) {
        // Grabs the whole top-level window the parent belongs to. This dialog is a window of its
        // own, so it isn't part of the picture.
        veil_ = parentWidget()->window()->grab();
        QPainter painter(&veil_);
        painter.fillRect(veil_.rect(), QColor(0, 0, 0, 70));
        painter.end();
        frameShadow_->installEventFilter(this);
    }
    // The sizes are read when the timer fires, not now, so they are those of the veil as shown. On
    // 1200 by 800 the card slides from (-700, 190), just outside the left edge, to (250, 190).
    // Passing this as context drops the call if the dialog is destroyed first.
    QTimer::singleShot(100, this, [this] {
        const int W = frameShadow_->width(), H = frameShadow_->height();
        const int w = frame_->width(), h = frame_->height();
        moveCard(QPoint(-w, (H - h) / 2), QPoint((W - w) / 2, (H - h) / 2));
    });
}
