/*
 * Drives a page that shows mating records beside a usage summary per boar, with a cull list that
 * feeds into the summary. set_records stores the upload as data_.base; _run_and_show then has
 * data_ compute working_rows and summary and puts both into the table models. Run and each change
 * to the cull set go through that one method, so the tables follow the set. The threshold only
 * changes how the summary is flagged and needs no new run. Exports write data_.summary, not the
 * table on screen.
 */
#include "tools/boar_usage/used_boar_tab.h"

#include "common/busy_step.h"
#include "common/copyable_table_view.h"
#include "common/file_dialogs.h"
#include "mating/mating_import.h"
#include "common/mating_record_import.h"
#include "common/message_boxes.h"
#include "common/table_view_model.h"
#include "common/theme.h"
#include "common/tool_header.h"
#include "core/atomic_file.h"
#include "core/xlsx_writer.h"
#include "tools/boar_usage/sample_records.h"
#include "tools/boar_usage/template_download.h"
#include "tools/boar_usage/usage_export.h"

#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <algorithm>
#include <QMetaObject>
#include <QScrollBar>
#include <QHeaderView>
#include <QVBoxLayout>

namespace quellin {

// The threshold box must be created before the summary model, which takes its start value from it.
// The splitters and the side panel are also kept as members because _fit_tables measures and
// resizes them later.
UsedBoarTab::UsedBoarTab(const QString &base_path, QWidget *parent) : QWidget(parent)
{
    Q_UNUSED(base_path); // the monitor works on files the user picks, not on the working folder
    auto *layout = new QVBoxLayout(this);
    set_tool_margins(layout);
    layout->setSpacing(6);
    layout->addLayout(make_tool_header(QStringLiteral("BOAR USAGE MONITOR"), this));

    auto *controls = new QHBoxLayout;
    auto add_button = [this, controls](const char *text, void (UsedBoarTab::*slot)()) {
        auto *button = new QPushButton(QString::fromUtf8(text), this);
        connect(button, &QPushButton::clicked, this, slot);
        controls->addWidget(button);
    };
    add_button("Download Template", &UsedBoarTab::download_template);
    add_button("Upload Excel", &UsedBoarTab::load_excel);
    add_button("Run", &UsedBoarTab::run_summary);
    add_button("Export Result", &UsedBoarTab::export_result);
    add_button("Reset", &UsedBoarTab::reset_all);
    controls->addWidget(new QLabel(QStringLiteral("  |  Threshold:"), this));
    threshold_ = new QSpinBox(this);
    threshold_->setRange(1, 999);
    threshold_->setValue(USAGE_THRESHOLD_DEFAULT);
    threshold_->setPrefix(QStringLiteral("Usage \u2265 "));
    controls->addWidget(threshold_);
    controls->addStretch();
    layout->addLayout(controls);

    records_model_ = new TableViewModel(empty_mating_table(), QString(), USAGE_THRESHOLD_DEFAULT, this);
    summary_model_ = new TableViewModel(BoarData::empty_summary(), QStringLiteral("Usage Count"), threshold_->value(), this);
    // Connected straight to the model: a new threshold changes the flags without computing the
    // summary again.
    connect(threshold_, qOverload<int>(&QSpinBox::valueChanged), summary_model_, &TableViewModel::set_threshold);

    auto *body = body_ = new QSplitter(Qt::Horizontal, this);
    auto *tables = tables_ = new QSplitter(Qt::Horizontal, body);
    records_view_ = new CopyableTableView(tables);
    summary_view_ = new CopyableTableView(tables);
    // Pairs each view with its model so both tables get the same setup.
    for (auto [view, model] : {std::pair{records_view_, records_model_}, std::pair{summary_view_, summary_model_}}) {
        view->setModel(model);
        view->setAlternatingRowColors(true);
        tune_result_table(view, TableTuning::BoarUsage);
    }
    tables->addWidget(records_view_);
    tables->addWidget(summary_view_);
    tables->setStretchFactor(0, 3);
    tables->setStretchFactor(1, 2);
    // A start ratio of 3 to 2, which stays in force whenever _fit_tables finds the summary too
    // wide to fit exactly.
    tables->setSizes({3000, 2000});

    auto *side = side_ = new QWidget(body);
    auto *side_layout = new QVBoxLayout(side);
    side_layout->setContentsMargins(0, 0, 0, 0);
    auto *cull_box = new QGroupBox(QStringLiteral("Cull List (base preserved)"), side);
    auto *cull_layout = new QVBoxLayout(cull_box);
    auto *hint = new QLabel(QStringLiteral("Enter Boar IDs (one per line or commas):"), cull_box);
    hint->setWordWrap(true);
    cull_layout->addWidget(hint);
    cull_edit_ = new QPlainTextEdit(cull_box);
    cull_edit_->setPlaceholderText(QStringLiteral("e.g. 0561YY202\n1867LL211, 2224LL211"));
    cull_layout->addWidget(cull_edit_);
    auto *add = new QPushButton(QStringLiteral("Add to Cull List"), cull_box);
    auto *clear = new QPushButton(QStringLiteral("Clear Cull List"), cull_box);
    connect(add, &QPushButton::clicked, this, &UsedBoarTab::add_to_cull);
    connect(clear, &QPushButton::clicked, this, &UsedBoarTab::clear_cull_list);
    cull_layout->addWidget(add);
    cull_layout->addWidget(clear);
    side_layout->addWidget(cull_box);
    side_layout->addStretch();

    body->addWidget(tables);
    body->addWidget(side);
    body->setStretchFactor(0, 7);
    body->setStretchFactor(1, 3);
    body->setSizes({7000, 3000});
    layout->addWidget(body, 1);

    watermark_ = new WatermarkLabel(this, 14, 10, true);
}

// Shows the new base and whatever summary set_base leaves in data_, so both models are refreshed
// together. An empty folder keeps the remembered one.
void UsedBoarTab::set_records(const Table &records, const QString &folder)
{
    if (!folder.isEmpty())
        last_folder_ = folder;
    data_.set_base(records);
    records_model_->set_table(data_.base);
    summary_model_->set_table(data_.summary);
    _fit_tables();
}

// The queued call runs from the event loop, when the layout has passed the new width on to body_;
// a direct call could measure the old one. As this object is the receiver, a call still waiting
// when it is destroyed is dropped.
void UsedBoarTab::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // After the splitters have taken the new size.
    QMetaObject::invokeMethod(this, &UsedBoarTab::_fit_tables, Qt::QueuedConnection);
}

