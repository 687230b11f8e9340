#pragma once
// A read-only text view for message text from the broker: rich text is shown, but nothing it names
// is loaded (no local file, no remote address), only the program's own ":/" resources, and links
// are reported instead of followed. GUI thread.

#include <QTextBrowser>

class MsgTextBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit MsgTextBrowser(QWidget *parent = nullptr);
    QVariant loadResource(int type, const QUrl &name) override;
};
