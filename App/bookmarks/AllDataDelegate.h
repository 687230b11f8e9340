#pragma once
// Paints the rows of the history pane's tree: day rows in bold, every row 10 pixels taller, and a
// delete button in the time cell of the hovered visit row, whose left press is reported through
// itemCloseClicked. GUI thread.
#include <QStyledItemDelegate>

class AllDataDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit AllDataDelegate(QObject* parent = nullptr);
    ~AllDataDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // The delete button's square inside a cell.
    static QRect buttonRect(const QRect& cell);

signals:
    // index: the pressed time cell in the view's model; parent: its day row. The row may be gone
    // once the signal returns.
    void itemCloseClicked(QModelIndex index, QModelIndex parent);
};
