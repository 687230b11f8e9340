/*
 * Completes typed text from a list of records and shows the matches in a drop-down under the bar.
 * byText holds the records' positions sorted by text, so OnTextEdited finds all matches of a
 * prefix side by side and then puts them back into record order. keyPressEvent walks through the
 * matches and decides whether the best one is filled in while typing. records and byText must
 * change together: whoever replaces records calls indexRecords next.
 */
#include "Kv_Control_AddressBar.h"

#include "AddressBarCompleter.h"

#include <QFocusEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <numeric>
#include <vector>

Kv_Control_AddressBar::Kv_Control_AddressBar(bool isInprivate, QStringList records, QWidget* parent)
    : QFrame(parent), isInprivate(isInprivate), records(records)
{
    // Has no parent, so the destructor deletes it.
    dropDown = new AddressBarCompleter();
    dropDown->clearButton()->setText(tr("Clear all"));
    setMinimumHeight(28);
    edit = new QLineEdit(this);
    setFocusProxy(edit);
    shadow = new QGraphicsDropShadowEffect(this);
    shadow->setOffset(0, 0);
    setShadowColor(false);
    shadow->setBlurRadius(6);
    setGraphicsEffect(shadow);
    layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 1, 3, 1);
    layout->setSpacing(1);
    layout->addWidget(edit);

    connect(edit, &QLineEdit::cursorPositionChanged, this, &Kv_Control_AddressBar::cursorPositionChanged);
    connect(edit, &QLineEdit::editingFinished, this, &Kv_Control_AddressBar::editingFinished);
    connect(edit, &QLineEdit::returnPressed, this, &Kv_Control_AddressBar::returnPressed);
    connect(edit, &QLineEdit::selectionChanged, this, &Kv_Control_AddressBar::selectionChanged);
    connect(edit, &QLineEdit::textChanged, this, &Kv_Control_AddressBar::textChanged);
    connect(edit, &QLineEdit::textEdited, this, &Kv_Control_AddressBar::textEdited);

    edit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    edit->setPlaceholderText(tr("Search or enter a URL"));
    indexRecords(0);
    dropDown->updateData(records);
    // Connected after the other textEdited connection. Qt calls receivers in the order they were
    // connected, so that one runs before the matches are looked up.
    connect(edit, &QLineEdit::textEdited, this, &Kv_Control_AddressBar::OnTextEdited);
    connect(dropDown, &AddressBarCompleter::completeText, this, &Kv_Control_AddressBar::completeText);
    setFocusPolicy(Qt::ClickFocus);
    edit->installEventFilter(this);
}

Kv_Control_AddressBar::~Kv_Control_AddressBar() { delete dropDown; }

// A button put at the front goes before those put there earlier, so the last one added stands
// leftmost.
void Kv_Control_AddressBar::addButton(QWidget* button, bool atEnd)
{
    if (atEnd)
        layout->addWidget(button);
    else
        layout->insertWidget(0, button);
}

void Kv_Control_AddressBar::setRecords(const QStringList& list)
{
    // The usual change is one text appended: only the new ones are put into the order.
    bool appended = list.size() >= records.size();
    // One differing text, or a shorter list, means the old positions no longer hold and everything
    // is sorted again. Going from (a, b) to (a, b, c) gives from = 2.
    for (int i = 0; appended && i < records.size(); ++i)
        appended = list.at(i) == records.at(i);
    const int from = appended ? records.size() : 0;
    records = list;
    indexRecords(from);
}

// Equal texts are ordered by position, which gives duplicates a definite place: the records (b, a,
// b) yield 1, 0, 2. With from at 0 the order is built anew; otherwise positions below from must
// still name the same texts, or the binary search below works on an unsorted list.
void Kv_Control_AddressBar::indexRecords(int from)
{
    auto less = [this](int a, int b) { return records.at(a) < records.at(b) || (records.at(a) == records.at(b) && a < b); };
    if (from == 0) {
        byText.resize(records.size());
        std::iota(byText.begin(), byText.end(), 0);
        std::sort(byText.begin(), byText.end(), less);
        return;
    }
    for (int pos = from; pos < records.size(); ++pos)
        byText.insert(std::upper_bound(byText.begin(), byText.end(), pos, less), pos);
}

