#pragma once
// The outside-application schemes the user allowed once and for all, kept in the file "schemes"
// of the application data folder (a JSON array of strings). Also the reader and writer of such
// small lists, which the IE white list and the address bar's input history share. Created on
// first use; main thread.

#include <QString>
#include <QStringList>

class AllowedSchemeManager {
public:
    static AllowedSchemeManager* instance();

    // True when |url| starts with an allowed scheme; false for an empty text.
    bool isAllowed(const QString& url) const;
    // Adds the scheme of |url| and saves the list when it is new.
    void addScheme(const QString& url);
    void loadList();
    void saveList();
    QStringList list() const { return schemes; }

    enum class ReadResult { Read, Missing, Unparsable };
    // Appends the strings of the list file |path| to |list| (numbers as their text, other values
    // as empty texts). A file that does not parse is kept aside under another name.
    static ReadResult readList(const QString& path, QStringList* list);
    // Writes |list| to |path| as an indented JSON array, replacing the old file only once the new
    // one is complete. False when it could not be written.
    static bool writeList(const QString& path, const QStringList& list);

    QString file_name = QStringLiteral("schemes");
    QString file_path;
    QStringList schemes;

private:
    AllowedSchemeManager();
};
