#pragma once
// The password section of the settings page: the switch for the offer to save passwords and the
// table of saved credentials (site icon, site link, user name, masked password, gear menu).

#include "PasswordSavePopup.h"

#include <QFrame>

class QMenu;
class QStandardItemModel;
class QTableView;
class QToolButton;

class PasswordManageFrame : public QFrame
{
    Q_OBJECT

public:
    explicit PasswordManageFrame(QWidget *parent = nullptr);
    ~PasswordManageFrame() override;

signals:
    void openUrl(QString url);
    void showSavePasswordPopup(bool showBtn, bool showPop);

public slots:
    void onOptionClicked();
    void onDeletePassword();
    void onOpenUrl();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void addRow(const QString &frameUrl, const QString &username, const QString &password);
    // The row of the credential's frame address and user name, or -1.
    int findRow(const QString &frameUrl, const QString &username) const;
    // The row of a credential that the store now keeps under another frame address of its site, or -1.
    int findMovedRow(const PasswordSavePopup::PasswordInfo &info) const;
    // Elides the site texts of one row, or of all rows when row is out of range.
    void shortenSiteTexts(int row);
    void adjustMinimumHeight();

    QStandardItemModel *m_model = nullptr;
    QMenu *m_optionMenu = nullptr;
    int m_currentRow = -1;
    bool m_shown = false;

    QToolButton *m_switch = nullptr;
    QTableView *m_table = nullptr;
};
