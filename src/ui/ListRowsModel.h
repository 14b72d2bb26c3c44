// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rows of a list sweep as a table for the Sweep window: frequency (Hz), level (dBm)
// and dwell (s), each a value at the device under test. A cell typed in takes the units
// of a typed value ("145.5M", "100 dBuV", "20 ms"); a value that is not one, or a row the
// sweep could not set through the offsets, is refused with the row named (Refused), and
// the row keeps what it had.
#include <QAbstractTableModel>

#include <functional>
#include <vector>

#include "generator/ListTable.h"
#include "generator/Offsets.h"

namespace kestrane {

class ListRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { kFrequency, kLevel, kDwell, kColumns };

    // `offsets` gives the offsets and the limit in force when a cell is checked.
    explicit ListRowsModel(std::function<generator::Offsets()> offsets, QObject* parent = nullptr);

    const std::vector<generator::ListRow>& Rows() const { return rows_; }
    void Set_Rows(std::vector<generator::ListRow> rows);
    // A row after `row` (at the end for -1): a copy of that row, or of the last one.
    void Add_Row(int after);
    // Removes the rows, given in any order.
    void Remove_Rows(std::vector<int> rows);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // "row 3: not a number"
    void Refused(const QString& reason);

private:
    std::function<generator::Offsets()> offsets_;
    std::vector<generator::ListRow> rows_;
};

}  // namespace kestrane
