/*
 * Keeps the credentials seen on login pages but not yet saved, grouped by site, and shows those of
 * the current site in a small window where one can be edited and saved. Adding an entry makes its
 * site current, and the state, selection and dropping calls then act on that site. Selecting
 * copies an entry into the site's record, which is what the password manager reads back for a
 * submission. Each time the window is shown its fields are rebuilt from the pending entries;
 * saving emits savePassword and then removes the matching entry.
 */
#include "PasswordSavePopup.h"

#include "PasswordStyle.h"
#include "file_utils.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDebug>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Each row of the name box carries its password and frame address under these roles, so save()
// takes the address from the chosen row even when the shown name was edited.
const int kPasswordRole = Qt::UserRole + 1;
const int kFrameRole = Qt::UserRole + 2;
} // namespace

PasswordSavePopup::PasswordSavePopup(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("PasswordSavePopup"));
    resize(318, 163);
    setWindowTitle(QStringLiteral("Frame"));

    // The margins of this outer layout are the transparent rim around the border frame: the shadow
    // is drawn there, and showUnder() makes up for it when placing the window.
    m_outerLayout = new QVBoxLayout(this);
    m_outerLayout->setObjectName(QStringLiteral("verticalLayout"));
    m_border = new QFrame(this);
    m_border->setObjectName(QStringLiteral("frame_border"));
    m_border->setFrameShape(QFrame::StyledPanel);
    m_border->setFrameShadow(QFrame::Raised);
    m_outerLayout->addWidget(m_border);

    auto *frameLayout = new QGridLayout(m_border);
    frameLayout->setObjectName(QStringLiteral("gridLayout_2"));

    auto *titleRow = new QHBoxLayout();
    titleRow->setObjectName(QStringLiteral("horizontalLayout"));
    auto *title = new QLabel(tr("Save Password"), m_border);
    title->setObjectName(QStringLiteral("label_3"));
    titleRow->addWidget(title);
    titleRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_close = new QToolButton(m_border);
    m_close->setObjectName(QStringLiteral("toolButton_close"));
    m_close->setFixedSize(24, 24);
    m_close->setIcon(QIcon(QStringLiteral(":/Resources/imgs/search_ close.png")));
    titleRow->addWidget(m_close);
    frameLayout->addLayout(titleRow, 0, 0);
    frameLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 1, 0);

    auto *fields = new QGridLayout();
    fields->setObjectName(QStringLiteral("gridLayout"));
    fields->setVerticalSpacing(12);
    auto *userLabel = new QLabel(tr("Username:"), m_border);
    userLabel->setObjectName(QStringLiteral("label"));
    fields->addWidget(userLabel, 0, 0);
    m_username = new QComboBox(m_border);
    m_username->setObjectName(QStringLiteral("comboBox_username"));
    m_username->setEditable(true);
    // Typed names stay in the edit; they never become items of their own.
    m_username->setInsertPolicy(QComboBox::NoInsert);
    fields->addWidget(m_username, 0, 1);
    auto *passLabel = new QLabel(tr("Password:"), m_border);
    passLabel->setObjectName(QStringLiteral("label_2"));
    fields->addWidget(passLabel, 1, 0);
    m_password = new QLineEdit(m_border);
    m_password->setObjectName(QStringLiteral("lineEdit_password"));
    m_password->setEchoMode(QLineEdit::Password);
    fields->addWidget(m_password, 1, 1);
    m_eye = new QToolButton(m_border);
    m_eye->setObjectName(QStringLiteral("toolButtonEye"));
    m_eye->setCheckable(true);
    m_eye->setIcon(QIcon(QStringLiteral(":/Resources/imgs/eye_hide_48px.png")));
    // Nothing shows it: the password is never shown in clear.
    m_eye->hide();
    fields->addWidget(m_eye, 1, 2);
    frameLayout->addLayout(fields, 2, 0);

    auto *buttonRow = new QHBoxLayout();
    buttonRow->setObjectName(QStringLiteral("horizontalLayout_3"));
    buttonRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_save = new QToolButton(m_border);
    m_save->setObjectName(QStringLiteral("toolButton_save"));
    m_save->setText(tr("Save"));
    buttonRow->addWidget(m_save);
    frameLayout->addLayout(buttonRow, 3, 0);

    m_border->setAutoFillBackground(true);
    // As a Qt::Popup the window closes on a click outside it. Frameless and translucent, only the
    // border frame and its shadow are visible.
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    auto *shadow = new QGraphicsDropShadowEffect(m_border);
    // With no offset the shadow spreads evenly on all four sides, up to the blur radius of 9.
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(38, 78, 119, 127));
    shadow->setBlurRadius(9);
    m_border->setGraphicsEffect(shadow);
    setStyleSheet(PasswordStyle::styleSheet());

    connect(m_save, &QToolButton::clicked, this, &PasswordSavePopup::save);
    // The signal is overloaded in Qt 5, so the int version has to be named.
    connect(m_username, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) { onCurrentIndexChanged(index); });
    connect(m_close, &QToolButton::clicked, this, &QWidget::close);
    connect(m_eye, &QToolButton::clicked, this, &PasswordSavePopup::onEyeToggled);
}

