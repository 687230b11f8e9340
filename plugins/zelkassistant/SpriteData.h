#pragma once
// What the assistant sprite shows and how data routes behave. The field names are the keys of
// ZELKAssistant.ini and of the forwarding service's answer. A plain value: the plugin keeps one
// under its mutex and hands copies to the sprite and the routes.

#include <QSize>
#include <QString>

struct SpriteData {
    QString title;
    QString subtitle;
    int num = 0;
    QString icon_url;
    QString prompt_url;
    QString detail_url;
    QString sprite_bg;
    QString sprite_hover_bg;
    QSize sprite_size = QSize(100, 100);
    bool enable_sprite = true;
    bool enable_menu = true;
    bool enable_icon = false;
    bool enable_prompt = false;
    bool enable_detail_page = true;
    bool enable_detail_controls = true;
    bool route_only = false;
    bool force_load_prompt = false;
    bool force_load_detail = false;
    int prompt_time = 5;
    int wait_times = 120;  // seconds; negative waits without limit
    QString hisdata;
    bool isLogin = false;
    QString userId;
    bool clearMessages = false;
};
