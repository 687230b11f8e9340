#pragma once
// The "Search engine information" pop-up of the search-engine section, for adding and editing an
// engine. Created once by the section and reset by setEngineInfo before every use. Main thread.

#include "Kv_Popup_BaseWidget.h"
#include "SearchEngineData.h"

class QLineEdit;
class QToolButton;

class Kv_Popup_AddSearchEngine : public Kv_Popup_BaseWidget {
    Q_OBJECT
public:
    explicit Kv_Popup_AddSearchEngine(QWidget *parent = nullptr);

    void setEngineInfo(const SearchEngineData::SearchEngineInfo &info);

signals:
    void signalOk(SearchEngineData::SearchEngineInfo datas);

public slots:
    void onOkClicked();
    void onTextChanged(QString text);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void evaluate(QLineEdit *field, const QString &text);

    QLineEdit *lineEditSearchEngine;
    QLineEdit *lineEditKeyword;
    QLineEdit *lineEditURL;
    QToolButton *toolButtonOk;
    bool nameBlank = true;
    bool keywordBlank = true;
    bool urlBlank = true;
};
