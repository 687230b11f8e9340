/*
 * Runs the lock screen and the process-wide lock behind it. A typed password goes from the field
 * through LockPassword::matches, which checks it against the text Config holds, and a match clears
 * the shared Kv_LockState. That state tells its listeners and the application's lock signal, and
 * takes changes from the signal in turn, with guards that end the loop. The second page checks the
 * old password and stores a digest of the new one, then a timer leads back to the unlock page.
 * Both pages share one timer that clears their messages.
 */
#include "Kv_Widget_Locked.h"

#include "Config.h"
#include "DialogResources.h"
#include "KvUiSupport.h"
#include "Kv_UtilsHelper.h"
#include "ZNMessageBox.h"
#include "ui_Kv_Widget_Locked.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QEvent>
#include <QFile>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPasswordDigestor>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>

#include <mutex>

// Q_INIT_RESOURCE declares a function of its own, so it has to be expanded outside any namespace;
// inside KvUi the name would not link.
static void registerLockResources() { Q_INIT_RESOURCE(lock); }

namespace KvUi {
// The lock screen's, page dock's and notify bar's own images and rules (kv_ui is static).
void initLockResources()
{
    static std::once_flag once;
    // Each lock screen and each page dock calls this when it is made; the flag makes the calls
    // after the first do nothing.
    std::call_once(once, registerLockResources);
}
} // namespace KvUi

// ---- process-wide lock ------------------------------------------------------------------------

static const char kAppLockSignal[] = "lockMainWindow(bool)";

// Looks the signal up by its text at run time, so this code needs no application header and also
// works under a plain QApplication. The text must stay in Qt's normalised form, without spaces or
// argument names, or the lookup fails. Without an application object the answer is false.
static bool applicationHasLockSignal()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && app->metaObject()->indexOfSignal(kAppLockSignal) >= 0;
}

Kv_LockState::Kv_LockState(QObject* parent) : QObject(parent)
{
    // The string form of connect is needed because the signal's class is unknown here; its name
    // must agree with kAppLockSignal.
    if (applicationHasLockSignal())
        connect(QCoreApplication::instance(), SIGNAL(lockMainWindow(bool)), this, SLOT(onApplicationLock(bool)));
}

Kv_LockState* Kv_LockState::instance()
{
    // Lives as long as the application object, so it hears every lock and unlock of this run.
    static QPointer<Kv_LockState> state;
    // The state is a child of the application object and dies with it. QPointer then reads as
    // null, so a later call makes a new state instead of using a dangling pointer.
    if (!state)
        state = new Kv_LockState(QCoreApplication::instance());
    return state;
}

void Kv_LockState::apply(bool lock)
{
    // A repeated value ends here. This gives one lockedChanged per real change and stops the echo
    // that comes back from the application's signal.
    if (locked_ == lock)
        return;
    // Stored before the emit, so a slot that asks isLocked() already gets the new answer.
    locked_ = lock;
    emit lockedChanged(lock);
}

// Changes the state first, then emits the application's signal. Locking an unlocked browser sets
// locked_, emits lockedChanged(true) and then lockMainWindow(true); that returns through
// onApplicationLock(true), where apply finds the value equal and stops.
void Kv_LockState::setLocked(bool lock)
{
    apply(lock);
    if (forwarding_ || !applicationHasLockSignal())
        return;
    // A slot of lockMainWindow may call setLocked again; the flag lets that call change the state
    // without emitting the signal a second time. The direct connection keeps the whole emission
    // inside the flag's lifetime.
    forwarding_ = true;
    QMetaObject::invokeMethod(QCoreApplication::instance(), "lockMainWindow", Qt::DirectConnection, Q_ARG(bool, lock));
    forwarding_ = false;
}

void Kv_LockState::onApplicationLock(bool lock) { apply(lock); }

// ---- stored form --------------------------------------------------------------------------------

