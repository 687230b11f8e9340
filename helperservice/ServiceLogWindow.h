#pragma once

#include "CallbackEvent.h"

#include <QMainWindow>
#include <QPointer>

#include <memory>

class AppHelperClient;
class ZNProcessMessage;
namespace Ui {
class ServiceLogWindow;
}

// The service's debug window (--debug, -d or APP_STANDALONE=1): shows the endpoint's log lines
// and each request as it arrives, and has two buttons that inject test traffic. Main thread.
class ServiceLogWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit ServiceLogWindow(QWidget* parent = nullptr);
    ~ServiceLogWindow() override;

    void ConnectClient(const std::shared_ptr<AppHelperClient>& client);
    // The file the TEST button sends as "bigdatatest".
    static QString TestFilePath();

public slots:
    void OnInvokeMethod(ZNProcessMessage* msg);
    void OnMessage(const QString& message);
    void OnProcessMessageNotify(const QString& funcName, const QVariantList& response);
    void OnCallbackEvent(const CallbackEvent& event, int id);
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();

private:
    void Append(const QString& line);

    Ui::ServiceLogWindow* ui;
    QPointer<QObject> client_object_;
    std::shared_ptr<AppHelperClient> client_;
};
