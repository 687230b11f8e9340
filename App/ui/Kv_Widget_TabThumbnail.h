#pragma once
// The tab preview window the tab widget keeps hidden. GUI thread.
#include <QWidget>

namespace Ui {
class Kv_Widget_TabThumbnail;
}

class Kv_Widget_TabThumbnail : public QWidget {
    Q_OBJECT
public:
    explicit Kv_Widget_TabThumbnail(QWidget* parent = nullptr);
    ~Kv_Widget_TabThumbnail() override;

private:
    Ui::Kv_Widget_TabThumbnail* ui;
};
