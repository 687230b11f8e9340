#pragma once
// What the machine is: its DMI product name (sysfs), processor name and memory (procfs), the disks
// summed over the mounted block-device file systems, and the page engine's Chromium version.
// Every query reads afresh; an unknown value is "" or 0. Subclasses stand in for a machine in
// tests. Stateless; any thread, except engineVersion (GUI thread, after the engine is set up).

#include <QString>

#include <memory>

class SysInfo {
public:
    struct Space {
        qint64 available = 0;
        qint64 total = 0;
    };

    virtual ~SysInfo();

    virtual QString productName() const;
    virtual QString cpuName() const;
    virtual Space memory() const;
    // Free and total bytes over the real mounted file systems, each device counted once.
    virtual Space disks() const;
    virtual QString engineVersion() const;

    // The running machine.
    static std::shared_ptr<const SysInfo> system();

    // The parsers behind cpuName and memory, for other texts.
    static QString cpuNameFromCpuInfo(const QByteArray& cpuinfo);
    static Space memoryFromMemInfo(const QByteArray& meminfo);
    // The version of "Chrome/<version>" in a user agent, "" when it has none.
    static QString chromiumVersionFromUserAgent(const QString& userAgent);
};
