#pragma once
// The feedback dialog: a short free-text suggestion, with an optional name and contact, posted to
// the collection service's feedback address. One per command, run modally; main thread.

#include "Kv_Dialog_Base.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class Kv_Dialog_FeedBack : public Kv_Dialog_Base {
    Q_OBJECT
public:
    explicit Kv_Dialog_FeedBack(QWidget* parent = nullptr);

    QString feedbackUrl() const { return feedbackUrl_; }

    // The collection service's address when the settings name none (a value of the build).
    static const char* const kDefaultCollectServiceBase;
    // How long a post may wait for its reply before it counts as not accepted.
    static constexpr int kPostTimeoutMs = 30000;
    // Test hook: a shorter wait (0 restores the default).
    static void setPostTimeoutForTesting(int ms);

public slots:
    void on_commitBtn_clicked();

private:
    QString feedbackUrl_;
    QPlainTextEdit* textEditContent_;
    QLineEdit* contactEdit_;
    QLineEdit* nameEdit_;
    QPushButton* commitBtn_;
};
