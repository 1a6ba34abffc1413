/*
 * Holds the working table of carcasses and keeps plot and summary in step with it. The table texts
 * are the source data: recompute_and_redraw() reads them into GradeRow records, takes a grade for
 * each, writes grade and dressing percentage back into the table, then hands the same records to
 * the canvas and the summary. Editing, adding or deleting rows does not redraw by itself; the
 * calculate button or a change of carcass type does. A click on a plotted point goes the other
 * way, from the canvas back to a table row.
 */
#include "tools/carcass_grade/base_grade_analysis_widget.h"

#include "common/message_boxes.h"
#include "common/theme.h"
#include "core/number_format.h"
#include "tools/carcass_grade/grade_plot_canvas.h"
#include "tools/carcass_grade/grading.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QSplitter>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QVBoxLayout>

namespace quellin {

namespace {

// Text and border colours are separate because the calculate button uses two different ones. The
// sheet goes through with_disabled_state() before it is returned, so both action buttons share one
// treatment of the disabled look.
QString action_button_sheet(const char *text_color, const char *border_color)
{
    return with_disabled_state(
        QStringLiteral("QPushButton { color: %1; font-weight: bold; border: 2px solid %2; border-radius: 6px;"
                       " background-color: #0d1117; padding: 4px 12px; }"
                       " QPushButton:hover { background-color: #1a3a4a; }")
            .arg(QString::fromLatin1(text_color), QString::fromLatin1(border_color)));
}

} // namespace

// The order of construction matters: the canvas must exist before _build_toolbar() connects
// actions to it, and the type combo is connected last. The button handlers may be connected before
// the table exists, since they reach it only when clicked.
BaseGradeAnalysisWidget::BaseGradeAnalysisWidget(QWidget *parent, const std::optional<QString> &db_path,
                                                 const QString &label_prefix)
    : QWidget(parent), db_path_(db_path), prefix_(label_prefix)
{
    auto *layout = new QVBoxLayout(this);
    auto *type_row = new QHBoxLayout;
    type_row->addWidget(new QLabel(prefix_ + QStringLiteral("도체 유형:")));
    type_combo_ = new QComboBox;
    type_combo_->addItems({TYPE_TANGBAK, TYPE_BAKPI});
    type_row->addWidget(type_combo_);
    type_row->addStretch();
    layout->addLayout(type_row);
    layout->addWidget(_build_buttons());

    table_ = new QTableWidget(0, GRADE_COLUMN_COUNT);
    table_->setHorizontalHeaderLabels(grade_headers());
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table_->setSelectionBehavior(QAbstractItemView::SelectItems);
    canvas_ = new GradePlotCanvas;
    // The canvas knows nothing of the table; it reports the clicked point through this callback,
    // and on_point_clicked() finds the row.
    canvas_->set_point_clicked([this](const PlotPoint &p) { on_point_clicked(p); });
    auto *plot_box = new QWidget;
    auto *plot_layout = new QVBoxLayout(plot_box);
    plot_layout->setContentsMargins(0, 0, 0, 0);
    plot_layout->addWidget(_build_toolbar());
    plot_layout->addWidget(canvas_);

    // The summary sits beside the plot: below the splitter its 220 px would leave the plot
    // about 100 px at the window's size, too little for the axes' labels.
    auto *summary_box = new QWidget;
    auto *summary_layout = new QVBoxLayout(summary_box);
    summary_layout->setContentsMargins(0, 0, 0, 0);
    summary_layout->addWidget(new QLabel(QStringLiteral("Summary (결과 요약):")));
    summary_ = new QTextEdit;
    summary_->setReadOnly(true);
    summary_->setPlaceholderText(QStringLiteral("등급 계산 후, 개체 분포/비율/평균값/성별별 요약과\n"
                                                "지육률(생체중 또는 직접 입력 기준) 평균이 표시됩니다."));
    summary_layout->addWidget(summary_, 1);
    auto *lower = new QWidget;
    auto *lower_layout = new QHBoxLayout(lower);
    lower_layout->setContentsMargins(0, 0, 0, 0);
    lower_layout->addWidget(plot_box, 3);
    lower_layout->addWidget(summary_box, 2);

    auto *splitter = new QSplitter(Qt::Vertical);
    splitter->addWidget(table_);
    splitter->addWidget(lower);
    // The stretch factors share out later changes in height, while setSizes() below gives the
    // first split.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    splitter->setSizes({300, 200}); // 3:2, scaled to the space the splitter gets
    layout->addWidget(splitter, 1);

    // Connected only now because addItems() above already moved the index from -1 to 0. With an
    // earlier connection that change would have run recompute_and_redraw() while table, canvas and
    // summary were still null.
    connect(type_combo_, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { recompute_and_redraw(); });
    // The example row is shown without being calculated: only the grade boxes are drawn, and its
    // point appears at the first recalculation.
    add_example_row();
    canvas_->draw_grade_boxes(carcass_type());
}

// Every button is made by the local helper, which adds it to the row at once, so the order of the
// calls is the order on screen and the layout's widget becomes the owner.
QWidget *BaseGradeAnalysisWidget::_build_buttons()
{
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    auto button = [row](const QString &text, int min_height) {
        auto *b = new QPushButton(text);
        b->setMinimumHeight(min_height);
        row->addWidget(b);
        return b;
    };
    connect(button(QStringLiteral("행 추가"), 28), &QPushButton::clicked, this, [this] { add_row(); });
    connect(button(QStringLiteral("선택 행 삭제"), 28), &QPushButton::clicked, this, [this] { delete_selected_rows(); });
    row->addSpacing(10);
    connect(button(QStringLiteral("불러오기 (CSV/XLSX)"), 28), &QPushButton::clicked, this, [this] { load_data(); });
    connect(button(QStringLiteral("저장 (CSV/XLSX)"), 28), &QPushButton::clicked, this, [this] { save_data(); });
    connect(button(QStringLiteral("템플릿 저장 (XLSX)"), 28), &QPushButton::clicked, this,
            [this] { save_template_xlsx(); });
    row->addStretch();
    QPushButton *calc = button(QStringLiteral("등급/지육률 계산 + 그래프 갱신"), 32);
    calc->setStyleSheet(action_button_sheet("#00ff41", "#00d4ff"));
    connect(calc, &QPushButton::clicked, this, [this] { recompute_and_redraw(); });
    // Without a store path the button is not created and db_button_ stays null, so users of
    // db_button() must test it first.
    if (db_path_) {
        db_button_ = button(QStringLiteral("DB에 저장"), 32);
        db_button_->setStyleSheet(action_button_sheet("#ffcc00", "#ffcc00"));
        connect(db_button_, &QPushButton::clicked, this, [this] { save_to_db(); });
    }
    return box;
}

// Needs canvas_ to be set already, since the actions are connected straight to it. Pan and Zoom
// are checkable and exclude each other, yet both may be off, which gives NavMode::None.
QToolBar *BaseGradeAnalysisWidget::_build_toolbar()
{
    auto *bar = new QToolBar;
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setStyleSheet(QStringLiteral("QToolBar { padding: 0px; spacing: 2px; } QToolButton { color: #c9d1d9; padding: 0px 8px; }"
                                      " QToolButton:checked { color: #00ff41; background-color: #1a3a4a; }"));
    QAction *home = bar->addAction(QStringLiteral("Home"));
    QAction *pan = bar->addAction(QStringLiteral("Pan"));
    QAction *zoom = bar->addAction(QStringLiteral("Zoom"));
    QAction *save = bar->addAction(QStringLiteral("Save"));
    home->setToolTip(QStringLiteral("Reset original view"));
    pan->setToolTip(QStringLiteral("Pan axes with the left mouse button"));
    zoom->setToolTip(QStringLiteral("Zoom to rectangle"));
    save->setToolTip(QStringLiteral("Save the figure"));
    pan->setCheckable(true);
    zoom->setCheckable(true);
    connect(home, &QAction::triggered, canvas_, &GradePlotCanvas::home);
    connect(save, &QAction::triggered, canvas_, &GradePlotCanvas::save_image);
    // Switching one mode on unchecks the other, whose own handler then runs inside this one.
    // Example: with Pan on, checking Zoom unchecks Pan; Pan's handler sees Zoom checked and sets
    // Zoom, not None, and the outer handler sets Zoom again. The off branch changes no other
    // action, so the two handlers cannot call each other endlessly.
    connect(pan, &QAction::toggled, this, [this, zoom](bool on) {
        if (on)
            zoom->setChecked(false);
        canvas_->set_nav_mode(on ? GradePlotCanvas::NavMode::Pan
                                 : (zoom->isChecked() ? GradePlotCanvas::NavMode::Zoom : GradePlotCanvas::NavMode::None));
    });
    connect(zoom, &QAction::toggled, this, [this, pan](bool on) {
        if (on)
            pan->setChecked(false);
        canvas_->set_nav_mode(on ? GradePlotCanvas::NavMode::Zoom
                                 : (pan->isChecked() ? GradePlotCanvas::NavMode::Pan : GradePlotCanvas::NavMode::None));
    });
    return bar;
}

QString BaseGradeAnalysisWidget::carcass_type() const
{
    return type_combo_->currentText();
}

// The combo is not editable, so a text that matches no entry leaves the type as it is. A real
// change fires the combo's signal and thereby recalculates.
void BaseGradeAnalysisWidget::set_carcass_type(const QString &type)
{
    type_combo_->setCurrentText(type);
}

// Puts a new item in place of any old one; the table owns it and deletes its predecessor. Flags of
// the old item are lost with it, so a read-only cell becomes editable again when it is rewritten
// with read_only false.
void BaseGradeAnalysisWidget::_set_cell(int row, int column, const QString &text, bool read_only)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    if (read_only)
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    table_->setItem(row, column, item);
}

