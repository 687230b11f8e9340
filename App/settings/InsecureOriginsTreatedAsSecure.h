#pragma once
// The "Secure" section of the settings page: the origins the page engine treats as secure although
// they are served without a secure connection, one a line. The engine reads the list when it
// starts, so saving a changed list offers a restart. GUI thread only.

#include <QStringList>
#include <QWidget>

#include <functional>

namespace Ui {
class InsecureOriginsTreatedAsSecure;
}

class InsecureOriginsTreatedAsSecure : public QWidget
{
    Q_OBJECT

public:
    explicit InsecureOriginsTreatedAsSecure(QWidget *parent = nullptr);
    ~InsecureOriginsTreatedAsSecure() override;

    void loadOrigins();
    void onSaveClicked();

    // The entries of the box's text: its lines in order, empty ones left out.
    static QStringList originsOfText(const QString &text);
    // What the "OK" answer runs: the application's restart (tests record it instead).
    static std::function<void()> restartHook;

private:
    Ui::InsecureOriginsTreatedAsSecure *ui;
};
