#include "RegionRecorder.h"

#include "RecordArgs.h"
#include "RecordMenu.h"

#include <QKeyEvent>

RegionRecorder::RegionRecorder(QWidget *parent)
    : Selector(parent), process(new RecorderProcess(this)), menu(new RecordMenu()),
      ffmpegPath(record_args::ffmpegProgram())
{
}

RegionRecorder::~RegionRecorder()
{
    delete menu;
}

void RegionRecorder::record()
{
    if (status == INITIAL)
        start();
    else if (status == LOCKED)
        exit();
    else
        Selector::exit();
}

void RegionRecorder::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        Selector::exit();
    else if (event->key() == Qt::Key_Return)
        begin();
}