// Shares out the width from right to left: cull panel, summary, then records. With 1200 pixels
// after the handle and a panel hint of 250, the panel gets 290 and the tables 910. A table handle
// of 5 leaves 905, so a summary needing 420 gets just that and the records get 485.
void UsedBoarTab::_fit_tables()
{
    const int total = body_->width() - body_->handleWidth();
    // Before the first layout, or in a tiny window, there is no width to share.
    if (total <= 0)
        return;
    // The cap of one third wins over the minimum of 290: with a total of 600 the panel gets 200,
    // so it cannot squeeze out the tables.
    const int side = std::min(std::max(side_->minimumSizeHint().width(), 290), total / 3);
    body_->setSizes({total - side, side});
    const int tables = total - side - tables_->handleWidth();
    // Adds up row header, columns, both frame edges and the scroll bar. The bar is counted even
    // while hidden, so its appearing does not cover a column.
    const int summary = summary_view_->verticalHeader()->sizeHint().width() + summary_view_->horizontalHeader()->length()
        + 2 * summary_view_->frameWidth() + summary_view_->verticalScrollBar()->sizeHint().width();
    // A summary that would take two thirds or more of the space is left at the present sizes, so
    // the records table is not crushed.
    if (summary < tables * 2 / 3)
        tables_->setSizes({tables - summary, summary});
}

void UsedBoarTab::download_template() { save_mating_template(this, true); }

// Hands the last folder to the import and stores the new one even when no records come back. The
// data changes only if records arrive.
void UsedBoarTab::load_excel()
{
    const auto import = import_mating_records(this, last_folder_);
    if (!import)
        return;
    last_folder_ = import->folder;
    if (!import->records)
        return;
    set_records(*import->records);
    show_information(this, QStringLiteral("Loaded. Click 'Run'."));
}

// Shared by Run and by both cull actions. The records table switches from the uploaded base to the
// rows the summary was computed from, so the two tables agree.
void UsedBoarTab::_run_and_show()
{
    run_busy_step(this, QStringLiteral("Summarizing..."), [this] { data_.run_clean_and_summarize(); });
    records_model_->set_table(data_.working_rows);
    summary_model_->set_table(data_.summary);
    _fit_tables();
    // Sets the threshold again once the new table is in the model, so the flags match the spin
    // box.
    summary_model_->set_threshold(threshold_->value());
    show_information(this, QStringLiteral("Summary computed."));
}

