#include "PageWidgets.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QToolButton>

Kv_Control_FindBar::Kv_Control_FindBar(QWidget* parent)
    : QWidget(parent), edit_(new QLineEdit(this)), result_(new QLabel(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    auto* upButton = new QToolButton(this);
    upButton->setArrowType(Qt::UpArrow);
    auto* downButton = new QToolButton(this);
    downButton->setArrowType(Qt::DownArrow);
    auto* closeButton = new QToolButton(this);
    closeButton->setText(QStringLiteral("x"));
    layout->addWidget(edit_);
    layout->addWidget(result_);
    layout->addWidget(upButton);
    layout->addWidget(downButton);
    layout->addWidget(closeButton);
    connect(edit_, &QLineEdit::textChanged, this, [this](const QString& t) { emit search(t, false); });
    connect(edit_, &QLineEdit::returnPressed, this, [this] { emit down(edit_->text(), false); });
    connect(upButton, &QToolButton::clicked, this, [this] { emit up(edit_->text(), false); });
    connect(downButton, &QToolButton::clicked, this, [this] { emit down(edit_->text(), false); });
    connect(closeButton, &QToolButton::clicked, this, [this] {
        hide();
        emit stop();
    });
}

void Kv_Control_FindBar::setFindResult(int activeMatch, int count)
{
    result_->setText(QStringLiteral("%1/%2").arg(activeMatch).arg(count));
}

QString Kv_Control_FindBar::text() const { return edit_->text(); }
void Kv_Control_FindBar::setText(const QString& text) { edit_->setText(text); }
QString Kv_Control_FindBar::resultText() const { return result_->text(); }

Kv_Control_FindBar2::Kv_Control_FindBar2(QWidget* parent) : Kv_Control_FindBar(parent) {}

Kv_Popup_SiteInfo::Kv_Popup_SiteInfo(QWidget* parent) : QWidget(parent, Qt::Popup) {}

Kv_Widget_PageDock::Kv_Widget_PageDock(QWidget* owner) : QDockWidget(owner)
{
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
}

void Kv_Widget_PageDock::setTitle(const QString& text) { setWindowTitle(text); }

void Kv_Widget_PageDock::setDockArea(Qt::DockWidgetArea area)
{
    if (auto* window = qobject_cast<QMainWindow*>(parentWidget()))
        window->addDockWidget(area, this);
    show();
}

void Kv_Widget_PageDock::closeDock()
{
    closingFromCode_ = true;
    close();
    closingFromCode_ = false;
}

void Kv_Widget_PageDock::closeEvent(QCloseEvent* event)
{
    closedByUser_ = !closingFromCode_;
    emit onClosing();
    QDockWidget::closeEvent(event);
    emit onClosed();
}

void Kv_Widget_PageDock::showEvent(QShowEvent* event)
{
    closedByUser_ = false;
    QDockWidget::showEvent(event);
}