namespace {
const QString kDigestTag = QStringLiteral("pbkdf2-sha256");
constexpr int kIterations = 100000;
constexpr int kSaltBytes = 16;
constexpr int kDigestBytes = 32;
// A stored count above this is not ours; refusing it keeps a damaged value from freezing the check.
constexpr int kMaxIterations = 10000000;

struct ParsedDigest {
    int iterations = 0;
    QByteArray salt;
    QByteArray digest;
};

// Takes the text apart at '$', which is not in the base64 alphabet, so a valid value has exactly
// four parts. It writes to |out| after every check has passed; on false |out| is unchanged.
bool parseDigest(const QString& stored, ParsedDigest* out)
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts.at(0) != kDigestTag)
        return false;
    bool ok = false;
    const int iterations = parts.at(1).toInt(&ok);
    if (!ok || iterations < 1 || iterations > kMaxIterations)
        return false;
    // The strict option turns a stray character into a failure, where the default would skip it
    // and decode other bytes. An empty digest must be refused too: deriving zero bytes would
    // compare equal for any password.
    const auto salt = QByteArray::fromBase64Encoding(parts.at(2).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const auto digest = QByteArray::fromBase64Encoding(parts.at(3).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!salt || !digest || salt.decoded.isEmpty() || digest.decoded.isEmpty())
        return false;
    out->iterations = iterations;
    out->salt = salt.decoded;
    out->digest = digest.decoded;
    return true;
}

QByteArray derive(const QString& password, const QByteArray& salt, int iterations, int length)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, iterations,
                                              quint64(length));
}
} // namespace

// Each call draws a new salt, so the same password gives a different text each time and two stored
// values can't be compared as strings; use matches. With 16 salt bytes (24 base64 characters) and
// 32 digest bytes (44), the result is 13+1+6+1+24+1+44 = 90 characters long.
QString LockPassword::makeDigest(const QString& password)
{
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    // Fills the buffer as four 32-bit words, so kSaltBytes must stay a multiple of 4 or the last
    // bytes would be left uninitialised.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), kSaltBytes / 4);
    const QByteArray digest = derive(password, salt, kIterations, kDigestBytes);
    return kDigestTag + QLatin1Char('$') + QString::number(kIterations) + QLatin1Char('$')
           + QString::fromLatin1(salt.toBase64()) + QLatin1Char('$') + QString::fromLatin1(digest.toBase64());
}

bool LockPassword::isDigest(const QString& stored)
{
    ParsedDigest parsed;
    return parseDigest(stored, &parsed);
}

bool LockPassword::matches(const QString& typed, const QString& stored)
{
    ParsedDigest parsed;
    if (!parseDigest(stored, &parsed))
        return typed == stored; // the shipped default, or a value an earlier version kept as text
    // Iterations and length come from the stored value, not from the constants above, so digests
    // already stored still match after the constants are changed.
    return derive(typed, parsed.salt, parsed.iterations, parsed.digest.size()) == parsed.digest;
}

// ---- lock screen --------------------------------------------------------------------------------

static bool defaultPasswordInForce()
{
    const QString stored = Config::getLockAppPassword();
    // A digest check costs a PBKDF2 run: every window's lock screen asks on each show.
    static QString lastStored;
    static bool lastAnswer = false;
    // The null test marks the first call: a null QString compares equal to an empty one, so an
    // empty stored value would otherwise get the initial false without a check. After that, the
    // answer is worked out again when the stored text changes.
    if (lastStored.isNull() || stored != lastStored) {
        lastAnswer = LockPassword::matches(Config::defaultLockAppPassword(), stored);
        lastStored = stored;
    }
    return lastAnswer;
}