// Counts all matches, also those whose rows the view has not fetched.
int Kv_Control_AddressBar::completerRowCount() const { return dropDown->model()->matchCount(); }

QString Kv_Control_AddressBar::text() const { return edit->text(); }
void Kv_Control_AddressBar::setText(const QString& text) { edit->setText(text); }
void Kv_Control_AddressBar::setCursorPosition(int pos) { edit->setCursorPosition(pos); }
void Kv_Control_AddressBar::setSelection(int start, int length) { edit->setSelection(start, length); }

void Kv_Control_AddressBar::setScale(double, double yRatio) { setMinimumHeight(int(28 * yRatio)); }

void Kv_Control_AddressBar::setShadowColor(bool focused)
{
    if (focused)
        shadow->setColor(isInprivate ? QColor(255, 255, 255) : QColor(0x42, 0x85, 0xF4));
    else
        shadow->setColor(isInprivate ? QColor(255, 255, 255, 70) : QColor(0, 0, 0, 50));
}

void Kv_Control_AddressBar::OnTextEdited(QString text)
{
    if (text.isEmpty()) {
        dropDown->hide();
        // With the old rows left, the next address entered would count as completed and go
        // unrecorded.
        dropDown->updateData(QStringList());
        return;
    }
    // Matches in record order (oldest first), as a scan of all records would give them.
    auto first = std::lower_bound(byText.cbegin(), byText.cend(), text,
                                  [this](int pos, const QString& key) { return records.at(pos) < key; });
    // For "go" among git, go, google, gum the search lands on go, and the loop ends at gum.
    QVector<int> found;
    for (auto it = first; it != byText.cend() && records.at(*it).startsWith(text, Qt::CaseSensitive); ++it)
        found.append(*it);
    // With 800 records, more than 100 matches take the marking way. Below 8 records the limit is
    // 0, so a single match is enough.
    if (found.size() > records.size() / 8) {
        // Much of the history: marking the matches and reading them in record order is cheaper
        // than sorting them.
        std::vector<char> matched(size_t(records.size()), 0);
        for (int pos : qAsConst(found))
            matched[size_t(pos)] = 1;
        found.clear();
        for (int pos = 0; pos < records.size(); ++pos) {
            if (matched[size_t(pos)])
                found.append(pos);
        }
    } else {
        // Sorting positions restores the record order.
        std::sort(found.begin(), found.end());
    }
    QStringList matches;
    matches.reserve(found.size());
    for (int pos : qAsConst(found))
        matches.append(records.at(pos));
    dropDown->updateData(matches);
    if (matches.isEmpty()) {
        dropDown->hide();
        return;
    }
    // Fills in the oldest match and selects the part that was not typed, so the next key replaces
    // it: "goo" with "google.com" selects 7 characters from position 3. setText does not emit
    // textEdited, so this method is not entered again.
    if (inlineComplete) {
        edit->setText(matches.first());
        edit->setSelection(text.length(), matches.first().length() - text.length());
    }
    const int n = matches.size();
    // Up to five matches get 190 pixels, six 220, eight 280; beyond that the height stays and the
    // list scrolls.
    const int height = n <= 5 ? 190 : (n <= 8 ? 30 * n + 40 : 280);
    const QMargins margins = dropDown->outerMargins();
    // Wider than the bar by the margins, so that the part inside them is as wide as the bar;
    // updateCompleterPos moves it left by the left margin to line both up.
    dropDown->resize(width() + margins.left() + margins.right(), height);
    updateCompleterPos();
    dropDown->show();
}

void Kv_Control_AddressBar::updateCompleterPos()
{
    const QPoint at = mapToGlobal(QPoint(0, height()));
    dropDown->move(at.x() - dropDown->outerMargins().left(), at.y());
}

