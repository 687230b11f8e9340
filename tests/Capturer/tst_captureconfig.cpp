// The capture settings file against the file on disk: what a fresh start writes, how a file
// written by hand or broken is taken, and the output folder rule.

#include "CaptureConfig.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

namespace {

// A second settings object reads the file afresh, as the next start would.
class FreshConfig : public CaptureConfig {
public:
    // Building one is enough to read the file and write it back completed; the tests rely on this
    // and look at the disk straight after.
    FreshConfig() = default;
};

// Spelled out by hand, not asked from CaptureConfig, so that filePath() is checked against an
// independent value.
QString configPath()
{
    return QDir::homePath() + QStringLiteral("/.local/share/Korvanta/capture_config.json");
}

// Returns void because QVERIFY and QCOMPARE leave the function with a bare return on failure. The
// folder is created first, as it may not exist before the first settings object is built.
void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(data), qint64(data.size()));
}

// A missing file and an empty one both give an empty array.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Broken text gives a discarded value instead of an exception, so it fails the comparison in the
// calling test.
json readJson(const QString &path)
{
    const QByteArray text = readFile(path);
    return json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
}

// Lists the copies set aside for unreadable files. The end of their name varies, hence the
// wildcard; the result holds bare names, to which callers add the folder.
QStringList asideFiles()
{
    return QDir(QFileInfo(configPath()).absolutePath())
        .entryList({QStringLiteral("capture_config.json.unreadable-*")}, QDir::Files);
}

std::string base64(const QString &text)
{
    return text.toUtf8().toBase64().toStdString();
}

} // namespace

