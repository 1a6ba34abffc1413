/*
 * Takes a due list and a selection list from files, computes which litters are selected and
 * exports the outcome as a workbook. Each upload handler reads and maps its file, then hands the
 * result to set_due_list or set_selection, which store it, drop earlier results and refresh the
 * view. Computing needs both lists and the date range, and fills the results and their summary
 * together; the export needs those results. The optional members carry this state, and
 * _update_buttons derives from them which buttons are enabled, so it has to run after they change.
 */
#include "tools/intact_male/non_castration_tab.h"

#include "common/busy_step.h"
#include "common/column_select_dialog.h"
#include "common/file_dialogs.h"
#include "common/message_boxes.h"
#include "common/pinned_columns.h"
#include "common/tool_header.h"
#include "core/number_format.h"
#include "core/xlsx_writer.h"
#include "tools/intact_male/non_castration_table_model.h"
#include "tools/intact_male/recommendation.h"
#include "tools/intact_male/results_workbook.h"
#include "tools/intact_male/sample_lists.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace quellin {

namespace {

const QString LIST_FILTER = QStringLiteral("Excel Files (*.xlsx);;CSV Files (*.csv);;All Files (*.*)");
const QString XLSX_FILTER = QStringLiteral("Excel Files (*.xlsx)");

QString count_text(std::size_t n)
{
    return qthousands(static_cast<long long>(n));
}

QLabel *path_label(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return label;
}

} // namespace

// The box builders come before the closing _update_buttons because they create the buttons it
// switches; both start disabled since no list and no results exist yet.
NonCastrationTab::NonCastrationTab(const QString &base_path, QWidget *parent) : QWidget(parent)
{
    Q_UNUSED(base_path); // the lists are files the user picks
    auto *layout = new QVBoxLayout(this);
    set_tool_margins(layout);
    layout->addLayout(make_tool_header(QStringLiteral("INTACT MALE SELECTION"), this));
    layout->addWidget(_build_due_box());
    layout->addWidget(_build_selection_box());
    layout->addWidget(_build_range_box());
    layout->addWidget(_build_compute_box());

    model_ = new NonCastrationTableModel(this);
    view_ = new QTableView(this);
    view_->setModel(model_);
    view_->setAlternatingRowColors(true);
    view_->setSortingEnabled(false);
    // Pixel steps: scrolled fully right, the last columns end at the viewport's edge, where
    // their pinned copy lies.
    view_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    pinned_ = new PinnedColumns(view_);
    layout->addWidget(view_, 1);
    displayed_label_ = new QLabel(QStringLiteral("Displayed: -"), this);
    layout->addWidget(displayed_label_);

    watermark_ = new WatermarkLabel(this);
    _update_buttons();
}

QWidget *NonCastrationTab::_build_due_box()
{
    auto *box = new QGroupBox(QStringLiteral("1) Due List"), this);
    auto *column = new QVBoxLayout(box);
    auto *row = new QHBoxLayout;
    auto *templ = new QPushButton(QStringLiteral("Download Due Template (.xlsx)"), box);
    auto *upload = new QPushButton(QStringLiteral("Upload Due List (.xlsx/.csv)"), box);
    connect(templ, &QPushButton::clicked, this, &NonCastrationTab::on_download_due_template);
    connect(upload, &QPushButton::clicked, this, &NonCastrationTab::on_load_due_file);
    due_file_label_ = path_label(QStringLiteral("Due File: (none)"), box);
    row->addWidget(templ);
    row->addWidget(upload);
    row->addWidget(due_file_label_, 1);
    column->addLayout(row);
    due_rows_label_ = new QLabel(QStringLiteral("Due Rows: -"), box);
    column->addWidget(due_rows_label_);
    return box;
}

QWidget *NonCastrationTab::_build_selection_box()
{
    auto *box = new QGroupBox(QStringLiteral("2) Selection List (Index Data)"), this);
    auto *column = new QVBoxLayout(box);
    auto *row = new QHBoxLayout;
    auto *templ = new QPushButton(QStringLiteral("Download Selection Template (.xlsx)"), box);
    auto *upload = new QPushButton(QStringLiteral("Upload Selection List (.xlsx/.csv)"), box);
    connect(templ, &QPushButton::clicked, this, &NonCastrationTab::on_download_selection_template);
    connect(upload, &QPushButton::clicked, this, &NonCastrationTab::on_load_selection_file);
    sel_file_label_ = path_label(QStringLiteral("Selection File: (none)"), box);
    row->addWidget(templ);
    row->addWidget(upload);
    row->addWidget(sel_file_label_, 1);
    column->addLayout(row);
    sel_rows_label_ = new QLabel(QStringLiteral("Selection Rows: -"), box);
    column->addWidget(sel_rows_label_);
    return box;
}

