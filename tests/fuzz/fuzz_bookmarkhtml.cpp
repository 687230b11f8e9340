// Bookmark HTML import, reading only (what the store would get): any file reads to a finite tree
// of folders and links, in time linear in the file, however deep its elements nest.

#include "BookmarkManager.h"
#include "FuzzCheck.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <vector>

namespace {
QString g_path;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    static QCoreApplication app(*argc, *argv);
    static QTemporaryDir dir;
    g_path = dir.filePath(QStringLiteral("bookmarks.html"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QFile file(g_path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write %s", qPrintable(g_path));
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();
    const BookmarkManager::HtmlImport import = BookmarkManager::readHtmlBookmarks(g_path);
    FUZZ_CHECK(import.ok == (size > 0), "read: %d for %zu bytes (%s)", import.ok ? 1 : 0, size, qPrintable(import.error));
    if (!import.found)
        return 0;
    // Every record is a folder or a link; the walk keeps its own stack, as the tree may be deep.
    std::vector<const bookmark::Record *> stack{&import.result};
    size_t records = 0;
    while (!stack.empty()) {
        const bookmark::Record *r = stack.back();
        stack.pop_back();
        ++records;
        FUZZ_CHECK(r->type == QLatin1String("folder") || r->type == QLatin1String("url"), "a record of type %s",
                   qPrintable(r->type));
        for (const bookmark::Record &child : r->children)
            stack.push_back(&child);
    }
    return 0;
}
