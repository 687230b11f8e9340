#pragma once
// Facts about the computer: its IPv4 addresses, network-card address, a persistent computer
// identifier and the processor's word size. Stateless; safe on any thread.

#include <QList>
#include <QString>
#include <QStringList>

namespace system_utils {

// Every IPv4 address of the interfaces that are up, except 0.0.0.0 and 127.0.0.1, joined by ";";
// "127.0.0.1" when there is none.
QString GetIP();
// Hardware address of the first real, running network card ("AA:BB:..."), "" when there is none;
// with md5 the MD5 of that text as 32 lower-case hex digits.
QString GetMac(bool md5);
// The computer identifier (32 lower-case hex digits), created on first use; "" when it can be
// neither read nor stored.
QString GetWindowsUuid();
// True when the processor is 64-bit.
bool Is64BitSystem();

// Where the identifier is kept: the machine-wide file, and the per-user file used when the
// machine-wide one is missing and cannot be created.
QString machineUuidFilePath();
QString userUuidFilePath();
// Test hook: replaces both identifier paths (empty strings restore the defaults).
void setUuidFilePathsForTesting(const QString& machinePath, const QString& userPath);

namespace detail {
// One network interface as the filters see it (tests feed their own lists).
struct InterfaceInfo {
    bool valid = true;
    bool up = false;
    bool running = false;
    bool canBroadcast = false;
    bool canMulticast = false;
    bool loopBack = false;
    bool isVirtual = false;
    QString hardwareAddress;
    QStringList addresses; // textual addresses (IPv4 and IPv6)
};
QList<InterfaceInfo> systemInterfaces();
QString joinIPv4(const QList<InterfaceInfo>& interfaces);
QString firstMac(const QList<InterfaceInfo>& interfaces);
} // namespace detail

} // namespace system_utils
