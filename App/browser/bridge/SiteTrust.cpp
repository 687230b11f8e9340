/*
 * Decides whether a page's origin may make a call that reaches the computer, and holds undecided
 * calls until the user answers. check() and checkNow() ask TrustedOrigins for a verdict on the
 * normalised origin; an open verdict leads to ask(), which shows one dialog for each origin. Its
 * closing leads to answered(), which stores a real answer and then settles the queued calls in
 * order. questions_ ties these steps together.
 */
#include "SiteTrust.h"

#include "TrustedOrigins.h"
#include "UI_SchemeUrlDialog.h"

#include <QDebug>
#include <QPushButton>

namespace {
// What the question's buttons and closing it mean.
enum Answer { Dismissed, Allowed, Blocked };
} // namespace

SiteTrust* SiteTrust::instance()
{
    // Not deleted, so no destructor of it runs after the application object has gone.
    static SiteTrust* trust = new SiteTrust;
    return trust;
}

QString SiteTrust::questionText(const QString& origin)
{
    return tr("%1 wants to reach this computer: start programs, send your files, use devices and the clipboard.")
        .arg(origin);
}

void SiteTrust::logRefusal(const QString& origin, const QString& call)
{
    qWarning() << "SiteTrust: refused" << call << "for" << (origin.isEmpty() ? QStringLiteral("null") : origin);
}

void SiteTrust::check(const QString& origin, const QString& call, QWidget* window, std::function<void()> serve,
                      std::function<void()> refuse)
{
    // The normalised form is the key, so spellings that normalise alike share one verdict and one
    // question; the log keeps the origin as it was given.
    const QString o = TrustedOrigins::normalise(origin);
    switch (TrustedOrigins::verdict(o)) {
    case TrustedOrigins::Verdict::Trusted:
        if (serve)
            serve();
        return;
    case TrustedOrigins::Verdict::Blocked:
        logRefusal(origin, call);
        if (refuse)
            refuse();
        return;
    case TrustedOrigins::Verdict::Ask:
        break;
    }
    // Queued before ask(), which does nothing when a dialog is already up: three calls during one
    // question give one dialog and three results. The refusal is wrapped because its log line is
    // due only once the answer is known.
    questions_[o].waiting.append({std::move(serve), [refuse = std::move(refuse), origin, call] {
                                      logRefusal(origin, call);
                                      if (refuse)
                                          refuse();
                                  }});
    ask(o, window);
}

bool SiteTrust::checkNow(const QString& origin, const QString& call, QWidget* window)
{
    const QString o = TrustedOrigins::normalise(origin);
    const TrustedOrigins::Verdict verdict = TrustedOrigins::verdict(o);
    if (verdict == TrustedOrigins::Verdict::Trusted)
        return true;
    logRefusal(origin, call);
    // Nothing is queued here, so a later "Allow" does not run this call; it has to be made again.
    if (verdict == TrustedOrigins::Verdict::Ask)
        ask(o, window);
    return false;
}

UI_SchemeUrlDialog* SiteTrust::question(const QString& origin) const
{
    return questions_.value(TrustedOrigins::normalise(origin)).dialog;
}

void SiteTrust::ask(const QString& origin, QWidget* window)
{
    Question& q = questions_[origin];
    // The pointer is guarded: if the dialog was destroyed with its window it reads null, a new one
    // opens, and calls still queued take its answer.
    if (q.dialog)
        return;
    auto* dialog = new UI_SchemeUrlDialog(window ? window->window() : nullptr);
    dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->setTitle(tr("Reach this computer?"));
    dialog->setContent(questionText(origin));
    dialog->setCheckBoxHidden(true);
    dialog->setSite(origin);
    dialog->setButtonText(tr("Block"), tr("Allow"));
    dialog->setFixedHeight(158 + dialog->detailsHeight());
    dialog->setProperty("origin", origin);
    // Shared by the two button handlers and the finished handler, which run after ask() has
    // returned.
    auto answer = std::make_shared<int>(Dismissed);
    // The buttons say which answer it is before the dialog closes; closing it otherwise answers nothing.
    for (QPushButton* button : {dialog->acceptButton(), dialog->cancelButton()}) {
        // Removes the dialog's own accept and reject connections. Made earlier, they would run
        // first and close it while the answer still read Dismissed.
        disconnect(button, &QPushButton::clicked, dialog, nullptr);
        const int meaning = button == dialog->acceptButton() ? Allowed : Blocked;
        connect(button, &QPushButton::clicked, dialog, [dialog, answer, meaning] {
            *answer = meaning;
            dialog->done(meaning == Allowed ? QDialog::Accepted : QDialog::Rejected);
        });
    }
    connect(dialog, &QDialog::finished, this, [this, origin, dialog, answer](int) {
        dialog->deleteLater();
        answered(origin, *answer);
    });
    // Stored before questionOpened is emitted, so a listener can fetch the dialog through
    // question().
    q.dialog = dialog;
    qInfo() << "SiteTrust: asking about" << origin;
    dialog->open();
    emit questionOpened(origin);
}

void SiteTrust::answered(const QString& origin, int answer)
{
    // The entry is taken out before any call runs: one that checks the same origin again then
    // cannot change the list being walked. The answer is stored first for the same reason, so such
    // a check finds the new verdict.
    const QList<Waiting> waiting = questions_.take(origin).waiting;
    // Closed without an answer: these calls are refused, and the next one asks again.
    if (answer != Dismissed)
        TrustedOrigins::remember(origin, answer == Allowed);
    qInfo() << "SiteTrust:" << origin << (answer == Allowed ? "allowed" : answer == Blocked ? "blocked" : "not answered");
    for (const Waiting& w : waiting) {
        if (answer == Allowed) {
            if (w.serve)
                w.serve();
        } else if (w.refuse) {
            w.refuse();
        }
    }
}
