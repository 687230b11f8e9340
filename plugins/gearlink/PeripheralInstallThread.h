#pragma once
// Installs a list of devices one after another, off the plugin's thread. It owns copies of the
// records it was given, so a registry refresh meanwhile cannot pull them away.
//
// Threads: created on the plugin's thread; run() and the downloads run on the thread itself; the
// progress signals cross to the plugin's thread queued. It deletes itself once finished.

#include <QList>
#include <QThread>

class DownloadProgress;
class PeripheralModel;

class PeripheralInstallThread : public QThread {
    Q_OBJECT
public:
    explicit PeripheralInstallThread(const QList<PeripheralModel*>& list, QObject* parent = nullptr);
    ~PeripheralInstallThread() override;

signals:
    void OnDownloadThreadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void OnDownloadThreadFinished(const QString& filePath, bool succeeded);
    void OnDownloadThreadStatus(const QString& status);
    // false when a step of any device failed.
    void OnThreadFinished(bool succeeded);

protected:
    void run() override;

private:
    QList<PeripheralModel*> m_list;
    DownloadProgress* m_progress = nullptr;
};
