#pragma once
// Page 1 of the update wizard: the running version and the release notes of the packages, with
// "Skip this update". GUI thread.

#include "UpgradeInfo.h"

#include <QList>
#include <QWizardPage>

class QCheckBox;
class QLabel;
class QPushButton;
class QTextEdit;

class MainPage : public QWizardPage {
    Q_OBJECT
public:
    explicit MainPage(QWidget* parent = nullptr);

    void setData(const QList<UpgradeInfo*>& list, UpgradeInfo* chosen);
    void initializePage() override;
    int nextId() const override { return 2; }

    QLabel* label() const { return labelWidget; }
    QTextEdit* textEdit() const { return notes; }
    QPushButton* skipButton() const { return skip; }

public slots:
    void OnSkipButtonClicked();
    void onStateChanged(int state);

private:
    void refresh();

    QList<UpgradeInfo*> packages;
    UpgradeInfo* chosenPackage = nullptr;
    QLabel* labelWidget;
    QTextEdit* notes;
    QCheckBox* check;
    QCheckBox* hiddenCheck;
    QPushButton* skip;
};
