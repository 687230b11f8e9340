/*
 * Gives a new parameter its default look and converts parameters to and from a byte stream. A
 * magic number and a version lead the stream, so RestoreWatermark can reject foreign bytes before
 * it reads a field.
 */
#include "WatermarkParameter.h"

#include <QDataStream>
#include <QIODevice>

namespace {
const quint32 kMagic = 0x4B56574D; // "KVWM"
const quint16 kVersion = 1;
}

WatermarkParameter::WatermarkParameter()
    : text(QStringLiteral("Korvanta")),
      color(128, 128, 128, 64),
      backgroundColor(Qt::transparent),
      rotation(-30)
{
    font.setFamily(QStringLiteral("Sans Serif"));
    font.setPointSize(16);
}

QByteArray WatermarkParameter::Watermark() const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_15);
    // RestoreWatermark reads the fields in this same order and with the same stream version; the
    // bytes carry no field names, so a change here must be matched there.
    out << kMagic << kVersion << font << text << color << backgroundColor << rotation;
    return bytes;
}

bool WatermarkParameter::RestoreWatermark(const QByteArray &bytes)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_15);
    quint32 magic = 0;
    quint16 version = 0;
    in >> magic >> version;
    if (in.status() != QDataStream::Ok || magic != kMagic || version != kVersion)
        return false;
    // Reads into a local first, so a stream that ends early leaves this object untouched.
    WatermarkParameter read;
    in >> read.font >> read.text >> read.color >> read.backgroundColor >> read.rotation;
    if (in.status() != QDataStream::Ok)
        return false;
    *this = read;
    return true;
}

bool WatermarkParameter::operator==(const WatermarkParameter &other) const
{
    // The background is the caller's (a preview draws on its own); it does not make another
    // watermark.
    return font == other.font && text == other.text && color == other.color && rotation == other.rotation;
}
