#pragma once
// The settings page: every user option of the browser on one long scrolling page, with a column
// of navigation buttons that jump to the sections and follow the scrolling. It places the
// sections other classes build (search engines, saved passwords, watermark, insecure origins,
// capture). One instance a process, made by the application object without a parent; the main
// window shows it as a tab or as a window of its own. GUI thread only.

#include "TabWidgetCmd.h"

#include <QButtonGroup>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <functional>

class InsecureOriginsTreatedAsSecure;
class TrustedSitesSection;
class PasswordManageFrame;
class QAbstractButton;
class QGraphicsDropShadowEffect;
class QLineEdit;
class QToolButton;
class QRect;

namespace Ui {
class Kv_Widget_AppSettings;
}

class Kv_Widget_AppSettings : public QWidget
{
    Q_OBJECT

public:
    explicit Kv_Widget_AppSettings(QWidget *parent = nullptr);
    ~Kv_Widget_AppSettings() override;

    // Clicks the section's navigation button as a user would; values outside 0 to 9 do nothing.
    void showPage(KvE_Settings page);
    // 70 % of r, centred in r.
    void centerInRect(const QRect &r);

    // Written by the main window: 0 not shown yet, 1 a page in its tabs, 2 a window of its own.
    int hostMode = 0;

    // The folder chooser (tests answer it without a dialog).
    static std::function<QString(QWidget *parent, const QString &title, const QString &start)> chooseFolder;

signals:
    void openUrl(QString url);
    void showSavePasswordPopup(bool showBtn, bool showPop);

public slots:
    void loadSystemSettings();
    void onSetUpgradeAddr();
    void onSetPeriphralAddr();
    void onSetLogSvrAddr();
    void onSetHomePage();
    void onSetNewTabPage();
    void onChooseDownloadFolder();
    void onSetAsDefaultBrowser();
    void onsetSpecialStartUpUrl();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // One address field with its Save button and the stored value it was last filled from.
    struct AddressField {
        QLineEdit *edit = nullptr;
        QAbstractButton *save = nullptr;
        std::function<QString()> stored;
        QString loaded;
        bool filled = false;
    };

    void initUi();
    void initShadowEffects();
    void initNavigationIcons();
    void connectSwitch(QToolButton *button, void (*setter)(bool));
    void connectAddress(AddressField &field);
    // Fills a field from its stored value; unsaved text stays while that value is unchanged.
    void loadAddress(AddressField &field);
    // Stores a home or new-tab address as its Save button and Return do.
    void savePageAddress(AddressField &field, void (*setter)(const QString &));
    void saveServiceAddress(AddressField &field, void (*setter)(const QString &));
    void onStartupChosen(int method);
    void scrollToSection(QAbstractButton *button);
    void updateNavigation(int value);
    QPoint sectionPosition(QAbstractButton *button) const;
    void refreshEnvironment();
    void refreshDefaultBrowser();

    QButtonGroup navGroup;
    Ui::Kv_Widget_AppSettings *ui = nullptr;
    bool defaultBrowserUnsupported = false;
    QGraphicsDropShadowEffect *shadows[11] = {};
    QWidget *searchEngineUi = nullptr;
    PasswordManageFrame *passwordManageFrame = nullptr;
    QWidget *watermarkWidget = nullptr;
    InsecureOriginsTreatedAsSecure *insecureOrigins = nullptr;
    TrustedSitesSection *trustedSites = nullptr;

    AddressField homePage_;
    AddressField newTabPage_;
    AddressField specifiedUrl_;
    AddressField upgradeAddress_;
    AddressField peripheralAddress_;
    AddressField logAddress_;
    bool scrollingToSection_ = false;
};
