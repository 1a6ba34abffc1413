/*
 * Runs the dashboard: two spreadsheets are read, the user assigns their columns, and the joined
 * rows appear as a radar chart, a result table and a boar ranking. Each file enters through
 * load_file, which stores the prepared table in data_ and calls _try_build_merged. Once both files
 * are present, that method refills the center choice and check lists, enables the buttons and
 * calls refresh_view, which recomputes the chart and both tables from data_.merged and the current
 * widget choices. A change of center refreshes at once, while ticks in the lists wait for the
 * Refresh View button.
 */
#include "tools/ai_center/aic_center_tab.h"

#include "common/busy_step.h"
#include "common/controls_scroll_area.h"
#include "common/copyable_table_view.h"
#include "common/file_dialogs.h"
#include "mating/mating_import.h"
#include "common/message_boxes.h"
#include "common/theme.h"
#include "core/xlsx_writer.h"
#include "tools/ai_center/aic_check_list_widget.h"
#include "tools/ai_center/aic_column_select_dialog.h"
#include "tools/ai_center/aic_radar.h"
#include "tools/ai_center/aic_table_model.h"
#include "tools/ai_center/aic_template.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QtCharts/QChartView>

using namespace QtCharts;

namespace quellin {

namespace {

// Center and column names pass through the widgets as QString and come back through to_std. Both
// directions use UTF-8, so a name such as "Hà Nam Stud" returns with the same bytes and still
// matches the text in the tables.
QStringList to_qlist(const std::vector<std::string> &v)
{
    QStringList out;
    for (const auto &s : v)
        out << QString::fromStdString(s);
    return out;
}

std::vector<std::string> to_std(const QStringList &v)
{
    std::vector<std::string> out;
    for (const auto &s : v)
        out.push_back(s.toStdString());
    return out;
}

// Hands the two buttons and the path field back through its reference parameters, so the caller
// can connect the buttons and keep the field as a member. The box owns them all as their Qt
// parent, so the caller must not delete them.
QGroupBox *file_group(const QString &title, const QString &hint, const QString &upload_text, QWidget *parent,
                      QPushButton *&template_button, QPushButton *&upload_button, QLineEdit *&path)
{
    auto *box = new QGroupBox(title, parent);
    auto *layout = new QVBoxLayout(box);
    auto *label = new QLabel(hint, box);
    label->setStyleSheet(QStringLiteral("color: #8b949e;"));
    label->setWordWrap(true);
    layout->addWidget(label);
    auto *row = new QHBoxLayout();
    template_button = new QPushButton(QStringLiteral("Download Template"), box);
    upload_button = new QPushButton(upload_text, box);
    row->addWidget(template_button);
    row->addWidget(upload_button);
    layout->addLayout(row);
    path = new QLineEdit(box);
    path->setReadOnly(true);
    path->setPlaceholderText(QStringLiteral("No file selected"));
    layout->addWidget(path);
    return box;
}

} // namespace

AICCenterTab::AICCenterTab(const QString &base_path, QWidget *parent) : QWidget(parent), base_path_(base_path)
{
    pdf_font_ = aic_register_pdf_font();
    _build_ui();
    apply_cyber_theme(this);
}

QWidget *AICCenterTab::_build_left_panel()
{
    auto *left = new QWidget(this);
    auto *layout = new QVBoxLayout(left);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    // The buttons need no members: they are used here to connect their signals and then live on as
    // children of their group boxes. The path fields do go into members, because load_file writes
    // to them later.
    QPushButton *t1, *u1, *t2, *u2;
    layout->addWidget(file_group(QStringLiteral("File 1 (AI Center + Ear Notch)"),
                                 QStringLiteral("Upload File 1: includes AI Center name and Boar Ear Notch."),
                                 QStringLiteral("Upload File 1"), left, t1, u1, path1_));
    layout->addWidget(file_group(QStringLiteral("File 2 (Ear Notch + Pedigree + Birth Date + Traits)"),
                                 QStringLiteral("Upload File 2: includes Ear Notch, Pedigree Number, Birth Date, and trait columns."),
                                 QStringLiteral("Upload File 2"), left, t2, u2, path2_));
    connect(t1, &QPushButton::clicked, this, &AICCenterTab::download_template_1);
    connect(u1, &QPushButton::clicked, this, &AICCenterTab::upload_file1);
    connect(t2, &QPushButton::clicked, this, &AICCenterTab::download_template_2);
    connect(u2, &QPushButton::clicked, this, &AICCenterTab::upload_file2);

    auto *settings = new QGroupBox(QStringLiteral("View Settings"), left);
    auto *s_layout = new QVBoxLayout(settings);
    auto *form = new QFormLayout();
    center_combo_ = new QComboBox(settings);
    center_combo_->addItem(QString::fromLatin1(AIC_ALL));
    form->addRow(QStringLiteral("Select AI Center"), center_combo_);
    s_layout->addLayout(form);
    // The trait list refuses ticks above the radar limit, while the extra columns below get
    // nullopt and so have no limit. Both start empty, since their entries come from the merged
    // data.
    trait_list_ = new AICCheckListWidget(QStringLiteral("Select traits to show (Radar chart: recommend 4-6 traits, max 6)"), {},
                                         {}, AIC_MAX_RADAR_TRAITS, settings);
    extra_list_ = new AICCheckListWidget(QStringLiteral("Select extra columns to show in Boar Ranking (from File 2)"), {}, {},
                                         std::nullopt, settings);
    s_layout->addWidget(trait_list_);
    s_layout->addWidget(extra_list_);
    auto *buttons = new QHBoxLayout();
    refresh_button_ = new QPushButton(QStringLiteral("Refresh View"), settings);
    pdf_button_ = new QPushButton(QStringLiteral("Export PDF"), settings);
    html_button_ = new QPushButton(QStringLiteral("Web Report"), settings);
    html_button_->setStyleSheet(with_disabled_state(
        QStringLiteral("QPushButton { background: #1a8c5e; color: white; border: none; border-radius: 8px; "
                       "padding: 8px 12px; font-weight: 600; }")));
    for (QPushButton *b : {refresh_button_, pdf_button_, html_button_}) {
        // Nothing can be shown or exported before the merge, so the buttons start disabled and
        // _try_build_merged turns them on.
        b->setEnabled(false);
        buttons->addWidget(b);
    }
    s_layout->addLayout(buttons);
    hub_note_ = new QLabel(settings);
    hub_note_->setStyleSheet(QStringLiteral("color: #8b949e;"));
    hub_note_->setWordWrap(true);
    hub_note_->hide();
    s_layout->addWidget(hub_note_);
    layout->addWidget(settings);
    layout->addStretch(1);
    connect(refresh_button_, &QPushButton::clicked, this, &AICCenterTab::refresh_view);
    connect(pdf_button_, &QPushButton::clicked, this, &AICCenterTab::export_pdf);
    connect(html_button_, &QPushButton::clicked, this, &AICCenterTab::export_html);
    // Connected after the first entry was added, so filling the combo does not start a refresh
    // here. The table models are created later in _build_right_panel, and the check for merged
    // data in refresh_view keeps it from using them too early.
    connect(center_combo_, &QComboBox::currentTextChanged, this, [this] { refresh_view(); });
    return left;
}

QWidget *AICCenterTab::_build_right_panel()
{
    auto *tabs = new QTabWidget(this);
    auto *radar_page = new QWidget(tabs);
    auto *radar_layout = new QVBoxLayout(radar_page);
    radar_layout->setContentsMargins(8, 8, 8, 8);
    chart_view_ = new QChartView(radar_page);
    chart_view_->setRenderHint(QPainter::Antialiasing);
    // The minimum is 60 percent of a 7.5 by 5.5 inch page area at 96 dots per inch: 7.5 * 96 * 0.6
    // gives 432 pixels and 5.5 * 96 * 0.6 gives 316.8, cut to 316.
    chart_view_->setMinimumSize(static_cast<int>(7.5 * 96 * 0.6), static_cast<int>(5.5 * 96 * 0.6));
    chart_view_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    result_model_ = new AICTableModel(this);
    result_view_ = new CopyableTableView(radar_page);
    result_view_->setModel(result_model_);
    radar_layout->addWidget(chart_view_, 3);
    radar_layout->addWidget(result_view_, 2);
    tabs->addTab(radar_page, QStringLiteral("Radar + Result Table"));
    ranking_model_ = new AICTableModel(this);
    ranking_view_ = new CopyableTableView(tabs);
    ranking_view_->setModel(ranking_model_);
    tabs->addTab(ranking_view_, QStringLiteral("Boar Ranking"));
    for (CopyableTableView *v : {result_view_, ranking_view_}) {
        v->setAlternatingRowColors(true);
        v->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    }
    return tabs;
}

void AICCenterTab::_build_ui()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);
    outer->setSpacing(10);
    auto *splitter = new QSplitter(Qt::Horizontal, this);
    // On a small screen the controls scroll rather than squeeze into each other.
    splitter->addWidget(new ControlsScrollArea(_build_left_panel(), this));
    splitter->addWidget(_build_right_panel());
    splitter->setStretchFactor(0, 4);
    splitter->setStretchFactor(1, 6);
    outer->addWidget(splitter);
    // Has to follow both panels because the chart view is created in the right one. No file is
    // loaded yet, so _draw_radar must cope with an empty trait list and an unset data_.merged.
    _draw_radar(AIC_ALL, {});
}

