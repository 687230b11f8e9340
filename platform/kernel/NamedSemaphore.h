#pragma once

#include <QString>

#include <semaphore.h>

// A named counting semaphore between processes of one user (POSIX sem_open, mode 0600).
//
// The initial count applies only when the semaphore is created: opening an existing one never
// resets its count, and the count lives on while no process has it open, until remove(). There is no
// undo: a release made by a process that then dies stays made.
// One object may be used from several threads at once (sem_t is thread-safe); open/close belong to
// the owning thread.
class NamedSemaphore
{
public:
    enum OpenMode { Open, CreateOrOpen };

    NamedSemaphore() = default;
    // Opens at once; check isValid().
    NamedSemaphore(const QString &systemName, unsigned initialCount, OpenMode mode = CreateOrOpen);
    ~NamedSemaphore();

    NamedSemaphore(const NamedSemaphore &) = delete;
    NamedSemaphore &operator=(const NamedSemaphore &) = delete;

    // Open mode fails when no process has created the semaphore.
    bool open(const QString &systemName, unsigned initialCount, OpenMode mode = CreateOrOpen);
    void close();
    bool isValid() const { return m_sem != nullptr; }
    // The last open() failed because another user created the OS name first.
    bool nameTaken() const { return m_taken; }

    // timeoutMs < 0 waits without limit, 0 tries once. False on time-out or error.
    bool acquire(int timeoutMs = -1);
    bool tryAcquire() { return acquire(0); }
    bool release(int n = 1);
    // The current count (for diagnostics and tests); -1 on error.
    int available() const;

    QString name() const { return m_name; }
    QString errorString() const { return m_error; }

    // Deletes the name; processes that have it open keep their object. True when it existed.
    static bool remove(const QString &systemName);

private:
    QString m_name;
    QString m_error;
    sem_t *m_sem = nullptr;
    bool m_taken = false;
};
