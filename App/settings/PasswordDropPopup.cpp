/*
 * Shows saved credentials in a frameless window under a login field and fills the chosen one into
 * the web frame. showPasswords rebuilds the model and stores page, frame and anchor, and placeAt
 * then derives the window geometry from the anchor and the row count. A press on a row travels
 * from the delegate to choose, which reads the frame's address again and runs the fill script only
 * if it still matches the stored one. The window closes after a press whether or not anything was
 * filled.
 */
#include "PasswordDropPopup.h"

#include "Page.h"
#include "PasswordDelegate.h"
#include "PasswordManager.h"
#include "PasswordStyle.h"
#include "QCefView.h"
#include "cef_browser.h"

#include <QDebug>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QListView>
#include <QMoveEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace {
const int kUsernameRole = Qt::UserRole + 1;
const int kPasswordRole = Qt::UserRole + 2;
// Must equal the delegate's m_rowHeight, since placeAt multiplies it by the row count; rows beyond
// kMaxRows are reached by scrolling.
const int kRowHeight = 50;
const int kMaxRows = 3;
} // namespace

PasswordDropPopup::PasswordDropPopup(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("PasswordDropPopup"));
    resize(337, 175);
    setWindowTitle(QStringLiteral("Frame"));

    m_outerLayout = new QGridLayout(this);
    m_outerLayout->setObjectName(QStringLiteral("gridLayout"));
    const QMargins defaults = m_outerLayout->contentsMargins();
    // The top margin is 0 so that the list starts right under the field; placeAt makes up for the
    // side margins by widening the window.
    m_outerLayout->setContentsMargins(defaults.left(), 0, defaults.right(), 9);
    auto *border = new QFrame(this);
    border->setObjectName(QStringLiteral("frame_border"));
    border->setFrameShape(QFrame::StyledPanel);
    border->setFrameShadow(QFrame::Raised);
    m_outerLayout->addWidget(border, 0, 0);

    auto *frameLayout = new QVBoxLayout(border);
    frameLayout->setObjectName(QStringLiteral("verticalLayout"));
    frameLayout->setSpacing(2);
    frameLayout->setContentsMargins(0, 4, 0, 4);
    m_list = new QListView(border);
    m_list->setObjectName(QStringLiteral("listView"));
    // As low as one row: the list is sized by its rows, not by the view's own minimum.
    m_list->setMinimumHeight(kRowHeight);
    frameLayout->addWidget(m_list);
    m_manage = new QPushButton(tr("Manage password"), border);
    m_manage->setObjectName(QStringLiteral("pushButton_manage_password"));
    m_manage->setMinimumHeight(35);
    frameLayout->addWidget(m_manage);

    border->setAutoFillBackground(true);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    auto *shadow = new QGraphicsDropShadowEffect(border);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(38, 78, 119, 127));
    shadow->setBlurRadius(9);
    border->setGraphicsEffect(shadow);
    setStyleSheet(PasswordStyle::styleSheet());

    // The list is the parent of model and delegate and so frees them; setModel and setItemDelegate
    // take no ownership.
    m_model = new QStandardItemModel(m_list);
    m_delegate = new PasswordDelegate(m_list);
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setMouseTracking(true);

    connect(m_delegate, &PasswordDelegate::indexClicked, this, &PasswordDropPopup::choose);
    connect(m_manage, &QPushButton::clicked, this, [this] {
        emit onManageClicked();
        close();
    });
}

PasswordDropPopup::~PasswordDropPopup()
{
    qDebug() << "PasswordDropPopup::~PasswordDropPopup";
}

