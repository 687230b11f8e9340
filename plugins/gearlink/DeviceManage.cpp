/*
 * Merges the device catalogue from the service with two record files and publishes the result as
 * one State, a generation. A load or a recorded installation prepares its State aside; apply()
 * swaps it in and signals, and adopt() first carries it to the object's thread when needed. Model
 * pointers handed out live only while some generation holds their batch, so fetch them again after
 * peripheralListReplaced. m_fileLock guards the record files and g_urlLock the service address;
 * m_state has no lock and is swapped on the object's thread.
 */
#include "DeviceManage.h"

#include "BugReport.h"
#include "DevicePaths.h"
#include "DownloadProgress.h"
#include "FsFileUtils.h"
#include "HttpEngine.h"
#include "PeripheralInstall.h"
#include "PeripheralModel.h"
#include "ServiceAddress.h"
#include "file_utils.h"

#include <QDate>
#include <QDebug>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QProcess>
#include <QReadWriteLock>
#include <QSaveFile>
#include <QThread>

namespace {

// The first file holds the records as last seen from the service. The second keeps the values that
// updates are measured against. The third is an empty marker: its presence means that the other
// two have been set up from an answer.
const char kDataFile[] = "peripheral_data.json";
const char kLocalFile[] = "peripheral_data_local.json";
const char kFirstUseFile[] = "peripheral_first_use.txt";

// Models made together (one parse, one rebuild), freed together when no generation uses them.
struct Batch {
    QList<PeripheralModel*> models;
    ~Batch() { qDeleteAll(models); }
};
using BatchPtr = std::shared_ptr<Batch>;

BatchPtr own(const QList<PeripheralModel*>& models)
{
    auto batch = std::make_shared<Batch>();
    batch->models = models;
    return batch;
}

QReadWriteLock g_urlLock;
QString g_serviceUrl;

std::shared_ptr<DeviceManage> g_instance;
QMutex g_instanceLock;

// QSaveFile writes to a temporary file and replaces the target in commit(). A failed write makes
// commit() return false and leaves the old file as it was, so the result of write() needs no check
// of its own.
bool writeAtomically(const QString& path, const QByteArray& data)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(data);
    return file.commit();
}

// When an identifier occurs twice in the list, the later model takes its place in the map.
void refill(QMap<QString, PeripheralModel*>& map, const QList<PeripheralModel*>& list)
{
    map.clear();
    for (PeripheralModel* model : list)
        map.insert(model->peripheralId(), model);
}

} // namespace

// Copying a State copies pointers, not models: both copies share the batches, and a field changed
// through one shows in the other. A model put in a list or map needs a batch that keeps it alive.
struct DeviceManage::State {
    QList<PeripheralModel*> catalogueList;
    QList<PeripheralModel*> localList;
    QMap<QString, PeripheralModel*> catalogueMap;
    QMap<QString, PeripheralModel*> localMap;
    QList<BatchPtr> listBatches; // the lists and maps point into these
    QList<PeripheralModel*> deviceList;
    BatchPtr deviceGroups;       // the device list's own models
    BatchPtr deviceRecords;      // the records its children point into, when not in listBatches
    BatchPtr received;           // models added by addPeripheral
};

// The object belongs to the thread that makes the first call. Generations from other threads are
// queued to that thread, so it needs a running event loop.
DeviceManage* DeviceManage::instance()
{
    QMutexLocker lock(&g_instanceLock);
    if (!g_instance)
        g_instance.reset(new DeviceManage);
    return g_instance.get();
}

// Pointers obtained from instance() earlier dangle after this; the next instance() call makes a
// new object.
void DeviceManage::resetForTesting()
{
    QMutexLocker lock(&g_instanceLock);
    g_instance.reset();
}

DeviceManage::DeviceManage() : m_state(new State) {}

DeviceManage::~DeviceManage() = default;

void DeviceManage::setServiceUrl(const QString& url)
{
    QString chosen = url;
    if (url.isEmpty()) {
        qInfo() << "DeviceManage: no devices service is configured (devices_service_url in service.ini);"
                << "the device catalogue is not fetched";
    } else if (!service_address::isAllowed(url)) {
        qWarning() << "DeviceManage: refused a devices service address that is neither https nor loopback"
                   << LoggableUrl(url);
        // A refused address also clears the one set before, so serviceUrl() falls back to the
        // default and not to the previous address.
        chosen.clear();
    }
    QWriteLocker lock(&g_urlLock);
    g_serviceUrl = chosen;
}

