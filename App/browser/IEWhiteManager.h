#pragma once
// The IE white list. Least body until the white list lands: it holds no address. Main thread.

#include <QString>

class IEWhiteManager {
public:
    static IEWhiteManager *instance();
    bool isInWhiteList(const QString &url) const;
};