PasswordSavePopup::~PasswordSavePopup()
{
    qDebug() << "PasswordSavePopup::~PasswordSavePopup";
}

// Pending set ---------------------------------------------------------------------------------

void PasswordSavePopup::addPendingPassword(const QString &frameUrl, const QString &username, const QString &password)
{
    // Done before the lookup because it also sets the site that a following setPendingState()
    // works on.
    m_currentSite = file_utils::getMainDomain(frameUrl);
    auto it = m_pending.find(m_currentSite);
    if (it == m_pending.end()) {
        PendingSite site;
        // A new site starts with this one entry and the default state and selection of
        // PendingSite.
        site.pending.append(PasswordInfo{username, password, frameUrl});
        m_pending.insert(m_currentSite, site);
        return;
    }
    // Entries are matched by name and by address reduced to host and port, not by full address. If
    // ann is captured on one path and then on another of the same host, there is still one entry,
    // with the newer password and the address it was first added with.
    const QString host = file_utils::normalizeUrl(frameUrl, true);
    for (PasswordInfo &entry : it->pending) {
        if (entry.username == username && file_utils::normalizeUrl(entry.frameUrl, true) == host) {
            entry.password = password;
            return;
        }
    }
    it->pending.append(PasswordInfo{username, password, frameUrl});
}

void PasswordSavePopup::setPendingState(int state)
{
    if (m_currentSite.isEmpty())
        return;
    auto it = m_pending.find(m_currentSite);
    if (it != m_pending.end())
        it->state = state;
}

// Returns the credential selected earlier, not the pending list. Without a current site or a
// record for it the result is 0 and out is left unchanged, so the caller must check the state
// before using it.
int PasswordSavePopup::currentPendingPassword(PasswordInfo &out) const
{
    if (m_currentSite.isEmpty())
        return 0;
    auto it = m_pending.constFind(m_currentSite);
    if (it == m_pending.constEnd())
        return 0;
    out.username = it->selectedUsername;
    out.password = it->selectedPassword;
    out.frameUrl = it->selectedFrameUrl;
    return it->state;
}

// Copies the values of the first entry at this address into the record, so the submitted
// credential stays readable even if the entry is later changed or removed. When nothing matches,
// the earlier selection stays.
bool PasswordSavePopup::selectPendingPassword(const QString &address)
{
    if (m_currentSite.isEmpty())
        return false;
    auto it = m_pending.find(m_currentSite);
    if (it == m_pending.end())
        return false;
    for (const PasswordInfo &entry : qAsConst(it->pending)) {
        if (entry.frameUrl == address) {
            it->selectedUsername = entry.username;
            it->selectedPassword = entry.password;
            it->selectedFrameUrl = entry.frameUrl;
            return true;
        }
    }
    return false;
}

void PasswordSavePopup::dropOtherPendingPasswords(const QString &hostAndPort)
{
    if (m_currentSite.isEmpty())
        return;
    // The loop below runs from the end so that removeAt does not shift the entries still to be
    // checked.
    auto it = m_pending.find(m_currentSite);
    if (it == m_pending.end())
        return;
    // Both sides reduced alike: an entry stays when it is on the same host and port.
    for (int i = it->pending.size() - 1; i >= 0; --i)
        if (file_utils::normalizeUrl(it->pending.at(i).frameUrl, true) != hostAndPort)
            it->pending.removeAt(i);
    // An empty record goes away together with its state and selection, and pendingSite() then
    // gives null for the site.
    if (it->pending.isEmpty())
        m_pending.erase(it);
}

// The pointer leads into m_pending, so it must not be kept across a call that adds or erases
// pending entries.
const PasswordSavePopup::PendingSite *PasswordSavePopup::pendingSite(const QString &site) const
{
    auto it = m_pending.constFind(site);
    return it == m_pending.constEnd() ? nullptr : &*it;
}

// Window --------------------------------------------------------------------------------------

int PasswordSavePopup::outerMargin() const
{
    // The left margin stands for all sides, so showUnder() fits as long as the four are equal.
    return m_outerLayout->contentsMargins().left();
}

void PasswordSavePopup::showUnder(const QPoint &buttonCorner)
{
    const int m = outerMargin();
    // Lines up the visible border, not the window, with the corner. With a margin of 9, a width of
    // 318 and the corner at (1000, 60) the window goes to (691, 51): its right edge is at 1009,
    // the border's at 1000, and the border starts at height 60.
    move(buttonCorner.x() + m - width(), buttonCorner.y() - m);
    show();
}