// The lock lets a load on another thread read the address while it is being set.
QString DeviceManage::serviceUrl()
{
    QReadLocker lock(&g_urlLock);
    return g_serviceUrl.isEmpty() ? QString::fromLatin1(kDefaultServiceUrl) : g_serviceUrl;
}

QString DeviceManage::catalogueAddress()
{
    return serviceUrl() + QStringLiteral("/korvantaMg/equipmentManageRestService/getEquipmentInfosForKorvanta");
}

// The models have no parent and no batch yet: the caller must pass them to own() or delete them.
// Empty text, broken JSON and a document that is not an array all give an empty list.
QList<PeripheralModel*> DeviceManage::parsePeripheralData(const QByteArray& json)
{
    QList<PeripheralModel*> list;
    if (json.isEmpty())
        return list;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning() << "DeviceManage::parsePeripheralData" << "parse PeripheralData error!" << error.errorString();
        return list;
    }
    if (!document.isArray())
        return list;
    const QJsonArray array = document.array();
    list.reserve(array.size());
    for (const QJsonValue& value : array) {
        auto* model = new PeripheralModel;
        model->readJson(value.toObject());
        list.append(model);
    }
    return list;
}

QByteArray DeviceManage::serializePeripheralData(const QList<PeripheralModel*>& list,
                                                 const QMap<QString, PeripheralModel*>& map)
{
    // Written by hand: the keys keep the file's order.
    if (list.isEmpty())
        return "[\n]\n";
    QByteArray text = "[\n";
    for (int i = 0; i < list.size(); ++i) {
        // The map's model wins over the list's, and the list supplies the order. After a load
        // without an answer the maps are empty, so each list entry is written itself.
        const PeripheralModel* model = map.value(list[i]->peripheralId(), list[i]);
        text += "    " + model->toOrderedJson(4) + (i + 1 < list.size() ? ",\n" : "\n");
    }
    return text + "]\n";
}

// The result follows the catalogue's order and membership, with the local model wherever one
// exists. Catalogue 1, 2, 3 against local 2, 9 gives 1 and 3 from the catalogue, marked for
// update, and the local 2; 9 is dropped. The result mixes models of both inputs, so both batches
// must stay alive with it.
QList<PeripheralModel*> DeviceManage::comparePeripheralNum(const QList<PeripheralModel*>& catalogue,
                                                           const QList<PeripheralModel*>& local)
{
    qInfo() << "385---DeviceManage::comparePeripheralNum localsize=" << local.size() << " netsize= "
            << catalogue.size();
    QList<PeripheralModel*> result;
    if (local.isEmpty()) {
        qInfo() << "388----DeviceManage::comparePeripheralNum";
        for (PeripheralModel* record : catalogue) {
            record->setUpdate(true);
            record->setPeripheralIsNeedUpdate(QStringLiteral("true"));
            result.append(record);
        }
    } else {
        qInfo() << "399----DeviceManage::comparePeripheralNum";
        for (PeripheralModel* record : catalogue) {
            bool found = false;
            for (PeripheralModel* kept : local) {
                if (kept->peripheralId() == record->peripheralId()) {
                    result.append(kept);
                    found = true;
                }
            }
            if (!found) {
                record->setUpdate(true);
                record->setPeripheralIsNeedUpdate(QStringLiteral("true"));
                result.append(record);
            }
        }
    }
    qInfo() << "422----DeviceManage::comparePeripheralNum size= " << result.size();
    return result;
}

bool DeviceManage::isLibraryInstalled(const PeripheralModel* record)
{
    // The identifier becomes a folder name, so it has to pass isPlainPart() before a path is built
    // from it.
    if (!record || record->peripheralBusinessLibName().isEmpty() || !device_paths::isPlainPart(record->peripheralId()))
        return false;
    const QString folder = device_paths::inside(device_paths::devicesFolder(), record->peripheralId());
    if (folder.isEmpty())
        return false;
    // Only the last part of the library's name is searched for; folders in front of it are cut
    // off.
    const QString name = QFileInfo(device_paths::libraryFileName(record->peripheralBusinessLibName())).fileName();
    return !file_utils::findFile(folder, name).isEmpty();
}

