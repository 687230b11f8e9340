/*
 * Installs a list of devices one after another on a thread of its own, working on clones that it
 * owns, and reports one result at the end. A failed device does not stop the rest. The object
 * deletes itself after finishing, so it must be created with new.
 */
#include "PeripheralInstallThread.h"

#include "DeviceManage.h"
#include "DownloadProgress.h"
#include "PeripheralModel.h"

PeripheralInstallThread::PeripheralInstallThread(const QList<PeripheralModel*>& list, QObject* parent)
    : QThread(parent)
{
    for (PeripheralModel* model : list)
        m_list.append(model->clone());
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

PeripheralInstallThread::~PeripheralInstallThread()
{
    // The order matters: quit() ends a download's local event loop, wait() lets run() return, and
    // only then may the objects it uses be deleted.
    requestInterruption();
    quit();
    wait();
    delete m_progress;
    qDeleteAll(m_list);
}

void PeripheralInstallThread::run()
{
    if (!m_progress) {
        m_progress = new DownloadProgress;
        // Passed on from this thread, so they keep their order with the thread's own signals.
        connect(m_progress, &DownloadProgress::OnDownloadProgress, this, &PeripheralInstallThread::OnDownloadThreadProgress,
                Qt::DirectConnection);
        connect(m_progress, &DownloadProgress::OnDownloadFinished, this, &PeripheralInstallThread::OnDownloadThreadFinished,
                Qt::DirectConnection);
        connect(m_progress, &DownloadProgress::OnDownloadStatus, this, &PeripheralInstallThread::OnDownloadThreadStatus,
                Qt::DirectConnection);
    }
    bool succeeded = true;
    for (PeripheralModel* model : qAsConst(m_list)) {
        if (isInterruptionRequested())
            break;
        if (!DeviceManage::instance()->installPeripheral(model, m_progress))
            succeeded = false;
    }
    if (!m_list.isEmpty())
        emit OnDownloadThreadStatus(tr("All finished! "));
    emit OnThreadFinished(succeeded);
}
