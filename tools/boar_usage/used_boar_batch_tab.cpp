/*
 * Drives a page that loads mating records, aggregates them on request, and shows the result as a
 * table and a chart beside a lookup of one boar's history. Records enter through set_records,
 * which shows them raw; run_batch then fills data_.aggregation, and _apply_filters_and_redraw
 * derives the table rows and the chart from it. The breed, year, threshold and checkbox controls
 * lead to that same redraw, so changing them does not aggregate again. The boar lookup and its
 * export read data_.base instead, so they work before a run and ignore the filters.
 */
#include "tools/boar_usage/used_boar_batch_tab.h"

#include "common/busy_step.h"
#include "common/chart_fit.h"
#include "common/copyable_table_view.h"
#include "common/file_dialogs.h"
#include "common/mating_record_import.h"
#include "common/message_boxes.h"
#include "common/table_view_model.h"
#include "common/tool_header.h"
#include "core/xlsx_writer.h"
#include "tools/boar_usage/batch_chart_view.h"
#include "tools/boar_usage/sample_records.h"
#include "tools/boar_usage/template_download.h"
#include "tools/boar_usage/usage_export.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QStringListModel>
#include <QTabWidget>
#include <QVBoxLayout>

namespace quellin {

// The filter signals are connected near the end, once the table model and chart that the redraw
// slot uses exist. Setting the start values of the combos and the spin box therefore triggers no
// redraw.
UsedBoarBatchTab::UsedBoarBatchTab(const QString &base_path, QWidget *parent) : QWidget(parent)
{
    Q_UNUSED(base_path); // works on files the user picks
    auto *layout = new QVBoxLayout(this);
    set_tool_margins(layout);
    layout->addLayout(make_tool_header(QStringLiteral("BOAR USAGE BY BATCH"), this));

    auto *tools = new QHBoxLayout;
    tools->setContentsMargins(6, 2, 6, 4);
    // The slots take no argument, so the checked flag that clicked carries is dropped by the
    // connection.
    auto add_button = [this](QBoxLayout *row, const char *text, void (UsedBoarBatchTab::*slot)()) {
        auto *button = new QPushButton(QString::fromUtf8(text), this);
        connect(button, &QPushButton::clicked, this, slot);
        row->addWidget(button);
    };
    add_button(tools, "Download Template", &UsedBoarBatchTab::download_template);
    add_button(tools, "Upload Excel", &UsedBoarBatchTab::load_excel);
    add_button(tools, "Run", &UsedBoarBatchTab::run_batch);
    add_button(tools, "Export Result", &UsedBoarBatchTab::export_agg_result);
    add_button(tools, "Reset", &UsedBoarBatchTab::reset_all);
    tools->addStretch();
    tools->addWidget(new QLabel(QStringLiteral("Breed:"), this));
    breed_combo_ = new QComboBox(this);
    breed_combo_->addItem(QStringLiteral("All"));
    tools->addWidget(breed_combo_);
    tools->addWidget(new QLabel(QStringLiteral("Year:"), this));
    year_combo_ = new QComboBox(this);
    year_combo_->addItem(QStringLiteral("All"));
    tools->addWidget(year_combo_);
    tools->addWidget(new QLabel(QStringLiteral("Threshold:"), this));
    threshold_ = new QSpinBox(this);
    // The lower bound of 1 means the redraw is not handed a zero or negative threshold.
    threshold_->setRange(1, 999);
    threshold_->setValue(BATCH_THRESHOLD_DEFAULT);
    threshold_->setPrefix(QStringLiteral("\u2265 "));
    tools->addWidget(threshold_);
    only_check_ = new QCheckBox(QStringLiteral("Only \u2265"), this);
    tools->addWidget(only_check_);
    layout->addLayout(tools);

    auto *body = new QSplitter(Qt::Horizontal, this);
    table_view_ = new CopyableTableView(body);
    table_model_ = new TableViewModel(BatchData::empty_aggregation(), QString(), USAGE_THRESHOLD_DEFAULT, this);
    table_view_->setModel(table_model_);
    table_view_->setAlternatingRowColors(true);
    tune_result_table(table_view_, TableTuning::ByBatch);

    tabs_ = new QTabWidget(body);
    chart_ = new BatchChartView(tabs_);
    tabs_->addTab(scrolling_chart(chart_), QStringLiteral("Chart"));
    auto *details = new QWidget(tabs_);
    auto *details_layout = new QVBoxLayout(details);
    details_layout->setContentsMargins(6, 6, 6, 6);
    auto *boar_row = new QHBoxLayout;
    boar_row->addWidget(new QLabel(QStringLiteral("Boar:"), details));
    boar_combo_ = new QComboBox(details);
    // Editable, so an ID can be typed as well as picked. The lookup and the export read the text,
    // not the selected index, and must cope with an ID that is not in the list.
    boar_combo_->setEditable(true);
    boar_combo_->setMinimumContentsLength(12);
    boar_combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The completer has its own string list, separate from the combo's items. Code that changes
    // one must change the other, as _refresh_boar_list and reset_all do.
    boar_completer_model_ = new QStringListModel(this);
    auto *completer = new QCompleter(boar_completer_model_, boar_combo_);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    // Matches from the start of the ID: typing 18 offers 1867LL211 but not 0561YY202.
    completer->setFilterMode(Qt::MatchStartsWith);
    boar_combo_->setCompleter(completer);
    boar_row->addWidget(boar_combo_);
    auto *show = new QPushButton(QStringLiteral("Show"), details);
    auto *export_boar = new QPushButton(QStringLiteral("Export"), details);
    connect(show, &QPushButton::clicked, this, &UsedBoarBatchTab::_drilldown_boar);
    connect(export_boar, &QPushButton::clicked, this, &UsedBoarBatchTab::_export_boar_result);
    boar_row->addWidget(show);
    boar_row->addWidget(export_boar);
    boar_row->addStretch();
    details_layout->addLayout(boar_row);
    stats_label_ = new QLabel(details);
    details_layout->addWidget(stats_label_);
    details_view_ = new CopyableTableView(details);
    details_model_ = new TableViewModel(BatchData::empty_history(), QString(), USAGE_THRESHOLD_DEFAULT, this);
    details_view_->setModel(details_model_);
    details_view_->setAlternatingRowColors(true);
    tune_result_table(details_view_, TableTuning::ByBatch);
    details_layout->addWidget(details_view_, 1);
    tabs_->addTab(details, QStringLiteral("Boar Details"));

    body->addWidget(table_view_);
    body->addWidget(tabs_);
    body->setStretchFactor(0, 5);
    body->setStretchFactor(1, 5);
    // QSplitter scales these numbers to the width it really has, so only their ratio counts: 5000
    // to 5000 gives each side half.
    body->setSizes({5000, 5000});
    layout->addWidget(body, 1);

    // These signals also fire when code refills the combos, which is why _populate_filters and
    // reset_all block them first.
    connect(breed_combo_, &QComboBox::currentTextChanged, this, &UsedBoarBatchTab::_apply_filters_and_redraw);
    connect(year_combo_, &QComboBox::currentTextChanged, this, &UsedBoarBatchTab::_apply_filters_and_redraw);
    connect(threshold_, qOverload<int>(&QSpinBox::valueChanged), this, &UsedBoarBatchTab::_apply_filters_and_redraw);
    connect(only_check_, &QCheckBox::toggled, this, &UsedBoarBatchTab::_apply_filters_and_redraw);

    watermark_ = new WatermarkLabel(this);
}

// Gives the save dialogs their start folder: that of the last import, or the working directory
// while none is known. A reset does not clear last_folder_, so the choice survives it.
QString UsedBoarBatchTab::_export_folder() const
{
    return last_folder_.isEmpty() ? QDir::currentPath() : last_folder_;
}

// Replaces the records and shows them as they are until the next run. An empty folder leaves
// last_folder_ alone; load_excel relies on this, since it stores the folder itself before calling
// here.
void UsedBoarBatchTab::set_records(const Table &records, const QString &folder)
{
    if (!folder.isEmpty())
        last_folder_ = folder;
    data_.set_base(records);
    // The table now holds raw records, while shown_ stands for aggregation rows only, so rows from
    // an earlier run must not stay in it.
    shown_ = Table();
    table_model_->set_table(data_.base);
    table_view_->resizeColumnsToContents();
    // The boar list comes from the raw records, so the lookup is usable before a run. The chart is
    // cleared because it was drawn from the previous records.
    _refresh_boar_list();
    chart_->clear_chart();
}

void UsedBoarBatchTab::download_template() { save_mating_template(this, false); }

// Has two early exits. Without an import result nothing changes; with a result but no records only
// the folder is remembered, and the data on screen stays.
void UsedBoarBatchTab::load_excel()
{
    const auto import = import_mating_records(this, QString());
    if (!import)
        return;
    last_folder_ = import->folder;
    if (!import->records)
        return;
    set_records(*import->records);
    show_information(this, QStringLiteral("Loaded. Click 'Run'."));
}

// The order matters: the filter choices are taken from the aggregation, so it must be computed
// first, and the redraw reads the combos, so they must be filled before it.
void UsedBoarBatchTab::run_batch()
{
    run_busy_step(this, QStringLiteral("Aggregating..."), [this] { data_.run(); });
    _populate_filters();
    _apply_filters_and_redraw();
    show_information(this, QStringLiteral("Batch aggregation done."));
}

// Clearing and refilling a combo changes its current text more than once. Without the blockers
// each change would redraw, at times with one combo still empty. The caller has to redraw
// afterwards. The earlier breed and year selection is not kept.
void UsedBoarBatchTab::_populate_filters()
{
    const QSignalBlocker block_breed(breed_combo_);
    const QSignalBlocker block_year(year_combo_);
    breed_combo_->clear();
    breed_combo_->addItems(breed_choices(data_.aggregation));
    year_combo_->clear();
    year_combo_->addItems(year_choices(data_.aggregation));
}

// Passes the combo texts on unchanged, the entry All included, so filter_aggregation has to know
// that word.
Table UsedBoarBatchTab::_filtered_rows() const
{
    return filter_aggregation(data_.aggregation, breed_combo_->currentText(), year_combo_->currentText());
}

// Table and chart use the threshold differently. The table loses the rows below it when the box is
// ticked, while the chart gets all rows left by breed and year, plus the threshold and the flag.
// If one of three such rows qualifies, the table shows one and the chart still receives three.
void UsedBoarBatchTab::_apply_filters_and_redraw()
{
    // Without an aggregation the filters are skipped, and the chart is drawn from an empty table
    // with the current threshold settings.
    if (data_.aggregation.empty()) {
        shown_ = data_.aggregation;
        table_model_->set_table(shown_);
        chart_->show_chart(batch_chart(Table(), threshold_->value(), only_check_->isChecked()));
        return;
    }
    const Table rows = _filtered_rows();
    // shown_ is kept as a member so that export_agg_result can write what the user sees without
    // filtering again.
    shown_ = only_check_->isChecked() ? rows_at_threshold(rows, threshold_->value()) : rows;
    table_model_->set_table(shown_);
    table_view_->resizeColumnsToContents();
    chart_->show_chart(batch_chart(rows, threshold_->value(), only_check_->isChecked()));
}

// Reads the choices once and gives the same list to the combo and to the completer, so typing
// suggests just the IDs that the drop-down holds.
void UsedBoarBatchTab::_refresh_boar_list()
{
    const QStringList boars = boar_choices(data_.base);
    {
        const QSignalBlocker block(boar_combo_);
        boar_combo_->clear();
        boar_combo_->addItems(boars);
    }
    boar_completer_model_->setStringList(boars);
}

// Looks the boar up in the raw records, so breed, year and threshold have no effect here. A blank
// ID leaves the details as they were; an ID without records empties the table and says so in the
// label, so no other boar's rows stay under it.
void UsedBoarBatchTab::_drilldown_boar()
{
    const QString boar = boar_combo_->currentText().trimmed();
    if (boar.isEmpty()) {
        show_warning(this, QStringLiteral("Select a Boar ID first."));
        return;
    }
    if (data_.base.empty()) {
        details_model_->set_table(Table());
        stats_label_->clear();
        return;
    }
    const Table history = boar_history(data_.base, boar);
    if (history.empty()) {
        details_model_->set_table(Table());
        stats_label_->setText(QStringLiteral("No records for this boar."));
        return;
    }
    details_model_->set_table(history);
    details_view_->resizeColumnsToContents();
    // Row 0 is taken as the last mating, so this depends on boar_history putting the newest record
    // first. The empty check above guarantees that row 0 exists.
    stats_label_->setText(QStringLiteral("Total matings: %1   |   Last mating: %2")
                              .arg(history.row_count())
                              .arg(history.column("Mating Date").qtext(0)));
}

// Computes the history again from the ID now in the combo instead of taking the details table. An
// ID can thus be exported without pressing Show, and the file follows the combo even if the table
// still shows another boar.
void UsedBoarBatchTab::_export_boar_result()
{
    const QString boar = boar_combo_->currentText().trimmed();
    if (boar.isEmpty()) {
        show_warning(this, QStringLiteral("Select a Boar ID first."));
        return;
    }
    const Table history = data_.base.empty() ? Table() : boar_history(data_.base, boar);
    if (history.empty()) {
        show_warning(this, QStringLiteral("No records for this boar."));
        return;
    }
    // Proposes a name built from the ID, such as 1867LL211_mating_history. The suffix is dealt
    // with after the dialog, by with_suffix.
    const FileDialogAnswer answer =
        get_save_file_name(this, QStringLiteral("Export Boar History"),
                           QDir(_export_folder()).filePath(boar + QStringLiteral("_mating_history")),
                           QStringLiteral("Excel (*.xlsx)"));
    if (answer.path.isEmpty())
        return;
    // A failed write arrives as an exception; the handler returns, so the success message below
    // appears only after a finished write.
    try {
        const QString path = with_suffix(answer.path, QStringLiteral(".xlsx"));
        run_busy_step(this, QStringLiteral("Saving..."),
                      [&] { write_table_workbook(history, QStringLiteral("Boar History"), path); });
    } catch (const std::exception &e) {
        show_warning(this, QStringLiteral("Failed: ") + QString::fromUtf8(e.what()));
        return;
    }
    show_information(this, QStringLiteral("Exported as Excel."));
}

// Tests the aggregation rather than the table, because before a run the table holds raw records,
// which this export does not write.
void UsedBoarBatchTab::export_agg_result()
{
    if (data_.aggregation.empty()) {
        show_warning(this, QStringLiteral("No table to export."));
        return;
    }
    // Exports the filtered rows, or the whole aggregation when shown_ holds none.
    const Table source = shown_.empty() ? data_.aggregation : shown_;
    const FileDialogAnswer answer = get_save_file_name(
        this, QStringLiteral("Export"), QDir(_export_folder()).filePath(QStringLiteral("Boar_Usage_by_Batch")),
        QString::fromUtf8(EXPORT_FILTERS));
    if (answer.path.isEmpty())
        return;
    // The dialog answer settles both the format and the final path; the rest of the method asks
    // only target.
    const ExportTarget target = export_target(answer);
    try {
        run_busy_step(this, target.pdf ? QStringLiteral("Writing the PDF...") : QStringLiteral("Saving..."), [&] {
            if (target.pdf)
                write_pdf_report(usage_report_html(QStringLiteral("Sowtrel - Boar Usage by Batch"), source), target.path);
            else
                write_table_workbook(source, QStringLiteral("Usage by Batch"), target.path);
        });
    } catch (const std::exception &e) {
        show_warning(this, QStringLiteral("Failed: ") + QString::fromUtf8(e.what()));
        return;
    }
    show_information(this, target.pdf ? QStringLiteral("Exported as PDF.") : QStringLiteral("Exported as Excel."));
}

// Starts over with a fresh BatchData and empties the views. The threshold, the checkbox and the
// last folder are settings rather than data and keep their values.
void UsedBoarBatchTab::reset_all()
{
    data_ = BatchData();
    shown_ = Table();
    table_model_->set_table(data_.aggregation);
    chart_->clear_chart();
    {
        // Emptying the combos would otherwise run the redraw several times during the reset. The
        // inner block limits the silence to these lines.
        const QSignalBlocker block_breed(breed_combo_);
        const QSignalBlocker block_year(year_combo_);
        const QSignalBlocker block_boar(boar_combo_);
        breed_combo_->clear();
        // Restores the single entry the constructor gave each filter, so both have a selection
        // until the next run fills them.
        breed_combo_->addItem(QStringLiteral("All"));
        year_combo_->clear();
        year_combo_->addItem(QStringLiteral("All"));
        boar_combo_->clear();
        boar_combo_->setEditText(QString());
    }
    boar_completer_model_->setStringList({});
    stats_label_->clear();
    details_model_->set_table(BatchData::empty_history());
    show_information(this, QStringLiteral("Reset done."));
}

// Follows the same steps as an upload and a run, but without the file dialog, the busy step and
// the messages, so no user has to be there.
void UsedBoarBatchTab::fill_snapshot_sample()
{
    set_records(sample_mating_records());
    data_.run();
    _populate_filters();
    _apply_filters_and_redraw();
}

} // namespace quellin
