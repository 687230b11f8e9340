#pragma once
// Base of the background services (log writer, update scheduler, usage reporter). The start-up of
// the background services creates each one, calls init() once and later start(). Services are
// owned through shared pointers by whoever creates them.

#include <QObject>

class BaseService : public QObject
{
    Q_OBJECT
public:
    BaseService();
    ~BaseService() override;

    virtual void init(bool isDebug) = 0;
    virtual void stop() = 0;
    virtual void start();
};
