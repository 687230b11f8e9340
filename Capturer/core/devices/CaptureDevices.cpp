/*
 * Hands out one process-wide list by reference, created on first use.
 */
#include "CaptureDevices.h"

QList<QPair<QString, QString>> &audioInputDevices()
{
    static QList<QPair<QString, QString>> devices;
    return devices;
}

void enumerateCaptureDevices() {}