// Makes one device model for each identifier, with the first record of that identifier as its only
// child. The children are the passed records themselves, which build() does not take over: a batch
// of the same State, or the caller, must keep them alive.
void DeviceManage::build(State& state, const QList<PeripheralModel*>& records)
{
    QList<PeripheralModel*> groups;
    QList<PeripheralModel*> devices;
    for (PeripheralModel* record : records) {
        bool known = false;
        for (PeripheralModel* device : devices) {
            if (device->peripheralId() == record->peripheralId()) {
                known = true;
                break;
            }
        }
        if (known)
            continue;
        auto* device = new PeripheralModel;
        device->setPeripheralId(record->peripheralId());
        device->setPeripheralTypeId(record->peripheralTypeId());
        device->setPeripheralTypeName(record->peripheralTypeName());
        device->setPeripheralInstalledTime(record->peripheralInstalledTime());
        device->setPeripheralIsNeedUpdate(record->peripheralIsNeedUpdate());
        device->setPeripheralBusinessLibId(record->peripheralBusinessLibId());
        device->setChecked(record->isChecked());
        device->setPeripheralChildList({record});
        groups.append(device);
        devices.append(device);
    }
    // Runs over the skipped duplicates too. A record without a library name keeps the installed
    // flag it had.
    for (PeripheralModel* record : records) {
        if (!record->peripheralBusinessLibName().isEmpty())
            record->setInstalled(isLibraryInstalled(record));
    }
    state.deviceList = devices;
    // In a copied State this lets go of the copy's share only; the device models now in use stay
    // alive through m_state until apply() replaces it.
    state.deviceGroups = own(groups);
}

std::unique_ptr<DeviceManage::State> DeviceManage::copyState() const
{
    return std::unique_ptr<State>(new State(*m_state));
}

// Takes over a finished State from whichever thread built it. On another thread it returns before
// the swap has happened, so the caller must not touch the models afterwards.
void DeviceManage::adopt(std::unique_ptr<State> next)
{
    if (QThread::currentThread() == thread()) {
        apply(next.release());
        return;
    }
    // Hand the models to the plugin's thread with the generation.
    auto move = [this](const BatchPtr& batch) {
        if (batch)
            for (PeripheralModel* model : batch->models)
                model->moveToThread(thread());
    };
    // Qt lets an object be moved only from the thread it currently belongs to, so this has to
    // happen here and not later in apply().
    for (const BatchPtr& batch : next->listBatches)
        move(batch);
    move(next->deviceGroups);
    move(next->deviceRecords);
    move(next->received);
    // Ownership crosses the queue as a raw pointer, which apply() puts back into a smart pointer.
    State* raw = next.release();
    QMetaObject::invokeMethod(this, [this, raw] { apply(raw); }, Qt::QueuedConnection);
}

void DeviceManage::apply(State* next)
{
    // The old generation is held until the signal has been sent, so directly connected receivers
    // can let go of their model pointers before the models are deleted.
    std::unique_ptr<State> old(m_state.release());
    m_state.reset(next);
    emit peripheralListReplaced();
    // old goes here, with every model no generation shares.
}

// Takes no lock itself: the caller holds m_fileLock, so that no other thread reads one file new
// and the other old.
void DeviceManage::writeFiles(const State& state)
{
    writeAtomically(device_paths::recordFile(QLatin1String(kLocalFile)),
                    serializePeripheralData(state.localList, state.localMap));
    writeAtomically(device_paths::recordFile(QLatin1String(kDataFile)),
                    serializePeripheralData(state.catalogueList, state.catalogueMap));
}