// Cells of a row from add_row() have no item until something is entered, so a missing item reads
// as empty text. The text is trimmed here, unlike in table_texts().
QString BaseGradeAnalysisWidget::_cell_text(int row, int column) const
{
    const QTableWidgetItem *item = table_->item(row, column);
    return item ? item->text().trimmed() : QString();
}

// Inserts the row without items; the functions that read cells therefore have to accept a null
// item.
void BaseGradeAnalysisWidget::add_row()
{
    table_->insertRow(table_->rowCount());
}

// Collects row numbers in a set, so a row with several selected cells is removed once.
void BaseGradeAnalysisWidget::delete_selected_rows()
{
    QSet<int> rows;
    for (const QTableWidgetItem *item : table_->selectedItems())
        rows.insert(item->row());
    // selectedItems() leaves out cells that have no item, such as those of a freshly added row;
    // the selected indexes cover these too.
    for (const QModelIndex &index : table_->selectionModel()->selectedIndexes())
        rows.insert(index.row());
    QList<int> ordered = rows.values();
    // Removes from the bottom up, because each removal shifts the rows below it. With rows 1 and 3
    // selected, removing 1 first would move row 3 to 2 and the next call would delete the wrong
    // one.
    std::sort(ordered.begin(), ordered.end(), std::greater<int>());
    for (int row : ordered)
        table_->removeRow(row);
}