// The edits accept any day and nothing snaps them to whole weeks; a week cut by the range is
// computed from the litters that fall inside it.
QWidget *NonCastrationTab::_build_range_box()
{
    auto *box = new QGroupBox(QStringLiteral("3) Due Date Range (Monday \u2192 Sunday, ISO Week)"), this);
    auto *row = new QHBoxLayout(box);
    auto date_edit = [box](QDate date) {
        auto *edit = new QDateEdit(date, box);
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        return edit;
    };
    // This span is a starting value that set_due_list replaces with the earliest and latest due
    // date of the list. On 2026-01-08 it runs from 2026-01-01 to 2026-02-07.
    const QDate today = QDate::currentDate();
    start_edit_ = date_edit(today.addDays(-7));
    end_edit_ = date_edit(today.addDays(30));
    row->addWidget(new QLabel(QStringLiteral("Start:"), box));
    row->addWidget(start_edit_);
    row->addWidget(new QLabel(QStringLiteral("End:"), box));
    row->addWidget(end_edit_);
    row->addStretch();
    return box;
}

QWidget *NonCastrationTab::_build_compute_box()
{
    // A doubled ampersand shows as a single one; one alone would mark the next character as a
    // shortcut key.
    auto *box = new QGroupBox(QStringLiteral("4) Compute && Export (XLSX only, sheets by Week)"), this);
    auto *row = new QHBoxLayout(box);
    compute_button_ = new QPushButton(QStringLiteral("Compute && Recommend"), box);
    connect(compute_button_, &QPushButton::clicked, this, &NonCastrationTab::on_compute_and_recommend);
    breed_combo_ = new QComboBox(box);
    breed_combo_->addItem(QStringLiteral("All"));
    download_button_ = new QPushButton(QStringLiteral("Download Results (.xlsx)"), box);
    connect(download_button_, &QPushButton::clicked, this, &NonCastrationTab::on_download_results_xlsx);
    row->addWidget(compute_button_);
    row->addWidget(new QLabel(QStringLiteral("Breed to export:"), box));
    row->addWidget(breed_combo_);
    row->addWidget(download_button_);
    row->addStretch();
    return box;
}

// One model and one view serve the due list, the selection preview and the results, so the table
// passed last is the one shown. Columns are resized after the model is reset, because the widths
// come from the new contents.
void NonCastrationTab::_show_table(const Table &table)
{
    model_->set_table(table);
    view_->resizeColumnsToContents();
    // The results' last columns are the ones a litter is chosen by; they stay in sight
    // when the litter's columns are wider than the window.
    QList<int> decision;
    // A column counts when it is the last or the one before: among the 13 result columns
    // ExpectedIndex is at 11, and 11 + 2 reaches 13. The same names further left are passed over.
    for (const char *name : {"ExpectedIndex", "Selected"}) {
        const auto column = table.find_column(name);
        if (column && *column + 2 >= table.column_count())
            decision << static_cast<int>(*column);
    }
    // Both columns or none: a table without them passes an empty list, which takes the place of
    // the columns set for earlier results.
    pinned_->set_columns(decision.size() == 2 ? decision : QList<int>());
    displayed_label_->setText(QStringLiteral("Displayed: %1 rows").arg(count_text(table.row_count())));
}

// Results and summary describe one run over one pair of lists, so they go together whenever either
// list changes. Callers follow with _update_buttons, or the download button would stay enabled.
void NonCastrationTab::_clear_results()
{
    results_.reset();
    summary_.reset();
}

void NonCastrationTab::_update_buttons()
{
    compute_button_->setEnabled(due_list_.has_value() && selection_map_.has_value());
    download_button_->setEnabled(results_.has_value());
}

