#pragma once
// The address field of the navigation bar: a framed line edit with buttons beside it and a
// drop-down that completes typed text from the input history. GUI thread.

#include <QFrame>
#include <QStringList>
#include <QVector>

class AddressBarCompleter;
class QGraphicsDropShadowEffect;
class QHBoxLayout;
class QLineEdit;

class Kv_Control_AddressBar : public QFrame {
    Q_OBJECT

public:
    Kv_Control_AddressBar(bool isInprivate, QStringList records, QWidget* parent = nullptr);
    ~Kv_Control_AddressBar() override;

    // Inserts button at the left end, or at the right end when atEnd.
    void addButton(QWidget* button, bool atEnd);
    int completerRowCount() const;
    void setRecords(const QStringList& list);
    void updateCompleterPos();
    void setScale(double xRatio, double yRatio);

    QString text() const;
    void setText(const QString& text);
    void setCursorPosition(int pos);
    void setSelection(int start, int length);
    QLineEdit* lineEdit() const { return edit; }
    AddressBarCompleter* completer() const { return dropDown; }

signals:
    void cursorPositionChanged(int oldPos, int newPos);
    void editingFinished();
    void returnPressed();
    void selectionChanged();
    void textChanged(QString text);
    void textEdited(QString text);

public slots:
    void OnTextEdited(QString text);
    void completeText(QString text);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setShadowColor(bool focused);
    void selectRow(int row);
    void indexRecords(int from);


    bool isInprivate;
    QGraphicsDropShadowEffect* shadow;
    QHBoxLayout* layout;
    QLineEdit* edit;
    QStringList records;
    // Positions in records ordered by their text, so that a prefix's matches are found without
    // scanning every record.
    QVector<int> byText;
    AddressBarCompleter* dropDown;
    bool inlineComplete = false;
};
