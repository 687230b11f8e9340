#pragma once
// The About card: the program's name, version and build, the engine and Qt versions, copyright,
// credits and the terms and privacy links, on a dark veil over its browser window. The card slides
// in when shown and out when closed. One per command, run window-modally; main thread.

#include <QDialog>
#include <QPixmap>

#include <functional>

class QCheckBox;
class QFrame;
class QLabel;
class QPropertyAnimation;
class QToolButton;

class Kv_Dialog_About : public QDialog {
    Q_OBJECT
public:
    explicit Kv_Dialog_About(QWidget* parent = nullptr);

    // Opens a URL as a new page of the active browser window and brings that window to the front;
    // set once by the owner of the root windows.
    using PageOpener = std::function<void(const QString& url)>;
    static void setPageOpener(PageOpener opener);

    // "<description>:<version>(build <n>) <kernel>_<architecture>", the architecture being the
    // build's when the running one is unknown.
    static QString versionLine(const QString& description, const QString& version, int build, const QString& kernel,
                               const QString& currentArchitecture, const QString& buildArchitecture);

    QFrame* card() const { return frame_; }
    QPropertyAnimation* animation() const { return animation_; }

public slots:
    void openURL(const QString& url);
    void onCloseButtonClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void moveCard(const QPoint& from, const QPoint& to);
    void setDodging(bool on);

    QFrame* frameShadow_;
    QFrame* frame_;
    QToolButton* closeButton_;
    QLabel* versionLabel_;
    QLabel* qtLabel_;
    QLabel* descLabel_;
    QLabel* copyrightLabel_;
    QLabel* termsLabel_;
    QCheckBox* checkBox_;
    QPropertyAnimation* animation_;
    bool closing_ = false;
    QPixmap veil_; // the window under the veil, darkened, when nothing composites
    static int cornerCounter_;
};
