#pragma once
// The browser's gate in front of the page calls that reach beyond a page's own folder and window
// (see TrustedOrigins): serves such a call for a trusted origin, refuses it for a refused one, and
// for an origin not yet answered asks the user once, with a window-modal question opened without
// a nested event loop. Calls that can wait, wait for the answer; one that cannot is refused at
// once. A refusal is logged with the origin and the call's name, never its arguments. Main thread.

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class UI_SchemeUrlDialog;
class QWidget;

class SiteTrust : public QObject {
    Q_OBJECT
public:
    static SiteTrust* instance();

    // Runs |serve| when |origin| may reach this computer, else |refuse|; for an origin to be asked,
    // once the question over |window| is answered. Either may be empty.
    void check(const QString& origin, const QString& call, QWidget* window, std::function<void()> serve,
               std::function<void()> refuse);
    // For a call that cannot wait: true when |origin| is trusted now; otherwise the call is refused
    // (logged) and, when the origin is to be asked, the question is opened for the calls after it.
    bool checkNow(const QString& origin, const QString& call, QWidget* window);

    // The open question about |origin|, if any.
    UI_SchemeUrlDialog* question(const QString& origin) const;
    // The question's text for |origin|.
    static QString questionText(const QString& origin);

signals:
    void questionOpened(const QString& origin);

private:
    struct Waiting {
        std::function<void()> serve;
        std::function<void()> refuse;
    };
    struct Question {
        QPointer<UI_SchemeUrlDialog> dialog;
        QList<Waiting> waiting;
    };

    void ask(const QString& origin, QWidget* window);
    void answered(const QString& origin, int answer);
    static void logRefusal(const QString& origin, const QString& call);

    QHash<QString, Question> questions_;
};
