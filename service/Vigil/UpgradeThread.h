#pragma once
// Runs one update query on a thread of its own: asks the package-version service which packages
// exist for this build, system and processor, parses the answer and emits OnFinished. The object
// belongs to the GUI thread (the update selection owns it); run() and the records it makes belong
// to the worker until OnFinished hands them over.

#include "UpgradeInfo.h"

#include <QList>
#include <QString>
#include <QThread>

class UpgradeThread : public QThread {
    Q_OBJECT
public:
    UpgradeThread();
    ~UpgradeThread() override;

    void setChannelCode(int code) { channelCode = code; }
    int getChannelCode() const { return channelCode; }
    void setVersionOverride(int version) { versionOverride = version; }

    // Fills the result from an answer text; true when the answer is valid. Records are appended
    // to the result (the caller owns them).
    bool parsePackageInfo(const QString& text);
    const QList<UpgradeInfo*>& resultList() const { return result; }
    // The query text for this build and channel.
    QString queryText() const;

signals:
    void OnFinished(QList<UpgradeInfo*> list, bool isVaild);

protected:
    void run() override;

private:
    void getUpgradeStrategy();

    QList<UpgradeInfo*> result;
    int versionOverride = -1;
    int channelCode = 0;
};