void UsedBoarTab::run_summary()
{
    _run_and_show();
}

// Merges the parsed IDs into those already in the set, so the list grows with each call until it
// is cleared or the page is reset. The text box keeps its content.
void UsedBoarTab::add_to_cull()
{
    const QString text = cull_edit_->toPlainText().trimmed();
    if (text.isEmpty()) {
        show_warning(this, QStringLiteral("Enter at least one Boar ID."));
        return;
    }
    const std::vector<std::string> ids = parse_cull_ids(text);
    data_.cull_set.insert(ids.begin(), ids.end());
    _run_and_show();
    show_information(this, QStringLiteral("Added %1 boar(s) to Cull List.").arg(ids.size()));
}

// An empty set is answered at once, without a question or a needless run. After the set is
// cleared, the run brings the summary back in line with it.
void UsedBoarTab::clear_cull_list()
{
    if (data_.cull_set.empty()) {
        show_information(this, QStringLiteral("Cull List is already empty."));
        return;
    }
    if (!ask_yes_no(this, QStringLiteral("Clear Cull List?")))
        return;
    data_.cull_set.clear();
    _run_and_show();
    show_information(this, QStringLiteral("Cull List cleared."));
}

// The cull set is part of data_, so replacing data_ drops it along with the records. The threshold
// and the last folder stay.
void UsedBoarTab::reset_all()
{
    if (!ask_yes_no(this, QStringLiteral("Clear all data?")))
        return;
    data_ = BoarData();
    records_model_->set_table(data_.base);
    summary_model_->set_table(data_.summary);
    _fit_tables();
    cull_edit_->clear();
    show_information(this, QStringLiteral("Reset done."));
}

void UsedBoarTab::export_result()
{
    if (data_.summary.empty()) {
        show_warning(this, QStringLiteral("No summary to export."));
        return;
    }
    const QString folder = last_folder_.isEmpty() ? QDir::currentPath() : last_folder_;
    const FileDialogAnswer answer = get_save_file_name(this, QStringLiteral("Export"),
                                                       QDir(folder).filePath(QStringLiteral("Boar_Usage")),
                                                       QString::fromUtf8(EXPORT_FILTERS));
    if (answer.path.isEmpty())
        return;
    const ExportTarget target = export_target(answer);
    if (target.pdf)
        _export_pdf(target.path);
    else
        _export_excel(target.path);
}

// Passes the current threshold along with the column name, so the report is marked by the value
// set at the time of export.
void UsedBoarTab::_export_pdf(const QString &path)
{
    try {
        const ReportHighlight highlight{QStringLiteral("Usage Count"), threshold_->value()};
        run_busy_step(this, QStringLiteral("Writing the PDF..."), [&] {
            write_pdf_report(usage_report_html(QStringLiteral("Sowtrel - Boar Usage Monitor"), data_.summary, highlight),
                             path);
        });
    } catch (const std::exception &e) {
        show_warning(this, QStringLiteral("Failed: ") + QString::fromUtf8(e.what()));
        return;
    }
    show_information(this, QStringLiteral("Exported as PDF."));
}

// Unlike the PDF, the workbook gets no threshold marking, and the summary goes through
// dates_as_text first.
void UsedBoarTab::_export_excel(const QString &path)
{
    try {
        run_busy_step(this, QStringLiteral("Saving..."),
                      [&] { write_table_workbook(dates_as_text(data_.summary), QStringLiteral("Boar Usage"), path); });
    } catch (const std::exception &e) {
        show_warning(this, QStringLiteral("Failed: ") + QString::fromUtf8(e.what()));
        return;
    }
    show_information(this, QStringLiteral("Exported as Excel."));
}

// Repeats the steps of _run_and_show without its busy step and message, so it can run with no user
// present.
void UsedBoarTab::fill_snapshot_sample()
{
    set_records(sample_mating_records());
    data_.run_clean_and_summarize();
    records_model_->set_table(data_.working_rows);
    summary_model_->set_table(data_.summary);
    _fit_tables();
}

} // namespace quellin
