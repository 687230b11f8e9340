#pragma once
// The screen capturer. Least body until the capturer lands: it never captures.

#include <QObject>
#include <QString>

class Capturer : public QObject {
    Q_OBJECT
public:
    explicit Capturer(QObject *parent = nullptr) : QObject(parent) {}

signals:
    void captureFinished(QString msg, QString filePath);
};
