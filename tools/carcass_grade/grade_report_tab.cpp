/*
 * Shows the stored carcasses of a farm as table, chart and summary, and writes them to Excel. The
 * choices depend on each other in a chain: the farm decides the years and slaughterhouses, the
 * year decides the months, and the end of the chain makes the report. Lists are refilled with
 * their signals blocked and the next step is called directly, so one change by the user leads to
 * one report. The export takes what the table and summary show and does not read the database
 * again.
 */
#include "tools/carcass_grade/grade_report_tab.h"

#include "common/busy_step.h"
#include "common/chart_fit.h"
#include "common/file_dialogs.h"
#include "common/message_boxes.h"
#include "tools/carcass_grade/grade_files.h"
#include "tools/carcass_grade/grade_report.h"
#include "tools/carcass_grade/grade_store.h"
#include "tools/carcass_grade/report_plot_canvas.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTextEdit>
#include <QVBoxLayout>

namespace quellin {

namespace {

// Refills a choice without letting it signal on the way.
void refill(QComboBox *combo, const QStringList &items)
{
    // clear() and the first added item both change the current index, and each change would start
    // a handler while the lists are half filled. Afterwards the first item is selected.
    const QSignalBlocker block(combo);
    combo->clear();
    combo->addItems(items);
}

// Turns the "all" entry into an absent filter value; other choices pass through unchanged.
std::optional<QString> unless_all(const QString &choice)
{
    return choice == ALL_CHOICE ? std::nullopt : std::optional<QString>(choice);
}

} // namespace

GradeReportTab::GradeReportTab(QWidget *parent, const QString &db_path) : QWidget(parent), db_path_(db_path)
{
    auto *layout = new QVBoxLayout(this);
    auto *filters = new QHBoxLayout;
    farm_ = new QComboBox;
    slaughterhouse_ = new QComboBox;
    year_ = new QComboBox;
    month_ = new QComboBox;
    farm_->setMinimumWidth(140);
    slaughterhouse_->setMinimumWidth(120);
    const std::pair<const char *, QComboBox *> choices[] = {
        {"농장:", farm_}, {"도축장:", slaughterhouse_}, {"연도:", year_}, {"월:", month_}};
    for (const auto &[label, combo] : choices) {
        filters->addWidget(new QLabel(QString::fromUtf8(label)));
        filters->addWidget(combo);
    }
    auto *generate = new QPushButton(QStringLiteral("보고서 생성"));
    auto *export_button = new QPushButton(QStringLiteral("엑셀로 저장"));
    filters->addWidget(generate);
    filters->addWidget(export_button);
    filters->addStretch();
    layout->addLayout(filters);

    // The column count comes from the same list as the headings and the exported file, so they
    // cannot drift apart.
    table_ = new QTableWidget(0, int(report_headers().size()));
    table_->setHorizontalHeaderLabels(report_headers());
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    canvas_ = new ReportPlotCanvas;
    // The summary sits beside the chart: below the splitter its 200 px would leave the
    // chart too low for its axis labels at the window's size.
    auto *summary_box = new QWidget;
    auto *summary_layout = new QVBoxLayout(summary_box);
    summary_layout->setContentsMargins(0, 0, 0, 0);
    summary_layout->addWidget(new QLabel(QStringLiteral("요약 설명:")));
    summary_ = new QTextEdit;
    summary_->setReadOnly(true);
    summary_layout->addWidget(summary_, 1);
    auto *lower = new QWidget;
    auto *lower_layout = new QHBoxLayout(lower);
    lower_layout->setContentsMargins(0, 0, 0, 0);
    lower_layout->addWidget(scrolling_chart(canvas_), 3);
    lower_layout->addWidget(summary_box, 2);

    auto *splitter = new QSplitter(Qt::Vertical);
    splitter->addWidget(table_);
    splitter->addWidget(lower);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    splitter->setSizes({300, 200}); // 3:2, scaled to the space the splitter gets
    layout->addWidget(splitter, 1);

    connect(farm_, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { on_farm_changed(); });
    connect(year_, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { on_year_changed(); });
    connect(month_, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { generate_report(); });
    connect(slaughterhouse_, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { generate_report(); });
    connect(generate, &QPushButton::clicked, this, [this] { generate_report(); });
    connect(export_button, &QPushButton::clicked, this, [this] { export_to_excel(); });
    // Comes last because it may run through to a finished report, which needs all the widgets made
    // above.
    reload_farm_list();
}

// Runs a database read and reports failure in a message box. On false the user has already been
// told, so callers only have to stop.
template <typename F> bool GradeReportTab::_guard(F &&read)
{
    try {
        read();
        return true;
    } catch (const std::exception &e) {
        show_critical(this, QStringLiteral("DB를 읽을 수 없습니다:\n") + QString::fromUtf8(e.what()),
                      QStringLiteral("오류"));
        return false;
    }
}

// For choices that cannot lead to a report at all. A valid choice without carcasses shows a
// message in the summary instead.
void GradeReportTab::_clear_all()
{
    table_->setRowCount(0);
    canvas_->clear();
    summary_->clear();
}

void GradeReportTab::reload_farm_list(const std::optional<QString> &farm_to_select)
{
    // Checked first, so a database that does not exist yet gives an empty farm list and no error
    // message.
    if (!QFileInfo::exists(db_path_)) {
        refill(farm_, {});
        return;
    }
    QStringList farms;
    // A failed read returns before the refill and leaves the present farm list standing.
    if (!_guard([&] { farms = list_farms(db_path_); }))
        return;
    refill(farm_, farms);
    if (farms.isEmpty()) {
        _clear_all();
        return;
    }
    // No wish, or a farm not in the list, gives -1 and so selects the first farm.
    const int index = farm_to_select ? int(farms.indexOf(*farm_to_select)) : -1;
    {
        // The signal would come only if the index really changed: for the first farm it would not,
        // for another it would. Blocking it and calling on_farm_changed below runs the chain
        // exactly once in both cases.
        const QSignalBlocker block(farm_);
        farm_->setCurrentIndex(index >= 0 ? index : 0);
    }
    on_farm_changed();
}

void GradeReportTab::on_farm_changed()
{
    const QString farm = farm_->currentText();
    if (farm.isEmpty()) {
        refill(year_, {});
        refill(month_, {});
        refill(slaughterhouse_, {ALL_CHOICE});
        _clear_all();
        return;
    }
    QStringList years, houses;
    // Both lists are read before a choice is touched, so a failure in either leaves the year,
    // month and slaughterhouse lists as they were.
    if (!_guard([&] {
            years = list_years(db_path_, farm);
            houses = list_slaughterhouses(db_path_, farm);
        }))
        return;
    refill(month_, {});
    refill(slaughterhouse_, QStringList{ALL_CHOICE} + houses);
    if (years.isEmpty()) {
        refill(year_, {});
        _clear_all();
        return;
    }
    refill(year_, QStringList{ALL_CHOICE} + years);
    {
        const QSignalBlocker block(year_);
        // Starts at the last year the store lists. As years is not empty here, this is never the
        // "all" entry in front: with "all" and two years the index is 2.
        year_->setCurrentIndex(year_->count() - 1);
    }
    on_year_changed();
}

void GradeReportTab::on_year_changed()
{
    const QString farm = farm_->currentText();
    const QString year = year_->currentText();
    if (farm.isEmpty() || year.isEmpty()) {
        refill(month_, {});
        _clear_all();
        return;
    }
    QStringList months;
    // With all years chosen no months are read, and the month list holds just the "all" entry.
    if (year != ALL_CHOICE && !_guard([&] { months = list_months(db_path_, farm, year); }))
        return;
    // The refill selects its first entry, so a change of year or farm resets the month to "all".
    refill(month_, QStringList{ALL_CHOICE} + months);
    generate_report();
}

// Reads the current choices and replaces table, chart and summary together. A call during a
// running report only leaves a mark, and the running call starts over when it is done.
void GradeReportTab::generate_report()
{
    if (generating_) {
        // A choice changed while a report is being made: make it again afterwards.
        regenerate_ = true;
        return;
    }
    const QString farm = farm_->currentText();
    const QString year = year_->currentText();
    if (farm.isEmpty() || year.isEmpty())
        return;
    // A list without a selection has an empty text, which is treated as no restriction.
    const QString month = month_->currentText().isEmpty() ? ALL_CHOICE : month_->currentText();
    const QString house = slaughterhouse_->currentText().isEmpty() ? ALL_CHOICE : slaughterhouse_->currentText();
    // The month counts only together with a particular year, matching the grouping by year that
    // build_grade_report uses otherwise.
    const ReportFilter filter{farm, unless_all(year), year == ALL_CHOICE ? std::nullopt : unless_all(month),
                              unless_all(house)};
    // Remains empty when the read succeeds but finds no carcasses; a failed read is told apart by
    // the result of _guard.
    std::optional<GradeReport> report;
    generating_ = true;
    const bool read = _guard([&] {
        run_busy_step(this, QStringLiteral("보고서 생성 중..."), [&] {
            const std::vector<ReportCarcass> carcasses = read_carcasses(db_path_, filter);
            if (!carcasses.empty())
                report = build_grade_report(carcasses, farm, year, month, house);
        });
    });
    // Reached after a failed read too, since _guard catches the exception; otherwise no further
    // report could be made.
    generating_ = false;
    // The result just made belongs to old choices and is dropped unseen. The mark is cleared
    // before the new run, or it would repeat without end. Three changes during one run cause a
    // single further run, with the latest choices.
    if (regenerate_) {
        regenerate_ = false;
        generate_report();
        return;
    }
    if (!read)
        return;
    if (!report) {
        table_->setRowCount(0);
        canvas_->clear();
        summary_->setHtml(no_report_data_html());
        return;
    }
    _show_rows(report->rows);
    canvas_->plot_summary(report->labels, report->mean_backfats, report->top_shares);
    summary_->setHtml(report->summary_html);
}

void GradeReportTab::_show_rows(const std::vector<QStringList> &rows)
{
    // Fitting the columns to their contents after every cell measures the whole table
    // each time (quadratic in the rows): fill first, fit once.
    QHeaderView *header = table_->horizontalHeader();
    table_->setUpdatesEnabled(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    // Going through zero rows deletes the old items, so no cell of the previous report remains.
    table_->setRowCount(0);
    table_->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r) {
        for (int c = 0; c < rows[std::size_t(r)].size(); ++c) {
            auto *item = new QTableWidgetItem(rows[std::size_t(r)][c]);
            item->setTextAlignment(Qt::AlignCenter);
            // The table takes ownership of the item.
            table_->setItem(r, c, item);
        }
    }
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->setUpdatesEnabled(true);
}

void GradeReportTab::export_to_excel()
{
    if (table_->rowCount() == 0) {
        show_warning(this, QStringLiteral("엑셀로 저장할 데이터가 없습니다."), QStringLiteral("경고"));
        return;
    }
    const FileDialogAnswer answer =
        get_save_file_name(this, QStringLiteral("보고서 엑셀로 저장"), QStringLiteral("carcass_report.xlsx"),
                           QStringLiteral("Excel Files (*.xlsx);;All Files (*)"));
    if (answer.path.isEmpty())
        return;
    QString path = answer.path;
    // Only a name without any suffix is completed: "report" becomes "report.xlsx", while another
    // suffix typed by the user is kept.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".xlsx");
    // Copies the cells before the busy step, so a table redrawn in the meantime does not alter
    // what is written.
    std::vector<QStringList> rows;
    for (int r = 0; r < table_->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < table_->columnCount(); ++c) {
            const QTableWidgetItem *item = table_->item(r, c);
            // A cell without an item gives an empty text, which keeps the later cells under their
            // headings.
            cells << (item ? item->text() : QString());
        }
        rows.push_back(cells);
    }
    try {
        // The sheet gets the summary's bare text, without the HTML markup.
        const QString summary = summary_->toPlainText();
        run_busy_step(this, QStringLiteral("엑셀로 저장 중..."),
                      [&] { write_report_xlsx(path, report_headers(), rows, summary); });
    } catch (const std::exception &e) {
        show_critical(this, QStringLiteral("엑셀 저장 중 오류가 발생했습니다:\n") + QString::fromUtf8(e.what()),
                      QStringLiteral("오류"));
        // Leaves here so that the message of success below appears only after a completed write.
        return;
    }
    show_information(this, QStringLiteral("필터링된 보고서가 엑셀 파일로 저장되었습니다."), QStringLiteral("완료"));
}

} // namespace quellin
