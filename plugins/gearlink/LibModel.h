/*
 * Holds four independent strings as Qt properties that can be read, written and watched. Each
 * setter stores a differing value first and then emits its signal, so a receiver that calls the
 * getter already sees the new text.
 */
#pragma once
// A business library's identity as a set of properties; declared for pages and tools that want to
// bind to it, created by nothing in the plugin.

#include <QObject>
#include <QString>

class LibModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString libId READ libId WRITE setLibId NOTIFY libIdChanged)
    Q_PROPERTY(QString libSign READ libSign WRITE setLibSign NOTIFY libSignChanged)
    Q_PROPERTY(QString libName READ libName WRITE setLibName NOTIFY libNameChanged)
    Q_PROPERTY(QString libDisplayName READ libDisplayName WRITE setLibDisplayName NOTIFY libDisplayNameChanged)
public:
    using QObject::QObject;

    QString libId() const { return m_libId; }
    QString libSign() const { return m_libSign; }
    QString libName() const { return m_libName; }
    QString libDisplayName() const { return m_libDisplayName; }

    // Setting the same value again emits nothing, which keeps two properties bound to each other
    // from signalling without end.
    void setLibId(const QString& v) { if (v != m_libId) { m_libId = v; emit libIdChanged(); } }
    void setLibSign(const QString& v) { if (v != m_libSign) { m_libSign = v; emit libSignChanged(); } }
    void setLibName(const QString& v) { if (v != m_libName) { m_libName = v; emit libNameChanged(); } }
    void setLibDisplayName(const QString& v)
    {
        if (v != m_libDisplayName) {
            m_libDisplayName = v;
            emit libDisplayNameChanged();
        }
    }

signals:
    void libIdChanged();
    void libSignChanged();
    void libNameChanged();
    void libDisplayNameChanged();

private:
    // The strings start out null, and QString compares null equal to empty, so setting an empty
    // text on a new object emits no signal.
    QString m_libId;
    QString m_libSign;
    QString m_libName;
    QString m_libDisplayName;
};
