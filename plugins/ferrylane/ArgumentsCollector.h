#pragma once
// Turns the blank-separated tokens of an upload option string ("user@host:folder -p 2121 ...") into
// UploadParameters. Errors are written to the standard error stream as "Error: <text>".

#include "UploadParameters.h"

#include <QStringList>

class ArgumentsCollector {
public:
    explicit ArgumentsCollector(const QStringList& tokens);
    UploadParameters parse(bool& ok);

    struct ArgumentErrorException {
        explicit ArgumentErrorException(const QString& error) : error(error) {}
        QString error;
    };

private:
    bool checkString(const QString& name, QString& field);
    bool checkInteger(const QString& name, int& value, bool& given);

    QStringList arguments_;
    int position_ = 0;
};
