#pragma once
// The texts the user entered in the address bar, oldest first, for its completion. Kept in the
// file "input" of the data folder (a JSON array of strings). One per process, shared by every
// window; GUI thread only.

#include <QString>
#include <QStringList>

class InputRecordManager {
public:
    static InputRecordManager* instance();
    static void release();

    QStringList inputRecords() const { return records; }
    // Replaces the records and rewrites the file.
    void setInputRecords(const QStringList& list);
    void loadInputRecords();
    void saveInputRecords();

    QString name = QStringLiteral("input");
    QString path;
    QStringList records;

private:
    InputRecordManager();
};
