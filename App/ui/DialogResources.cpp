/*
 * Runs the image initialiser once per process, from global scope as Q_INIT_RESOURCE requires.
 */
#include "DialogResources.h"

#include <QtGlobal>

#include <mutex>

static void registerDialogResources() { Q_INIT_RESOURCE(dialogs); }

void KvUi::initDialogResources()
{
    static std::once_flag once;
    std::call_once(once, registerDialogResources);
}
