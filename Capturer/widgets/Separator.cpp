#include "Separator.h"

Separator::Separator(QWidget *parent) : QFrame(parent)
{
    setFixedHeight(20);
    setFrameShadow(QFrame::Raised);
    setFrameShape(QFrame::VLine);
}
