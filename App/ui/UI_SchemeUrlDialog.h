#pragma once
// Asks whether a page may hand a URL to an outside application: a title, a line of text, the site
// that asks and the URL it hands over, an optional "always allow" box and two buttons. The caller
// fills it, runs it, and reads the result (1 OK, 0 Cancel or Esc) and the box. On show it places
// itself over the window that has the focus. Main thread.

#include <QDialog>

namespace Ui {
class UI_SchemeUrlDialog;
}
class QCheckBox;
class QLabel;
class QPushButton;

class UI_SchemeUrlDialog : public QDialog {
    Q_OBJECT
public:
    // Widest the site and URL lines get; longer texts are elided in the middle.
    static constexpr int kDetailWidth = 420;

    explicit UI_SchemeUrlDialog(QWidget* parent = nullptr);
    ~UI_SchemeUrlDialog() override;

    void setTitle(const QString& title);
    void setContent(const QString& text);
    void setCheckBoxText(const QString& text);
    void setCheckBoxHidden(bool hidden);
    bool isChecked() const;
    void setButtonText(const QString& cancelText, const QString& okText);

    // Both are page-supplied: shown as plain text on one line, elided when long. An empty site
    // hides its line.
    void setSite(const QString& site);
    void setUrl(const QString& url);
    // The height the site and URL lines add to the dialog's fixed height.
    int detailsHeight() const;

    QPushButton* acceptButton() const;
    QPushButton* cancelButton() const;
    QCheckBox* checkBox() const;
    QLabel* siteLabel() const;
    QLabel* urlLabel() const;

    // Where the dialog goes over a focus window of that geometry; with none, centred on `screen`
    // (the primary screen's available area). Never above the top of the screen's available area.
    static QPoint placement(const QRect* focusWindow, const QSize& dialog, const QRect& screen);

protected:
    void showEvent(QShowEvent* event) override;

private:
    Ui::UI_SchemeUrlDialog* ui;
};
