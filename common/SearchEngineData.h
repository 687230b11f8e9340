#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

namespace SearchEngineData {

// One search engine as the settings store keeps it. url is a query template: "%s" stands for the
// search terms, "{inputEncoding}" for the input encoding; further brace placeholders may follow.
struct SearchEngineInfo
{
    QString searchEngine; // display name
    QString keyword;
    QString url;
    bool isOriginal = false; // built in
    QString id;              // QUuid text with braces
};

} // namespace SearchEngineData

Q_DECLARE_METATYPE(SearchEngineData::SearchEngineInfo)
