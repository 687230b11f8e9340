#pragma once
// Installs one device: downloads its business-library package and unpacks it below devices/, then
// downloads its driver package and starts the installer. A package is used only when its SHA-256
// matches the digest the equipment service sends with it (reply header X-Package-SHA256, hex).
// The status bits record the steps: 1 library download, 2 library installation, 4 driver download,
// 8 driver installation, 64 no device given.
//
// Threads: created, used and deleted on the install thread; every download waits there in a local
// event loop. Its two signals are connected queued to the registry on the plugin's thread.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class DownloadProgress;
class PeripheralModel;
class QNetworkAccessManager;

class PeripheralInstall : public QObject {
    Q_OBJECT
public:
    explicit PeripheralInstall(QObject* parent = nullptr);
    ~PeripheralInstall() override;

    // Runs every step of the device; false when a step failed (or no device was given).
    bool installPeripheral(PeripheralModel* model, DownloadProgress* progress);
    int statusBits() const { return m_status; }

    static QString libraryAddress(const PeripheralModel& model);
    static QString driverAddress(const PeripheralModel& model, int digits);
    static constexpr const char* kDigestHeader = "X-Package-SHA256";

    // Unpacks a ZIP archive into folder. Refuses the whole archive (and writes nothing) when an
    // entry would land outside folder. Returns the unpacked files in archive order; ok tells
    // whether the archive was read and written whole.
    static QStringList extractInside(const QString& archive, const QString& folder, bool* ok);

signals:
    void OnExecutable(const QString& filePath);
    void modifyPeripheralData(PeripheralModel* modeldata);

private:
    void notifyFinish(int code, int bit, const QString& text);
    void downloadBussnessLib();
    void downloadDriver();
    void installPeripheralDriver(const QString& filePath, QObject* tag, int code);
    void installPeripheralBussnessLib(const QString& path, PeripheralModel* model);
    // 0 on success, else the network error (or -1 when the file could not be stored).
    int download(const QString& url, const QString& filePath);
    bool verified(const QString& filePath) const;

    PeripheralModel* m_model = nullptr;
    DownloadProgress* m_progress = nullptr;
    int m_status = 0;
    bool m_ok = true;
    QByteArray m_digest; // of the last download
    std::unique_ptr<QNetworkAccessManager> m_network;
};