// The clicked signal carries a bool, which would convert to the int parameter of
// _download_template and arrive as the file number. These slots without parameters drop it and
// pass the right number.
void AICCenterTab::download_template_1() { _download_template(1); }
void AICCenterTab::download_template_2() { _download_template(2); }

void AICCenterTab::_download_template(int file)
{
    const FileDialogAnswer answer = get_save_file_name(
        this, file == 1 ? QStringLiteral("Save File 1 Template") : QStringLiteral("Save File 2 Template"),
        file == 1 ? QStringLiteral("File1_Template.xlsx") : QStringLiteral("File2_Template.xlsx"),
        QStringLiteral("Excel (*.xlsx)"));
    // An empty path means the user cancelled, which ends the download without a message.
    if (answer.path.isEmpty())
        return;
    try {
        write_xlsx(with_suffix(answer.path, QStringLiteral(".xlsx")), aic_template_workbook(file));
    } catch (const std::exception &e) {
        show_critical(this, QStringLiteral("Failed to save template:\n") + QString::fromUtf8(e.what()), QStringLiteral("Error"));
        // Leaves here so that a failed write is not followed by the "Template saved." message.
        return;
    }
    show_information(this, QStringLiteral("Template saved."), QStringLiteral("Done"));
}

void AICCenterTab::upload_file1()
{
    const QString path = get_open_file_name(this, QStringLiteral("Select File 1"), QString(),
                                            QStringLiteral("Supported (*.xlsx *.xls *.csv);;All (*.*)"));
    if (!path.isEmpty())
        load_file(1, path);
}