void NonCastrationTab::set_due_list(const Table &due_list, const QString &path)
{
    due_list_ = due_list;
    _clear_results();
    due_file_label_->setText(QStringLiteral("Due File: ") + path);
    due_rows_label_->setText(QStringLiteral("Due Rows: ") + count_text(due_list.row_count()));

    const Column &due = due_list.column(DUE_DATE_COL);
    // Both stay empty until a readable date turns up, which then starts both; later dates widen
    // the span. Due dates of 3, 1 and 9 January give 1 to 9 January.
    std::optional<DateTime> first, last;
    for (std::size_t r = 0; r < due.size(); ++r) {
        if (const auto date = due.date(r)) {
            first = first ? std::min(*first, *date) : *date;
            last = last ? std::max(*last, *date) : *date;
        }
    }
    // Without a single readable date the edits keep their former range. The last date needs no
    // check of its own, as it is set together with the first.
    if (first) {
        start_edit_->setDate(first->to_qdate());
        end_edit_->setDate(last->to_qdate());
    }
    // Refilling an emptied combo box selects its first entry, so a breed chosen for the former
    // list falls back to "All".
    breed_combo_->clear();
    breed_combo_->addItems(due_breed_choices(due_list));
    _update_buttons();
    _show_table(due_list);
}

// The raw table gives the row count and the map the count of animals, which is lower when an
// animal has several rows. The date range and breed choices belong to the due list and stay
// untouched.
void NonCastrationTab::set_selection(const Table &raw, const SelectionMap &map, const QString &path)
{
    selection_raw_ = raw;
    selection_map_ = map;
    _clear_results();
    sel_file_label_->setText(QStringLiteral("Selection File: ") + path);
    sel_rows_label_->setText(QStringLiteral("Selection Rows: %1 | Unique animals: %2")
                                 .arg(count_text(raw.row_count()), count_text(map.size())));
    // The preview stops at its default of 200 entries, so the displayed count can be below the
    // number of unique animals in the label.
    _show_table(selection_preview(map));
    _update_buttons();
}

// The table is built in a local and handed over once reading, column choice and building have
// succeeded, so a cancelled dialog or an exception leaves the loaded list and its results as they
// were.
void NonCastrationTab::on_load_due_file()
{
    const QString path = get_open_file_name(this, QStringLiteral("Select Due List File"), QString(), LIST_FILTER);
    if (path.isEmpty())
        return;
    Table due_list;
    try {
        Table source;
        run_busy_step(this, QStringLiteral("Reading..."), [&] { source = read_list_file(path); });
        // The column choice sits between the two busy steps since it waits for the user, while the
        // steps around it read and convert.
        const auto mapping = run_column_select(source, QStringLiteral("due"), this);
        if (!mapping)
            return;
        run_busy_step(this, QStringLiteral("Reading..."), [&] { due_list = build_due_list(source, *mapping); });
    } catch (const std::exception &e) {
        show_critical(this, QString::fromUtf8(e.what()), QStringLiteral("Load Failed (Due List)"));
        return;
    }
    set_due_list(due_list, path);
}

// Works like the due upload, but hands over the source table as well, because set_selection takes
// its row count from it.
void NonCastrationTab::on_load_selection_file()
{
    const QString path = get_open_file_name(this, QStringLiteral("Select Selection List File"), QString(), LIST_FILTER);
    if (path.isEmpty())
        return;
    Table source;
    SelectionMap map;
    try {
        run_busy_step(this, QStringLiteral("Reading..."), [&] { source = read_list_file(path); });
        const auto mapping = run_column_select(source, QStringLiteral("selection"), this);
        if (!mapping)
            return;
        run_busy_step(this, QStringLiteral("Reading..."), [&] { map = build_selection_map(source, *mapping); });
    } catch (const std::exception &e) {
        show_critical(this, QString::fromUtf8(e.what()), QStringLiteral("Load Failed (Selection List)"));
        return;
    }
    set_selection(source, map, path);
}

