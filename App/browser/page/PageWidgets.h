#pragma once
// Least bodies of the chrome's page widgets a page owns: the embedded and the floating find bar,
// the site-information pop-up and the developer-tools dock. Main thread.

#include <QDockWidget>
#include <QWidget>

class QLabel;
class QLineEdit;

class Kv_Control_FindBar : public QWidget {
    Q_OBJECT
public:
    explicit Kv_Control_FindBar(QWidget* parent = nullptr);
    void setFindResult(int activeMatch, int count);
    QString text() const;
    void setText(const QString& text);
    QString resultText() const;

signals:
    void search(const QString& text, bool matchCase);
    void up(const QString& text, bool matchCase);
    void down(const QString& text, bool matchCase);
    void stop();

protected:
    QLineEdit* edit_;
    QLabel* result_;
};

class Kv_Control_FindBar2 : public Kv_Control_FindBar {
    Q_OBJECT
public:
    explicit Kv_Control_FindBar2(QWidget* parent = nullptr);
};

class Kv_Popup_SiteInfo : public QWidget {
    Q_OBJECT
public:
    explicit Kv_Popup_SiteInfo(QWidget* parent = nullptr);
    void setSiteType(int type) { siteType_ = type; }
    int siteType() const { return siteType_; }
    int leftShadowMargin() const { return 10; }

signals:
    void OnSSLClicked();

private:
    int siteType_ = 255;
};

class Kv_Widget_PageDock : public QDockWidget {
    Q_OBJECT
public:
    explicit Kv_Widget_PageDock(QWidget* owner);
    void setTitle(const QString& text);
    void setDockArea(Qt::DockWidgetArea area);
    // Closed through its own close button, and not shown again since.
    bool closedByUser() const { return closedByUser_; }
    // Closes it on the browser's behalf (not counted as the user's close).
    void closeDock();

signals:
    void onClosing();
    void onClosed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool closedByUser_ = false;
    bool closingFromCode_ = false;
};
