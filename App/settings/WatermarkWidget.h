#pragma once
// The watermark section of the settings page: the enable switch (stored at once), the text,
// rotation, colour and font of the watermark with a preview, and Save, which hands the edited
// parameter to WatermarkManager. Pages take the result at their next load. Main thread.

#include "WatermarkParameter.h"

#include <QWidget>

class Kv_Widget_AppSettings;
class QColor;

namespace Ui {
struct WatermarkWidget;
}

class WatermarkWidget : public QWidget {
    Q_OBJECT
public:
    explicit WatermarkWidget(Kv_Widget_AppSettings *parent = nullptr);
    ~WatermarkWidget() override;

public slots:
    void OnButtonSaveClicked();
    void OnButtonColorClicked();
    void OnButtonFontClicked();

private:
    void updateControls();
    void updatePreview();
    void updateEnabledState();
    void updateColorSwatch();
    void onEnableToggled(bool checked);
    void onColorEdited();
    void onContentEdited();
    void onRotationEdited();
    void onColorSelected(const QColor &color);

    Ui::WatermarkWidget *ui;
    WatermarkParameter parameter;
};