void AICCenterTab::upload_file2()
{
    const QString path = get_open_file_name(this, QStringLiteral("Select File 2"), QString(),
                                            QStringLiteral("Supported (*.xlsx *.xls *.csv);;All (*.*)"));
    if (!path.isEmpty())
        load_file(2, path);
}

// The files may be loaded in either order, and loading one again rebuilds the merge with the
// stored table of the other. Exceptions from reading, column selection, preparation or merging end
// in one message that names the file.
void AICCenterTab::load_file(int file, const QString &path)
{
    try {
        Table raw;
        // Unique headings are needed before the column dialog, because it returns its choices as
        // names and two equal headings could not be told apart. The lambda fills raw by reference,
        // so raw must outlive the busy step.
        run_busy_step(this, QStringLiteral("Reading the file..."),
                      [&] { raw = make_headings_unique(aic_read_any_table(path)); });
        const auto cols = run_aic_column_select(raw, file == 1 ? QStringLiteral("file1") : QStringLiteral("file2"), this);
        // Cancelling the dialog leaves data_, the path field and the views as they were.
        if (!cols)
            return;
        if (file == 1) {
            // The prepared table goes into a local first. If preparation throws, or at() finds a
            // role missing from the map, the earlier File 1 with its path and columns stays in
            // place.
            Table df1 = aic_prepare_file1(raw, cols->at("ai_center"), cols->at("ear_notch"));
            data_.df1 = std::move(df1);
            data_.file1_path = path;
            data_.file1_cols = *cols;
            path1_->setText(path);
        } else {
            // aic_prepare_file2 also reports the numeric columns through its last argument. They
            // are stored together with df2 because _try_build_merged derives the trait list from
            // them, so the two must belong to the same file.
            std::vector<std::string> numeric;
            Table df2 = aic_prepare_file2(raw, cols->at("ear_notch"), cols->at("pedigree"), cols->at("birth_date"), numeric);
            data_.df2 = std::move(df2);
            data_.numeric_cols = std::move(numeric);
            data_.file2_path = path;
            data_.file2_cols = *cols;
            path2_->setText(path);
        }
        _try_build_merged();
    } catch (const std::exception &e) {
        show_critical(this,
                      (file == 1 ? QStringLiteral("Failed to load File 1:") : QStringLiteral("Failed to load File 2:"))
                          + QLatin1Char('\n') + QString::fromUtf8(e.what()),
                      QStringLiteral("Error"));
    }
}

