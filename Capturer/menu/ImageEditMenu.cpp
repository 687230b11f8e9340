/*
 * Builds the tool bar from a table and routes between its buttons, the sub-menus and the owner.
 * Checking a tool button emits paint with its tool and opens the sub-menu beside the bar;
 * unchecking hides it. Edits in a sub-menu come out as changed with the tool attached, and the
 * pen, fill and font queries read from the same sub-menu. The action buttons that end an edit emit
 * their signal first and reset the tool afterwards.
 */
#include "ImageEditMenu.h"

#include "ArrowEditMenu.h"
#include "ButtonGroup.h"
#include "EraseMenu.h"
#include "FontMenu.h"
#include "GraphMenu.h"
#include "IconButton.h"
#include "LineEditMenu.h"

ImageEditMenu::ImageEditMenu(QWidget *parent) : EditMenu(parent), group(new ButtonGroup(this))
{
    // Turns the group's state without a checked button into the tool NONE, so the owner stops
    // drawing.
    connect(group, &ButtonGroup::uncheckedAll, this, [this]() { emit paint(NONE); });
    const QSize buttonSize(height_, height_);
    const QSize icon(iconSize, iconSize);
    const auto makeButton = [&](const char *resource, bool checkable, const QString &tip) {
        auto *button = new IconButton(QPixmap(QString::fromLatin1(resource)), buttonSize, icon, checkable, this);
        button->setToolTip(tip);
        return button;
    };

    struct Tool {
        Graph graph;
        const char *icon;
        QString tip;
    };
    const Tool tools[] = {
        {RECTANGLE, ":/icon/res/rectangle", tr("Rectangle")}, {ELLIPSE, ":/icon/res/circle", tr("Ellipse")},
        {ARROW, ":/icon/res/arrow", tr("Arrow")},             {LINE, ":/icon/res/line", tr("Line")},
        {PENCIL, ":/icon/res/feather", tr("Pencil")},         {TEXT, ":/icon/res/text", tr("Text")},
        {MOSAIC, ":/icon/res/mosaic", tr("Mosaic")},          {ERASER, ":/icon/res/eraser", tr("Eraser")},
    };
    // Each tool gets a sub-menu of its own, even where two share a class, so rectangle and ellipse
    // keep separate pens.
    for (const Tool &tool : tools) {
        IconButton *button = makeButton(tool.icon, true, tool.tip);
        EditMenu *menu = nullptr;
        switch (tool.graph) {
        case RECTANGLE:
        case ELLIPSE: menu = new GraphMenu(this); break;
        case ARROW: menu = new ArrowEditMenu(this); break;
        case LINE:
        case PENCIL: menu = new LineEditMenu(this); break;
        case TEXT: menu = new FontMenu(this); break;
        // MOSAIC and ERASER end here, as both need just a brush width.
        default: menu = new EraseMenu(this); break;
        }
        menus.insert(tool.graph, menu);
        // A copy for the lambdas, which outlive the loop variable.
        const Graph graph = tool.graph;
        connect(menu, &EditMenu::changed, this, [this, graph]() { emit changed(graph); });
        connect(button, &QAbstractButton::toggled, this, [this, graph, menu](bool checked) {
            if (checked) {
                emit paint(graph);
                menu->show();
                const int step = height_ + 3;
                // Both bars are top-level windows, so these are screen coordinates. The step is 35
                // + 3 = 38: with the bar at y 500 the sub-menu opens at 538, or at 462 when it
                // goes above.
                menu->move(x(), subMenusAbove ? y() - step : y() + step);
            } else {
                menu->hide();
            }
        });
        group->addButton(button);
        addButton(button);
        buttons.insert(graph, button);
    }
    addSeparator();

    undo_ = makeButton(":/icon/res/undo", false, tr("Undo"));
    connect(undo_, &QAbstractButton::clicked, this, &ImageEditMenu::undo);
    addButton(undo_);
    redo_ = makeButton(":/icon/res/redo", false, tr("Redo"));
    connect(redo_, &QAbstractButton::clicked, this, &ImageEditMenu::redo);
    addButton(redo_);
    addSeparator();

    IconButton *pin = makeButton(":/icon/res/pin", false, tr("Pin to screen"));
    connect(pin, &QAbstractButton::clicked, this, [this]() {
        // The signal comes before the reset, so the owner's directly connected slots run while the
        // tool is still chosen.
        emit fix();
        reset();
    });
    addButton(pin);
    IconButton *saveButton = makeButton(":/icon/res/save", false, tr("Save"));
    connect(saveButton, &QAbstractButton::clicked, this, [this]() {
        emit save();
        reset();
    });
    addButton(saveButton);
    addSeparator();

    IconButton *close = makeButton(":/icon/res/wrong", false, tr("Close"));
    close->setNormalForeground(QColor(QStringLiteral("#ee0000")));
    close->setHoverForeground(QColor(QStringLiteral("#ee0000")));
    close->setHoverBackground(QColor(QStringLiteral("#d0d0d5")));
    connect(close, &QAbstractButton::clicked, this, [this]() {
        emit exit();
        reset();
    });
    // Added with addWidget because addButton would overwrite the hover background set above.
    addWidget(close);
    IconButton *complete = makeButton(":/icon/res/right", false, tr("Complete"));
    complete->setNormalForeground(QColor(QStringLiteral("#07b913")));
    complete->setHoverForeground(QColor(QStringLiteral("#07b913")));
    complete->setHoverBackground(QColor(QStringLiteral("#d0d0d5")));
    connect(complete, &QAbstractButton::clicked, this, [this]() {
        emit ok();
        reset();
    });
    addWidget(complete);

    // There is nothing to undo or redo yet; the owner switches these through disableUndo and
    // disableRedo.
    undo_->setEnabled(false);
    redo_->setEnabled(false);
}