Kv_Widget_Locked::Kv_Widget_Locked(bool inPrivate, QWidget* parent)
    : QWidget(parent), ui(nullptr), inPrivate_(inPrivate), messageTimer_(new QTimer(this)), backTimer_(new QTimer(this))
{
    KvUi::initResources();
    KvUi::initDialogResources();
    KvUi::initLockResources();
    // Creates the shared state now, so that it hears the application's lock signal from here on,
    // even if nobody has asked for it yet.
    Kv_LockState::instance();
    ui = new Ui::Kv_Widget_Locked;
    // The on_..._clicked slots have no connect below: the code uic generates ties them to their
    // buttons by object name, so a slot and its button must be renamed together.
    ui->setupUi(this);
    // A QWidget subclass paints a style sheet background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground, true);
    QFile rules(QStringLiteral(":/Resources/styleSheets/lock.qss"));
    if (rules.open(QIODevice::ReadOnly))
        setStyleSheet(QString::fromUtf8(rules.readAll()));

    // The object name in the selector keeps the card look on the frame itself; labels are QFrames
    // too and would inherit a bare QFrame rule.
    const QString card = QStringLiteral("QFrame#%1{background-color:rgba(255,255,255,200);border-radius:10px;}");
    ui->frame->setStyleSheet(card.arg(QStringLiteral("frame")));
    ui->frame_2->setStyleSheet(card.arg(QStringLiteral("frame_2")));
    for (QFrame* frame : {ui->frame, ui->frame_2}) {
        // An effect belongs to one widget at a time, so each frame needs its own.
        auto* shadow = new QGraphicsDropShadowEffect(frame);
        shadow->setBlurRadius(10);
        shadow->setOffset(0, 0);
        shadow->setColor(Qt::gray);
        frame->setGraphicsEffect(shadow);
    }

    // Page 0 unlocks and page 1 changes the password; the slots below use these numbers.
    ui->stackedWidget->setCurrentIndex(0);
    ui->labelPswdError->setText(QStringLiteral(" "));
    ui->lineEdit->installEventFilter(this);

    messageTimer_->setObjectName(QStringLiteral("messageTimer"));
    messageTimer_->setSingleShot(true);
    messageTimer_->setInterval(3000);
    connect(messageTimer_, &QTimer::timeout, this, [this] {
        ui->labelPswdError->setText(QStringLiteral(" "));
        ui->labelChangeError->setText(QStringLiteral(" "));
    });
    backTimer_->setObjectName(QStringLiteral("backTimer"));
    backTimer_->setSingleShot(true);
    backTimer_->setInterval(1000);
    connect(backTimer_, &QTimer::timeout, this, &Kv_Widget_Locked::showUnlockPage);

    connect(ui->btnOk, &QPushButton::clicked, this, &Kv_Widget_Locked::onBtnOkClicked);
    // Typing removes the old error at once, without waiting for the 3-second timer.
    connect(ui->lineEdit, &QLineEdit::textChanged, this, [this] { ui->labelPswdError->setText(QStringLiteral(" ")); });
    connect(ui->lineEdit, &QLineEdit::returnPressed, this, &Kv_Widget_Locked::onBtnOkClicked);
    for (QLineEdit* edit : {ui->lineEditOriginalPassword, ui->lineEditNewPassword, ui->lineEditNewPassAgain})
        connect(edit, &QLineEdit::textChanged, this, &Kv_Widget_Locked::onChangePassUiOperated);
}

// Frees the struct of pointers; the widgets it points to are children of this one and go with it.
Kv_Widget_Locked::~Kv_Widget_Locked() { delete ui; }

bool Kv_Widget_Locked::isAppLocked() { return Kv_LockState::instance()->isLocked(); }

void Kv_Widget_Locked::lockApp(bool lock) { Kv_LockState::instance()->setLocked(lock); }

void Kv_Widget_Locked::onBtnOkClicked()
{
    // Passwords are trimmed here and before they are stored, so " abc " unlocks what was set as
    // "abc". Both places must keep doing the same.
    const QString typed = ui->lineEdit->text().trimmed();
    if (LockPassword::matches(typed, Config::getLockAppPassword())) {
        messageTimer_->stop();
        ui->labelPswdError->setText(QStringLiteral(" "));
        // Nothing here hides the widget: unlocking just changes the shared state, and its
        // listeners react.
        Kv_LockState::instance()->setLocked(false);
        return;
    }
    showPasswordError();
}

void Kv_Widget_Locked::showPasswordError()
{
    ui->labelPswdError->setText(tr("password error!"));
    ui->labelPswdError->show();
    // A new message gets its full time: the running countdown starts again.
    messageTimer_->start();
}

void Kv_Widget_Locked::showChangeError(const QString& message)
{
    ui->labelChangeError->setText(message);
    // The button comes back with the next edit of a field, through onChangePassUiOperated, so the
    // same rejected input isn't sent twice in a row.
    ui->btnChangeOk->setEnabled(false);
    messageTimer_->start();
}

void Kv_Widget_Locked::on_btnChangePassword_clicked()
{
    // A return still pending from an earlier change would otherwise switch the page away while the
    // user types.
    backTimer_->stop();
    ui->stackedWidget->setCurrentIndex(1);
    ui->lineEditOriginalPassword->clear();
    ui->lineEditNewPassword->clear();
    ui->lineEditNewPassAgain->clear();
    ui->labelChangeError->setText(QStringLiteral(" "));
    ui->btnChangeOk->setEnabled(false);
    ui->btnChangeCancel->setEnabled(true);
    ui->labelChangeSucceed->hide();
    ui->lineEditOriginalPassword->setFocus(Qt::OtherFocusReason);
}

