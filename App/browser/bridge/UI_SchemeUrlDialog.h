#pragma once
// The confirmation shown before a page hands a URL to an outside application: a title, a line of
// text, the site that asks and the URL it hands over, an optional "always allow" box and two
// buttons. Least body of the chrome's dialog; main thread.

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

class UI_SchemeUrlDialog : public QDialog {
    Q_OBJECT
public:
    // Widest the site and URL lines get; longer texts are elided in the middle.
    static constexpr int kDetailWidth = 420;

    explicit UI_SchemeUrlDialog(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setContent(const QString& text);
    // Both are page-supplied: shown as plain text on one line, elided when long. An empty site
    // hides its line.
    void setSite(const QString& site);
    void setUrl(const QString& url);
    // The height the site and URL lines add to the dialog's fixed height.
    int detailsHeight() const;
    void setCheckBoxVisible(bool visible);
    void setCheckBoxText(const QString& text);
    bool isChecked() const;
    void setCancelText(const QString& text);
    void setAcceptText(const QString& text);
    QPushButton* acceptButton() const { return accept_; }
    QPushButton* cancelButton() const { return cancel_; }
    QCheckBox* checkBox() const { return check_; }
    QLabel* siteLabel() const { return site_; }
    QLabel* urlLabel() const { return url_; }

private:
    QLabel* title_;
    QLabel* content_;
    QLabel* site_;
    QLabel* url_;
    QCheckBox* check_;
    QPushButton* cancel_;
    QPushButton* accept_;
};
