/*
 * Keeps a combo box open in the cells it paints and stores the chosen text in the model. The first
 * paint() of a cell makes the view call createEditor(), which fills the box from the hash under
 * Qt::UserRole; a choice then travels through commitData to setModelData().
 */
#include "ComboBoxDelegate.h"

#include <QAbstractItemView>
#include <QComboBox>

void ComboBoxDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem cell(option);
    cell.state &= ~QStyle::State_HasFocus;
    QStyledItemDelegate::paint(painter, cell, index);
    // The combo box stays open on every brand cell.
    if (auto* view = qobject_cast<QAbstractItemView*>(const_cast<QWidget*>(option.widget))) {
        if (!view->isPersistentEditorOpen(index))
            view->openPersistentEditor(index);
    }
}

QWidget* ComboBoxDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    Q_UNUSED(option);
    auto* box = new QComboBox(parent);
    box->setStyleSheet(QStringLiteral("QComboBox {border: none;color:#666666;}"));
    const QVariantHash brands = index.data(Qt::UserRole).toHash();
    for (auto it = brands.constBegin(); it != brands.constEnd(); ++it)
        box->addItem(it.key(), it.value());
    box->setCurrentIndex(box->count() > 0 ? 0 : -1);
    // activated fires for a user's choice and not for setCurrentIndex() above, so opening an
    // editor writes nothing to the model.
    connect(box, QOverload<int>::of(&QComboBox::activated), this, [this, box](int) {
        emit const_cast<ComboBoxDelegate*>(this)->commitData(box);
    });
    return box;
}

// Left empty so that a refresh by the view does not disturb the entry selected in the box.
void ComboBoxDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    Q_UNUSED(editor);
    Q_UNUSED(index);
}

void ComboBoxDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* box = qobject_cast<QComboBox*>(editor))
        model->setData(index, box->currentText(), Qt::DisplayRole);
}

void ComboBoxDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    Q_UNUSED(index);
    editor->setGeometry(option.rect);
}
