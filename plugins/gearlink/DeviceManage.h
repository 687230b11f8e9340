#pragma once
// The local device registry: the equipment catalogue as last fetched, the devices as installed
// here, and the device list that the management window shows and installs from, kept between runs
// in two JSON files beside the program.
//
// Threads: lives on the plugin's thread, where the device calls, the window and the installer's
// signals use it. The refresh (loadPeripheralData) runs on the registry thread: it builds a whole
// new generation of lists, maps and models there and hands it to the plugin's thread, which swaps
// it in and frees the generation it replaced once the window has let go of it
// (peripheralListReplaced). The record files are read and written under one lock.

#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>

#include <memory>

class DownloadProgress;
class PeripheralModel;

class DeviceManage : public QObject {
    Q_OBJECT
public:
    static DeviceManage* instance();
    // Test hook: forgets every record (the next instance() starts empty).
    static void resetForTesting();
    ~DeviceManage() override;

    // The base address of the equipment service. "" (none configured) and a plain http address
    // beyond loopback (logged, refused: the service chooses what is installed and run) fall back
    // to kDefaultServiceUrl, a reserved name that reaches nobody.
    static void setServiceUrl(const QString& url);
    static QString serviceUrl();
    static constexpr const char* kDefaultServiceUrl = "https://services.korvanta.invalid";
    static QString catalogueAddress();

    void loadPeripheralData();
    // New parentless models, one per array element; the caller owns them.
    static QList<PeripheralModel*> parsePeripheralData(const QByteArray& json);
    static QByteArray serializePeripheralData(const QList<PeripheralModel*>& list,
                                              const QMap<QString, PeripheralModel*>& map);
    static QList<PeripheralModel*> comparePeripheralNum(const QList<PeripheralModel*>& catalogue,
                                                        const QList<PeripheralModel*>& local);
    // Rebuilds the device list from records the caller keeps alive until the next replacement.
    void buildPeripheralList(const QList<PeripheralModel*>& records);
    void refreshInstallState();
    QList<PeripheralModel*> getPeripheralList();
    QList<PeripheralModel*> currentPeripheralList() const;
    // New parentless models of the local file; the caller owns them.
    QList<PeripheralModel*> getLocalPeripheralList();
    // Takes ownership of model.
    bool addPeripheral(PeripheralModel* model);
    QString getBusinessLibName(const QString& id) const;
    QString findBusinessLibPath(const QString& libSign, const QString& folderPath) const;
    bool installPeripheral(PeripheralModel* model, DownloadProgress* progress);
    // Returns the identifiers whose files were removed.
    QStringList uninstallPeripherals(const QList<PeripheralModel*>& list);

    // Whether the device's business library lies under devices/<id>.
    static bool isLibraryInstalled(const PeripheralModel* record);

signals:
    // The device list was replaced; the models of the old one go right after this returns.
    void peripheralListReplaced();

public slots:
    void OnExecutable(const QString& filePath);
    void modifyPeripheralData(PeripheralModel* modeldata);

private:
    struct State;
    DeviceManage();
    // Swaps next in (on the plugin's thread; queued when called from another thread).
    void adopt(std::unique_ptr<State> next);
    void apply(State* next);
    std::unique_ptr<State> copyState() const;
    static void build(State& state, const QList<PeripheralModel*>& records);
    static PeripheralModel* checkPeripheralUpdate(State& state, PeripheralModel* record);
    static void writeFiles(const State& state);

    QString m_version = QStringLiteral("1.0");
    std::unique_ptr<State> m_state;
    QMutex m_fileLock;
};
