#pragma once
#include "tools/boar_usage/batch_data.h"

#include <QString>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;
class QStringListModel;
class QTabWidget;

namespace quellin {

class BatchChartView;
class CopyableTableView;
class TableViewModel;
class WatermarkLabel;

// Boar usage by batch: different boars used per breed and ISO-week batch, as a table and
// a bar chart with a threshold, with a boar's mating history and exports.
class UsedBoarBatchTab : public QWidget {
    Q_OBJECT
public:
    explicit UsedBoarBatchTab(const QString &base_path = QString(), QWidget *parent = nullptr);

    const BatchData &data() const { return data_; }
    TableViewModel *table_model() const { return table_model_; }
    TableViewModel *details_model() const { return details_model_; }
    BatchChartView *chart_view() const { return chart_; }
    QComboBox *breed_combo() const { return breed_combo_; }
    QComboBox *year_combo() const { return year_combo_; }
    QComboBox *boar_combo() const { return boar_combo_; }
    QSpinBox *threshold_spin() const { return threshold_; }
    QCheckBox *only_check() const { return only_check_; }
    QLabel *stats_label() const { return stats_label_; }
    QTabWidget *tabs() const { return tabs_; }
    QStringListModel *boar_completer_model() const { return boar_completer_model_; }

    // Loads records as the upload does after the column assignment.
    void set_records(const Table &records, const QString &folder = QString());

public slots:
    void download_template();
    void load_excel();
    void run_batch();
    void export_agg_result();
    void reset_all();
    void _apply_filters_and_redraw();
    void _drilldown_boar();
    void _export_boar_result();
    // Sample records, aggregated, for `quellin --snapshot`.
    void fill_snapshot_sample();

private:
    void _populate_filters();
    void _refresh_boar_list();
    Table _filtered_rows() const;
    QString _export_folder() const;

    BatchData data_;
    QString last_folder_;
    Table shown_; // the aggregation rows the table shows
    TableViewModel *table_model_ = nullptr;
    TableViewModel *details_model_ = nullptr;
    CopyableTableView *table_view_ = nullptr;
    CopyableTableView *details_view_ = nullptr;
    BatchChartView *chart_ = nullptr;
    QComboBox *breed_combo_ = nullptr;
    QComboBox *year_combo_ = nullptr;
    QComboBox *boar_combo_ = nullptr;
    QStringListModel *boar_completer_model_ = nullptr;
    QSpinBox *threshold_ = nullptr;
    QCheckBox *only_check_ = nullptr;
    QLabel *stats_label_ = nullptr;
    QTabWidget *tabs_ = nullptr;
    WatermarkLabel *watermark_ = nullptr;
};

} // namespace quellin
