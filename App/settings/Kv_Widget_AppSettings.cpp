/*
 * Builds the settings page from its form and keeps the widgets and the stored Config values in
 * step. User clicks go straight to Config setters, and Config's change signal runs
 * loadSystemSettings, which refills the widgets through calls that do not count as clicks, so
 * nothing is written back. Address fields differ: typed text waits for its Save button or Return,
 * and a reload leaves it alone while the stored value stands still. Navigation runs both ways, a
 * clicked button scrolling to its section and scrolling checking the matching button, with
 * scrollingToSection_ keeping the two from answering each other. The order of the navigation
 * buttons set in initUi is shared by the icon table and the scroll tracking.
 */
#include "Kv_Widget_AppSettings.h"
#include "ui_Kv_Widget_AppSettings.h"

#include "Application.h"
#include "CapSettingFrame.h"
#include "Capturer.h"
#include "Config.h"
#include "InsecureOriginsTreatedAsSecure.h"
#include "Kv_UtilsHelper.h"
#include "PasswordManageFrame.h"
#include "PlatformIntegration.h"
#include "TrustedSitesSection.h"
#include "paths.h"
#ifdef KV_HAVE_SEARCHENGINEUI
#include "SearchEngineUi.h"
#endif
#ifdef KV_HAVE_WATERMARKWIDGET
#include "WatermarkWidget.h"
#endif

#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QRegularExpression>
#include <QScrollBar>
#include <QShowEvent>
#include <QStandardPaths>
#include <QSysInfo>

// Q_INIT_RESOURCE declares an external function, so it cannot be used inside a namespace; this
// wrapper stays at global scope for that reason.
static void registerAppSettingsResources() { Q_INIT_RESOURCE(appsettings); }