// A tool without a sub-menu, such as NONE, gives a default pen.
QPen ImageEditMenu::pen(Graph graph) const
{
    EditMenu *menu = menus.value(graph);
    return menu ? menu->pen() : QPen();
}

void ImageEditMenu::setPen(Graph graph, QPen pen)
{
    // Widths below 1 are raised to 1, so a pen of width 0 arrives in the sub-menu as 1.
    if (pen.width() < 1)
        pen.setWidth(1);
    if (EditMenu *menu = menus.value(graph))
        menu->setPen(pen);
    // The base setter emits styleChanged, which the bar does not forward, so the owner is told
    // here.
    emit changed(graph);
}

void ImageEditMenu::setStyle(Graph graph, QPen pen, bool fill)
{
    if (pen.width() < 1)
        pen.setWidth(1);
    if (EditMenu *menu = menus.value(graph)) {
        // Only these two have a fill switch; for the other tools the fill argument is dropped.
        if (graph == RECTANGLE || graph == ELLIPSE)
            menu->setStyle(pen, fill);
        else
            menu->setPen(pen);
    }
    emit changed(graph);
}

bool ImageEditMenu::fill(Graph graph) const
{
    switch (graph) {
    case RECTANGLE:
    case ELLIPSE:
    case LINE:
    case PENCIL:
    case TEXT: return menus.value(graph)->fill();
    // Arrows count as filled whatever their sub-menu holds.
    case ARROW: return true;
    default: return false;
    }
}

QFont ImageEditMenu::font(Graph graph) const
{
    if (graph != TEXT)
        return QFont();
    // The cast holds because the constructor stores a FontMenu under TEXT.
    return static_cast<FontMenu *>(menus.value(TEXT))->font();
}

void ImageEditMenu::reset()
{
    group->uncheckAll();
}

void ImageEditMenu::disableUndo(bool val)
{
    undo_->setEnabled(!val);
}

void ImageEditMenu::disableRedo(bool val)
{
    redo_->setEnabled(!val);
}

void ImageEditMenu::paintGraph(Graph graph)
{
    // Checking the button runs the same toggled slot as a click, so paint is emitted and the
    // sub-menu opens.
    if (IconButton *button = buttons.value(graph))
        button->setChecked(true);
}
