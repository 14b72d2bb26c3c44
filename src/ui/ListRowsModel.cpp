// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ListRowsModel.h"

#include <algorithm>
#include <cmath>

#include "common/NumberText.h"
#include "ui/GeneratorText.h"

namespace kestrane {

namespace {

// Seconds, or milliseconds with "ms"; the reason when the text is not a duration.
std::optional<double> ReadDwell(QString text, QString& reason) {
    // "ms" is tested before "s", because "ms" also ends in 's'. For "20 ms": two characters are
    // chopped, the rest is trimmed to "20", and 20 × 1e-3 gives 0.02. A bare number is read as
    // seconds.
    text = text.trimmed();
    double scale = 1.0;
    if (text.endsWith(QStringLiteral("ms"), Qt::CaseInsensitive)) {
        scale = 1e-3;
        text.chop(2);
    } else if (text.endsWith(QLatin1Char('s'), Qt::CaseInsensitive)) {
        text.chop(1);
    }
    const std::optional<double> value = ParseNumber(text.trimmed().toStdString(), RegionalDecimalSeparator());
    // A text that parses to no number, or to infinity or NaN, is refused.
    if (!value || !std::isfinite(*value)) {
        reason = QStringLiteral("not a number of seconds");
        return std::nullopt;
    }
    return *value * scale;
}

}  // namespace

ListRowsModel::ListRowsModel(std::function<generator::Offsets()> offsets, QObject* parent)
    : QAbstractTableModel(parent), offsets_(std::move(offsets)) {}

void ListRowsModel::Set_Rows(std::vector<generator::ListRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void ListRowsModel::Add_Row(int after) {
    // At kMaxListRows rows nothing is added; only Refused is raised.
    if (rows_.size() >= static_cast<std::size_t>(generator::kMaxListRows)) {
        emit Refused(QStringLiteral("a list has at most 10,000 rows"));
        return;
    }
    // An `after` of -1, or one out of range, appends at the end; otherwise the row goes in just
    // after `after`. For example, after = 2 gives at = 3.
    const int at = after < 0 || after >= static_cast<int>(rows_.size()) ? static_cast<int>(rows_.size()) : after + 1;
    // An empty list starts from 100,000,000 Hz, 0 tenths and a 0.02 s dwell.
    generator::ListRow row{100'000'000, 0, 0.02};
    // The row copied is the one at at - 1: `after` itself, or the last row when appending.
    if (!rows_.empty()) row = rows_[static_cast<std::size_t>(at - 1 >= 0 ? at - 1 : 0)];
    beginInsertRows({}, at, at);
    rows_.insert(rows_.begin() + at, row);
    endInsertRows();
}

void ListRowsModel::Remove_Rows(std::vector<int> rows) {
    // Sorting and dropping duplicates means a row given twice is removed once. Numbers out of
    // range are skipped further down.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // From the last, so that the numbers of the others stay.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        if (*it < 0 || *it >= static_cast<int>(rows_.size())) continue;
        // Each row is removed between its own begin/end pair, so views stay in step after every
        // erase.
        beginRemoveRows({}, *it, *it);
        rows_.erase(rows_.begin() + *it);
        endRemoveRows();
    }
}

int ListRowsModel::rowCount(const QModelIndex& parent) const {
    // The model is a flat table: no index has children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ListRowsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant ListRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const generator::ListRow& row = rows_[static_cast<std::size_t>(index.row())];
    // Every cell is right-aligned, whatever its column.
    if (role == Qt::TextAlignmentRole) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::AccessibleTextRole) return {};
    switch (index.column()) {
    case kFrequency:
        // Screen readers get the grouped form with " Hz". The display and the edit box get the
        // plain digits, which setData can read back as typed.
        return role == Qt::AccessibleTextRole ? Grouped_Hz_Text(row.frequency_hz)
                                              : QString::fromStdString(PlainText(row.frequency_hz));
    case kLevel: {
        const QString text = QString::fromStdString(FormatNumber(row.level_tenths / 10.0, "0.0", RegionalDecimalSeparator()));
        return role == Qt::AccessibleTextRole ? text + QStringLiteral(" dBm") : text;
    }
    case kDwell:
        return Number_Text(row.dwell_s) + (role == Qt::AccessibleTextRole ? QStringLiteral(" s") : QString());
    }
    return {};
}

QVariant ListRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    // The row headers are numbered from 1, matching the row numbers in Refused messages.
    if (orientation == Qt::Vertical) return section + 1;
    switch (section) {
    case kFrequency: return QStringLiteral("Frequency (Hz)");
    case kLevel: return QStringLiteral("Level (dBm)");
    case kDwell: return QStringLiteral("Dwell (s)");
    }
    return {};
}

Qt::ItemFlags ListRowsModel::flags(const QModelIndex& index) const {
    // Every cell can be edited.
    return QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
}

bool ListRowsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() || index.row() >= static_cast<int>(rows_.size())) return false;
    // The edit is made on a copy, so a refused value leaves the stored row as it was.
    generator::ListRow row = rows_[static_cast<std::size_t>(index.row())];
    QString reason;
    switch (index.column()) {
    case kFrequency:
        // A read that fails sets reason and leaves the field unchanged.
        if (const std::optional<std::int64_t> hz = Read_Frequency_Hz(value.toString(), reason)) row.frequency_hz = *hz;
        break;
    case kLevel:
        if (const std::optional<int> tenths = Read_Level_Tenths(value.toString(), reason)) row.level_tenths = *tenths;
        break;
    case kDwell:
        if (const std::optional<double> dwell = ReadDwell(value.toString(), reason)) row.dwell_s = *dwell;
        break;
    default:
        return false;
    }
    // Only a cell that read cleanly has its whole row checked, against the offsets the callback
    // returns at this moment.
    if (reason.isEmpty())
        if (const std::optional<std::string> why = generator::Check_List_Row(row, offsets_()))
            reason = QString::fromStdString(*why);
    if (!reason.isEmpty()) {
        // The row is named from 1: "row 3: not a number of seconds".
        emit Refused(QStringLiteral("row %1: %2").arg(index.row() + 1).arg(reason));
        return false;
    }
    // The row is stored and dataChanged is raised only when both the read and the check passed.
    rows_[static_cast<std::size_t>(index.row())] = row;
    emit dataChanged(index, index);
    return true;
}

}  // namespace kestrane
