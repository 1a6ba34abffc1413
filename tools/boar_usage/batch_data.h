#pragma once
#include "core/table.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace quellin {

// State of the boar usage by batch window: the loaded mating records and the number of
// different boars per breed and ISO-week batch.
struct BatchData {
    Table base;        // mating records as loaded
    Table aggregation; // "Breed", "Year", "Batch", "Used Boars"

    BatchData();

    static Table empty_aggregation();
    static Table empty_history(); // "Mating Date", "Sow ID", "Breed", "Year", "Batch"

    void set_base(const Table &records);
    void run();
};

inline constexpr int BATCH_THRESHOLD_DEFAULT = 5;

// The aggregation rows of one breed and one year; "All" or an empty choice keeps every row.
Table filter_aggregation(const Table &aggregation, const QString &breed, const QString &year);
// Rows whose "Used Boars" is at least the threshold.
Table rows_at_threshold(const Table &rows, int threshold);

// Drop-down entries: "All", then the distinct breeds (or years as whole numbers), as text
// in ascending order.
QStringList breed_choices(const Table &aggregation);
QStringList year_choices(const Table &aggregation);
// Distinct boar IDs of the records, missing ones left out, ascending.
QStringList boar_choices(const Table &records);

// What the chart shows.
struct BatchChartBar {
    QString label;
    double value = 0;
    bool at_threshold = false; // drawn red
};
struct BatchChart {
    QString title; // "No data", "No batch meets threshold" or "Used Boars per Batch"
    std::vector<BatchChartBar> bars;
};
BatchChart batch_chart(const Table &rows, int threshold, bool only_at_threshold);

// A boar's matings (boar ID matched exactly): readable dates only, newest first, date as
// YYYY-MM-DD text, breed as recorded.
Table boar_history(const Table &records, const QString &boar_id);

} // namespace quellin