void BaseGradeAnalysisWidget::add_example_row()
{
    const int row = table_->rowCount();
    table_->insertRow(row);
    const QStringList cells = example_row();
    for (int c = 0; c < cells.size(); ++c)
        _set_cell(row, c, cells[c], false);
    // The two result cells start empty, which lets the first calculation fill in the grade.
    _set_cell(row, COL_GRADE, QString(), false);
    _set_cell(row, COL_DRESSING, QString(), false);
}

// Drops all present rows first. Short rows are filled up with empty cells and surplus cells are
// ignored. Plot and summary keep their old content until recompute_and_redraw() is called.
void BaseGradeAnalysisWidget::set_rows(const std::vector<QStringList> &rows)
{
    table_->setRowCount(0);
    for (const QStringList &cells : rows) {
        const int row = table_->rowCount();
        table_->insertRow(row);
        for (int c = 0; c < GRADE_COLUMN_COUNT; ++c)
            _set_cell(row, c, cells.value(c), false);
    }
}

std::vector<QStringList> BaseGradeAnalysisWidget::table_texts() const
{
    std::vector<QStringList> out;
    for (int r = 0; r < table_->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < GRADE_COLUMN_COUNT; ++c) {
            const QTableWidgetItem *item = table_->item(r, c);
            cells << (item ? item->text() : QString());
        }
        out.push_back(cells);
    }
    return out;
}