// Fetches the catalogue, merges it with both files, writes them back and publishes the new
// generation. The State starts empty, so models added by addPeripheral() are not carried over.
// With no answer the stored records are used as they are.
void DeviceManage::loadPeripheralData()
{
    // Fetched before the lock is taken, so a slow service does not block other users of the record
    // files.
    const QByteArray answer = HttpEngine::Get(catalogueAddress(), QByteArray(), false);
    std::unique_ptr<State> next(new State);
    {
        QMutexLocker lock(&m_fileLock);
        const QString dataPath = device_paths::recordFile(QLatin1String(kDataFile));
        const QString localPath = device_paths::recordFile(QLatin1String(kLocalFile));
        const QString markerPath = device_paths::recordFile(QLatin1String(kFirstUseFile));
        QByteArray catalogueText;
        QByteArray localText;
        // Without the marker, old record files are not read. If there is no answer either, both
        // lists stay empty and the marker stays absent, so the next successful fetch still counts
        // as the first use.
        if (file_utils::isFileExist(markerPath)) {
            catalogueText = file_utils::readFile(dataPath);
            localText = file_utils::readFile(localPath);
        } else if (!answer.isEmpty()) {
            qInfo() << "288---DeviceManage::loadPeripheralData() first use";
            writeAtomically(markerPath, QByteArray());
            writeAtomically(dataPath, answer);
            writeAtomically(localPath, answer);
            catalogueText = file_utils::readFile(dataPath);
            localText = file_utils::readFile(localPath);
        }

        const BatchPtr catalogue = own(parsePeripheralData(catalogueText));
        const BatchPtr local = own(parsePeripheralData(localText));
        next->listBatches = {catalogue, local};
        next->catalogueList = catalogue->models;
        next->localList = local->models;
        if (!answer.isEmpty()) {
            const BatchPtr fresh = own(parsePeripheralData(answer));
            // The merged lists below can contain models of this batch, so the generation has to
            // own it as well.
            next->listBatches.append(fresh);
            // Both merges get the same fresh models, so a record new to both files is one shared
            // object in the two lists.
            next->localList = comparePeripheralNum(fresh->models, local->models);
            next->catalogueList = comparePeripheralNum(fresh->models, catalogue->models);
            qInfo() << "327---listModel_local" << next->localList.size();
            qInfo() << "328---listModel" << next->catalogueList.size();
            refill(next->catalogueMap, next->catalogueList);
            refill(next->localMap, next->localList);
            for (PeripheralModel* record : fresh->models) {
                if (checkPeripheralUpdate(*next, record) == record) {
                    next->catalogueMap.insert(record->peripheralId(), record);
                    next->localMap.insert(record->peripheralId(), record);
                }
            }
        }
        writeFiles(*next);
        build(*next, next->catalogueList);
    }
    // Done after the lock is released: apply() may run at once, and a receiver of its signal may
    // call getPeripheralList(), which takes the lock itself.
    adopt(std::move(next));
}

// Returns the record when either map lacks its identifier, and null once the known models have
// been brought up to date. The caller then enters a returned record in both maps.
PeripheralModel* DeviceManage::checkPeripheralUpdate(State& state, PeripheralModel* record)
{
    PeripheralModel* catalogueModel = state.catalogueMap.value(record->peripheralId());
    PeripheralModel* localModel = state.localMap.value(record->peripheralId());
    if (!catalogueModel || !localModel)
        return record;
    // Compared with the local model, because the catalogue model is overwritten on every pass.
    // With library A1 stored locally and A2 in the answer, both models are marked and only the
    // catalogue one takes A2. The local one keeps A1, so later loads still see the difference
    // until modifyPeripheralData() records an installation.
    const bool changed = localModel->peripheralUpdateTime() != record->peripheralUpdateTime()
                         || localModel->peripheralBusinessLibId() != record->peripheralBusinessLibId();
    if (changed) {
        for (PeripheralModel* model : {catalogueModel, localModel}) {
            model->setUpdate(true);
            model->setPeripheralIsNeedUpdate(QStringLiteral("true"));
        }
    } else if (localModel->peripheralIsNeedUpdate() == QLatin1String("false")) {
        for (PeripheralModel* model : {catalogueModel, localModel}) {
            model->setUpdate(false);
            model->setPeripheralIsNeedUpdate(QStringLiteral("false"));
        }
        localModel->copyFields(*record);
    }
    catalogueModel->copyFields(*record);
    return nullptr;
}

// Copies the current State and replaces only its device list. The records stay the caller's unless
// they already belong to a batch of that State.
void DeviceManage::buildPeripheralList(const QList<PeripheralModel*>& records)
{
    std::unique_ptr<State> next = copyState();
    build(*next, records);
    apply(next.release());
}