namespace {

// The resting and the hovered shadow of a section frame; eventFilter swaps one for the other.
const QColor kShadowColour(38, 78, 119, 127);
const QColor kShadowHoverColour(0, 0, 0, 180);

// The unchecked and checked icons of the navigation buttons, in the buttons' on-screen order.
struct NavigationIcon {
    const char *normal;
    const char *checked;
};
// Entry i belongs to the button with index i in navGroup, so a button added or moved in initUi
// needs the same change here.
const NavigationIcon kNavigationIcons[] = {
    {"settings_64px.png", "settings_blue_64px.png"},
    {"paint_palette_64px.png", "paint_palette_blue_64px.png"},
    {"search_64px.png", "search_blue_64px.png"},
    {"download_64px.png", "download_blue_64px.png"},
    {"screenshot_64px.png", "screenshot_blue_64px.png"},
    {"power_off_button_64px.png", "power_off_button_blue_64px.png"},
    {"password_fill_48px.png", "password_fill_blue_48px.png"},
    {"secured_48.png", "secured_blue_48.png"},
    {"verified_64px.png", "verified_blue_64px.png"},
    {"watermark64.png", "watermark64_blue.png"},
};

// Takes the bare file name; the resource folder is added here.
QIcon resourceIcon(const char *name)
{
    return QIcon(QStringLiteral(":/Resources/imgs/") + QLatin1String(name));
}

// Whether an address names its scheme ("about:blank", "file:///x", "HTTPS://x"); a host with a
// port ("localhost:8080/x") does not.
bool hasScheme(const QString &address)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:(?!\\d+(?:[/?#]|$))"));
    return scheme.match(address).hasMatch();
}

} // namespace

// A replaceable function; this default opens the modal folder dialog, which returns an empty
// string when the user cancels.
std::function<QString(QWidget *, const QString &, const QString &)> Kv_Widget_AppSettings::chooseFolder =
    [](QWidget *parent, const QString &title, const QString &start) {
        return QFileDialog::getExistingDirectory(parent, title, start, QFileDialog::ShowDirsOnly);
    };

// The order matters. The resources must be registered before the style sheet and the icons are
// read, initUi fills navGroup and the address fields that the later steps use, and the stored
// values are loaded last, when the widgets and their connections exist.
Kv_Widget_AppSettings::Kv_Widget_AppSettings(QWidget *parent)
    : QWidget(parent), ui(new Ui::Kv_Widget_AppSettings)
{
    registerAppSettingsResources();
    ui->setupUi(this);
    initUi();
    initShadowEffects();
    initNavigationIcons();
    loadSystemSettings();
}

Kv_Widget_AppSettings::~Kv_Widget_AppSettings()
{
    qInfo() << "Kv_Widget_AppSettings::~Kv_Widget_AppSettings";
    // The capture frame is the capturer's one frame, lent to this page: it outlives the page.
    if (QWidget *capture = Capturer::settingFrame(); capture && capture->parent())
        capture->setParent(nullptr);
    // This frees only the structure of pointers. The widgets are children of the page and are
    // deleted by the QWidget destructor after this body, which is why the capture frame has to be
    // detached before then.
    delete ui;
}

// Wires the form's widgets to Config and adds the sections that are built in code. It runs once,
// from the constructor; a second run would double the connections.
void Kv_Widget_AppSettings::initUi()
{
    setWindowFlags(Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint | Qt::WindowStaysOnTopHint);
    QFile style(QStringLiteral(":/appsettings/appsettings.qss"));
    // If the style sheet cannot be opened, the page keeps the style it inherits.
    if (style.open(QIODevice::ReadOnly))
        setStyleSheet(QString::fromUtf8(style.readAll()));
    // With a direct connection the reload runs inside the emit, so the widgets are already up to
    // date when the code that raised the signal goes on.
    connect(Config::instance(), &Config::systemSettingsChanged, this, &Kv_Widget_AppSettings::loadSystemSettings,
            Qt::DirectConnection);

    navGroup.setExclusive(true);
    // This order gives each button its id, picks its icon in kNavigationIcons and is the order in
    // which updateNavigation looks for the first title in view, so it has to follow the sections
    // from top to bottom.
    const QList<QAbstractButton *> buttons{ui->buttonEnvAndSys, ui->buttonApprearance, ui->buttonSerchEngine,
                                           ui->buttonDownload, ui->buttonCapture, ui->buttonStartup,
                                           ui->buttonFillPassword, ui->buttonSecure, ui->buttonDefaultBrowser,
                                           ui->buttonWatermark};
    for (int i = 0; i < buttons.size(); ++i)
        navGroup.addButton(buttons.at(i), i);
    // buttonClicked is raised by a click or click(), not by setChecked, so a button that
    // updateNavigation checks does not scroll the page in return.
    connect(&navGroup, QOverload<QAbstractButton *>::of(&QButtonGroup::buttonClicked), this,
            &Kv_Widget_AppSettings::scrollToSection);
    // valueChanged also comes from setValue, so the scroll made by scrollToSection passes through
    // updateNavigation too and is held off there by a flag.
    connect(ui->scrollAreaOptions->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &Kv_Widget_AppSettings::updateNavigation);

    // Without a capture frame the section is left as the form made it.
    if (QWidget *capture = Capturer::settingFrame()) {
        // A widget can hold one layout, so an existing one is reused. Adding the frame makes it a
        // child of frameCapture, the parent link that the destructor undoes.
        QLayout *layout = ui->frameCapture->layout();
        if (!layout)
            layout = new QVBoxLayout(ui->frameCapture);
        layout->setContentsMargins(0, 10, 0, 10);
        layout->addWidget(capture);
    }

    // Switches: stored at the user's click; a reload checks them without writing back.
    connectSwitch(ui->toolButtonShowHomepage, &Config::setShowHomePage);
    connectSwitch(ui->toolButtonShowBkmkBar, &Config::setShowBookmark);
    connectSwitch(ui->toolButtonShowBkmkBtn, &Config::setShowBookmarkButton);
    connectSwitch(ui->toolButtonShowHistoryBtn, &Config::setShowHistoryButton);
    connectSwitch(ui->toolButtonShowDownloadBtn, &Config::setShowDownloadButton);
    connectSwitch(ui->toolButtonShowCaptureBtn, &Config::setShowCaptureButton);
    connectSwitch(ui->toolButtonShowNotiBtn, &Config::setShowNotificationButton);
    connectSwitch(ui->toolButtonShowPluginManagement, &Config::setShowPluginManagement);
    connectSwitch(ui->toolButtonShowPeripheralManagement, &Config::setShowPeripheralManagement);
    connectSwitch(ui->toolButtonShowSearchBar, &Config::setShowSearchBar);
    connectSwitch(ui->toolButtonShowStatusBar, &Config::setShowStatusbar);
    connectSwitch(ui->toolButtonAskPath, &Config::setAskPath);

    // Each field starts with filled false, so its first load takes the stored value whatever the
    // edit holds. connectAddress and the reload work on these members by address, so they are set
    // up here before either runs.
    homePage_ = {ui->editHomepage, ui->btnSetHomePage, &Config::getHomePage, {}, false};
    newTabPage_ = {ui->editNewTabPageUrl, ui->btnSetNewTabPage, &Config::getNewTabPage, {}, false};
    specifiedUrl_ = {ui->lineEditStartupSpecifiedUrl, ui->toolButtonSetStartupSpecified, &Config::getSpecifiedUrl, {}, false};
    upgradeAddress_ = {ui->editUpgradeAddress, ui->btnSetUpgradeSvrUrl, &Config::getUpgradeServiceUrl, {}, false};
    peripheralAddress_ = {ui->editPeriphralAddress, ui->btnSetPeriphralSvrUrl, &Config::getDevicesServiceUrl, {}, false};
    logAddress_ = {ui->editLogServiceAddress, ui->btnSetLogSvrUrl, &Config::getCollectServiceUrl, {}, false};
    // specifiedUrl_ is left out because its Save button follows a rule of its own, connected
    // further down.
    for (AddressField *field : {&homePage_, &newTabPage_, &upgradeAddress_, &peripheralAddress_, &logAddress_})
        connectAddress(*field);
    const QString blank = tr("default is:about:blank");
    ui->editHomepage->setPlaceholderText(blank);
    ui->editNewTabPageUrl->setPlaceholderText(blank);
    ui->lineEditStartupSpecifiedUrl->setPlaceholderText(blank);
    // Save and Return share one slot for each address, so both ways of storing behave alike.
    connect(ui->btnSetHomePage, &QAbstractButton::clicked, this, &Kv_Widget_AppSettings::onSetHomePage);
    connect(ui->editHomepage, &QLineEdit::returnPressed, this, &Kv_Widget_AppSettings::onSetHomePage);
    connect(ui->btnSetNewTabPage, &QAbstractButton::clicked, this, &Kv_Widget_AppSettings::onSetNewTabPage);
    connect(ui->editNewTabPageUrl, &QLineEdit::returnPressed, this, &Kv_Widget_AppSettings::onSetNewTabPage);
    connect(ui->btnSetUpgradeSvrUrl, &QAbstractButton::clicked, this, &Kv_Widget_AppSettings::onSetUpgradeAddr);
    connect(ui->editUpgradeAddress, &QLineEdit::returnPressed, this, &Kv_Widget_AppSettings::onSetUpgradeAddr);
    connect(ui->btnSetPeriphralSvrUrl, &QAbstractButton::clicked, this, &Kv_Widget_AppSettings::onSetPeriphralAddr);
    connect(ui->editPeriphralAddress, &QLineEdit::returnPressed, this, &Kv_Widget_AppSettings::onSetPeriphralAddr);
    connect(ui->btnSetLogSvrUrl, &QAbstractButton::clicked, this, &Kv_Widget_AppSettings::onSetLogSvrAddr);
    connect(ui->editLogServiceAddress, &QLineEdit::returnPressed, this, &Kv_Widget_AppSettings::onSetLogSvrAddr);

    // The hint names the system's download folder, which shows while no folder is stored.
    ui->editDownloadSavePath->setPlaceholderText(
        tr("default is:") + QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    connect(ui->btnSetDownloadSavePath, &QAbstractButton::clicked, this, &Kv_Widget_AppSettings::onChooseDownloadFolder);

    // Start-up: a click stores the choice; only the specified address has a Save of its own.
    connect(ui->radioBtnOpenNewTab, &QAbstractButton::clicked, this, [this] { onStartupChosen(0); });
    // The numbers are the stored start-up methods and also the indexes of the methods array in
    // loadSystemSettings; the two places must agree.
    connect(ui->radioBtnStartupOpenHomepage, &QAbstractButton::clicked, this, [this] { onStartupChosen(1); });
    connect(ui->radioBtnSpecified, &QAbstractButton::clicked, this, [this] { onStartupChosen(2); });
    connect(ui->radioButtonOpenLastPages, &QAbstractButton::clicked, this, [this] { onStartupChosen(3); });
    // Any non-empty typed text enables Save here. textEdited answers to typing and not to setText,
    // so a reload does not pass through this rule.
    connect(ui->lineEditStartupSpecifiedUrl, &QLineEdit::textEdited, this,
            [this](const QString &text) { ui->toolButtonSetStartupSpecified->setEnabled(!text.isEmpty()); });
    connect(ui->toolButtonSetStartupSpecified, &QAbstractButton::clicked, this,
            &Kv_Widget_AppSettings::onsetSpecialStartUpUrl);
    connect(ui->btnSetAsDefaultBrowser, &QAbstractButton::clicked, this, &Kv_Widget_AppSettings::onSetAsDefaultBrowser);

#ifdef KV_HAVE_SEARCHENGINEUI
    searchEngineUi = new SearchEngineUi(this);
#else
    // A plain widget takes the place of the search engine section, so the layout code below works
    // in both builds. The cast in loadSystemSettings holds only under the same macro.
    searchEngineUi = new QWidget(this);
#endif
    ui->gridLayoutSearchEngine->addWidget(searchEngineUi);

    // The public address row stays hidden; refreshEnvironment fills the local address alone.
    ui->lineEditPubicIp->hide();
    ui->labelPublicIp->hide();

    passwordManageFrame = new PasswordManageFrame(this);
    // rowCount() is one past the last row of the grid, so the frame goes below what the form
    // placed there.
    ui->gridLayout_8->addWidget(passwordManageFrame, ui->gridLayout_8->rowCount(), 0);
    // Signal to signal: the page passes the frame's requests on under its own name, and its owner
    // need not know the frame.
    connect(passwordManageFrame, &PasswordManageFrame::openUrl, this, &Kv_Widget_AppSettings::openUrl);
    connect(passwordManageFrame, &PasswordManageFrame::showSavePasswordPopup, this,
            &Kv_Widget_AppSettings::showSavePasswordPopup);

#ifdef KV_HAVE_WATERMARKWIDGET
    watermarkWidget = new WatermarkWidget(this);
#else
    watermarkWidget = new QWidget(this);
#endif
    // Giving the frame to the constructor installs the layout at once, which Qt accepts only for a
    // widget that has no layout yet.
    auto *watermarkLayout = new QVBoxLayout(ui->frameWatermark);
    watermarkLayout->setContentsMargins(0, 10, 0, 10);
    watermarkLayout->addWidget(watermarkWidget);

    // The box is set before the connection is made, so showing the stored state does not store it
    // again. loadSystemSettings does not touch this box.
    ui->checkBoxClearCache->setChecked(Config::getClearChromeCacheOnBrowserQuit());
    // One tick writes two settings, a flag and its 1 or 0 counterpart, which must be kept equal.
    connect(ui->checkBoxClearCache, &QCheckBox::toggled, this, [](bool checked) {
        Config::setClearChromeCacheOnBrowserQuit(checked);
        Config::setAppModeDeleteCacheWhenQuit(checked ? 1 : 0);
    });

    ui->frame_showStatus->hide();

    insecureOrigins = new InsecureOriginsTreatedAsSecure(this);
    trustedSites = new TrustedSitesSection(this);
    // The two sections are stacked in a column of their own, so they take one place in the frame's
    // box layout whichever way that layout runs.
    if (auto *layout = qobject_cast<QBoxLayout *>(ui->frameSecure->layout())) {
        auto *column = new QVBoxLayout;
        column->addWidget(insecureOrigins);
        column->addWidget(trustedSites);
        layout->addLayout(column);
    }
}

// Gives the navigation buttons a fixed shadow and the section frames one that reacts to the mouse.
void Kv_Widget_AppSettings::initShadowEffects()
{
    for (QObject *child : ui->scrollAreaWidgetNavi->children()) {
        // The exact class name is compared, so layouts and subclasses of QPushButton are passed
        // over. The test also makes the static_cast to QWidget below valid, since children()
        // returns plain objects.
        if (qstrcmp(child->metaObject()->className(), "QPushButton") != 0)
            continue;
        // An effect belongs to one widget, and setting it on a second takes it from the first, so
        // each button gets its own.
        auto *shadow = new QGraphicsDropShadowEffect(child);
        shadow->setOffset(0, 0);
        shadow->setColor(Qt::darkGray);
        shadow->setBlurRadius(9);
        static_cast<QWidget *>(child)->setGraphicsEffect(shadow);
    }
    // The count must match the shadows array in the class. There are eleven frames for ten
    // navigation buttons, since frameQuit has no button.
    QFrame *const frames[11] = {ui->frameAppearance, ui->frameEnvAndSys, ui->frameDownload, ui->frameSearchEngine,
                                ui->frameStartup, ui->frameQuit, ui->frameDefaultBrowser, ui->frameCapture,
                                ui->framePasswordPadding, ui->frameSecure, ui->frameWatermark};
    for (int i = 0; i < 11; ++i) {
        shadows[i] = new QGraphicsDropShadowEffect(frames[i]);
        shadows[i]->setOffset(0, 0);
        shadows[i]->setColor(kShadowColour);
        shadows[i]->setBlurRadius(9);
        frames[i]->setGraphicsEffect(shadows[i]);
        // Enter and Leave go to the frame itself; the filter lets the page see them without a
        // subclass of QFrame.
        frames[i]->installEventFilter(this);
    }
}

// Needs navGroup filled by initUi. The loop stops at the shorter of the two lists, so a button
// without a table entry keeps the icon it has.
void Kv_Widget_AppSettings::initNavigationIcons()
{
    const QList<QAbstractButton *> buttons = navGroup.buttons();
    for (int i = 0; i < buttons.size() && i < int(sizeof kNavigationIcons / sizeof kNavigationIcons[0]); ++i) {
        QAbstractButton *button = buttons.at(i);
        const QIcon normal = resourceIcon(kNavigationIcons[i].normal);
        const QIcon checked = resourceIcon(kNavigationIcons[i].checked);
        button->setIcon(normal);
        // The lambda holds copies of both icons and has the button as its context, so the
        // connection ends with the button.
        connect(button, &QAbstractButton::toggled, button,
                [button, normal, checked](bool on) { button->setIcon(on ? checked : normal); });
    }
    // Checked after the connections are made, so this first toggle already shows the blue icon. It
    // is no click, so the page does not scroll.
    ui->buttonEnvAndSys->setChecked(true);
}

// Recolours the shadow of a section frame as the mouse enters or leaves. The event is not consumed
// but passed on to the base class, so the frame still handles it.
bool Kv_Widget_AppSettings::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
        if (auto *widget = qobject_cast<QWidget *>(watched)) {
            if (auto *shadow = qobject_cast<QGraphicsDropShadowEffect *>(widget->graphicsEffect())) {
                // Only effects made for the section frames are recoloured; a shadow from elsewhere
                // keeps its colour.
                for (QGraphicsDropShadowEffect *own : shadows) {
                    if (own == shadow)
                        shadow->setColor(event->type() == QEvent::Enter ? kShadowHoverColour : kShadowColour);
                }
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The system details and the default-browser state are read again at each show, because they can
// change outside the program and no Config signal reports them.
void Kv_Widget_AppSettings::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    activateWindow();
    refreshEnvironment();
    refreshDefaultBrowser();
}

// Uses click() and not setChecked, because only a click raises buttonClicked and with it the
// scroll to the section.
void Kv_Widget_AppSettings::showPage(KvE_Settings page)
{
    QAbstractButton *button = nullptr;
    // Switching on the int lets a value outside the enumeration reach the default branch, which
    // leaves the page as it is.
    switch (int(page)) {
    case KvE_Settings_EnvAndSys: button = ui->buttonEnvAndSys; break;
    case KvE_Settings_Appearance: button = ui->buttonApprearance; break;
    case KvE_Settings_SearchEngine: button = ui->buttonSerchEngine; break;
    case KvE_Settings_Download: button = ui->buttonDownload; break;
    case KvE_Settings_Startup: button = ui->buttonStartup; break;
    case KvE_Settings_Capture: button = ui->buttonCapture; break;
    case KvE_Settings_DefaultBrowser: button = ui->buttonDefaultBrowser; break;
    case KvE_Settings_Password: button = ui->buttonFillPassword; break;
    case KvE_Settings_Watermark: button = ui->buttonWatermark; break;
    case KvE_Settings_Secure: button = ui->buttonSecure; break;
    default: return;
    }
    button->click();
}

// For r at (0, 0) with size 1000 x 800 the page becomes 700 x 560 at (150, 120). Fractions are cut
// off by the conversion to int.
void Kv_Widget_AppSettings::centerInRect(const QRect &r)
{
    const double width = r.width() * 0.7;
    const double height = r.height() * 0.7;
    const double x = r.x() + (r.width() - width) * 0.5;
    const double y = r.y() + (r.height() - height) * 0.5;
    setGeometry(int(x), int(y), int(width), int(height));
}

// Finds the title label that belongs to a button and gives its place within the scrolled contents.
// The result does not depend on the current scroll position, so it compares directly with scroll
// bar values. An unknown button gives the top of the page.
QPoint Kv_Widget_AppSettings::sectionPosition(QAbstractButton *button) const
{
    QWidget *title = nullptr;
    if (button == ui->buttonEnvAndSys) title = ui->labelTypeEnvAndSys;
    else if (button == ui->buttonApprearance) title = ui->labelTypeAppearence;
    else if (button == ui->buttonSerchEngine) title = ui->labelTypeSearchEngine;
    else if (button == ui->buttonDownload) title = ui->labelTypeDownload;
    else if (button == ui->buttonCapture) title = ui->labelTypeCapture;
    else if (button == ui->buttonStartup) title = ui->labelTypeStartup;
    else if (button == ui->buttonFillPassword) title = ui->labelPasswordPadding;
    else if (button == ui->buttonSecure) title = ui->labelSecure;
    else if (button == ui->buttonDefaultBrowser) title = ui->labelTypeDefaultBrowser;
    else if (button == ui->buttonWatermark) title = ui->labelTypeWatermark;
    if (!title)
        return QPoint(0, 0);
    // pos() is relative to the label's parent, so this mapping counts on the titles lying directly
    // in frameOptionsAll.
    return ui->frameOptionsAll->mapTo(ui->scrollAreaWidgetContents, title->pos());
}

void Kv_Widget_AppSettings::scrollToSection(QAbstractButton *button)
{
    const int y = sectionPosition(button).y();
    const int contents = ui->scrollAreaWidgetContents->height();
    const int view = ui->scrollAreaOptions->viewport()->height();
    QScrollBar *bar = ui->scrollAreaOptions->verticalScrollBar();
    // The clicked button stays checked: at the end of the page an earlier section's title may
    // also lie in the view, and the scroll must not hand the mark to it.
    scrollingToSection_ = true;
    // contents - view is the furthest the page can scroll. With contents 3000 and a view of 600, a
    // title at 2000 is brought to the top less the layout margin, while one at 2700 cannot get
    // there and the page goes to its end at 2400.
    if (y < contents - view)
        bar->setValue(y - ui->verticalLayout_4->contentsMargins().top());
    else
        bar->setValue(contents - view);
    // setValue raises valueChanged before it returns, so the flag has covered the whole update by
    // now.
    scrollingToSection_ = false;
}

// Checks the button of the first section whose title lies at or below the top of the view; value
// is the scroll position.
void Kv_Widget_AppSettings::updateNavigation(int value)
{
    if (scrollingToSection_)
        return;
    const int contents = ui->scrollAreaWidgetContents->height();
    const int view = ui->scrollAreaOptions->viewport()->height();
    for (QAbstractButton *button : navGroup.buttons()) {
        const int y = sectionPosition(button).y();
        // A title above the top of the view has been scrolled past, so the search goes on to the
        // next section.
        if (y < value)
            continue;
        // Titles in the last view height of the contents cannot reach the top, so being the first
        // one left is enough for them.
        if (y >= contents - view) {
            button->setChecked(true);
        } else {
            // Elsewhere a title must be in the upper half of the view. With contents 3000, a view
            // of 600 and value 1000, a title at 1250 is 250 down and gets the mark; at 1350 it is
            // 350 down, past 300, and the earlier mark stays.
            const int distance = y - value;
            if (distance >= 0 && distance <= view / 2)
                button->setChecked(true);
        }
        // The first title not scrolled past decides alone, even when it changes nothing; going on
        // would hand the mark to a later section.
        return;
    }
}

// The button must be checkable for clicked to carry the new state; otherwise the setter would
// receive false each time.
void Kv_Widget_AppSettings::connectSwitch(QToolButton *button, void (*setter)(bool))
{
    button->setCheckable(true);
    button->setFixedSize(32, 32);
    connect(button, &QAbstractButton::clicked, this, [setter](bool checked) { setter(checked); });
}

// Save is enabled while the typed text differs from the stored value, so typing the old address
// back disables it again. The lambda keeps a pointer to the field, which therefore has to be a
// member that lives as long as the page.
void Kv_Widget_AppSettings::connectAddress(AddressField &field)
{
    AddressField *f = &field;
    connect(field.edit, &QLineEdit::textEdited, this,
            [f](const QString &text) { f->save->setEnabled(text != f->stored()); });
}

// An example: the field was filled with "a" and the user typed "b". A reload that still finds "a"
// keeps "b"; one that finds "c" replaces the typed text with "c".
void Kv_Widget_AppSettings::loadAddress(AddressField &field)
{
    const QString stored = field.stored();
    // Any main setting reloads the page: typed text is kept unless its own stored value moved.
    if (field.filled && stored == field.loaded && field.edit->text() != stored) {
        field.save->setEnabled(true);
        return;
    }
    // Reached on the first load, when the stored value moved, or when there is no unsaved text;
    // remembering the value here lets the next reload tell these cases apart.
    field.filled = true;
    field.loaded = stored;
    field.edit->setText(stored);
    // Setting text leaves the cursor at the end; moving it back shows the start of a long address.
    field.edit->setCursorPosition(0);
    field.save->setEnabled(false);
}

// Runs once from the constructor and again at each systemSettingsChanged. The setChecked calls do
// not raise clicked, the signal that the switches and the start-up choices store on.
void Kv_Widget_AppSettings::loadSystemSettings()
{
    ui->toolButtonShowHomepage->setChecked(Config::getShowHomePage());
    ui->toolButtonShowBkmkBar->setChecked(Config::getShowBookmark());
    ui->toolButtonShowBkmkBtn->setChecked(Config::getShowBookmarkButton());
    ui->toolButtonShowHistoryBtn->setChecked(Config::getShowHistoryButton());
    ui->toolButtonShowDownloadBtn->setChecked(Config::getShowDownloadButton());
    ui->toolButtonShowCaptureBtn->setChecked(Config::getShowCaptureButton());
    ui->toolButtonShowNotiBtn->setChecked(Config::getShowNotificationButton());
    ui->toolButtonShowPluginManagement->setChecked(Config::getShowPluginManagement());
    ui->toolButtonShowPeripheralManagement->setChecked(Config::getShowPeripheralManagement());
    ui->toolButtonShowSearchBar->setChecked(Config::getShowSearchBar());
    ui->toolButtonShowStatusBar->setChecked(Config::getShowStatusbar());
    ui->toolButtonAskPath->setChecked(Config::getAskPath());

    loadAddress(homePage_);
    loadAddress(newTabPage_);
    // The hint about the default address appears only where nothing is stored; loaded is fresh
    // when loadAddress refilled the field and equal to the store when it kept typed text.
    for (AddressField *field : {&upgradeAddress_, &peripheralAddress_, &logAddress_}) {
        loadAddress(*field);
        field->edit->setPlaceholderText(field->loaded.isEmpty() ? tr("Use the default address") : QString());
    }

    ui->editDownloadSavePath->setText(Config::getDownloadFolder());

    // A stored value outside 0 to 3 checks none: the group must let all four go unchecked.
    QRadioButton *const methods[4] = {ui->radioBtnOpenNewTab, ui->radioBtnStartupOpenHomepage,
                                      ui->radioBtnSpecified, ui->radioButtonOpenLastPages};
    const int method = Config::getStartupMethod();
    for (QRadioButton *radio : methods)
        radio->setAutoExclusive(false);
    // Method 2 checks radioBtnSpecified alone; a stored 7 matches no index and leaves all four
    // unchecked.
    for (int i = 0; i < 4; ++i)
        methods[i]->setChecked(i == method);
    // Exclusivity must come back, or the user's next click would leave two choices checked.
    for (QRadioButton *radio : methods)
        radio->setAutoExclusive(true);
    loadAddress(specifiedUrl_);
    if (!specifiedUrl_.edit->text().isEmpty() && specifiedUrl_.edit->text() != specifiedUrl_.loaded)
        specifiedUrl_.save->setEnabled(true);

#ifdef KV_HAVE_SEARCHENGINEUI
    static_cast<SearchEngineUi *>(searchEngineUi)->loadSearchEngines();
#endif
}

void Kv_Widget_AppSettings::savePageAddress(AddressField &field, void (*setter)(const QString &))
{
    QString text = field.edit->text().trimmed();
    // Addresses that name their scheme are taken as typed; a bare host becomes a web address.
    if (!text.isEmpty() && !hasScheme(text))
        text.prepend(QLatin1String("http://"));
    // The final text is put in the field before the setter runs, because a reload raised by the
    // setter compares the field with the store and would take the raw text for an unsaved edit.
    field.edit->setText(text);
    if (text.isEmpty())
        field.edit->setPlaceholderText(tr("default is:about:blank"));
    setter(text);
    // The store is read back, so Save stays enabled if it holds something other than the text.
    field.save->setEnabled(field.edit->text() != field.stored());
}

void Kv_Widget_AppSettings::onSetHomePage() { savePageAddress(homePage_, &Config::setHomePage); }

void Kv_Widget_AppSettings::onSetNewTabPage() { savePageAddress(newTabPage_, &Config::setNewTabPage); }

// Stores the trimmed text without adding a scheme, unlike savePageAddress. Renewing loaded by hand
// matters to loadAddress: with the old value there, the next reload would see a moved value and
// overwrite whatever was typed since.
void Kv_Widget_AppSettings::saveServiceAddress(AddressField &field, void (*setter)(const QString &))
{
    setter(field.edit->text().trimmed());
    // The service file has no change signal: this field follows its own store.
    field.loaded = field.stored();
    if (field.loaded.isEmpty())
        field.edit->setPlaceholderText(tr("Use the default address"));
    // Save goes off when the field is empty or shows what is stored.
    field.save->setEnabled(!field.edit->text().isEmpty() && field.edit->text() != field.loaded);
}

void Kv_Widget_AppSettings::onSetUpgradeAddr() { saveServiceAddress(upgradeAddress_, &Config::setUpgradeServiceUrl); }

void Kv_Widget_AppSettings::onSetPeriphralAddr() { saveServiceAddress(peripheralAddress_, &Config::setDevicesServiceUrl); }

void Kv_Widget_AppSettings::onSetLogSvrAddr() { saveServiceAddress(logAddress_, &Config::setCollectServiceUrl); }

void Kv_Widget_AppSettings::onChooseDownloadFolder()
{
    // The dialog starts at the folder shown, or at the working directory when the field is empty.
    // A path that is not an existing directory falls back to the home folder.
    const QFileInfo current(ui->editDownloadSavePath->text().isEmpty() ? QDir::currentPath()
                                                                      : ui->editDownloadSavePath->text());
    const QString start = current.isDir() ? current.absoluteFilePath() : QDir::homePath();
    // An unset chooser counts as a cancelled dialog: the empty result leaves both the field and
    // the stored folder unchanged.
    const QString folder = chooseFolder ? chooseFolder(this, tr("Choose a path..."), start) : QString();
    if (folder.isEmpty())
        return;
    ui->editDownloadSavePath->setText(folder);
    Config::setDownloadFolder(folder);
}

// The choice is stored at once, while the address that goes with method 2 waits for its own Save.
// The address can be edited only under that method.
void Kv_Widget_AppSettings::onStartupChosen(int method)
{
    Config::setStartupMethod(method);
    QLineEdit *edit = ui->lineEditStartupSpecifiedUrl;
    edit->setReadOnly(method != 2);
    // Coming back to method 2 with an unsaved address in the field enables Save again; an empty or
    // already stored one does not.
    if (method == 2)
        ui->toolButtonSetStartupSpecified->setEnabled(!edit->text().isEmpty() && edit->text() != Config::getSpecifiedUrl());
}

void Kv_Widget_AppSettings::onsetSpecialStartUpUrl()
{
    // Save can still be enabled from earlier typing when another method is chosen; such a click
    // stores nothing.
    if (!ui->radioBtnSpecified->isChecked())
        return;
    QLineEdit *edit = ui->lineEditStartupSpecifiedUrl;
    const QString text = edit->text().trimmed();
    // The address is stored trimmed but otherwise as typed, with no scheme added.
    Config::setSpecifiedUrl(text);
    if (text.isEmpty())
        edit->setPlaceholderText(tr("default is:about:blank"));
    ui->toolButtonSetStartupSpecified->setEnabled(!edit->text().isEmpty() && edit->text() != Config::getSpecifiedUrl());
    edit->setCursorPosition(0);
}

// A missing platform integration and a failed request are treated alike. Either sets
// defaultBrowserUnsupported, which is not cleared again, so the message and the disabled button
// last as long as the page.
void Kv_Widget_AppSettings::onSetAsDefaultBrowser()
{
    if (gPlatformIntegration && gPlatformIntegration->setAsDefaultBrowser()) {
        ui->btnSetAsDefaultBrowser->setEnabled(false);
        ui->labelIsDefaultBrowser->setText(tr("Korvanta is your defualt broser!"));
        return;
    }
    defaultBrowserUnsupported = true;
    ui->labelIsDefaultBrowser->setText(tr("Unsupported set as default on this platform!"));
    ui->btnSetAsDefaultBrowser->setEnabled(false);
}

// Picks one of three states: already the default, can be made the default, or unsupported. Only
// the second enables the button, and a null integration ends in the third.
void Kv_Widget_AppSettings::refreshDefaultBrowser()
{
    // After a failed attempt the page keeps that answer and does not offer the button again at the
    // next show.
    if (defaultBrowserUnsupported)
        return;
    if (gPlatformIntegration && gPlatformIntegration->isDefaultBrowser()) {
        ui->labelIsDefaultBrowser->setText(tr("Korvanta is your default browser."));
        ui->btnSetAsDefaultBrowser->setEnabled(false);
    } else if (gPlatformIntegration && gPlatformIntegration->canSetAsDefault()) {
        ui->labelIsDefaultBrowser->setText(tr("Set Korvanta as your default browser."));
        ui->btnSetAsDefaultBrowser->setEnabled(true);
    } else {
        ui->labelIsDefaultBrowser->setText(tr("Unsupported set as default on this platform!"));
        ui->btnSetAsDefaultBrowser->setEnabled(false);
    }
}

void Kv_Widget_AppSettings::refreshEnvironment()
{
    // WordSize is that of the running program and not of the system: a 32-bit build on a 64-bit
    // system shows 32.
    ui->lineEditBrowserVersion->setText(
        tr("Korvanta web browser %1bit v%2").arg(QSysInfo::WordSize).arg(Application::GetFileVersion()));
    ui->lineEditOS->setText(QSysInfo::prettyProductName() + QLatin1Char(' ') + QSysInfo::kernelVersion());
    ui->lineEditDevice->setText(QSysInfo::machineHostName());
    ui->lineEditCPU->setText(GetCpuName());
    ui->lineEditMemory->setText(QString::fromStdString(Kv_UtilsHelper::GetMemoryInfo()));
    ui->lineEditMac->setText(Kv_UtilsHelper::GetMacAddress());
    ui->lineEditLocalIp->setText(Kv_UtilsHelper::GetLanIp());
}