void PasswordSavePopup::onCurrentIndexChanged(const int &index)
{
    // Index -1 has no item data and reads as an empty string, which clears the password field.
    m_password->setText(m_username->itemData(index, kPasswordRole).toString());
}

void PasswordSavePopup::showEvent(QShowEvent *event)
{
    // Signals are off while the old rows go, so that clearing does not run onCurrentIndexChanged
    // for them.
    m_username->blockSignals(true);
    m_username->clear();
    m_username->clearEditText();
    m_username->blockSignals(false);
    m_password->clear();
    m_username->lineEdit()->setPlaceholderText(QString());
    m_password->setPlaceholderText(QString());
    // click() rather than setChecked(), because only a click emits clicked, and that is what puts
    // the icon and the hidden echo mode back.
    if (m_eye->isChecked())
        m_eye->click();

    // Stays -1 without a current site or pending entries; the box then has no current row and
    // save() does nothing.
    int select = -1;
    if (const PendingSite *site = m_currentSite.isEmpty() ? nullptr : pendingSite(m_currentSite)) {
        for (const PasswordInfo &entry : site->pending) {
            // Adding the first item to an empty box makes it current at once, before its role data
            // is set, so the password field is still empty after this.
            m_username->addItem(entry.username);
            const int row = m_username->count() - 1;
            m_username->setItemData(row, entry.password, kPasswordRole);
            m_username->setItemData(row, entry.frameUrl, kFrameRole);
            if (entry.username == site->selectedUsername)
                select = row;
        }
        // No row has the selected name, so the entry added last is taken: row 2 of three. With no
        // rows this gives -1 again.
        if (select < 0)
            select = m_username->count() - 1;
    }
    // The index may already be the right one, in which case no signal would come. The signal is
    // therefore blocked and the handler called directly, which fills the password once in either
    // case.
    m_username->blockSignals(true);
    m_username->setCurrentIndex(select);
    m_username->blockSignals(false);
    if (select >= 0)
        onCurrentIndexChanged(select);
    QFrame::showEvent(event);
    setFocus(Qt::ActiveWindowFocusReason);
    activateWindow();
}

// The order matters: the values are read, the signal is emitted while the entry is still pending,
// and then the entry is removed. The manager's slot runs within the emit and resets the state of
// the current site before this method goes on.
void PasswordSavePopup::save()
{
    const int i = m_username->currentIndex();
    if (i < 0)
        return;
    const QString frameUrl = m_username->itemData(i, kFrameRole).toString();
    // The name the box shows, a typed edit included.
    const QString username = m_username->currentText();
    const QString password = m_password->text();
    if (username.isEmpty() || password.isEmpty()) {
        // Hints only: never taken as a value, and the pop-up stays open for the missing one.
        if (username.isEmpty())
            m_username->lineEdit()->setPlaceholderText(tr("Please enter username"));
        if (password.isEmpty())
            m_password->setPlaceholderText(tr("Please enter password"));
        return;
    }
    // Keeps the row in step with an edited password, since the field is refilled from this role.
    m_username->setItemData(i, password, kPasswordRole);
    emit savePassword(frameUrl, username, password);
    if (!m_currentSite.isEmpty()) {
        // Looked up after the emit, not before, because the slots may have changed m_pending in
        // the meantime.
        auto it = m_pending.find(m_currentSite);
        if (it != m_pending.end()) {
            for (int k = it->pending.size() - 1; k >= 0; --k) {
                const PasswordInfo &entry = it->pending.at(k);
                // Compared with the name as typed: if ann was edited to anna, anna is saved and
                // the entry for ann stays pending.
                if (entry.frameUrl == frameUrl && entry.username == username)
                    it->pending.removeAt(k);
            }
            if (it->pending.isEmpty()) {
                // The iterator is invalid after the erase and is not used again.
                m_pending.erase(it);
                emit showSavePasswordPopup(false, false);
            }
        }
    }
    close();
}

// clicked passes the new checked state: true shows the text and the open eye, false hides both.
void PasswordSavePopup::onEyeToggled(bool checked)
{
    m_eye->setIcon(QIcon(checked ? QStringLiteral(":/Resources/imgs/eye_show_48px.png")
                                 : QStringLiteral(":/Resources/imgs/eye_hide_48px.png")));
    m_password->setEchoMode(checked ? QLineEdit::Normal : QLineEdit::Password);
}

void PasswordSavePopup::closeEvent(QCloseEvent *event)
{
    // Comes from here so that the close button, a finished save and a click outside the window all
    // report it.
    emit closed();
    QFrame::closeEvent(event);
}
