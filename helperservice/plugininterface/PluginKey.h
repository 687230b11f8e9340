#pragma once

#include <QByteArray>
#include <QCryptographicHash>

// The value a plugin's metadata "key" must hold: the first 24 hex digits of SHA-256 over
// "<IID>/<className>". The service and the browser's plugin manager test plugin files with it, and
// the build writes it into the plugins' metadata (korvanta_plugin_key in CMake).
// It tells a plugin built for this host from a stray library; it is not a signature of the file.
inline QByteArray ExpectedPluginKey(const QByteArray& iid, const QByteArray& className)
{
    return QCryptographicHash::hash(iid + '/' + className, QCryptographicHash::Sha256).toHex().left(24);
}
