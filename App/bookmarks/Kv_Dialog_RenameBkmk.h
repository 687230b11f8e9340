#pragma once
// Renames one bookmark folder of the store: a name field and Save / Cancel. Save writes the store
// and announces the change only when the name differs from the one it was opened with. One per
// edit, run modally by its caller; main thread.
#include "Kv_Dialog_Base.h"

#include <QString>

namespace Ui {
class Kv_Dialog_RenameBkmk;
}

class Kv_Dialog_RenameBkmk : public Kv_Dialog_Base {
    Q_OBJECT
public:
    Kv_Dialog_RenameBkmk(const QString& name, int id, QWidget* parent = nullptr);
    ~Kv_Dialog_RenameBkmk() override;

signals:
    void renameFinished(QString name);

public slots:
    void onButtonSaveClicked();

private:
    Ui::Kv_Dialog_RenameBkmk* form_;
    QString name_;
    int id_;
};
