#pragma once
// The settings page's list of the sites the user answered about: each allowed or blocked origin
// with its answer, and a button that takes the chosen ones off (they are asked about again).
// Reads the lists when shown and whenever the settings change. GUI thread only.

#include <QWidget>

class QPushButton;
class QTreeWidget;

class TrustedSitesSection : public QWidget
{
    Q_OBJECT

public:
    explicit TrustedSitesSection(QWidget *parent = nullptr);

    void reload();
    void removeSelected();

    QTreeWidget *list() const { return list_; }
    QPushButton *removeButton() const { return remove_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QTreeWidget *list_;
    QPushButton *remove_;
};
