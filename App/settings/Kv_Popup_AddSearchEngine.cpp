/*
 * Collects a search engine's name, keyword and URL and hands them out through signalOk.
 * setEngineInfo loads a record into the fields, each edit passes through onTextChanged to
 * evaluate, and onOkClicked builds a new record from the fields. The id and the isOriginal flag
 * have no field of their own: both ride on the URL field, as a property and as its read-only
 * state.
 */
#include "Kv_Popup_AddSearchEngine.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace {
const char kDefaultMark[] = "(Default)";
}

Kv_Popup_AddSearchEngine::Kv_Popup_AddSearchEngine(QWidget *parent) : Kv_Popup_BaseWidget(parent)
{
    setObjectName(QStringLiteral("Kv_Popup_AddSearchEngine"));
    QWidget *content = contentWidget();
    auto *grid = new QGridLayout(content);
    grid->setObjectName(QStringLiteral("gridLayout"));
    auto label = [content](const char *name, const QString &text) {
        auto *l = new QLabel(text, content);
        l->setObjectName(QLatin1String(name));
        return l;
    };
    auto edit = [content](const char *name) {
        auto *e = new QLineEdit(content);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    lineEditSearchEngine = edit("lineEditSearchEngine");
    lineEditKeyword = edit("lineEditKeyword");
    lineEditURL = edit("lineEditURL");
    lineEditURL->setProperty("id", QString());
    toolButtonOk = new QToolButton(content);
    toolButtonOk->setObjectName(QStringLiteral("toolButtonOk"));
    toolButtonOk->setMinimumHeight(25);
    toolButtonOk->setText(tr("Ok"));
    grid->addWidget(label("label", tr("Search engine")), 0, 0);
    grid->addWidget(lineEditSearchEngine, 1, 0);
    grid->addWidget(label("label_2", tr("Keyword")), 2, 0);
    grid->addWidget(lineEditKeyword, 3, 0);
    grid->addWidget(label("label_3", tr("URL (replace search term with \"%s\")")), 4, 0);
    grid->addWidget(lineEditURL, 5, 0);
    grid->addWidget(toolButtonOk, 6, 1);
    setTitle(tr("Search engine information"));
    resize(365, 170);
    toolButtonOk->setEnabled(false);

    connect(toolButtonOk, &QToolButton::clicked, this, &Kv_Popup_AddSearchEngine::onOkClicked);
    for (QLineEdit *field : {lineEditSearchEngine, lineEditKeyword, lineEditURL})
        connect(field, &QLineEdit::textChanged, this, &Kv_Popup_AddSearchEngine::onTextChanged);
}

void Kv_Popup_AddSearchEngine::setEngineInfo(const SearchEngineData::SearchEngineInfo &info)
{
    QString name = info.searchEngine;
    // Removes the mark in the current translation and in English, so "Foo(Default)" is shown as
    // "Foo" whichever of the two the name carries.
    name.remove(QObject::tr("(Default)"), Qt::CaseSensitive);
    name.remove(QLatin1String(kDefaultMark), Qt::CaseSensitive);
    lineEditSearchEngine->setText(name);
    lineEditKeyword->setText(info.keyword);
    lineEditURL->setText(info.url);
    // onOkClicked reads this state back as isOriginal, so making the field read-only for another
    // reason would change the record sent.
    lineEditURL->setReadOnly(info.isOriginal);
    lineEditURL->setCursorPosition(0);
    lineEditURL->setProperty("id", info.id);
    setFocus(Qt::OtherFocusReason);
    // setText emits textChanged only when the text differs, so the blank flags and the button are
    // brought up to date explicitly.
    evaluate(lineEditKeyword, lineEditKeyword->text());
    evaluate(lineEditSearchEngine, lineEditSearchEngine->text());
    evaluate(lineEditURL, lineEditURL->text());
}

// Updates the flag of the given field alone, then judges all three: with name "A", keyword "a" and
// a URL of spaces, the button stays disabled.
void Kv_Popup_AddSearchEngine::evaluate(QLineEdit *field, const QString &text)
{
    const bool blank = text.trimmed().isEmpty();
    if (field == lineEditSearchEngine)
        nameBlank = blank;
    else if (field == lineEditKeyword)
        keywordBlank = blank;
    else if (field == lineEditURL)
        urlBlank = blank;
    toolButtonOk->setEnabled(!nameBlank && !keywordBlank && !urlBlank);
}

void Kv_Popup_AddSearchEngine::onTextChanged(QString text)
{
    // sender() is null on a direct call; evaluate then matches no field and leaves the flags as
    // they were.
    evaluate(qobject_cast<QLineEdit *>(sender()), text);
}

void Kv_Popup_AddSearchEngine::onOkClicked()
{
    SearchEngineData::SearchEngineInfo info;
    info.searchEngine = lineEditSearchEngine->text();
    info.keyword = lineEditKeyword->text();
    info.url = lineEditURL->text();
    info.isOriginal = lineEditURL->isReadOnly();
    info.id = lineEditURL->property("id").toString();
    // Sent before closing, so directly connected receivers run while the pop-up is still open.
    emit signalOk(info);
    close();
}

void Kv_Popup_AddSearchEngine::showEvent(QShowEvent *event)
{
    activateWindow();
    Kv_Popup_BaseWidget::showEvent(event);
}
