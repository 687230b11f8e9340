#pragma once
// Collects the Qt log messages of every thread while it exists (one at a time), so a test can
// check what was logged and, as much, what was not. Messages still reach the previous handler.

#include <QStringList>

namespace kvtest {

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const;
    // Number of messages that contain text.
    int count(const QString& text) const;
    bool contains(const QString& text) const { return count(text) > 0; }
    void clear();
};

} // namespace kvtest
