/*
 * Carries out a page's file calls. For each call Execute first checks that the product's temporary
 * folder exists, then works out the sandbox folder from the URL of the calling frame, and only
 * then picks the branch by function name. The branches turn path arguments into real paths through
 * inBox or anyPath and leave the work to file_utils, the zip library or the Base64 routines;
 * thumbnail alone goes out as a message through call_. A refused path or wrong arguments give the
 * same plain answer as a failure, such as false, 0 or an empty string.
 */
#include "QCefFileSystem.h"

#include "FsFileUtils.h"
#include "QCefCodec.h"
#include "SandboxPath.h"

#include "common/file_utils.h"
#include "common/paths.h"

#include <JlCompress.h>

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QLocale>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// The answer of writeFileForBase64 for text that is not valid Base64. It is the largest 32-bit
// value, which keeps it apart from the 0 given for a refused path or wrong arguments.
const uint32_t kInvalidBase64 = 4294967295u;

// Gives an empty string for a missing or non-string argument, so callers may ask for an index
// without checking the count. Where an empty path would matter, the caller must check the argument
// itself.
CefString stringOr(const CefV8ValueList &args, size_t i)
{
    return i < args.size() && args[i]->IsString() ? args[i]->GetStringValue() : CefString();
}

// The path argument of a one-argument function.
QString oneArgument(const CefV8ValueList &args)
{
    return args.size() == 1 && args[0]->IsString() ? args[0]->GetStringValue().toQString() : QString();
}

// The name is fourteen digits of local time, from the year down to the second with hours from 00
// to 23, then ".zip". The C locale keeps the digits plain whatever the user's language.
QString archiveName()
{
    const QDateTime now = QDateTime::currentDateTimeUtc().toLocalTime();
    return QStringLiteral("%1.zip").arg(QLocale::c().toString(now, QStringLiteral("yyyyMMddhhmmss")));
}

// Zips |folder| into |archive| without following a single link: a link may lead out of the
// sandbox, or back into the folder and so for ever. Links are left out and logged (the archive
// code stores no links), hidden entries are left out as before.
bool compressFolderWithoutLinks(const QString &archive, const QString &folder)
{
    // This walk only counts links for the log; it does not enter linked folders itself. What keeps
    // links out of the archive is the NoSymLinks filter passed to compressDir.
    int links = 0;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileInfo().isSymLink())
            ++links;
    }
    if (links > 0)
        qInfo() << "QCefFileSystem compressesFolder: left out" << links << "links";
    return JlCompress::compressDir(archive, folder, true, QDir::NoSymLinks);
}

} // namespace

// Takes a copy, because the page may keep the buffer long after |bytes| is gone. The extra byte
// means that even an empty file gets a real allocation, with size 0.
FSArrayBufferReleaseCallback::FSArrayBufferReleaseCallback(const QByteArray &bytes)
    : data_(new char[size_t(bytes.size()) + 1]), size_(size_t(bytes.size()))
{
    std::memcpy(data_, bytes.constData(), size_);
}

FSArrayBufferReleaseCallback::~FSArrayBufferReleaseCallback() { delete[] data_; }

// Clearing data_ keeps the destructor from freeing the same bytes again. If this is never called,
// the destructor frees them.
void FSArrayBufferReleaseCallback::ReleaseBuffer(void *buffer)
{
    if (buffer == data_) {
        delete[] data_;
        data_ = nullptr;
        size_ = 0;
    }
}

// The constructor binds these names and Execute compares against the same spellings. A name added
// here also needs a branch there, or calling it ends in Execute's return false.
const std::vector<const char *> &QCefFileSystem::functionNames()
{
    static const std::vector<const char *> names{
        "applicationSandboxPath", "fileExists", "pathExists", "getFiles", "mkDir", "mkPath", "removeFolder",
        "removeFile", "copyFile", "copyFileToPath", "findFile", "fileSize", "readFileForBase64", "readFileString",
        "readFileBuffer", "writeFileString", "writeFileForBase64", "fileMd5", "thumbnail", "compressesFolder",
        "compressesFiles"};
    return names;
}

