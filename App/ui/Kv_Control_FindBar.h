#pragma once
// The find bar embedded in a page under its view: search text, previous and next, a "Case
// sensitive" box and the counter the page reports back. Created hidden as the page's child.
// Main thread.

#include <QFrame>

namespace Ui {
class Kv_Control_FindBar;
}

class Kv_Control_FindBar : public QFrame {
    Q_OBJECT
public:
    explicit Kv_Control_FindBar(QWidget* parent = nullptr);
    ~Kv_Control_FindBar() override;

    // The counter reads current/total, for example 3/10.
    void setFindResult(int total, int current);
    QString resultText() const;
    QString text() const;

signals:
    void signalSearch(QString arg, bool matchCase);
    void signalUp(QString arg, bool matchCase);
    void signaleDown(QString arg, bool matchCase);

public slots:
    void on_btnClose_clicked();
    void on_lineEdit_textEdited(const QString& text);
    void on_btnUp_clicked();
    void on_btnDown_clicked();
    void on_lineEdit_textChanged(const QString& text);
    void on_lineEdit_returnPressed();
    void on_checkBox_toggled(bool checked);

protected:
    // The bar takes the mouse so that presses on it never reach the page.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool matchCase() const;

    Ui::Kv_Control_FindBar* ui;
};
