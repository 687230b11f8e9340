/*
 * Builds the settings pages in code and binds each control to one node of the shared
 * configuration. A control is first filled from its node and only then connected, so opening the
 * window writes nothing by itself. After that each change goes through the configuration's setters
 * at once, with no apply step. The slots look their node up again by key on each call instead of
 * keeping a reference to it.
 */
#include "CapSettingFrame.h"

#include "AppTabControl.h"
#include "CaptureConfig.h"
#include "ColorDialogButton.h"
#include "ShortcutInput.h"

#include <QComboBox>
#include <QDebug>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

// Callers go through this variable, so the answer can be replaced without opening a dialog.
// DontResolveSymlinks keeps a link's own path instead of its target.
std::function<QString(QWidget *, const QString &, const QString &)> CapSettingFrame::existingDirectory =
    [](QWidget *parent, const QString &caption, const QString &folder) {
        return QFileDialog::getExistingDirectory(parent, caption, folder,
                                                 QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    };

namespace {

QLabel *heading(const QString &text)
{
    auto *label = new QLabel(text);
    // The object name gives a style sheet something to select these labels by.
    label->setObjectName(QStringLiteral("sub-title"));
    return label;
}

int readInt(const json &value)
{
    // Anything but a number, including a missing value, reads as 0. Going through double also
    // takes fractions, which are cut: 2.9 becomes 2.
    return value.is_number() ? int(value.get<double>()) : 0;
}

} // namespace

CapSettingFrame::CapSettingFrame(QWidget *parent) : QFrame(parent), config(&CaptureConfig::instance())
{
    setObjectName(QStringLiteral("settings-frame"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tabControl = new AppTabControl(32, 160, this);
    tabControl->setObjectName(QStringLiteral("firstmenu"));
    tabControl->tabBar()->setObjectName(QStringLiteral("fristtab"));
    layout->addWidget(tabControl);

    tabControl->addTab(generalPage(), tr("General"));
    tabControl->addTab(appearancePage("snip", false), tr("Screenshot"));
    tabControl->addTab(appearancePage("record", true), tr("Screen recording"));
    tabControl->addTab(appearancePage("gif", true), tr("Gif recording"));
    tabControl->addTab(shortcutsPage(), tr("Shortcuts"));

    // Applied once the tab bar has its name: a sheet set before would have styled it unnamed.
    QFile qss(QStringLiteral(":/qss/setting/settingswindow.qss"));
    // If the sheet cannot be opened, the window keeps the default look.
    if (qss.open(QIODevice::ReadOnly))
        setStyleSheet(QString::fromUtf8(qss.readAll()));
}

CapSettingFrame::~CapSettingFrame()
{
    qInfo() << "CapSettingFrame::~CapSettingFrame";
}

QWidget *CapSettingFrame::generalPage()
{
    auto *page = new QWidget(this);
    auto *grid = new QGridLayout(page);
    grid->setContentsMargins(pageMargins);
    grid->addWidget(heading(tr("Output path:")), 0, 0, 1, 2);

    auto *path = new QLineEdit(config->savePath(), page);
    // The field takes no focus, so the path cannot be typed and changes only through the folder
    // dialog.
    path->setFocusPolicy(Qt::NoFocus);
    path->setMinimumHeight(28);
    grid->addWidget(path, 1, 0, 1, 3);

    auto *choose = new QToolButton(page);
    choose->setText(tr("choose"));
    choose->setMinimumSize(70, 26);
    choose->setObjectName(QStringLiteral("savepathButton"));
    grid->addWidget(choose, 1, 4);
    grid->setRowStretch(2, 1);

    connect(choose, &QToolButton::clicked, this, [this, path]() {
        const QString folder = existingDirectory(this, tr("Open Directory"), path->text());
        // An empty answer means the dialog was cancelled, and the stored folder stays as it is.
        if (folder.isEmpty())
            return;
        path->setText(folder);
        config->setSavePath(folder);
    });
    return page;
}

// Builds the page for one selector; group is the top-level settings key, such as "snip" or "gif".
// The three pages share the border and mask rows, and framerate adds the recorder's row at the
// end.
QWidget *CapSettingFrame::appearancePage(const char *group, bool framerate)
{
    const std::string key(group);
    // This reference serves only to fill the controls while the page is built; the slots do not
    // capture it.
    json &selector = (*config)[key]["selector"];
    auto *page = new QWidget(this);
    auto *grid = new QGridLayout(page);
    grid->setContentsMargins(pageMargins);
    grid->addWidget(heading(tr("Appearance:")), 0, 1);

    grid->addWidget(new QLabel(tr("Border width"), page), 1, 1);
    auto *width = new QSpinBox(page);
    width->setMinimumHeight(28);
    // The box keeps Qt's default range of 0 to 99, so a larger stored width is shown as 99.
    width->setValue(readInt(selector["border"]["width"]));
    // The key is captured by value because the slot runs long after this method has returned.
    connect(width, QOverload<int>::of(&QSpinBox::valueChanged), this, [this, key](int value) {
        config->set((*config)[key]["selector"]["border"]["width"], value);
    });
    grid->addWidget(width, 1, 2, 1, 2);

    grid->addWidget(new QLabel(tr("Border color"), page), 2, 1);
    auto *border = new ColorDialogButton(CaptureConfig::toColor(selector["border"]["color"]), page);
    connect(border, &ColorButton::changed, this, [this, key](const QColor &color) {
        config->set((*config)[key]["selector"]["border"]["color"], color);
    });
    grid->addWidget(border, 2, 2, 1, 2);

    grid->addWidget(new QLabel(tr("Line type"), page), 3, 1);
    auto *style = new QComboBox(page);
    style->setMinimumHeight(28);
    // The order follows Qt::PenStyle from NoPen = 0 to CustomDashLine = 6, so the index can be
    // stored as the style number. Sorting or inserting entries would change the meaning of stored
    // settings.
    style->addItems({"NoPen", "SolidLine", "DashLine", "DotLine", "DashDotLine", "DashDotDotLine", "CustomDashLine"});
    style->setCurrentIndex(readInt(selector["border"]["style"]));
    connect(style, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this, key](int index) {
        config->set((*config)[key]["selector"]["border"]["style"], index);
    });
    grid->addWidget(style, 3, 2, 1, 2);

    grid->addWidget(new QLabel(tr("Mask color"), page), 4, 1);
    auto *mask = new ColorDialogButton(CaptureConfig::toColor(selector["mask"]["color"]), page);
    connect(mask, &ColorButton::changed, this, [this, key](const QColor &color) {
        config->set((*config)[key]["selector"]["mask"]["color"], color);
    });
    grid->addWidget(mask, 4, 2, 1, 2);

    // Without a frame rate the stretch goes right under the last row and pushes the controls to
    // the top.
    if (!framerate) {
        grid->setRowStretch(5, 1);
        return page;
    }
    // An empty widget that keeps a row between the two headings.
    grid->addWidget(new QWidget(page), 5, 1);
    grid->addWidget(heading(tr("Params:")), 6, 1);
    grid->addWidget(new QLabel(tr("Framerate"), page), 7, 1);
    auto *rate = new QSpinBox(page);
    rate->setMinimumHeight(28);
    // A frame rate of 0 makes every recording fail.
    rate->setMinimum(1);
    // The minimum is already in force here, so a missing or zero rate is shown as 1.
    rate->setValue(readInt((*config)[key]["framerate"]));
    connect(rate, QOverload<int>::of(&QSpinBox::valueChanged), this, [this, key](int value) {
        config->set((*config)[key]["framerate"], value);
    });
    grid->addWidget(rate, 7, 2, 1, 2);
    grid->setRowStretch(8, 1);
    return page;
}

QWidget *CapSettingFrame::shortcutsPage()
{
    auto *page = new QWidget(this);
    auto *grid = new QGridLayout(page);
    grid->setContentsMargins(35, 10, 35, 15);
    grid->setVerticalSpacing(10);
    // One line of the page: its label and the chain of keys that leads to its hotkey.
    struct Row {
        QString label;
        std::vector<std::string> path;
    };
    // The key strings must match the settings as they are spelled here; a changed one would point
    // the row at another node.
    const Row rows[] = {
        {tr("Screenshot"), {"snip", "hotkey"}},
        {tr("Paste"), {"pin", "hotkey"}},
        {tr("Hide/Show all images"), {"pin", "visiable", "hotkey"}},
        {tr("Video recording"), {"record", "hotkey"}},
        {tr("Gif recording"), {"gif", "hotkey"}},
    };
    int row = 1;
    for (const Row &entry : rows) {
        const std::vector<std::string> path = entry.path;
        // Walks from the top-level key down to the hotkey's node: {"pin", "visiable", "hotkey"}
        // takes the first key from the configuration and the other two in the loop. The lambda
        // owns its copy of the path, so the slot below can use it after the loop has ended.
        const auto at = [this, path]() -> json & {
            // A pointer, because assigning to a json reference would overwrite the node instead of
            // moving on to the next one.
            json *node = &(*config)[path.front()];
            for (size_t i = 1; i < path.size(); ++i)
                node = &(*node)[path[i]];
            return *node;
        };
        grid->addWidget(new QLabel(entry.label, page), row, 1);
        auto *input = new ShortcutInput(CaptureConfig::toKeySequence(at()), page);
        input->setMinimumHeight(28);
        connect(input, &ShortcutInput::changed, this,
                [this, at](const QKeySequence &sequence) { config->set(at(), sequence); });
        grid->addWidget(input, row, 2, 1, 3);
        ++row;
    }
    // The five hotkeys fill rows 1 to 5, so row 6 takes the spare height.
    grid->setRowStretch(6, 1);
    return page;
}
