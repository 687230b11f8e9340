#pragma once
// Answers a dialog run with exec(): once the program's active modal widget appears, the given
// function acts on it (clicks a button, sends Esc, closes it). Header only; main thread.

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace kvtest {

class ModalAnswerer {
public:
    // Watches every 10 ms until a modal widget is shown, then runs `answer` on it once.
    explicit ModalAnswerer(std::function<void(QWidget*)> answer) : answer_(std::move(answer))
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            timer_.stop();
            // The modal widget's own loop gets to run first, so the answer lands in a live dialog.
            QTimer::singleShot(0, modal, [this, modal] {
                answered_ = true;
                answer_(modal);
            });
        });
        timer_.start();
    }

    bool answered() const { return answered_; }

private:
    std::function<void(QWidget*)> answer_;
    QTimer timer_;
    bool answered_ = false;
};

} // namespace kvtest
