#pragma once
// Audio input devices a recording could take its sound from. None is offered here: the recorder
// starts muted and nothing unmutes it, so the list stays empty.

#include <QList>
#include <QPair>
#include <QString>

// (name, device path) pairs.
QList<QPair<QString, QString>> &audioInputDevices();
void enumerateCaptureDevices();
