// A stand-in for the browser, for the restart tool's tests.
//
// At start it makes the browser's start-up check (is a restart in progress?) and appends one line
// to the file named by FAKE_BROWSER_RECORD: "<pid> restart=<0|1> args=<arguments joined by |>".
// With --hold=NAME it then holds the named mutex, as the browser holds its own, prints "held" and
// keeps it until a line "quit" (or the end of its input) arrives; with --touch=PATH it keeps
// writing that file meanwhile, as a browser keeps using its cache. With --linger=MS a child
// process shares the mutex and the writing, and outlives the stand-in by MS milliseconds, as the
// browser's helper processes may. Without --hold it exits: -1 when a restart was in progress,
// else 0.
#include "NamedMutex.h"
#include "RestartMarker.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);

    bool ok = false;
    int checkTimeout = qEnvironmentVariableIntValue("FAKE_BROWSER_CHECK_TIMEOUT_MS", &ok);
    if (!ok)
        checkTimeout = 1000;
    const bool restarting = RestartMarker::inProgress(checkTimeout);

    QFile record(qEnvironmentVariable("FAKE_BROWSER_RECORD"));
    if (record.open(QIODevice::Append)) {
        record.write(QByteArray::number(QCoreApplication::applicationPid()) + " restart="
                     + (restarting ? "1" : "0") + " args=" + args.join('|').toUtf8() + "\n");
        record.close();
    }

    QString hold, touch;
    int lingerMs = -1;
    for (const QString &arg : args) {
        if (arg.startsWith("--hold="))
            hold = arg.mid(7);
        else if (arg.startsWith("--touch="))
            touch = arg.mid(8);
        else if (arg.startsWith("--linger="))
            lingerMs = arg.mid(9).toInt();
    }
    if (hold.isEmpty())
        return restarting ? -1 : 0;

    NamedMutex mutex(hold);
    if (!mutex.lock(5000)) {
        std::fprintf(stderr, "fake browser: cannot take %s\n", qPrintable(hold));
        return 2;
    }
    if (lingerMs >= 0 && !touch.isEmpty()) {
        // The child inherits the mutex's open file, so the mutex stays held while it lives.
        const QByteArray path = touch.toLocal8Bit();
        const pid_t parent = getpid();
        if (fork() == 0) {
            auto write = [&path] {
                const int fd = open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                if (fd >= 0) {
                    if (::write(fd, "in use", 6) < 0) {
                    }
                    close(fd);
                }
                usleep(2000);
            };
            while (getppid() == parent)
                write();
            for (int left = lingerMs; left > 0; left -= 2)
                write();
            _exit(0);
        }
    }
    std::atomic<bool> running{true};
    std::thread user;
    if (!touch.isEmpty()) {
        user = std::thread([&] {
            while (running) {
                QFile file(touch);
                if (file.open(QIODevice::WriteOnly))
                    file.write("in use");
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    std::printf("held\n");
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line) && line != "quit") {
    }
    running = false;
    if (user.joinable())
        user.join();
    mutex.unlock();
    return 0;
}
