#pragma once
#include "common/theme.h"
#include "core/table.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QString>
#include <optional>

namespace quellin {

// Plain text forms of cells as the tool tables show them.
//
// A Number column holding any missing or fractional value is a fractional column: its
// whole values carry ".0" (30.0); otherwise whole numbers show without decimals.
bool is_fractional_column(const Column &column);
// The plain text of one cell: missing -> "", text unchanged, numbers in the shortest form
// (".0" on whole values when `force_point`), dates as YYYY-MM-DD HH:MM:SS.
QString plain_cell_text(const Column &column, std::size_t row, bool force_point);
// The display text of the table views: as plain_cell_text, but a Date column shows
// YYYY-MM-DD.
QString display_cell_text(const Column &column, std::size_t row, bool force_point);
// Header of a read-only table view: column names across, 1-based row numbers down.
QVariant table_header_data(const Table &table, int section, Qt::Orientation orientation, int role);
// A cell taken as an integer: numbers truncated towards zero, texts holding a whole
// number (blanks around allowed); anything else nullopt.
std::optional<long long> cell_as_integer(const CellView &cell);

// Read-only model over a private copy of a Table, optionally painting the rows whose
// highlight column reaches the threshold in red.
class TableViewModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // A light red: rows at or over the threshold stay readable on the dark rows.
    static inline const QColor HIGHLIGHT_COLOR{255, 123, 123};

    explicit TableViewModel(const Table &table = Table(), const QString &highlight_column = QString(),
                            int threshold = USAGE_THRESHOLD_DEFAULT, QObject *parent = nullptr);

    void set_table(const Table &table);
    void set_threshold(int threshold);
    const Table &table() const { return table_; }
    int threshold() const { return threshold_; }
    // Whether a row is drawn in the highlight colour.
    bool is_highlighted(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    void _scan_columns();

    Table table_;
    QString highlight_;
    int threshold_;
    std::vector<bool> fractional_;
    std::optional<std::size_t> highlight_index_;
};

} // namespace quellin
