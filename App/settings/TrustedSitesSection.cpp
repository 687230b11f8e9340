/*
 * Shows the allowed and blocked origins as a two-column list and lets the user take selected ones
 * off. TrustedOrigins holds the answers; the tree is only a copy that reload rebuilds from
 * scratch: on construction, on each show, on a settings change while visible and after a removal.
 * The selection drives the Remove button, whose click runs removeSelected.
 */
#include "TrustedSitesSection.h"

#include "Config.h"
#include "TrustedOrigins.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

TrustedSitesSection::TrustedSitesSection(QWidget *parent)
    : QWidget(parent), list_(new QTreeWidget(this)), remove_(new QPushButton(tr("Remove"), this))
{
    setObjectName(QStringLiteral("trustedSitesSection"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    auto *title = new QLabel(tr("Sites that may reach this computer (start programs, send your files, use devices "
                                "and the clipboard)"), this);
    title->setWordWrap(true);
    layout->addWidget(title);
    list_->setObjectName(QStringLiteral("trustedSitesList"));
    list_->setColumnCount(2);
    list_->setHeaderLabels({tr("Site"), tr("Answer")});
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    list_->setMinimumHeight(120);
    layout->addWidget(list_);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    remove_->setObjectName(QStringLiteral("trustedSitesRemove"));
    remove_->setEnabled(false);
    buttons->addWidget(remove_);
    layout->addLayout(buttons);

    connect(list_, &QTreeWidget::itemSelectionChanged, this,
            [this] { remove_->setEnabled(!list_->selectedItems().isEmpty()); });
    connect(remove_, &QPushButton::clicked, this, &TrustedSitesSection::removeSelected);
    // A hidden section skips the rebuild; showEvent reloads it when it is shown again, so no
    // change is missed.
    connect(Config::instance(), &Config::systemSettingsChanged, this, [this] {
        if (isVisible())
            reload();
    });
    reload();
}

void TrustedSitesSection::reload()
{
    // Deletes the items, so no QTreeWidgetItem pointer may be kept across a reload.
    list_->clear();
    auto add = [this](const QStringList &origins, const QString &answer) {
        for (const QString &origin : origins)
            new QTreeWidgetItem(list_, {origin, answer});
    };
    add(TrustedOrigins::allowedOrigins(), tr("Allowed"));
    add(TrustedOrigins::blockedOrigins(), tr("Blocked"));
    remove_->setEnabled(false);
}

void TrustedSitesSection::removeSelected()
{
    // The origins are copied out first: if forgetting one makes Config report a change, the
    // handler set in the constructor runs reload, which deletes the selected items while the loop
    // is still going.
    QStringList origins;
    for (QTreeWidgetItem *item : list_->selectedItems())
        origins << item->text(0);
    for (const QString &origin : origins)
        TrustedOrigins::forget(origin);
    reload();
}

void TrustedSitesSection::showEvent(QShowEvent *event)
{
    reload();
    QWidget::showEvent(event);
}
