#pragma once
// Every setting of the screen capturer, in one JSON document backed by "capture_config.json" in
// the product's data folder. Loaded once, completed with the defaults (a value of the wrong type
// counts as missing, so no reader meets one), and written whole at every `changed`. One instance
// a process (`instance()`), GUI thread only.

#include <QColor>
#include <QKeySequence>
#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>

#include <string>

using json = nlohmann::json;

class CaptureConfig : public QObject {
    Q_OBJECT

public:
    static CaptureConfig &instance();

    // The member key of the document, as a mutable reference.
    json &operator[](const std::string &key);

    // Stores value at ref and emits changed. Colours are kept as "#AARRGGBB", key sequences as
    // their portable text.
    void set(json &ref, const QColor &value);
    void set(json &ref, const QKeySequence &value);
    void set(json &ref, int value);
    void set(json &ref, bool value);
    void set(json &ref, const QString &value);

    // The output folder of screenshots and recordings: `savepath` decoded (Base64, then UTF-8);
    // when that is empty, the Pictures folder, which is then stored back.
    QString savePath();
    // Stores folder as `savepath` (Base64 of its UTF-8) and emits changed.
    void setSavePath(const QString &folder);

    // Readers' conversions: a colour of six or eight hex digits (alpha first), a hotkey text.
    static QColor toColor(const json &value);
    static QKeySequence toKeySequence(const json &value);

    // The settings file's absolute path.
    QString filePath() const { return path; }
    // The whole document as the defaults give it.
    static json defaults();
    // The folder the file goes in, for a data location and application name: the parent when the
    // last two elements of the location both equal the name, else the location itself.
    static QString settingsFolder(const QString &dataLocation, const QString &applicationName);

signals:
    // Some setting changed; saves the file and makes the capturer re-apply its settings.
    void changed();

public slots:
    void save();

protected:
    // The program uses instance(); a second object serves tests that read the file again.
    explicit CaptureConfig(QObject *parent = nullptr);

private:
    void load();

    QString filename;
    QString path;
    json settings;
};