// Joins the two prepared tables and resets everything that depends on them. Each merge puts the
// center back to all centers and the ticks back to their defaults, so choices made for the
// previous data are not kept.
void AICCenterTab::_try_build_merged()
{
    if (!data_.df1 || !data_.df2) {
        for (QPushButton *b : {refresh_button_, pdf_button_, html_button_})
            b->setEnabled(false);
        return;
    }
    Table merged = aic_merge(*data_.df1, *data_.df2);
    // The centers are read before the move below, which may leave the local table empty.
    data_.centers = aic_centers_of(merged);
    data_.merged = std::move(merged);
    {
        // Clearing and refilling the combo changes its text, and each change would call
        // refresh_view while the check lists still hold entries from the earlier data. With
        // signals blocked, the single refresh_view call further down does the work once the lists
        // are ready.
        const QSignalBlocker block(center_combo_);
        center_combo_->clear();
        center_combo_->addItem(QString::fromLatin1(AIC_ALL));
        center_combo_->addItems(to_qlist(data_.centers));
        center_combo_->setCurrentIndex(0);
    }
    trait_list_->set_items(to_qlist(aic_trait_items(*data_.merged, data_.numeric_cols)),
                           to_qlist(aic_default_traits(*data_.merged, data_.numeric_cols)));
    const auto extras = aic_extra_items(*data_.df2);
    QStringList checked;
    // Ticks those standard extras that File 2 really has. A file without one of them gets a list
    // without it, not an empty column.
    for (const auto &e : AIC_STANDARD_EXTRAS)
        if (std::find(extras.begin(), extras.end(), e) != extras.end())
            checked << QString::fromStdString(e);
    extra_list_->set_items(to_qlist(extras), checked);
    for (QPushButton *b : {refresh_button_, pdf_button_, html_button_})
        b->setEnabled(true);
    refresh_view();
    // Comes last so that the new results are already on screen when the question is asked.
    _ask_aic_hub_update();
}

std::vector<std::string> AICCenterTab::_selected_traits() const
{
    auto out = to_std(trait_list_->selected());
    // Ticks set through set_items are not counted against the limit, so the selection is cut here
    // as well. The first entries in list order stay: with a limit of 6 and 8 ticks, the last two
    // are dropped.
    if (out.size() > static_cast<std::size_t>(AIC_MAX_RADAR_TRAITS))
        out.resize(AIC_MAX_RADAR_TRAITS);
    return out;
}

std::vector<std::string> AICCenterTab::_selected_extras() const { return to_std(extra_list_->selected()); }

// The entry text itself is the value handed on, either AIC_ALL or a center name, so the entries
// must stay exactly as the table functions expect them.
std::string AICCenterTab::current_center() const { return center_combo_->currentText().toStdString(); }

AicCenterSummary AICCenterTab::_compute_center_summary(const std::vector<std::string> &traits) const
{
    return aic_compute_center_summary(*data_.merged, traits);
}

// The summary is computed over the whole merged table and the chosen center is applied afterwards,
// when the table is made. This method dereferences data_.merged, so both files must have been
// loaded, as for the summary and ranking methods.
Table AICCenterTab::_make_result_table(const std::string &center, const std::vector<std::string> &traits) const
{
    return aic_make_result_table(*data_.merged, _compute_center_summary(traits), center);
}

