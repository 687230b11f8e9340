// A second X client that holds a hotkey: grabs the combination given as a virtual-key code and
// modifier flags, prints "taken" or "refused", and keeps the grab until its standard input ends.

#include "GlobalHotkey.h"

#include <QGuiApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const bool taken = global_hotkey::registerHotKey(quint32(atoi(argv[1])), quint32(atoi(argv[2])));
    std::printf("%s\n", taken ? "taken" : "refused");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return taken ? 0 : 1;
}