// The text is set first because listeners to returnPressed may read it. Emitting the line edit's
// own signal sends a chosen row the same way as a Return typed by the user.
void Kv_Control_AddressBar::completeText(QString text)
{
    edit->setText(text);
    dropDown->hide();
    emit edit->returnPressed();
}

void Kv_Control_AddressBar::selectRow(int row)
{
    QListView* list = dropDown->listView();
    // An index exists only for rows already fetched, and the row asked for may lie beyond them.
    dropDown->model()->fetchUpTo(row);
    const QModelIndex index = dropDown->model()->index(row, 0);
    list->setCurrentIndex(index);
    // Does not emit textEdited, so the matches stay the same while the user walks through them.
    edit->setText(index.data(Qt::DisplayRole).toString());
}

void Kv_Control_AddressBar::keyPressEvent(QKeyEvent* event)
{
    // Only plain printable ASCII keys allow filling in. Backspace and Delete do not, or the part
    // just deleted would come straight back.
    inlineComplete = event->key() >= 0x20 && event->key() <= 0x7E && event->modifiers() == Qt::NoModifier;
    if (!dropDown->isHidden()) {
        QListView* list = dropDown->listView();
        const int rows = dropDown->model()->matchCount();
        // -1 stands for no current row.
        const int current = list->currentIndex().isValid() ? list->currentIndex().row() : -1;
        switch (event->key()) {
        // Keeps the text and closes only the drop-down.
        case Qt::Key_Escape:
            edit->deselect();
            edit->setCursorPosition(0);
            dropDown->hide();
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            edit->deselect();
            // Without a current row the typed text stands.
            if (list->currentIndex().isValid())
                edit->setText(list->currentIndex().data(Qt::DisplayRole).toString());
            dropDown->hide();
            break;
        case Qt::Key_Up:
            edit->deselect();
            // Wraps round: with four matches, Up from row 0 or from no row goes to row 3, and Down
            // from row 3 goes to row 0.
            if (rows > 0)
                selectRow(current > 0 ? current - 1 : rows - 1);
            break;
        case Qt::Key_Down:
            edit->deselect();
            if (rows > 0)
                selectRow(current >= 0 && current < rows - 1 ? current + 1 : 0);
            break;
        default:
            break;
        }
    }
    QFrame::keyPressEvent(event);
}

bool Kv_Control_AddressBar::event(QEvent* event)
{
    // The drop-down is not a child of the bar, so its width has to be adjusted here, and it has to
    // be hidden here when the bar loses the focus or its window is deactivated.
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowActivate:
        if (dropDown->isVisible()) {
            const QMargins margins = dropDown->outerMargins();
            dropDown->resize(width() + margins.left() + margins.right(), dropDown->height());
        }
        break;
    case QEvent::FocusAboutToChange:
    case QEvent::WindowDeactivate:
        dropDown->hide();
        edit->clearFocus();
        break;
    default:
        break;
    }
    return QFrame::event(event);
}

bool Kv_Control_AddressBar::eventFilter(QObject* watched, QEvent* event)
{
    // Watches without consuming: the line edit still gets its focus events.
    if (watched == edit) {
        if (event->type() == QEvent::FocusIn) {
            if (static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason) {
                // After the click has placed the cursor.
                QPointer<QLineEdit> target = edit;
                // A zero timer runs once the present event is done. The guarded pointer covers a
                // line edit deleted in between.
                QTimer::singleShot(0, this, [target] {
                    if (target)
                        target->selectAll();
                });
            }
            setShadowColor(true);
            // The hint is shown only while the field lacks the focus; leaving it sets the hint
            // again.
            edit->setPlaceholderText(QString());
            update();
        } else if (event->type() == QEvent::FocusOut) {
            setShadowColor(false);
            edit->setPlaceholderText(tr("search or input a web address"));
            update();
        }
    }
    return QFrame::eventFilter(watched, event);
}
