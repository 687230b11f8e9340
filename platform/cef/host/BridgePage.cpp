/*
 * Offers a prompt to the render host first; a bridge request the host refuses still counts as
 * answered, so it opens no dialog.
 */
#include "BridgePage.h"

#include "RenderHost.h"

bool BridgePage::javaScriptPrompt(const QUrl &securityOrigin, const QString &msg, const QString &defaultValue,
                                  QString *result)
{
    if (host_ && host_->answerPrompt(securityOrigin, msg, defaultValue, result))
        return true;
    return QWebEnginePage::javaScriptPrompt(securityOrigin, msg, defaultValue, result);
}