// All functions share one handler, which tells them apart by the name they were created with. It
// gets its own copy of the call function, so it does not depend on this object for it.
QCefFileSystem::QCefFileSystem(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CallFunction call,
                               CefRefPtr<CefV8Value> object)
    : BaseClient(browser, frame, object), call_(call)
{
    handler_ = new V8Handler(browser, frame, call_);
    for (const char *name : functionNames())
        object_->SetValue(name, CefV8Value::CreateFunction(name, handler_), V8_PROPERTY_ATTRIBUTE_READONLY);
}

QString QCefFileSystem::V8Handler::pageUrl()
{
    // The folder belongs to the document that calls, by the origin its frame was created with:
    // an embedded page of another site has its own, and documents without a site of their own
    // (about:, data:, blob:, sandboxed) have none.
    if (!frame_)
        return QString();
    const QUrl url(frame_->GetURL().toQString());
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("file"))
        return QString();
    // A file URL normally has no host, so only http and https are held to having one.
    if (scheme != QLatin1String("file") && url.host().isEmpty())
        return QString();
    return url.toString();
}

bool QCefFileSystem::V8Handler::Execute(const CefString &name, CefRefPtr<CefV8Value>, const CefV8ValueList &args,
                                        CefRefPtr<CefV8Value> &retval, CefString &)
{
    // Without this folder every function answers this text, including those that otherwise answer
    // a boolean or a number.
    const QString productTemp = QString::fromStdString(GetProductTempPath());
    if (!file_utils::isDir(productTemp)) {
        retval = CefV8Value::CreateString("No permissions to access the sandbox application!");
        return true;
    }
    const QString url = pageUrl();
    // Empty for a document without a site: every path is refused then.
    const QString folder = url.isEmpty() ? QString() : QString::fromStdString(GetHostFilePath(url, QString()));
    // Resolves |p| against the calling page's folder. False means refused, and *out must not be
    // used then.
    auto inBox = [&](const QString &p, QString *out) { return sandbox_path::resolve(folder, p, out); };
    auto anyPath = [&](const QString &p, QString *out) {
        if (sandbox_path::isDrivePath(p)) {
            *out = p;
            return true;
        }
        return inBox(p, out);
    };
    // Filled by inBox and anyPath. In the conditions below the resolving call has to stay to the
    // left of the file operation, since && is what keeps a refused path from being used.
    QString path, other;
    const QString fn = name.toQString();

    if (fn == QLatin1String("applicationSandboxPath")) {
        retval = CefV8Value::CreateString(folder);
    } else if (fn == QLatin1String("fileExists")) {
        retval = CefV8Value::CreateBool(anyPath(oneArgument(args), &path) && file_utils::isFileExist(path));
    } else if (fn == QLatin1String("pathExists")) {
        retval = CefV8Value::CreateBool(anyPath(oneArgument(args), &path) && file_utils::isDir(path));
    } else if (fn == QLatin1String("getFiles")) {
        retval = CefV8Value::CreateString(anyPath(oneArgument(args), &path)
                                              ? file_utils::getFiles(path, 0).join(QLatin1Char(','))
                                              : QString());
    } else if (fn == QLatin1String("mkDir") || fn == QLatin1String("mkPath")) {
        // The two functions differ only in the flag passed to createDir, which is true for mkPath.
        retval = CefV8Value::CreateBool(inBox(oneArgument(args), &path)
                                        && file_utils::createDir(path, fn == QLatin1String("mkPath")));
    } else if (fn == QLatin1String("removeFolder")) {
        bool ok = false;
        // The first argument must really be a string: stringOr would turn a missing one into an
        // empty path, and this call deletes. The flags count as true when left out or not boolean,
        // so removeFolder("a", false) passes false for removeSelf and true for removeContents.
        if (!args.empty() && args.size() <= 3 && args[0]->IsString() && inBox(stringOr(args, 0), &path)) {
            const bool removeSelf = args.size() >= 2 && args[1]->IsBool() ? args[1]->GetBoolValue() : true;
            const bool removeContents = args.size() >= 3 && args[2]->IsBool() ? args[2]->GetBoolValue() : true;
            ok = file_utils::removeDir(path, removeSelf, removeContents);
        }
        retval = CefV8Value::CreateBool(ok);
    } else if (fn == QLatin1String("removeFile")) {
        retval = CefV8Value::CreateBool(inBox(oneArgument(args), &path) && file_utils::removeFile(path));
    } else if (fn == QLatin1String("copyFile")) {
        // Only a plain file is copied: two missing arguments name the folder twice, not a success.
        retval = CefV8Value::CreateBool(args.size() == 2 && inBox(stringOr(args, 0), &path)
                                        && inBox(stringOr(args, 1), &other) && file_utils::isFileExist(path)
                                        && file_utils::copyFile(path, other, true));
    } else if (fn == QLatin1String("copyFileToPath")) {
        retval = CefV8Value::CreateBool(args.size() == 2 && inBox(stringOr(args, 0), &path)
                                        && inBox(stringOr(args, 1), &other)
                                        && file_utils::copyFileToPath(path, other, true));
    } else if (fn == QLatin1String("findFile")) {
        retval = CefV8Value::CreateString(args.size() == 2 && inBox(stringOr(args, 0), &path)
                                              ? file_utils::findFile(path, stringOr(args, 1))
                                              : QString());
    } else if (fn == QLatin1String("fileSize")) {
        const qint64 size = inBox(oneArgument(args), &path) ? file_utils::getFileSize(path) : 0;
        // The answer holds the low 32 bits of the size: 4294967301 bytes are reported as 5. A
        // refused path answers 0, just like an empty file.
        retval = CefV8Value::CreateUInt(uint32_t(quint64(size) & 0xFFFFFFFFu));
    } else if (fn == QLatin1String("readFileForBase64")) {
        const QByteArray bytes = inBox(oneArgument(args), &path) ? file_utils::readFile(path) : QByteArray();
        std::unique_ptr<char[]> text(new char[(size_t(bytes.size()) + 2) / 3 * 4 + 1]);
        // Makes the text a valid empty string for an empty file or a refused path, where the
        // encoder is not called.
        text[0] = '\0';
        if (!bytes.isEmpty())
            Base64Encode(text.get(), bytes.constData(), unsigned(bytes.size()));
        retval = CefV8Value::CreateString(QString::fromLatin1(text.get()));
    } else if (fn == QLatin1String("readFileString")) {
        retval = CefV8Value::CreateString(inBox(oneArgument(args), &path) ? file_utils::readTextFile(path) : QString());
    } else if (fn == QLatin1String("readFileBuffer")) {
        const QByteArray bytes = inBox(oneArgument(args), &path) ? file_utils::readFile(path) : QByteArray();
        // The array buffer is given the owner's storage, not |bytes|, which ends with this branch.
        // The owner is also passed as the release callback, so the memory is freed through
        // ReleaseBuffer.
        CefRefPtr<FSArrayBufferReleaseCallback> owner = new FSArrayBufferReleaseCallback(bytes);
        retval = CefV8Value::CreateArrayBuffer(owner->data(), owner->size(), owner.get());
    } else if (fn == QLatin1String("writeFileString")) {
        qint64 written = 0;
        if (args.size() == 2 && inBox(stringOr(args, 0), &path))
            written = file_utils::writeTextFile(path, stringOr(args, 1));
        retval = CefV8Value::CreateUInt(uint32_t(written));
    } else if (fn == QLatin1String("writeFileForBase64")) {
        uint32_t result = 0;
        if (args.size() == 2 && inBox(stringOr(args, 0), &path)) {
            // Base64Decode treats a zero byte as an invalid character, so the text is cut there
            // first and the part before it still counts.
            QByteArray text = stringOr(args, 1).toQString().toUtf8();
            const int zero = text.indexOf('\0');
            if (zero >= 0)
                text.truncate(zero);
            std::unique_ptr<unsigned char[]> bytes(new unsigned char[size_t(text.size()) / 4 * 3 + 2]);
            // Decoding is finished before the file is touched, so invalid text leaves an existing
            // file as it was. Empty text is valid: n is 0 and writeFile is called with no bytes.
            const int n = Base64Decode(bytes.get(), text.constData(), text.size());
            if (n < 0)
                result = kInvalidBase64;
            else
                result = uint32_t(file_utils::writeFile(path, QByteArray(reinterpret_cast<const char *>(bytes.get()), n)));
        }
        retval = CefV8Value::CreateUInt(result);
    } else if (fn == QLatin1String("fileMd5")) {
        retval = CefV8Value::CreateString(inBox(oneArgument(args), &path) ? file_utils::getFileMd5(path) : QString());
    } else if (fn == QLatin1String("thumbnail")) {
        CefRefPtr<CefProcessMessage> msg = CefProcessMessage::Create("QCefClient#InvokeMethodNotify");
        CefRefPtr<CefListValue> list = msg->GetArgumentList();
        // Slot 0 holds the function name, so page argument i travels in slot i + 1.
        list->SetString(0, "thumbnail");
        bool refused = false;
        for (size_t i = 0; i < args.size(); ++i) {
            const CefRefPtr<CefV8Value> &v = args[i];
            if (v->IsBool()) {
                list->SetBool(i + 1, v->GetBoolValue());
            } else if (v->IsInt()) {
                // Whole numbers are tested before doubles so that they travel as integers.
                list->SetInt(i + 1, v->GetIntValue());
            } else if (v->IsDouble()) {
                list->SetDouble(i + 1, v->GetDoubleValue());
            } else if (v->IsString()) {
                if (i == 0) {
                    // The receiver gets the resolved path, not the page's own spelling. After a
                    // refusal the loop still runs on, but the message is dropped below.
                    refused = !inBox(v->GetStringValue(), &path);
                    list->SetString(i + 1, path);
                } else {
                    list->SetString(i + 1, v->GetStringValue());
                }
            } else {
                // A value of another type still fills its slot, so the arguments after it keep
                // their positions.
                list->SetNull(i + 1);
            }
        }
        // Waits for the reply. A refused path or an empty call function gives an empty string.
        retval = CefV8Value::CreateString(!refused && call_ ? call_(msg) : QString());
    } else if (fn == QLatin1String("compressesFolder")) {
        const QString archive = archiveName();
        QString result;
        if (inBox(oneArgument(args), &path) && inBox(archive, &other)) {
            std::fprintf(stderr, "filepath----%ls\n", other.toStdWString().c_str());
            // The page gets only the archive's name, not its full path. The archive lies in the
            // sandbox folder, so that name works as a path for the other functions.
            if (compressFolderWithoutLinks(other, path))
                result = archive;
        }
        retval = CefV8Value::CreateString(result);
    } else if (fn == QLatin1String("compressesFiles")) {
        const QString archive = archiveName();
        QString result;
        if (args.size() == 1 && inBox(archive, &other)) {
            if (args[0]->IsString()) {
                if (inBox(args[0]->GetStringValue(), &path) && JlCompress::compressFile(other, path))
                    result = archive;
            } else if (args[0]->IsArray()) {
                QStringList files;
                bool refused = false;
                const int n = args[0]->GetArrayLength();
                // Entries that are not strings are skipped, but one refused path ends the loop and
                // no archive is made. The refused path has been added to |files| by then, which
                // does no harm because the list is used only when nothing was refused.
                for (int i = 0; i < n && !refused; ++i) {
                    CefRefPtr<CefV8Value> e = args[0]->GetValue(i);
                    if (!e->IsString())
                        continue;
                    refused = !inBox(e->GetStringValue(), &path);
                    files << path;
                }
                if (!refused && JlCompress::compressFiles(other, files))
                    result = archive;
            }
        }
        retval = CefV8Value::CreateString(result);
    } else {
        // Tells CEF that the call was not handled; no answer is set and nothing is logged.
        return false;
    }
    std::fprintf(stderr, "----%ls\n", name.ToWString().c_str());
    return true;
}
