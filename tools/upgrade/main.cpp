// The stand-in upgrade program. The browser hands it the unpacked packages with
// "--u=<folder> --r=<program> --v=<version>" and quits. This program installs nothing: it writes
// what it was given (arguments, working folder, the files of the --u folder) as JSON to the file
// that KORVANTA_UPGRADE_RECORD names, and ends with 0. Without that variable it only prints it.

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);

    QString unpacked;
    for (const QString& argument : arguments) {
        if (argument.startsWith(QLatin1String("--u=")))
            unpacked = argument.mid(4);
    }
    QJsonArray files;
    if (!unpacked.isEmpty()) {
        const QDir root(unpacked);
        QDirIterator it(unpacked, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        QStringList names;
        while (it.hasNext())
            names << root.relativeFilePath(it.next());
        names.sort();
        for (const QString& name : names)
            files.append(name);
    }

    QJsonObject record;
    record.insert(QStringLiteral("arguments"), QJsonArray::fromStringList(arguments));
    record.insert(QStringLiteral("folder"), QDir::currentPath());
    record.insert(QStringLiteral("files"), files);
    const QByteArray json = QJsonDocument(record).toJson(QJsonDocument::Indented);

    const QString target = qEnvironmentVariable("KORVANTA_UPGRADE_RECORD");
    if (target.isEmpty()) {
        QTextStream(stdout) << json;
        return 0;
    }
    // Whole or not at all: a reader never sees half a record.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly) || out.write(json) != json.size() || !out.commit()) {
        QTextStream(stderr) << "Upgrade: cannot write " << target << "\n";
        return 1;
    }
    return 0;
}