void PasswordDropPopup::showPasswords(const QRect &anchor, QList<PasswordSavePopup::PasswordInfo> list, Page *page,
                                      qint64 frameId, int anchorHeight)
{
    m_model->clear();
    for (const PasswordSavePopup::PasswordInfo &info : list) {
        auto *item = new QStandardItem;
        item->setData(info.username, kUsernameRole);
        item->setData(info.password, kPasswordRole);
        item->setEditable(false);
        m_model->appendRow(item);
    }
    m_page = page;
    m_frameId = frameId;
    m_anchor = anchor;
    m_anchorHeight = anchorHeight;
    // Has to follow the assignments of m_page and m_frameId, which currentFrameUrl reads.
    m_frameUrl = currentFrameUrl();
    if (isVisible()) {
        placeAt(false);
    } else {
        // Placed before it is mapped too, so the window manager takes the position as given.
        placeAt(true);
        show();
    }
}

void PasswordDropPopup::closeIfOutside(const QPoint &globalPos)
{
    // The area is stretched upwards by the field's height: a window at y = 300, 175 high, with a
    // field of 30 gives an area from y = 270 with height 205.
    const QRect area(x(), y() - m_anchorHeight, width(), height() + m_anchorHeight);
    if (!area.contains(globalPos))
        close();
}

void PasswordDropPopup::showEvent(QShowEvent *event)
{
    placeAt(true);
    QFrame::showEvent(event);
}

void PasswordDropPopup::placeAt(bool resize)
{
    m_outerLayout->activate();
    const int rows = qMin(m_model->rowCount(), kMaxRows);
    // The difference of the two heights is everything around the list, such as margins and button,
    // and is current only after activate(). If that is 54, two rows give 2 * 50 + 54 = 154, and
    // five rows are capped at 3 * 50 + 54 = 204.
    const int h = rows * kRowHeight + (height() - m_list->height());
    const int m = m_outerLayout->contentsMargins().left();
    // Set before the window moves, because moveEvent compares against it. The limit of two
    // corrections keeps the popup from fighting a window manager without end.
    m_wantedPos = QPoint(m_anchor.x() - m, m_anchor.bottom() + 1);
    m_corrections = 2;
    if (!resize)
        move(m_anchor.x() - m, m_anchor.bottom() + 1);
    else
        setGeometry(m_anchor.x() - m, m_anchor.bottom() + 1, m_anchor.width() + 2 * m, h);
}

void PasswordDropPopup::moveEvent(QMoveEvent *event)
{
    QFrame::moveEvent(event);
    // A window manager may place a re-shown tool window by a rule of its own; the list belongs
    // under its field.
    if (isVisible() && m_corrections > 0 && pos() != m_wantedPos) {
        // Counted down before the move, since move() can enter this handler again.
        --m_corrections;
        move(m_wantedPos);
    }
}

QString PasswordDropPopup::currentFrameUrl() const
{
    // m_page turns null by itself when the page is destroyed, and a frame id of 0 counts as no
    // frame.
    if (!m_page || !m_page->cefViewWidget() || !m_frameId)
        return QString();
    CefRefPtr<CefBrowser> browser = m_page->GetBrowser();
    CefRefPtr<CefFrame> frame = browser ? browser->GetFrame(m_frameId) : nullptr;
    return frame ? QString::fromStdString(frame->GetURL().ToString()) : QString();
}

void PasswordDropPopup::choose(const QModelIndex &index)
{
    const QString username = index.data(kUsernameRole).toString();
    const QString password = index.data(kPasswordRole).toString();
    const QString frameUrl = currentFrameUrl();
    // Only into the document the list was made for: after a navigation to another site the
    // frame is not the one the user picked a credential for.
    if (!frameUrl.isEmpty() && PasswordManager::sameOrigin(frameUrl, m_frameUrl)) {
        QSharedPointer<PasswordManager> manager = PasswordManager::instance();
        const QString script = manager->fillScript(username, password, m_frameUrl);
        // With an empty script nothing is run and no pending password is recorded.
        if (!script.isEmpty()) {
            m_page->cefViewWidget()->executeJavascript(m_frameId, script, frameUrl, 0);
            manager->setPendingPassword(frameUrl, username, password);
        }
    }
    close();
}
