#pragma once
// The confirmation shown before a page hands a URL to an outside application: a title, a line of
// text, an optional "always allow" box and two buttons. Least body of the chrome's dialog; main
// thread.

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

class UI_SchemeUrlDialog : public QDialog {
    Q_OBJECT
public:
    explicit UI_SchemeUrlDialog(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setContent(const QString& text);
    void setCheckBoxVisible(bool visible);
    void setCheckBoxText(const QString& text);
    bool isChecked() const;
    void setCancelText(const QString& text);
    void setAcceptText(const QString& text);
    QPushButton* acceptButton() const { return accept_; }
    QPushButton* cancelButton() const { return cancel_; }
    QCheckBox* checkBox() const { return check_; }

private:
    QLabel* title_;
    QLabel* content_;
    QCheckBox* check_;
    QPushButton* cancel_;
    QPushButton* accept_;
};
