#pragma once
// What a watermark tile is drawn from, and its stored form. A plain value; any thread.

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QString>

class WatermarkParameter {
public:
    WatermarkParameter();

    // The stored form: bytes that RestoreWatermark turns back into the same parameter.
    QByteArray Watermark() const;
    // Fills the parameter from stored bytes; false (and the parameter unchanged) when they are not
    // a stored parameter.
    bool RestoreWatermark(const QByteArray &bytes);

    // Font, text, colour and rotation; the background colour is not compared.
    bool operator==(const WatermarkParameter &other) const;
    bool operator!=(const WatermarkParameter &other) const { return !(*this == other); }

    QFont font;
    QString text;
    QColor color;
    QColor backgroundColor;
    double rotation;
};
