#pragma once
// Least body until the history pane lands: its commands and the pin/close button the tab widget
// uses. GUI thread.
#include <QVariant>
#include <QWidget>

class QToolButton;

enum HisWidgetCmd {
    HisWidgetCmd_Open = 0,
    HisWidgetCmd_OpenInNewPage = 1,
    HisWidgetCmd_OpenInNewWindow = 2,
    HisWidgetCmd_OpenInInprivate = 3,
};

class Kv_Widget_History : public QWidget {
    Q_OBJECT
public:
    explicit Kv_Widget_History(QWidget* parent = nullptr);
    ~Kv_Widget_History() override;

    void setPinMode(int mode);
    int pinMode() const { return pinMode_; }

signals:
    void cmdTriggered(int cmd, QVariant para, QVariant extraInfo);
    void pinOrCloseClicked();

private:
    QToolButton* pinButton;
    int pinMode_ = 0;
};
