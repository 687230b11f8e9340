#pragma once
// Page 0 of the update wizard: the last check's time and a spinner while the answer is awaited;
// a failure or "latest version" text replaces the spinner. GUI thread.

#include <QWizardPage>

class QCheckBox;
class QLabel;
class QVBoxLayout;
class VigilRoundProgress;

class BeforeWizardPage : public QWizardPage {
    Q_OBJECT
public:
    explicit BeforeWizardPage(QWidget* parent = nullptr);
    ~BeforeWizardPage() override;

    void setHasData(bool hasData);
    void setInformation(const QString& text);
    void initializePage() override;
    int nextId() const override { return nextPage; }

    QLabel* label() const { return labelWidget; }
    VigilRoundProgress* spinner() const { return progress; }
    QCheckBox* checkBox() const { return check; }

    // "Last Checked Time: ..." for a stored check time, against now.
    static QString lastCheckText(const QString& lastCheckTime, const QDateTime& now);

public slots:
    void onStateChanged(int state);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    QVBoxLayout* layout;
    QLabel* labelWidget;
    VigilRoundProgress* progress;
    QCheckBox* check;
    int nextPage = -1;
};