// The button is disabled without both lists, yet this is a public slot and can be called directly,
// so it checks them again.
void NonCastrationTab::on_compute_and_recommend()
{
    if (!due_list_ || !selection_map_) {
        show_critical(this, QStringLiteral("Upload both Due List and Selection List first."),
                      QStringLiteral("Missing Data"));
        return;
    }
    const QDate start = start_edit_->date();
    const QDate end = end_edit_->date();
    if (start > end) {
        show_critical(this, QStringLiteral("Start date cannot be later than End date."),
                      QStringLiteral("Invalid Range"));
        return;
    }
    Recommendation rec;
    run_busy_step(this, QStringLiteral("Computing..."),
                  [&] { rec = compute_recommendations(*due_list_, *selection_map_, start, end); });
    // Only the two tables are moved out, so the missing counts of rec can still be read below.
    results_ = std::move(rec.results);
    summary_ = std::move(rec.summary);
    _update_buttons();
    _show_table(*results_);
    // The counts are per litter, not per animal: one boar without an index and used for five
    // litters in the range adds five. The results are already on view when the message appears.
    if (rec.missing_sow > 0 || rec.missing_boar > 0) {
        show_information(this,
                         QStringLiteral("Missing index matches:\n- SowIndex missing: %1\n- BoarIndex missing: %2\n\n"
                                        "This can reduce Priority-1 picks (ExpectedIndex missing).")
                             .arg(rec.missing_sow)
                             .arg(rec.missing_boar),
                         QStringLiteral("Computed (with warnings)"));
    }
}

// Writes the stored results, so a date range changed after computing has no effect here; the breed
// is read at the moment of saving.
void NonCastrationTab::on_download_results_xlsx()
{
    if (!results_ || results_->row_count() == 0) {
        show_critical(this, QStringLiteral("Compute results first."), QStringLiteral("No Results"));
        return;
    }
    const QString breed = breed_combo_->currentText().trimmed();
    // The filter runs before the file dialog, so the user is not asked for a file name when the
    // breed has no rows.
    const BreedFilter kept = filter_by_breed(*results_, summary_ ? *summary_ : Table(), breed);
    if (kept.results.row_count() == 0) {
        show_critical(this, QStringLiteral("No rows after applying breed filter."), QStringLiteral("No Rows"));
        return;
    }
    const FileDialogAnswer answer =
        get_save_file_name(this, QStringLiteral("Save Results (XLSX)"), results_file_name(breed), XLSX_FILTER);
    if (answer.path.isEmpty())
        return;
    const QString path = with_suffix(answer.path, QStringLiteral(".xlsx"));
    try {
        run_busy_step(this, QStringLiteral("Saving..."), [&] { write_xlsx(path, results_workbook(kept.results, kept.summary)); });
    } catch (const std::exception &e) {
        show_critical(this, QString::fromUtf8(e.what()), QStringLiteral("Save Failed"));
        return;
    }
    show_information(this, QStringLiteral("Saved:\n") + path, QStringLiteral("Done"));
}

// Shared by both template slots, which hand over a finished workbook; an empty path means that no
// file was chosen, and nothing is written.
void NonCastrationTab::_save_template(const QString &title, const QString &proposed, const XlsxWorkbook &book)
{
    const FileDialogAnswer answer = get_save_file_name(this, title, proposed, XLSX_FILTER);
    if (answer.path.isEmpty())
        return;
    const QString path = with_suffix(answer.path, QStringLiteral(".xlsx"));
    try {
        write_xlsx(path, book);
    } catch (const std::exception &e) {
        show_critical(this, QString::fromUtf8(e.what()), QStringLiteral("Save Failed"));
        return;
    }
    show_information(this, QStringLiteral("Saved:\n") + path, QStringLiteral("Done"));
}

void NonCastrationTab::on_download_due_template()
{
    _save_template(QStringLiteral("Save Due List Template"), QStringLiteral("DueList_Template.xlsx"),
                   due_template_workbook());
}

void NonCastrationTab::on_download_selection_template()
{
    _save_template(QStringLiteral("Save Selection List Template"), QStringLiteral("SelectionList_Template.xlsx"),
                   selection_template_workbook());
}

// Follows the path of a user's uploads without file dialogs: the column mapping comes with the
// sample. The two paths are label text, and no file is opened under them. Computing comes last,
// since it needs both lists in place and leaves its results as the table shown.
void NonCastrationTab::fill_snapshot_sample()
{
    const SampleLists sample = sample_intact_male_lists();
    // The weeks of the sample's due dates, whatever the day the picture is drawn.
    start_edit_->setDate(QDate(2025, 12, 29));
    end_edit_->setDate(QDate(2026, 1, 25));
    set_selection(sample.selection_source, build_selection_map(sample.selection_source, sample.selection_mapping),
                  QStringLiteral("C:/farm/selection_list.xlsx"));
    set_due_list(build_due_list(sample.due_source, sample.due_mapping), QStringLiteral("C:/farm/due_list.xlsx"));
    on_compute_and_recommend();
}

} // namespace quellin
