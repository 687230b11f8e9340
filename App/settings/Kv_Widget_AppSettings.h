#pragma once
// The settings page. Least body until the settings page lands: an empty widget.

#include <QWidget>

class Kv_Widget_AppSettings : public QWidget {
    Q_OBJECT
public:
    explicit Kv_Widget_AppSettings(QWidget *parent = nullptr) : QWidget(parent) {}
};