// Rows that read_grade_row() gives no record for are left out, so a position in the result may
// differ from the table row. The table index is passed along for that reason: if row 1 of rows 0
// to 2 is skipped, the second record still belongs to table row 2.
std::vector<GradeRow> BaseGradeAnalysisWidget::read_records_from_table() const
{
    std::vector<GradeRow> rows;
    const std::vector<QStringList> texts = table_texts();
    for (std::size_t r = 0; r < texts.size(); ++r) {
        if (auto row = read_grade_row(texts[r], int(r)))
            rows.push_back(std::move(*row));
    }
    return rows;
}

QString BaseGradeAnalysisWidget::_determine_grade(const PigRecord &record, const QString &carcass_type,
                                                  const QString &typed_sex, const QString &typed_grade) const
{
    return effective_grade(record, carcass_type, typed_sex, typed_grade);
}

// Works on a copy of the table taken at the start, so writing cells in the loop does not disturb
// the rows being read.
void BaseGradeAnalysisWidget::recompute_and_redraw()
{
    const std::vector<GradeRow> rows = read_records_from_table();
    // Axes are cleared and the boxes redrawn before the test for rows, so an empty table still
    // shows the boxes of the current carcass type and no old points.
    canvas_->clear_axes();
    canvas_->draw_grade_boxes(carcass_type());
    if (rows.empty()) {
        summary_->setHtml(empty_grade_summary());
        return;
    }
    // These lists and records run in parallel: entry i of each describes the same carcass, which
    // plot_points() and update_summary() rely on. Append to all of them or to none.
    QStringList grades, ids, sexes;
    std::vector<PigRecord> records;
    for (const GradeRow &row : rows) {
        const QString grade = _determine_grade(row.record, carcass_type(), row.sex_text, row.grade_text);
        // Only an empty grade cell receives the result; text that is already there stays.
        if (_cell_text(row.table_row, COL_GRADE).isEmpty())
            _set_cell(row.table_row, COL_GRADE, grade, true);
        const std::optional<double> dressing = row.record.dressing();
        // The dressing cell is rewritten on every run; a record without a value clears it, so no
        // earlier percentage remains.
        _set_cell(row.table_row, COL_DRESSING, dressing ? qfixed(*dressing, 1) : QString(), true);
        grades << grade;
        ids << row.pig_id;
        sexes << row.sex_class;
        records.push_back(row.record);
    }
    canvas_->plot_points(records, grades, ids, sexes);
    update_summary(rows, grades);
}

// Tests for empty rows itself, so it can also be called apart from recompute_and_redraw(). The
// grades must match the rows one to one.
void BaseGradeAnalysisWidget::update_summary(const std::vector<GradeRow> &rows, const QStringList &grades)
{
    summary_->setHtml(rows.empty() ? empty_grade_summary() : build_grade_summary(rows, grades, carcass_type()));
}

void BaseGradeAnalysisWidget::on_point_clicked(const PlotPoint &point)
{
    table_->clearSelection();
    for (int r = 0; r < table_->rowCount(); ++r) {
        // The first row with this ID is selected, even if the ID occurs again further down. If the
        // table was edited since the last drawing and the ID is gone, nothing is selected, but the
        // point's values are still shown.
        if (_cell_text(r, COL_ID) == point.id) {
            table_->selectRow(r);
            break;
        }
    }
    // All five values go into one arg() call, which replaces the markers in a single pass; an ID
    // that itself contains "%2" is therefore shown unchanged.
    show_information(this,
                     QStringLiteral("ID: %1\n성별: %2\n등급: %3\n도체중: %4 kg\n등지방: %5 mm")
                         .arg(point.id, point.sex, point.grade, qfixed(point.weight, 1), qfixed(point.backfat, 1)),
                     QStringLiteral("선택된 개체 정보"));
}

} // namespace quellin