class TestCaptureConfig : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("Korvanta"));
        // With no organisation the data location has no extra folder level, which configPath()
        // counts on.
        QCoreApplication::setOrganizationName(QString());
    }

    // Runs before each test and each data row. The trailing wildcard also removes copies set aside
    // earlier, which would upset the tests that expect exactly one or none.
    void init()
    {
        const QDir folder(QFileInfo(configPath()).absolutePath());
        for (const QString &name : folder.entryList({QStringLiteral("capture_config.json*")}, QDir::Files))
            QFile::remove(folder.filePath(name));
    }

    void freshFileHoldsTheDefaults()
    {
        FreshConfig config;
        QCOMPARE(config.filePath(), configPath());

        const QByteArray text = readFile(configPath());
        // The comparison below is of text, so spelling counts too: the snip border has six digits
        // in capitals, the other colours eight digits with the alpha first.
        const json expected = {
            {"savepath", base64(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation))},
            {"detectwindow", true},
            {"snip", {{"selector", {{"border", {{"width", 2}, {"color", "#409EFF"}, {"style", 4}}},
                                    {"mask", {{"color", "#88000000"}}}}},
                      {"hotkey", "Ctrl+Shift+Alt+S"}}},
            {"record", {{"selector", {{"border", {{"width", 2}, {"color", "#ffff5500"}, {"style", 4}}},
                                      {"mask", {{"color", "#88000000"}}}}},
                        {"hotkey", "Ctrl+Shift+Alt+V"}, {"framerate", 30}}},
            {"gif", {{"selector", {{"border", {{"width", 2}, {"color", "#ffff00ff"}, {"style", 4}}},
                                   {"mask", {{"color", "#88000000"}}}}},
                     {"hotkey", "Ctrl+Shift+Alt+G"}, {"framerate", 6}}},
            {"pin", {{"hotkey", "Ctrl+F8"}, {"visiable", {{"hotkey", "Shift+F8"}}}}},
        };
        // Indent 4, members sorted, exactly as the library writes the document.
        QCOMPARE(text, QByteArray::fromStdString(expected.dump(4)));
        // Pins the layout with a literal, independent of dump(): if the library's output changed,
        // the comparison above would change on both sides and still pass.
        QVERIFY(text.startsWith("{\n    \"detectwindow\": true,\n    \"gif\": {\n        \"framerate\": 6,"));
        QCOMPARE(CaptureConfig::defaults(), expected);
        // The owner must be able to write the file, while group and others may neither read nor
        // write it.
        const QFileDevice::Permissions mode = QFile::permissions(configPath());
        QVERIFY(mode & QFileDevice::WriteOwner);
        QVERIFY(!(mode & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
                          | QFileDevice::WriteOther)));
    }

    // Missing members are filled in at every depth: the hotkey appears beside the frame rate of 15
    // inside "gif". Members unknown to the defaults stay, and completing a file does not count as
    // damage, so no copy is set aside.
    void partialFileKeepsItsValues()
    {
        writeFile(configPath(), "{\"gif\": {\"framerate\": 15}, \"extra\": \"kept\"}");
        FreshConfig config;
        QCOMPARE(config["gif"]["framerate"].get<int>(), 15);
        const json onDisk = readJson(configPath());
        QCOMPARE(onDisk["gif"]["framerate"], json(15));
        QCOMPARE(onDisk["gif"]["hotkey"], json("Ctrl+Shift+Alt+G"));
        QCOMPARE(onDisk["record"]["framerate"], json(30));
        QCOMPARE(onDisk["extra"], json("kept"));
        QVERIFY(asideFiles().isEmpty());
    }

    void unreadableFileIsKeptAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("broken json") << QByteArray("{\"gif\": {\"framerate\": 15,");
        // This is valid JSON, but the settings need an object at the root, so it is treated like
        // broken text.
        QTest::newRow("not an object") << QByteArray("[1, 2, 3]");
        // The length is given because the data starts with a zero byte. Without it the array would
        // be empty and the row would meet the empty file rule instead.
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe garbage", 12);
    }

    void unreadableFileIsKeptAside()
    {
        QFETCH(QByteArray, content);
        writeFile(configPath(), content);
        FreshConfig config;
        const QStringList aside = asideFiles();
        QCOMPARE(aside.size(), 1);
        // The copy must match byte for byte, so that nothing the user had is lost when the
        // defaults take its place.
        QCOMPARE(readFile(QFileInfo(configPath()).absolutePath() + '/' + aside.first()), content);
        QCOMPARE(readJson(configPath()), CaptureConfig::defaults());
    }

    // An empty file holds nothing worth keeping, so it is filled with the defaults like a fresh
    // start, without a copy.
    void emptyFileIsNotKeptAside()
    {
        writeFile(configPath(), QByteArray());
        FreshConfig config;
        QVERIFY(asideFiles().isEmpty());
        QCOMPARE(readJson(configPath()), CaptureConfig::defaults());
    }

    // In each row "changed" points at the value of the wrong type, which must become the default,
    // and "kept" at a valid value in the same file, which must survive the repair.
    void wrongTypesAreReplaced_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("changed");
        QTest::addColumn<QString>("kept");
        // A number where a whole section belongs is replaced by the complete default section, not
        // just by an empty object.
        QTest::newRow("object holds a number") << QByteArray("{\"snip\": 5, \"gif\": {\"framerate\": 12}}")
                                                << "/snip" << "/gif/framerate";
        QTest::newRow("nested object holds a list")
            << QByteArray("{\"record\": {\"selector\": {\"border\": [1], \"mask\": {\"color\": \"#ff000000\"}}}}")
            << "/record/selector/border" << "/record/selector/mask/color";
        QTest::newRow("hotkey is a number") << QByteArray("{\"pin\": {\"hotkey\": 3, \"visiable\": {\"hotkey\": \"F9\"}}}")
                                            << "/pin/hotkey" << "/pin/visiable/hotkey";
        QTest::newRow("frame rate is text") << QByteArray("{\"record\": {\"framerate\": \"fast\", \"hotkey\": \"F10\"}}")
                                            << "/record/framerate" << "/record/hotkey";
        QTest::newRow("savepath is an object") << QByteArray("{\"savepath\": {}, \"detectwindow\": false}")
                                               << "/savepath" << "/detectwindow";
        // A boolean does not pass for a number, but 2.0 does. The default style is 4, so a
        // needless replacement would show.
        QTest::newRow("width is a boolean") << QByteArray("{\"gif\": {\"selector\": {\"border\": {\"width\": true, \"style\": 2.0}}}}")
                                            << "/gif/selector/border/width" << "/gif/selector/border/style";
    }

    void wrongTypesAreReplaced()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, changed);
        QFETCH(QString, kept);
        writeFile(configPath(), content);
        // Parsed from the row's own text, so the kept value is compared with what was written and
        // not with the defaults.
        const json original = json::parse(content.constData());
        FreshConfig config;
        const json onDisk = readJson(configPath());
        const json::json_pointer changedAt(changed.toStdString());
        const json::json_pointer keptAt(kept.toStdString());
        QCOMPARE(onDisk.at(changedAt), CaptureConfig::defaults().at(changedAt));
        QCOMPARE(onDisk.at(keptAt), original.at(keptAt));
        // Every reader's type is there now.
        QCOMPARE(config["record"]["framerate"].is_number(), true);
        QCOMPARE(CaptureConfig::toKeySequence(config["pin"]["hotkey"]).isEmpty(), false);
        // A wrong type is mended in place; only a file that cannot be read as an object is set
        // aside.
        QVERIFY(asideFiles().isEmpty());
    }

    void emptySavePathFallsBackToPictures()
    {
        writeFile(configPath(), "{\"savepath\": \"\"}");
        FreshConfig config;
        // An empty string has the right type, so loading leaves it alone. The fallback comes only
        // with the savePath() call below, which also stores the folder and signals the change
        // once.
        QCOMPARE(readJson(configPath())["savepath"], json(""));
        QSignalSpy changed(&config, &CaptureConfig::changed);
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        QCOMPARE(config.savePath(), pictures);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(readJson(configPath())["savepath"], json(base64(pictures)));
    }

    void nonAsciiFolderRoundTrips()
    {
        const QString folder = QDir::homePath() + QStringLiteral("/截图 文件夹/Ünïcode");
        {
            // The writing object ends with this block, so the second one further down has only the
            // file to learn the folder from.
            FreshConfig config;
            config.setSavePath(folder);
        }
        const QByteArray text = readFile(configPath());
        QVERIFY(text.contains(QByteArray::fromStdString(base64(folder))));
        QVERIFY(!text.contains(folder.toUtf8()));
        for (char c : text)
            QVERIFY(uchar(c) < 0x80);
        FreshConfig again;
        QCOMPARE(again.savePath(), folder);
    }

    // The value types differ, so a row carries only a number for the kind: 0 for a colour, 1 for a
    // key sequence, 2 for an integer.
    void setStoresTheReadersForms_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("pointer");
        QTest::addColumn<QString>("stored");
        QTest::newRow("colour") << 0 << "/snip/selector/border/color" << "\"#80112233\"";
        QTest::newRow("key sequence") << 1 << "/record/hotkey" << "\"Ctrl+Alt+R\"";
        QTest::newRow("integer") << 2 << "/gif/framerate" << "12";
    }

    // The element handed to set() belongs to the settings object itself, so changing it changes
    // the document that is saved. Each call must signal once and have the file written on return.
    void setStoresTheReadersForms()
    {
        QFETCH(int, kind);
        QFETCH(QString, pointer);
        QFETCH(QString, stored);
        FreshConfig config;
        QSignalSpy changed(&config, &CaptureConfig::changed);
        if (kind == 0)
            config.set(config["snip"]["selector"]["border"]["color"], QColor(0x11, 0x22, 0x33, 0x80));
        else if (kind == 1)
            config.set(config["record"]["hotkey"], QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R));
        else
            config.set(config["gif"]["framerate"], 12);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(readJson(configPath()).at(json::json_pointer(pointer.toStdString())),
                 json::parse(stored.toStdString()));
    }

    void colours_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");
        // Six digits carry no alpha, so the colour must come out fully opaque.
        QTest::newRow("six digits") << "#409EFF" << QColor(0x40, 0x9e, 0xff, 0xff);
        QTest::newRow("eight digits, alpha first") << "#88000000" << QColor(0, 0, 0, 0x88);
        QTest::newRow("opaque eight digits") << "#ffff5500" << QColor(0xff, 0x55, 0x00, 0xff);
    }

    void colours()
    {
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        const QColor read = CaptureConfig::toColor(json(text.toStdString()));
        // Checked first because an invalid QColor still returns an rgba value, which the next
        // comparison alone might accept.
        QVERIFY(read.isValid());
        QCOMPARE(read.rgba(), colour.rgba());
    }

    // A folder is shortened only when its last two parts both equal the application name.
    // Org/Korvanta has one match and Tool/Tool is doubled but is not the given name, so both stay
    // whole.
    void settingsFolder_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("folder");
        QTest::newRow("name twice") << "/home/u/.local/share/Korvanta/Korvanta" << "Korvanta"
                                    << "/home/u/.local/share/Korvanta";
        QTest::newRow("name once") << "/home/u/.local/share/Korvanta" << "Korvanta" << "/home/u/.local/share/Korvanta";
        QTest::newRow("organisation differs") << "/home/u/.local/share/Org/Korvanta" << "Korvanta"
                                              << "/home/u/.local/share/Org/Korvanta";
        QTest::newRow("another program") << "/home/u/.local/share/Tool/Tool" << "Korvanta"
                                         << "/home/u/.local/share/Tool/Tool";
    }

    // The rule works on the two strings alone, so no application name has to be set and no file is
    // touched.
    void settingsFolder()
    {
        QFETCH(QString, location);
        QFETCH(QString, name);
        QFETCH(QString, folder);
        QCOMPARE(CaptureConfig::settingsFolder(location, name), folder);
    }

    void organisationOfTheSameNameStillFindsTheProductFolder()
    {
        // Qt puts the organisation before the application name in the data location, so equal
        // names give Korvanta/Korvanta, which must be folded back to one level.
        QCoreApplication::setOrganizationName(QStringLiteral("Korvanta"));
        FreshConfig config;
        // Reset before the comparisons: a failing one returns at once and would leave the
        // organisation set for whatever runs next.
        QCoreApplication::setOrganizationName(QString());
        QCOMPARE(config.filePath(), configPath());
        QVERIFY(QFile::exists(configPath()));
    }
};

// Colours and key sequences are plain values here, so a core application is enough and no display
// is needed.
QTEST_GUILESS_MAIN(TestCaptureConfig)
#include "tst_captureconfig.moc"
