#pragma once
// File helpers of the fs page object, alongside the product's common file utilities.

#include <QString>

namespace file_utils {

// Copies |source| to the file |target|, or into the folder |target| (created as needed) under
// the source's file name. An existing file there is replaced only with |overwrite|.
bool copyFileToPath(const QString &source, const QString &target, bool overwrite);
// The absolute path of the first plain file called |fileName| (letter case ignored) in |folder|
// or its sub-folders, depth first; "" when none. Links are not followed.
QString findFile(const QString &folder, const QString &fileName);
// The file's size in bytes; 0 when it is missing or cannot be read.
qint64 getFileSize(const QString &path);

} // namespace file_utils
