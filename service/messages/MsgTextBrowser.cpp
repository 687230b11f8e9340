#include "MsgTextBrowser.h"

#include <QImage>
#include <QTextDocument>

MsgTextBrowser::MsgTextBrowser(QWidget *parent) : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
}

QVariant MsgTextBrowser::loadResource(int type, const QUrl &name)
{
    if (name.scheme() == QLatin1String("qrc") || (name.scheme().isEmpty() && name.path().startsWith(QLatin1Char(':'))))
        return QTextBrowser::loadResource(type, name);
    // An empty answer would make the document and its image handler read the file themselves, so
    // every refused name gets a blank stand-in instead.
    if (type == QTextDocument::ImageResource) {
        QImage blank(1, 1, QImage::Format_ARGB32);
        blank.fill(Qt::transparent);
        return blank;
    }
    return QString(QLatin1String(""));
}
