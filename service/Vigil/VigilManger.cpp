#include "VigilManger.h"

#include <QDebug>

bool VigilManger::checkForceUpgrade() { return false; }

void VigilManger::init() { qInfo() << "VigilManger::init"; }

void VigilManger::setAutoCheckUpgrade() {}

void VigilManger::start() { qInfo() << "VigilManger::start"; }

void VigilManger::checkUpgrade() {}

void VigilManger::release() {}
