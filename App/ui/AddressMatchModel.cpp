#include "AddressMatchModel.h"

#include "FaviconManager.h"

namespace {
constexpr int kBatch = 64;

QString shownText(QString text)
{
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    return text;
}
// The matches are the input history's own texts: the same text is mostly the same data.
bool sameTexts(const QStringList& a, const QStringList& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (a.at(i).constData() != b.at(i).constData() && a.at(i) != b.at(i))
            return false;
    }
    return true;
}
} // namespace

AddressMatchModel::AddressMatchModel(QObject* parent) : QAbstractListModel(parent) {}

bool AddressMatchModel::setMatches(const QStringList& matches)
{
    // A favicon may have changed since the last keystroke: the rows look their icons up again
    // when next painted.
    pathBySite_.clear();
    iconByPath_.clear();
    // A keystroke that keeps the same matches (typing on within the one address that matches)
    // changes no row: the rows and the view's picture stay.
    if (sameTexts(matches, matches_))
        return false;
    beginResetModel();
    matches_ = matches;
    fetched_ = qMin(kBatch, matches_.size());
    endResetModel();
    return true;
}

void AddressMatchModel::fetchUpTo(int row)
{
    const int last = qMin(row, matches_.size() - 1);
    if (last < fetched_)
        return;
    beginInsertRows(QModelIndex(), fetched_, last);
    fetched_ = last + 1;
    endInsertRows();
}

int AddressMatchModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : fetched_; }

bool AddressMatchModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && fetched_ < matches_.size();
}

void AddressMatchModel::fetchMore(const QModelIndex& parent)
{
    if (canFetchMore(parent))
        fetchUpTo(fetched_ + kBatch - 1);
}

QString AddressMatchModel::iconPathOf(const QString& text) const
{
    FaviconManager* favicons = FaviconManager::instance();
    // The host lies wholly before the first "/", "?" or "#" behind "://".
    const int schemeEnd = text.indexOf(QLatin1String("://"));
    if (schemeEnd <= 0)
        return favicons->getFavicon(text);
    int end = schemeEnd + 3;
    while (end < text.size() && text.at(end) != QLatin1Char('/') && text.at(end) != QLatin1Char('?')
           && text.at(end) != QLatin1Char('#'))
        ++end;
    const QString site = text.left(end);
    auto found = pathBySite_.constFind(site);
    if (found == pathBySite_.constEnd())
        found = pathBySite_.insert(site, favicons->getFavicon(site));
    return found.value();
}

QVariant AddressMatchModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= fetched_)
        return QVariant();
    const QString text = shownText(matches_.at(index.row()));
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return text;
    case IconPathRole:
        return iconPathOf(text);
    case Qt::DecorationRole: {
        const QString path = iconPathOf(text);
        auto icon = iconByPath_.constFind(path);
        if (icon == iconByPath_.constEnd())
            icon = iconByPath_.insert(path, path.isEmpty() ? QIcon() : QIcon(path));
        return icon.value();
    }
    default:
        return QVariant();
    }
}
