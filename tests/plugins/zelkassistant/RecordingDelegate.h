/*
 * Stands in for the browser when a plugin under test calls its host: each override turns its
 * arguments into one string, hands it to record() and does nothing else, answering 0 where a
 * result is due. The text and the calling thread are stored together under one lock, so the two
 * lists stay equal in length and order. Tests compare the strings whole, so changing a format here
 * breaks their expected values.
 */
#pragma once
// A host delegate that records every call as one line of text, with the thread it came on.

#include "PluginInterface.h"

#include <QMutex>
#include <QStringList>
#include <QThread>

class RecordingDelegate : public plugin::PluginDelegate {
public:
    int OpenUrl(const QString& url, int session_id, const QRect& appear, int browser_kernel, int open_flags) override
    {
        // An empty url gets a visible marker, so it can't be misread as a missing field. Flags are
        // padded to three hex digits: 513 is written as 0x201.
        record(QStringLiteral("OpenUrl %1 %2 %3,%4,%5x%6 %7 0x%8")
                   .arg(url.isEmpty() ? QStringLiteral("<empty>") : url)
                   .arg(session_id)
                   .arg(appear.x())
                   .arg(appear.y())
                   .arg(appear.width())
                   .arg(appear.height())
                   .arg(browser_kernel)
                   .arg(open_flags, 3, 16, QLatin1Char('0')));
        return 0;
    }
    int CloseWindowByWindowId(int windowId) override
    {
        record(QStringLiteral("Close %1").arg(windowId));
        return 0;
    }
    int HideWindowByWindowId(int windowId) override
    {
        record(QStringLiteral("Hide %1").arg(windowId));
        return 0;
    }
    int GetWindowGeometry(int windowId) override
    {
        record(QStringLiteral("GetWindowGeometry %1").arg(windowId));
        return 0;
    }
    void ShutdownApplication() override { record(QStringLiteral("Shutdown")); }
    int SendProcessMessage(const QString& method, const QVariantList& arguments) override
    {
        QStringList texts;
        for (const QVariant& a : arguments)
            texts << a.toString();
        record(method + QLatin1Char(' ') + texts.join(QLatin1Char(',')));
        return 0;
    }

    // Returns a copy taken under the lock, so a test can compare it while other threads still add
    // calls.
    QStringList calls() const
    {
        QMutexLocker lock(&mutex_);
        return calls_;
    }
    // True when every call so far came on the given thread.
    bool allOn(QThread* thread) const
    {
        // With nothing recorded the loop finds no mismatch and the answer is true, so check
        // calls() as well.
        QMutexLocker lock(&mutex_);
        for (QThread* t : threads_) {
            if (t != thread)
                return false;
        }
        return true;
    }
    void clear()
    {
        QMutexLocker lock(&mutex_);
        calls_.clear();
        threads_.clear();
    }

private:
    // Runs directly in the caller, which is why currentThread() is the thread the plugin called
    // from.
    void record(const QString& line)
    {
        QMutexLocker lock(&mutex_);
        calls_ << line;
        threads_ << QThread::currentThread();
    }

    // Mutable because the const readers lock it too.
    mutable QMutex mutex_;
    QStringList calls_;
    QList<QThread*> threads_;
};
