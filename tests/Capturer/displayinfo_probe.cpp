// Starts the display information on whatever X display it is given and prints what it found:
// the virtual desktop size and the screens, one a line. Its log lines go to standard error.

#include "DisplayInfo.h"

#include <QGuiApplication>
#include <QScreen>

#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    DisplayInfo &info = DisplayInfo::instance();
    Q_UNUSED(info)
    const QSize size = DisplayInfo::maxSize();
    std::printf("maxSize %dx%d\n", size.width(), size.height());
    for (QScreen *screen : DisplayInfo::screens())
        std::printf("screen %dx%d\n", screen->geometry().width(), screen->geometry().height());
    std::fflush(stdout);
    return 0;
}