void Kv_Widget_Locked::onChangePassUiOperated(const QString&)
{
    // Trimmed like the values that get stored, so a field of spaces counts as empty and an empty
    // password can't be set.
    ui->btnChangeOk->setEnabled(!ui->lineEditOriginalPassword->text().trimmed().isEmpty()
                                && !ui->lineEditNewPassword->text().trimmed().isEmpty()
                                && !ui->lineEditNewPassAgain->text().trimmed().isEmpty());
}

void Kv_Widget_Locked::on_btnChangeOk_clicked()
{
    const QString oldPassword = ui->lineEditOriginalPassword->text().trimmed();
    const QString newPassword = ui->lineEditNewPassword->text().trimmed();
    const QString again = ui->lineEditNewPassAgain->text().trimmed();
    // The checks run in this order and the first failure is the one shown; nothing is stored until
    // all three pass.
    if (!LockPassword::matches(oldPassword, Config::getLockAppPassword())) {
        showChangeError(tr("original password error!"));
        return;
    }
    if (oldPassword == newPassword) {
        showChangeError(tr("new password equals original passsword!"));
        return;
    }
    if (newPassword != again) {
        showChangeError(tr("new password not equqals new2!"));
        return;
    }
    Config::setLockAppPassword(LockPassword::makeDigest(newPassword));
    messageTimer_->stop();
    ui->labelChangeError->setText(QStringLiteral(" "));
    ui->labelChangeSucceed->show();
    ui->btnChangeOk->setEnabled(false);
    // For the second until backTimer_ fires, the success label stays up and neither button can be
    // pressed.
    ui->btnChangeCancel->setEnabled(false);
    // The stored text is new, so the cached answer is worked out again; the hint remains if the
    // chosen password is the initial one.
    updatePlaceholder();
    backTimer_->start();
}

void Kv_Widget_Locked::on_btnChangeCancel_clicked()
{
    backTimer_->stop();
    showUnlockPage();
}

// Back from changing the password: the user types the password next, so the field takes the keys.
void Kv_Widget_Locked::showUnlockPage()
{
    ui->stackedWidget->setCurrentIndex(0);
    ui->lineEdit->setFocus(Qt::OtherFocusReason);
}

void Kv_Widget_Locked::on_btnForget_clicked()
{
    ZNMessageBox::showMessage(this, tr("tip"),
                              tr("If you forget the password, please contact the administrator to reset the password!"),
                              tr("OK"));
}

void Kv_Widget_Locked::updatePlaceholder()
{
    QString text = tr("Input password to unlock.");
    // The initial password itself is never shown: only that it still applies.
    if (defaultPasswordInForce())
        text += tr(" The initial password is in force.");
    ui->lineEdit->setPlaceholderText(text);
}

bool Kv_Widget_Locked::eventFilter(QObject* watched, QEvent* event)
{
    // The field gets a Show event with the lock screen and again when its page returns, so the
    // hint follows changes made from other windows. The event is passed on, not consumed.
    if (watched == ui->lineEdit && event->type() == QEvent::Show)
        updatePlaceholder();
    return QWidget::eventFilter(watched, event);
}

void Kv_Widget_Locked::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QColor band;
    // Private mode wins over the accent colour, so such a window keeps its dark band on every
    // desktop setting.
    if (inPrivate_)
        band = QColor(QStringLiteral("#1B1B1B"));
    else if (Kv_UtilsHelper::IsColorPrevalence())
        band = palette().color(QPalette::Highlight); // the desktop's accent colour
    else
        band = QColor(QStringLiteral("#CECECE"));
    QWidget* top = window();
    band.setAlphaF(top && top->isActiveWindow() ? 1.0 : 0.7);
    // Logical pixels: the painter already scales by the device pixel ratio.
    QPainter painter(this);
    // Drawn after the base class, thus over the background; child widgets paint later and stay on
    // top.
    painter.fillRect(QRect(0, 0, width(), 32), band);
}

void Kv_Widget_Locked::showEvent(QShowEvent* event)
{
    // Text left from the last time must not reappear when the browser is locked again. The visible
    // page is not changed here.
    ui->lineEdit->clear();
    ui->lineEditOriginalPassword->clear();
    ui->lineEditNewPassword->clear();
    ui->lineEditNewPassAgain->clear();
    ui->btnChangeCancel->setEnabled(true);
    QWidget::showEvent(event);
}

void Kv_Widget_Locked::changeEvent(QEvent* event)
{
    // The band's alpha follows the window's activation; the palette alone may not repaint it.
    if (event->type() == QEvent::ActivationChange)
        update();
    QWidget::changeEvent(event);
}
