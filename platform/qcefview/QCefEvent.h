#pragma once
// A named page event with string, integer, double and bool properties, delivered to the
// page's listeners of its name by QCefView::triggerEvent.

#include <QMetaType>
#include <QString>
#include <QVariantMap>

class QCefEvent {
public:
    QCefEvent() = default;
    explicit QCefEvent(const QString &name) : name_(name) {}

    void setEventName(const QString &name) { name_ = name; }
    QString eventName() const { return name_; }
    void setStringProperty(const QString &key, const QString &value) { props_.insert(key, value); }
    void setIntProperty(const QString &key, int value) { props_.insert(key, value); }
    void setDoubleProperty(const QString &key, double value) { props_.insert(key, value); }
    void setBoolProperty(const QString &key, bool value) { props_.insert(key, value); }
    QVariant property(const QString &key) const { return props_.value(key); }
    const QVariantMap &properties() const { return props_; }

private:
    QString name_;
    QVariantMap props_;
};
Q_DECLARE_METATYPE(QCefEvent)