// Updates the flags in the models now in use. No generation is replaced, so existing pointers stay
// valid and no signal is sent.
void DeviceManage::refreshInstallState()
{
    for (PeripheralModel* device : m_state->deviceList) {
        for (PeripheralModel* child : device->peripheralChildList()) {
            if (!child->peripheralBusinessLibName().isEmpty())
                child->setInstalled(isLibraryInstalled(child));
        }
    }
}

// Reads the catalogue file again and publishes a new device list, so calling this can end the life
// of models returned earlier; currentPeripheralList() has no such effect.
QList<PeripheralModel*> DeviceManage::getPeripheralList()
{
    QByteArray text;
    {
        QMutexLocker lock(&m_fileLock);
        text = file_utils::readFile(device_paths::recordFile(QLatin1String(kDataFile)));
    }
    std::unique_ptr<State> next = copyState();
    // The device list's children point at these records, so they are stored in the State before
    // build() uses them.
    next->deviceRecords = own(parsePeripheralData(text));
    build(*next, next->deviceRecords->models);
    apply(next.release());
    return m_state->deviceList;
}

QList<PeripheralModel*> DeviceManage::currentPeripheralList() const
{
    return m_state->deviceList;
}

// These models belong to no batch, so the caller has to delete them.
QList<PeripheralModel*> DeviceManage::getLocalPeripheralList()
{
    QMutexLocker lock(&m_fileLock);
    return parsePeripheralData(file_utils::readFile(device_paths::recordFile(QLatin1String(kLocalFile))));
}

// Takes ownership and changes the current generation in place, without a signal. The model must
// not belong to another batch, or it would be deleted twice; the contains() test prevents the same
// when one model is added again.
bool DeviceManage::addPeripheral(PeripheralModel* model)
{
    if (!model)
        return false;
    if (!m_state->received)
        m_state->received = std::make_shared<Batch>();
    if (!m_state->received->models.contains(model))
        m_state->received->models.append(model);
    if (!m_state->deviceList.contains(model))
        m_state->deviceList.append(model);
    m_state->catalogueMap.insert(model->peripheralId(), model);
    return true;
}

// An unknown identifier comes back unchanged, so the result can be either a library name or the
// argument itself.
QString DeviceManage::getBusinessLibName(const QString& id) const
{
    const PeripheralModel* model = m_state->catalogueMap.value(id);
    return model ? model->peripheralBusinessLibName() : id;
}

// Only the first part of the folder path counts. For sign "card" and path "reader/bin", a record 7
// with library "reader_card.so" gives "7/reader_card.so". Among several matches the lowest
// identifier in string order wins, as the map is sorted by key.
QString DeviceManage::findBusinessLibPath(const QString& libSign, const QString& folderPath) const
{
    const QString first = folderPath.split(QLatin1Char('/')).value(0);
    for (auto it = m_state->catalogueMap.constBegin(); it != m_state->catalogueMap.constEnd(); ++it) {
        const QString name = it.value()->peripheralBusinessLibName();
        if (name.contains(libSign) && name.contains(first))
            return QStringLiteral("%1/%2").arg(it.key(), name);
    }
    return QString();
}

// Works on the calling thread, while the two queued slots wait for the event loop of the object's
// thread. The new records may therefore not be published yet when this returns.
bool DeviceManage::installPeripheral(PeripheralModel* model, DownloadProgress* progress)
{
    qInfo() << "DeviceManage::installPeripheral";
    if (!model || !progress)
        return false;
    progress->downloadStatus(model->peripheralName() + QStringLiteral("  ") + tr("installing..."));
    PeripheralInstall install;
    // Both run where the registry lives.
    connect(&install, &PeripheralInstall::OnExecutable, this, &DeviceManage::OnExecutable, Qt::QueuedConnection);
    connect(&install, &PeripheralInstall::modifyPeripheralData, this, &DeviceManage::modifyPeripheralData,
            Qt::QueuedConnection);
    const bool ok = install.installPeripheral(model, progress);
    progress->downloadStatus(model->peripheralName() + QStringLiteral("  ") + tr("install finished!"));
    return ok;
}

