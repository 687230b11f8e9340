#pragma once
// Stand-in for the system registry: two ini stores, one per user and one for the whole machine,
// behind one small class. Keys are written the registry's way ("SOFTWARE\\Vendor\\App"); a value
// has a name within its key ("" is the key's default value). Writes go to disk at once (atomically).
// Each Registry object is used on one thread; separate objects may be used on separate threads.

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class QSettings;

namespace kv {

class Registry
{
public:
    enum Scope { User, Machine };

    explicit Registry(Scope scope);
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    Scope scope() const { return m_scope; }
    // False when the store cannot be written (for example the machine store without rights).
    bool isWritable() const;

    bool contains(const QString& key, const QString& name) const;
    QVariant value(const QString& key, const QString& name, const QVariant& defaultValue = QVariant()) const;
    bool setValue(const QString& key, const QString& name, const QVariant& value);
    bool removeValue(const QString& key, const QString& name);
    // Removes the key with its values and sub-keys.
    bool removeKey(const QString& key);
    QStringList subKeys(const QString& key) const;
    QStringList valueNames(const QString& key) const;

    // The store files: $XDG_CONFIG_HOME/korvanta/registry.ini and /etc/korvanta/registry.ini
    // unless changed.
    static QString storePath(Scope scope);
    // Test hook: moves a store (an empty path restores the default).
    static void setStorePath(Scope scope, const QString& path);

private:
    bool sync();

    Scope m_scope;
    std::unique_ptr<QSettings> m_settings;
};

} // namespace kv
