/*
 * Reads an upload target and its options from a token list in one pass. The first token may supply
 * user, host and folder; parse() then walks the rest with position_, which the two check functions
 * advance onto a value they take. Their errors, and a missing host or user, are thrown and caught
 * inside parse(), so a caller sees only ok and the fields filled so far.
 */
#include "ArgumentsCollector.h"

#include <cstdio>

ArgumentsCollector::ArgumentsCollector(const QStringList& tokens) : arguments_(tokens) {}

UploadParameters ArgumentsCollector::parse(bool& ok)
{
    UploadParameters parameters;
    ok = false;
    try {
        if (!arguments_.isEmpty()) {
            // Both splits must give exactly two parts: "bob@srv:in" fills all three fields, while
            // "bob@srv" fills none and leaves host and user to -h and -u.
            const QStringList userAndRest = arguments_.first().split(QLatin1Char('@'), Qt::KeepEmptyParts);
            if (userAndRest.size() == 2) {
                const QStringList hostAndDir = userAndRest.at(1).split(QLatin1Char(':'), Qt::KeepEmptyParts);
                if (hostAndDir.size() == 2) {
                    parameters.userName = userAndRest.at(0);
                    parameters.host = hostAndDir.at(0);
                    parameters.remoteDir = hostAndDir.at(1);
                }
            }
        }
        int port = 0;
        bool portGiven = false;
        bool timeoutGiven = false;
        bool countGiven = false;
        bool sizeGiven = false;
        // The last token is never an option name: an option needs the token after it.
        for (position_ = 1; position_ < arguments_.size() - 1; ++position_) {
            if (checkString(QStringLiteral("-h"), parameters.host))
                continue;
            if (checkString(QStringLiteral("-u"), parameters.userName))
                continue;
            if (checkInteger(QStringLiteral("-p"), port, portGiven))
                continue;
            if (checkInteger(QStringLiteral("-t"), parameters.timeout, timeoutGiven))
                continue;
            if (checkInteger(QStringLiteral("-c"), parameters.countValue, countGiven))
                continue;
            // The result is not needed: a token that matches no option is passed over without an
            // error.
            checkInteger(QStringLiteral("-s"), parameters.sizeValue, sizeGiven);
        }
        if (parameters.host.isEmpty())
            throw ArgumentErrorException(QStringLiteral("No host given."));
        if (parameters.userName.isEmpty())
            throw ArgumentErrorException(QStringLiteral("No user name given."));
        parameters.port = portGiven ? quint16(port) : quint16(22);
        ok = true;
    } catch (const ArgumentErrorException& e) {
        fprintf(stderr, "Error: %s\n", qPrintable(e.error));
        fflush(stderr);
    }
    return parameters;
}

bool ArgumentsCollector::checkString(const QString& name, QString& field)
{
    if (arguments_.at(position_) != name)
        return false;
    // A value from the first token counts as given, so "-h" after "bob@srv:in" is an error too.
    if (!field.isEmpty())
        throw ArgumentErrorException(QStringLiteral("option ") + name + QStringLiteral(" was given twice."));
    field = arguments_.at(++position_);
    if (field.isEmpty())
        throw ArgumentErrorException(QStringLiteral("empty argument not allowed here."));
    return true;
}

bool ArgumentsCollector::checkInteger(const QString& name, int& value, bool& given)
{
    if (arguments_.at(position_) != name)
        return false;
    // An int has no empty state to test, so a separate flag tells a repeated option from a field's
    // default.
    if (given)
        throw ArgumentErrorException(QStringLiteral("option ") + name + QStringLiteral(" was given twice."));
    bool ok = false;
    // Moves position_ onto the value: with "-p 2121" at 1 and 2, the loop in parse() goes on at 3.
    const int number = arguments_.at(++position_).toInt(&ok);
    if (!ok)
        throw ArgumentErrorException(QStringLiteral("option ") + name + QStringLiteral(" needs integer argument"));
    value = number;
    given = true;
    return true;
}
