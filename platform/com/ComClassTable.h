// ComClassTable: finds the component library registered for a ProgID.
//
// The table is an ini file with one section a ProgID:
//
//     [Vendor.Product.Class]
//     CLSID={00000000-0000-0000-0000-000000000000}
//     Library=libproduct.so      ; absolute, or relative to the table file's folder
//     CallTimeout=110000         ; optional: milliseconds a method call may take
//
// The per-user table ($XDG_CONFIG_HOME/kvcom/classes.ini) is searched before the machine-wide ones
// ($XDG_CONFIG_DIRS/kvcom/classes.ini); the environment variable KV_COM_CLASSES, or
// setTablePath(), replaces the search with one file. ProgIDs match without regard to case.
// Stateless apart from the path override; safe from any thread.
#pragma once

#include "KvComAbi.h"

#include <QString>
#include <QStringList>

struct ComClassEntry {
    QString progId;
    QString clsid;
    QString library;          // absolute path
    int callTimeoutMs = 0;    // 0: the caller's default
};

class ComClassTable {
public:
    static constexpr const char *kPathVariable = "KV_COM_CLASSES";

    // Files searched, in order.
    static QStringList tablePaths();
    // Replaces the search with one file; an empty path restores it.
    static void setTablePath(const QString &path);

    // KV_S_OK and the entry, KV_E_PROGID_UNKNOWN when no table has the ProgID, or
    // KV_E_CLASS_NOT_REGISTERED when its section names no library.
    static KvHResult lookup(const QString &progId, ComClassEntry *entry);
};
