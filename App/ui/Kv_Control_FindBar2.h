#pragma once
// The floating find bar a page shows for "Find": a small frameless tool window with the search text,
// the counter, previous, next and close. It always matches case. Created hidden as the page's
// child; shown and closed repeatedly, keeping its text. Main thread.

#include <QDialog>

namespace Ui {
class Kv_Control_FindBar2;
}
class QLabel;
class QLineEdit;

class Kv_Control_FindBar2 : public QDialog {
    Q_OBJECT
public:
    explicit Kv_Control_FindBar2(QWidget* parent = nullptr);
    ~Kv_Control_FindBar2() override;

    // The counter reads current/total and is shown.
    void setFindResult(int total, int current);
    QString resultText() const;
    QLabel* counter() const;
    QLineEdit* lineEdit() const;

signals:
    void searchStop();
    void search(QString arg, bool matchCase);
    void searchUp(QString arg, bool matchCase);
    void searchDown(QString arg, bool matchCase);

public slots:
    void onBtnUpClicked();
    void onBtnDownClicked();
    void onLineEditTextEdited(const QString& text);
    void onLineEditTextChanged(const QString& text);
    void onLineEditReturnPressed();
    void onBtnCloseClicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    Ui::Kv_Control_FindBar2* ui;
};
