#pragma once
// The pop-up under the address bar's site-information button: whether the connection to the shown
// site is secure, and for secure sites a button asking for the certificate. Each page owns one,
// without parent, and keeps its type in step with the address. Main thread.

#include "Kv_Popup_BaseWidget.h"

class QFrame;
class QLabel;
class QPushButton;

class Kv_Popup_SiteInfo : public Kv_Popup_BaseWidget {
    Q_OBJECT
public:
    explicit Kv_Popup_SiteInfo(QWidget* parent = nullptr);

    // 0 not secure, 1 secure with a certificate, 2 not secure (http), 3 local file, other: the
    // program's own page.
    void setSiteType(int type);
    int siteType() const { return siteType_; }
    // Where the card starts inside the pop-up, for placing it under its anchor.
    int leftShadowMargin() const { return shadowMargins().left(); }

signals:
    void OnSSLClicked();

public slots:
    void onSSLButtonClicked();

protected:
    bool event(QEvent* event) override;

private:
    int siteType_ = 0;
    QFrame* infoFrame_;
    QLabel* infoLabel_;
    QLabel* descLabel_;
    QFrame* line_;
    QFrame* buttonFrame_;
    QPushButton* sslButton_;
};
