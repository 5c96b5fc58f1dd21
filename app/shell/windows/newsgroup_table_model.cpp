#include "newsgroup_table_model.h"

#include "qwk/group_plan.h"

#include <algorithm>
#include <climits>

namespace {

int RowsOf(const NewsGroupTable& table) {
    return static_cast<int>(std::min<std::size_t>(table.Count(), INT_MAX));
}

} // namespace

NewsGroupTableModel::NewsGroupTableModel(NewsGroupTable& table, QObject* parent)
    : QAbstractTableModel(parent), table_(table), rows_(RowsOf(table)) {}

void NewsGroupTableModel::Reset() {
    const int newRows = RowsOf(table_);
    if (newRows > rows_) {
        beginInsertRows({}, rows_, newRows - 1);
        rows_ = newRows;
        endInsertRows();
    } else if (newRows < rows_) {
        beginRemoveRows({}, newRows, rows_ - 1);
        rows_ = newRows;
        endRemoveRows();
    }
    if (rows_ > 0)
        emit dataChanged(index(0, 0), index(rows_ - 1, columnCount() - 1), {Qt::DisplayRole});
}

void NewsGroupTableModel::RowChanged(std::size_t row) {
    if (row >= static_cast<std::size_t>(rows_))
        return;
    const int r = static_cast<int>(row);
    emit dataChanged(index(r, 0), index(r, columnCount() - 1), {Qt::DisplayRole});
}

int NewsGroupTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int NewsGroupTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : NewsgroupColumnCount;
}

QVariant NewsGroupTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_)
        return {};
    const auto row = static_cast<std::size_t>(index.row());
    if (row >= table_.Count())
        return {};
    const NewsGroupRecord& record = table_[row];
    if (index.column() == 1 && role == Qt::CheckStateRole)
        return record.Conference >= 0 ? Qt::Checked : Qt::Unchecked;
    // A screen reader says something for an empty cell too.
    if (role == Qt::AccessibleTextRole) {
        if (index.column() == 1 && record.Conference < 0)
            return QStringLiteral("not queued");
        if (index.column() == 3 && record.EstimatedArticles < 0)
            return QStringLiteral("unknown");
        return data(index, Qt::DisplayRole);
    }
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case 0:
        return QString::fromLocal8Bit(record.Name);
    case 1:
        return QString::fromStdString(ConferenceCellText(record.Conference));
    case 2:
        return QString::fromStdString(LastReadCellText(record.LastRead));
    case 3:
        return QString::fromStdString(ArticlesCellText(record.EstimatedArticles));
    default:
        return {};
    }
}

QVariant NewsGroupTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < NewsgroupColumnCount)
        return QString::fromLatin1(NewsgroupColumnTitles[section]);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags NewsGroupTableModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == 1)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

bool NewsGroupTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || !index.isValid() || index.column() != 1 ||
        index.row() >= rows_ || static_cast<std::size_t>(index.row()) >= table_.Count())
        return false;
    const bool queued = value.toInt() == Qt::Checked;
    const std::int32_t neverFetched =
        QueueSettings ? qwk::FirstFetchLastRead(QueueSettings->FirstFetch) : 0;
    if (!SetQueued(table_, static_cast<std::size_t>(index.row()), queued, neverFetched))
        return false;
    RowChanged(static_cast<std::size_t>(index.row()));
    return true;
}

bool NewsGroupTableModel::ToggleQueued(int row) {
    if (row < 0 || row >= rows_ || static_cast<std::size_t>(row) >= table_.Count())
        return false;
    const bool queued = table_[static_cast<std::size_t>(row)].Conference >= 0;
    return setData(index(row, 1), queued ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}