// Deletes each device's downloaded package and its folder. The result lists only the identifiers
// whose folder was removed; a package that could not be deleted does not affect it.
QStringList DeviceManage::uninstallPeripherals(const QList<PeripheralModel*>& list)
{
    QStringList removed;
    for (PeripheralModel* model : list) {
        const QString package = model->peripheralBusinessLibPackageName();
        if (device_paths::isPlainPart(package)) {
            const QString path = device_paths::inside(device_paths::downloadFolder(), package);
            if (!path.isEmpty())
                file_utils::removeFile(path);
        }
        // A whole folder is deleted under this name, so it must be a plain name and inside() must
        // return a path.
        if (device_paths::isPlainPart(model->peripheralId())) {
            const QString folder = device_paths::inside(device_paths::devicesFolder(), model->peripheralId());
            if (!folder.isEmpty() && file_utils::removeDir(folder, true, true))
                removed.append(model->peripheralId());
        } else {
            qWarning() << "DeviceManage::uninstallPeripherals refused an identifier that is no plain name";
        }
        model->setInstalled(false);
    }
    return removed;
}

void DeviceManage::OnExecutable(const QString& filePath)
{
    qInfo() << "OnExecutable" << filePath;
    const QFileInfo info(filePath);
    if (!info.isFile()) {
        qWarning() << "executable file not found";
        return;
    }
    if (!info.isExecutable()) {
        qWarning() << "OnExecutable" << "not executable, not started";
        return;
    }
    // Started detached, so it outlives this process, with its own folder as working directory. The
    // path is passed apart from the empty argument list, so spaces in it do not split it.
    QProcess::startDetached(info.absoluteFilePath(), QStringList(), info.absolutePath());
}

// Records a finished installation. Only the identifier and the installed time come from the passed
// model; the other values are read from the files and a new answer. Without an answer the local
// record keeps its stored values.
void DeviceManage::modifyPeripheralData(PeripheralModel* modeldata)
{
    if (!modeldata)
        return;
    const QString id = modeldata->peripheralId();
    const QString installedTime = modeldata->peripheralInstalledTime();
    std::unique_ptr<State> next(new State);
    QByteArray localText;
    QByteArray catalogueText;
    {
        QMutexLocker lock(&m_fileLock);
        localText = file_utils::readFile(device_paths::recordFile(QLatin1String(kLocalFile)));
        catalogueText = file_utils::readFile(device_paths::recordFile(QLatin1String(kDataFile)));
    }
    const BatchPtr local = own(parsePeripheralData(localText));
    const BatchPtr catalogue = own(parsePeripheralData(catalogueText));
    next->listBatches = {local, catalogue};
    next->localList = local->models;
    next->catalogueList = catalogue->models;
    refill(next->localMap, next->localList);
    refill(next->catalogueMap, next->catalogueList);

    const QByteArray answer = HttpEngine::Get(catalogueAddress(), QByteArray(), false);
    if (!answer.isEmpty()) {
        const BatchPtr fresh = own(parsePeripheralData(answer));
        next->listBatches.append(fresh);
        for (PeripheralModel* record : fresh->models) {
            if (record->peripheralId() != id)
                continue;
            if (PeripheralModel* kept = next->localMap.value(id)) {
                kept->setUpdate(false);
                kept->copyFields(*record);
                // Set after copyFields() so that these values stand whatever the copy brought.
                // With the service's update time and library now in the local record,
                // checkPeripheralUpdate() finds no difference on the next load.
                kept->setPeripheralInstalledTime(installedTime);
                kept->setPeripheralUpdateTime(record->peripheralUpdateTime());
                kept->setPeripheralIsNeedUpdate(QStringLiteral("false"));
            }
            break;
        }
    }
    // The device list is built from the catalogue records, so the installed time and update mark
    // have to be copied over from the local ones. The tick is cleared as well.
    for (PeripheralModel* record : next->catalogueList) {
        for (PeripheralModel* kept : next->localList) {
            if (kept->peripheralId() == record->peripheralId()) {
                record->setPeripheralInstalledTime(kept->peripheralInstalledTime());
                record->setPeripheralIsNeedUpdate(kept->peripheralIsNeedUpdate());
                record->setChecked(false);
            }
        }
    }
    {
        QMutexLocker lock(&m_fileLock);
        writeFiles(*next);
    }
    build(*next, next->catalogueList);
    apply(next.release());
}