Table AICCenterTab::_make_ranking_table(const std::string &center, const std::vector<std::string> &traits,
                                        const std::vector<std::string> &extras) const
{
    return aic_make_ranking_table(*data_.merged, center, traits, extras);
}

void AICCenterTab::refresh_view()
{
    if (!data_.merged)
        return;
    // Center and traits are read once and shared, so the chart and both tables describe the same
    // selection.
    const std::string center = current_center();
    const auto traits = _selected_traits();
    _draw_radar(center, traits);
    result_model_->set_table(aic_format_dates(_make_result_table(center, traits)));
    ranking_model_->set_table(aic_format_dates(_make_ranking_table(center, traits, _selected_extras())));
    result_view_->resizeColumnsToContents();
    ranking_view_->resizeColumnsToContents();
}

// Replaces whatever is loaded with 28 made-up boars and runs them through the normal preparation
// and merge. The values come from the row number alone, without random numbers, so each run gives
// the same picture.
void AICCenterTab::fill_snapshot_sample()
{
    static const char *centers[] = {"KESTRANO", "Dong Nai AI", "Hà Nam Stud", "Bình Dương"};
    std::vector<std::string> c1, e1, e2, ped, birth;
    std::vector<double> bf, d90, loin, nba, sd, index;
    std::vector<std::string> ta;
    for (int i = 0; i < 28; ++i) {
        // Both files get the same ear notch per row, and the step of 7 keeps the notches distinct,
        // so each row of File 1 has exactly one partner in File 2.
        const std::string ear = "YY24A0" + std::to_string(62000 + i * 7);
        c1.push_back(centers[i % 4]);
        e1.push_back(ear);
        e2.push_back(ear);
        ped.push_back("YY2407KRD1" + std::to_string(10000 + i * 13));
        // Months run from 01 to 09 and days from 10 to 19, so each date is valid. Row 12 gives
        // 2024-04-12.
        birth.push_back("2024-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10));
        // Spreads the boars between -0.8 and 0.8. For row 5, 185 % 17 is 15, so w is 0.7; its
        // Index becomes 150 + 8.4 + 3.5 = 161.9. The terms with i % 4 shift whole centers, so that
        // their averages differ.
        const double w = ((i * 37) % 17 - 8) / 10.0;
        bf.push_back(-0.2 + w * 0.3 + (i % 4) * 0.05);
        d90.push_back(-1.5 + w + (i % 4 == 1 ? -0.6 : 0.2));
        loin.push_back(0.03 * w + (i % 4 == 2 ? 0.04 : 0.0));
        nba.push_back(0.2 * w + (i % 4 == 0 ? 0.15 : -0.05));
        sd.push_back(0.05 * w - (i % 4 == 3 ? 0.04 : 0.0));
        index.push_back(150 + 12 * w + (i % 4) * 3.5);
        ta.push_back(i % 3 == 0 ? "A" : "B");
    }
    Table raw1({Column::from_texts("AI_Center", c1), Column::from_texts("Ear_Notch", e1)});
    Table raw2({Column::from_texts("Ear_Notch", e2), Column::from_texts("Pedigree_Number", ped),
                Column::from_texts("Birth_Date", birth), Column::from_numbers("bf_bv", bf),
                Column::from_numbers("D90_bv", d90), Column::from_numbers("loin_bv", loin),
                Column::from_numbers("nba_bv", nba), Column::from_numbers("std_bv", sd),
                Column::from_numbers("Index", index), Column::from_texts("type_A", ta)});
    data_.df1 = aic_prepare_file1(raw1, "AI_Center", "Ear_Notch");
    data_.df2 = aic_prepare_file2(raw2, "Ear_Notch", "Pedigree_Number", "Birth_Date", data_.numeric_cols);
    data_.file1_path = QStringLiteral("File1_AI_Centers.xlsx");
    data_.file2_path = QStringLiteral("File2_Breeding_Values.xlsx");
    path1_->setText(*data_.file1_path);
    path2_->setText(*data_.file2_path);
    // _try_build_merged ends with the hub question, which would interrupt the sample. An empty
    // hook stands in for it during this merge, and the previous one is put back afterwards.
    const HubHook old = set_hub_hook([](AICCenterTab &) {});
    _try_build_merged();
    set_hub_hook(old);
}

} // namespace quellin
