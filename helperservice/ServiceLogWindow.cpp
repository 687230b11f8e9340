/*
 * Turns the client's signals into text lines and feeds in test traffic. ConnectClient hooks up the
 * signals and shares ownership of the client. One button puts a request into the client's dispatch
 * and logs the reply; the other sends a file's text to the browser through the plugin manager, the
 * same path that echoes "bigdatatest" messages.
 */
#include "ServiceLogWindow.h"

#include "AppHelperClient.h"
#include "PluginManager.h"
#include "ZNProcessMessage.h"
#include "ui_ServiceLogWindow.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>

ServiceLogWindow::ServiceLogWindow(QWidget* parent) : QMainWindow(parent), ui(new Ui::ServiceLogWindow)
{
    // setupUi also connects slots to widgets by name, so renaming on_pushButton_clicked or its
    // button silently cuts the link.
    ui->setupUi(this);
}

ServiceLogWindow::~ServiceLogWindow()
{
    qInfo() << "MainWindow::~MainWindow";
    delete ui;
}

QString ServiceLogWindow::TestFilePath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/bigdatatest.txt");
}

void ServiceLogWindow::ConnectClient(const std::shared_ptr<AppHelperClient>& client)
{
    // A null client is stored too, which turns the request button into a no-op.
    client_ = client;
    client_object_ = client.get();
    if (!client)
        return;
    connect(client.get(), &AppHelperClient::OnInvokeMethod, this, &ServiceLogWindow::OnInvokeMethod);
    connect(client.get(), &AppHelperClient::OnProcessMessageNotify, this, &ServiceLogWindow::OnProcessMessageNotify);
    connect(client.get(), &AppHelperClient::OnMessage, this, &ServiceLogWindow::OnMessage);
    // Emitted after the connections are made, so this window shows it as its first line from the
    // client.
    emit client->OnMessage(QStringLiteral("AppHelperClient connect!"));
}

void ServiceLogWindow::Append(const QString& line)
{
    ui->textBrowser->append(line);
}

void ServiceLogWindow::OnMessage(const QString& message)
{
    Append(QStringLiteral("OnMessage:%1").arg(message));
    // The match is exact: a log line that merely contains this text does not end the service.
    if (message == QLatin1String("application-will-exit"))
        QCoreApplication::quit();
}

void ServiceLogWindow::OnInvokeMethod(ZNProcessMessage* msg)
{
    if (!msg)
        return;
    Append(QStringLiteral("OnInvokeMethod method:%1").arg(QString::fromStdString(msg->GetName())));
    Append(QStringLiteral("OnInvokeMethod ----has callback:%1").arg(msg->GetCallback() ? "true" : "false"));
    // Sizes are those of the byte form: the number 1234 counts as 4, a string as its UTF-8 length.
    for (const QVariant& argument : msg->GetArgumentList())
        Append(QStringLiteral("OnInvokeMethod ----argument len:%1").arg(argument.toByteArray().size()));
}

void ServiceLogWindow::OnProcessMessageNotify(const QString& funcName, const QVariantList& response)
{
    // An echo for testing large transfers.
    if (funcName == QLatin1String("bigdatatest"))
        plugin::PluginManager::instance()->SendProcessMessage(funcName, response);
}

void ServiceLogWindow::OnCallbackEvent(const CallbackEvent& event, int id)
{
    // Logs without touching a widget, because the reply callback that leads here may run on a
    // plugin thread.
    qInfo() << "MainWindow::OnCallbackEvent" << id << QString::fromStdString(event.funcName)
            << "response size:" << event.response.toByteArray().size() << QString::fromStdString(event.msg);
    // A list has no byte form and shows as size 0 above, so its elements are logged one by one:
    // "ab" and "c" give 2 and 1.
    if (event.response.userType() == QMetaType::QVariantList) {
        const QVariantList list = event.response.toList();
        for (int i = 0; i < list.size(); ++i)
            qInfo() << "MainWindow::OnCallbackEvent" << "element" << i << "size:" << list.at(i).toByteArray().size();
    }
}

void ServiceLogWindow::on_pushButton_clicked()
{
    if (!client_)
        return;
    // The keep-alive function of a device business library, as a page would call it.
    const QVariantList arguments{QStringLiteral("{\"timeout\":3000}"), QStringLiteral("callbackFunction")};
    // The reply may come after the window is gone; the guarded pointer is null by then and the
    // reply is ignored.
    QPointer<ServiceLogWindow> self(this);
    client_->DispatchRequest(QStringLiteral("DeviceTest.TestLibrary.KeepAlive"), arguments, 0,
                             [self](const CallbackEvent& event) {
                                 if (self)
                                     self->OnCallbackEvent(event, 0);
                             });
}

void ServiceLogWindow::on_pushButton_2_clicked()
{
    QString text;
    QFile file(TestFilePath());
    if (file.open(QIODevice::ReadOnly | QIODevice::Text))
        text = QString::fromUtf8(file.readAll());
    else
        qWarning() << "file not found" << file.fileName();
    qInfo() << "MainWindow::on_pushButton_2_clicked" << text.size();
    // Sent even when the file could not be opened, then with one empty string as its argument.
    plugin::PluginManager::instance()->SendProcessMessage(QStringLiteral("bigdatatest"), QVariantList{text});
}
