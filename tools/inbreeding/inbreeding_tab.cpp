/*
 * Builds the page where a user loads a pedigree and lists of boar and sow IDs, computes inbreeding
 * for the sire and dam pairs, filters them in a grid and saves results. The handlers keep the data
 * in session_, and apply_filter turns its computed pairs plus the filter widgets into the rows
 * held by model_, which the view shows through a proxy. The order of use is pedigree first, then
 * the ID lists, then compute; handlers that need an earlier step test for it and show a message.
 * Long work runs in run_busy_step, whose results are used straight after the call, so it has to
 * finish its callback before returning.
 */
#include "tools/inbreeding/inbreeding_tab.h"

#include "common/busy_step.h"
#include "common/column_select_dialog.h"
#include "common/copyable_table_view.h"
#include "common/file_dialogs.h"
#include "mating/mating_import.h"
#include "common/wrapped_heading_proxy.h"
#include "common/message_boxes.h"
#include "common/pinned_columns.h"
#include "common/theme.h"
#include "common/tool_header.h"
#include "kinship/grid_export.h"
#include "tools/inbreeding/inb_table_model.h"
#include "tools/inbreeding/sample_pedigree.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace quellin {

namespace {
const QString LOAD_FILTERS = QStringLiteral(
    "All Supported (*.xlsx *.xls *.csv *.txt);;Excel (*.xlsx *.xls);;CSV (*.csv);;Text (*.txt);;All (*)");
const QString PAIR_FILTERS = QStringLiteral("Excel (*.xlsx);;CSV (*.csv);;Text (*.txt)");

// Decides which of two loading paths a file takes. A table file goes through the column dialog,
// because its headings must be matched to roles; anything else goes to a plain text reader that
// asks for no columns.
bool is_table_file(const QString &path)
{
    const QString ext = export_extension(path);
    return ext == QLatin1String("xlsx") || ext == QLatin1String("xls") || ext == QLatin1String("csv");
}

// Turns a role that the user left unassigned, which reads back as an empty string, into nullopt.
// The optional columns, breed and farm ID, pass through here, while the others are taken from the
// mapping directly.
std::optional<QString> role(const ColumnMapping &mapping, const char *key)
{
    const QString column = mapping.value(QString::fromLatin1(key));
    return column.isEmpty() ? std::nullopt : std::optional<QString>(column);
}
} // namespace

// Lays out the rows from top to bottom. The widget pointers are null until their line here has
// run, so nothing may trigger a handler before the widgets it uses exist.
InbreedingTab::InbreedingTab(const QString &base_path, QWidget *parent) : QWidget(parent), session_(base_path)
{
    auto *layout = new QVBoxLayout(this);
    set_tool_margins(layout);
    layout->addLayout(make_tool_header(QStringLiteral("INBREEDING MATING TOOL"), this));

    auto *buttons = new QHBoxLayout;
    // Creates a button, wires it and appends it to the row, so the order of the calls below is the
    // order on screen. It returns the button so that a caller can style it, as the last call does.
    auto add_button = [this, buttons](const QString &text, void (InbreedingTab::*slot)()) {
        auto *button = new QPushButton(text, this);
        connect(button, &QPushButton::clicked, this, slot);
        buttons->addWidget(button);
        return button;
    };
    add_button(QStringLiteral("Load Pedigree"), &InbreedingTab::on_load_pedigree);
    add_button(QStringLiteral("Load Boar IDs"), &InbreedingTab::on_load_boars);
    add_button(QStringLiteral("Load Sow IDs"), &InbreedingTab::on_load_sows);
    add_button(QStringLiteral("Compute sire \u00d7 dam"), &InbreedingTab::on_compute);
    add_button(QStringLiteral("Export Visible"), &InbreedingTab::on_export_visible);
    add_button(QStringLiteral("Export ALL"), &InbreedingTab::on_export_all);
    add_button(QStringLiteral("Export Individual F"), &InbreedingTab::on_export_individual_F);
    add_button(QStringLiteral("Mating Plan"), &InbreedingTab::on_mating_plan)
        ->setStyleSheet(with_disabled_state(QStringLiteral(
            "QPushButton { background-color: #2c5530; color: white; font-weight: bold; padding: 4px 12px; }")));
    buttons->addStretch();
    layout->addLayout(buttons);

    auto *breed_row = new QHBoxLayout;
    breed_row->addWidget(new QLabel(QStringLiteral("Breed Filter:"), this));
    breed_combo_ = new QComboBox(this);
    breed_combo_->addItem(ALL_BREEDS);
    breed_combo_->setMinimumWidth(80);
    breed_row->addWidget(breed_combo_);
    // The button row is full at the window's size: the plan's limit sits below its button.
    breed_row->addSpacing(24);
    breed_row->addWidget(new QLabel(QStringLiteral("Mating Plan: at most"), this));
    // The range must start at 0, because Qt shows the special text only when the value equals the
    // minimum. The handler passes that same 0 on as the limit, so the text and the number have to
    // keep the same meaning.
    max_per_boar_ = new QSpinBox(this);
    max_per_boar_->setRange(0, 1000000);
    max_per_boar_->setValue(0);
    max_per_boar_->setSpecialValueText(QStringLiteral("No limit"));
    max_per_boar_->setToolTip(QStringLiteral("At most this many sows per boar in the mating plan"));
    breed_row->addWidget(max_per_boar_);
    breed_row->addWidget(new QLabel(QStringLiteral("sows per boar"), this));
    breed_row->addStretch();
    layout->addLayout(breed_row);

    auto *find_row = new QHBoxLayout;
    julia_check_ = new QCheckBox(QStringLiteral("Julia Compatibility"), this);
    // This is connected while status_ is still null, and the handler writes to status_. Checking
    // the box in code must therefore wait until the label has been created at the end of the
    // constructor.
    connect(julia_check_, &QCheckBox::toggled, this, &InbreedingTab::on_toggle_julia);
    find_row->addWidget(julia_check_);
    find_row->addStretch();
    find_row->addWidget(new QLabel(QStringLiteral("Find ID:"), this));
    find_edit_ = new QLineEdit(this);
    find_edit_->setPlaceholderText(QStringLiteral("Find ID"));
    find_row->addWidget(find_edit_);
    auto *find = new QPushButton(QStringLiteral("Find"), this);
    auto *clear = new QPushButton(QStringLiteral("Clear"), this);
    connect(find, &QPushButton::clicked, this, &InbreedingTab::on_find);
    connect(clear, &QPushButton::clicked, this, &InbreedingTab::on_find_clear);
    find_row->addWidget(find);
    find_row->addWidget(clear);
    layout->addLayout(find_row);

    auto *filter_row = new QHBoxLayout;
    filter_row->addWidget(new QLabel(QStringLiteral("Min F:"), this));
    min_f_ = new QDoubleSpinBox(this);
    // Six decimals are needed because the spin box rounds its value to the decimals it shows. With
    // Qt's default of two, a step of 0.005 could not be held.
    min_f_->setDecimals(6);
    min_f_->setRange(0.0, 1.0);
    min_f_->setSingleStep(0.005);
    min_f_->setValue(0.0);
    filter_row->addWidget(min_f_);
    filter_row->addWidget(new QLabel(QStringLiteral("Top N rows:"), this));
    top_n_ = new QSpinBox(this);
    top_n_->setRange(0, 1000000);
    top_n_->setValue(2000);
    filter_row->addWidget(top_n_);
    sort_desc_ = new QCheckBox(QStringLiteral("Sort by F desc"), this);
    sort_desc_->setChecked(true);
    filter_row->addWidget(sort_desc_);
    filter_row->addStretch();
    auto *apply = new QPushButton(QStringLiteral("Apply"), this);
    // The filter widgets have no change handlers of their own. A new Min F, Top N, sort order or
    // breed reaches the grid only when apply_filter runs, through this button, a find or a
    // compute.
    connect(apply, &QPushButton::clicked, this, &InbreedingTab::apply_filter);
    filter_row->addWidget(apply);
    layout->addLayout(filter_row);

    model_ = new InbTableModel(this);
    view_ = new CopyableTableView(this);
    // The view reads through this proxy, but the handlers speak to model_ directly. Row counts and
    // exports therefore follow model_ and do not depend on what the proxy does to the headings.
    auto *shown = new WrappedHeadingProxy(view_);
    shown->setSourceModel(model_);
    view_->setModel(shown);
    view_->setAlternatingRowColors(true);
    tune_result_table(view_, TableTuning::Inbreeding);
    // F and the advice decide a mating; with pedigree IDs of full length they would
    // otherwise lie past the right edge.
    const int columns = shown->columnCount();
    (new PinnedColumns(view_))->set_columns({columns - 2, columns - 1});
    layout->addWidget(view_, 1);

    status_ = new QLabel(QStringLiteral("Load a pedigree TXT to begin."), this);
    layout->addWidget(status_);
    watermark_ = new WatermarkLabel(this);
}

// Rebuilds the list from the session, so it must run after the session has taken in the new data.
// The user's earlier choice is dropped and the entry for all breeds is selected, since the old
// breed may no longer exist.
void InbreedingTab::_refill_breeds()
{
    breed_combo_->clear();
    breed_combo_->addItem(ALL_BREEDS);
    breed_combo_->addItems(session_.available_breeds());
    breed_combo_->setCurrentIndex(0);
}

// Empties the grid, whose rows came from the data before the load, and drops the active search.
// With clear_find_box false the typed text stays in the box but no longer filters until Find is
// pressed again.
void InbreedingTab::_after_load(bool clear_find_box)
{
    model_->clear();
    find_text_.clear();
    if (clear_find_box)
        find_edit_->clear();
}

// Reads a pedigree by one of two paths, then refreshes the widgets. The refresh stands after the
// try block, so a cancelled dialog or a failed read returns early and leaves the breed list, the
// grid and the status text as they were.
void InbreedingTab::on_load_pedigree()
{
    const QString path = get_open_file_name(this, QStringLiteral("Select Pedigree File"), QString(), LOAD_FILTERS);
    if (path.isEmpty())
        return;
    QString status;
    try {
        PedigreeFile file;
        if (is_table_file(path)) {
            Table table;
            run_busy_step(this, QStringLiteral("Reading pedigree..."),
                          [&] { table = make_headings_unique(read_table_file(path)); });
            // The dialog needs the headings, so the table is read in full first. Headings are made
            // unique beforehand because the mapping identifies a column by its heading alone, and
            // two equal ones could not be told apart.
            const auto mapping = run_column_select(table, QStringLiteral("pedigree"), this);
            if (!mapping)
                return;
            const PedigreeColumns columns{mapping->value(QStringLiteral("individual")),
                                          mapping->value(QStringLiteral("sire")),
                                          mapping->value(QStringLiteral("dam")), role(*mapping, "breed")};
            run_busy_step(this, QStringLiteral("Loading pedigree..."), [&] {
                file = read_pedigree_table(table, columns, session_.null_tokens());
                // The raw table is released as soon as the pedigree has been extracted, so that
                // both are not held in memory while the session does its own work.
                table = Table();
                status = session_.load_pedigree(std::move(file));
            });
        } else {
            // The check box is read before the step starts, so the callback works with a plain
            // value and touches no widget.
            const bool julia = julia_check_->isChecked();
            run_busy_step(this, QStringLiteral("Loading pedigree..."), [&] {
                file = read_pedigree_txt(path, session_.null_tokens(), julia);
                status = session_.load_pedigree(std::move(file));
            });
        }
    } catch (const std::exception &e) {
        show_warning(this, QStringLiteral("Load error: ") + QString::fromUtf8(e.what()));
        return;
    }
    _refill_breeds();
    _after_load(true);
    status_->setText(status);
}

void InbreedingTab::on_load_boars()
{
    _load_ids(true);
}

void InbreedingTab::on_load_sows()
{
    _load_ids(false);
}

// Shared by both list buttons; `boars` selects the dialog texts and which side of the session is
// filled. A pedigree must already be loaded, otherwise it warns and changes nothing.
void InbreedingTab::_load_ids(bool boars)
{
    if (!session_.has_pedigree()) {
        show_warning(this, QStringLiteral("Load a pedigree first."));
        return;
    }
    const QString path = get_open_file_name(
        this, boars ? QStringLiteral("Select Boar IDs File") : QStringLiteral("Select Sow IDs File"), QString(), LOAD_FILTERS);
    if (path.isEmpty())
        return;
    session_.clear_id_maps(boars);
    QString status;
    try {
        IdListFile list;
        if (is_table_file(path)) {
            Table table;
            run_busy_step(this, QStringLiteral("Reading IDs..."),
                          [&] { table = make_headings_unique(read_table_file(path)); });
            const auto mapping = run_column_select(table, boars ? QStringLiteral("boar") : QStringLiteral("sow"), this);
            if (!mapping)
                return;
            const IdColumns columns{mapping->value(QStringLiteral("id")), role(*mapping, "farm_id"),
                                    role(*mapping, "breed")};
            run_busy_step(this, QStringLiteral("Loading IDs..."), [&] { list = read_id_table(table, columns); });
        } else {
            // A text list supplies IDs only. The other members of `list` stay empty, so the breed
            // choices are left alone further down.
            run_busy_step(this, QStringLiteral("Loading IDs..."),
                          [&] { list.ids = read_id_txt(path, session_.null_tokens()); });
        }
        // This has to be noted before the next step, because load_ids takes `list` by move and its
        // breeds can't be relied on afterwards.
        const bool new_breeds = !list.breeds.isEmpty();
        run_busy_step(this, QStringLiteral("Loading IDs..."),
                      [&] { status = session_.load_ids(boars, std::move(list)); });
        if (new_breeds)
            _refill_breeds();
    } catch (const std::exception &e) {
        show_warning(this, QStringLiteral("Load error: ") + QString::fromUtf8(e.what()));
        return;
    }
    // Unlike a pedigree load, this keeps the text in the find box, so the user can repeat the same
    // search after the next compute.
    _after_load(false);
    status_->setText(status);
}

// Runs the computation and shows its result under the current filter settings. An empty status
// means that nothing was computed and the warning says why; a status together with a warning means
// a usable result with a remark.
void InbreedingTab::on_compute()
{
    InbreedingSession::ComputeOutcome outcome;
    run_busy_step(this, QStringLiteral("Computing kinship..."), [&] { outcome = session_.compute(); });
    if (outcome.status.isEmpty()) {
        show_warning(this, outcome.warning);
        return;
    }
    if (!outcome.warning.isEmpty())
        show_warning(this, outcome.warning);
    apply_filter();
    // Set last on purpose: apply_filter writes its own "Showing ... rows." text, which would
    // otherwise replace the summary of the computation.
    status_->setText(outcome.status);
}

// Collects the filter widgets and the active search into one PairFilter and refills the grid. When
// there are no computed pairs it empties the grid and leaves the status text alone, so it can be
// called at any time.
void InbreedingTab::apply_filter()
{
    const auto pairs = session_.computed();
    if (!pairs || pairs->empty()) {
        model_->clear();
        return;
    }
    PairFilter filter;
    filter.min_f = min_f_->value();
    filter.breed = breed_combo_->currentText();
    filter.find = find_text_;
    filter.sort_desc = sort_desc_->isChecked();
    filter.top_n = top_n_->value();
    std::vector<std::size_t> shown;
    run_busy_step(this, QStringLiteral("Filtering..."), [&] { shown = filter_pairs(*pairs, filter); });
    // The row selection only has meaning for the pairs it was made from, so the model receives
    // both together. Passing a selection with the pairs of another computation would show the
    // wrong matings.
    model_->set_rows(pairs, std::move(shown));
    status_->setText(QStringLiteral("Showing %1 rows.").arg(model_->rowCount()));
}

void InbreedingTab::on_find()
{
    const QString text = find_edit_->text().trimmed();
    if (text.isEmpty()) {
        show_information(this, QStringLiteral("Enter an ID."));
        return;
    }
    // find_text_ is the search in force, kept apart from what is typed in the box. It is either
    // empty or trimmed lower-case text: "  YY2107 " is stored as "yy2107".
    find_text_ = text.toLower();
    apply_filter();
}

void InbreedingTab::on_find_clear()
{
    find_text_.clear();
    find_edit_->clear();
    // The filter runs before the message is set, because it writes the status label itself
    // whenever there are pairs to show.
    apply_filter();
    status_->setText(QStringLiteral("Find cleared."));
}

// Hands the setting to the session and shows the text it returns. This handler does not refill the
// grid; a text pedigree picks up the setting when it is loaded, where the check box is read again.
void InbreedingTab::on_toggle_julia(bool on)
{
    status_->setText(session_.set_julia(on));
}

// Gives the breed part of a suggested file name. A chosen breed "Y" leads to
// mating_inbreeding_Y.xlsx, and the entry for all breeds becomes ALL instead of its display text.
QString InbreedingTab::_breed_tag() const
{
    const QString text = breed_combo_->currentText();
    return text == ALL_BREEDS ? QStringLiteral("ALL") : text;
}

// Saves what the grid holds. Rows and pairs both come from the model and not from the session, so
// the file follows the last filter that was applied, including its Top N cut.
void InbreedingTab::on_export_visible()
{
    if (model_->rowCount() == 0) {
        show_information(this, QStringLiteral("Nothing to export."));
        return;
    }
    const FileDialogAnswer answer = get_save_file_name(this, QStringLiteral("Save VISIBLE results"),
                                                       QStringLiteral("mating_inbreeding_%1.xlsx").arg(_breed_tag()),
                                                       PAIR_FILTERS);
    if (answer.path.isEmpty())
        return;
    try {
        run_busy_step(this, QStringLiteral("Saving..."),
                      [&] { write_pair_export(answer.path, *model_->pairs(), model_->records(), false); });
    } catch (const std::exception &e) {
        show_warning(this, QStringLiteral("Save error: ") + QString::fromUtf8(e.what()));
        return;
    }
    show_information(this, QStringLiteral("Saved."));
}

// Saves the computed pairs of the chosen breed. Min F, the search and Top N are not consulted
// here, so the file can hold far more rows than the grid.
void InbreedingTab::on_export_all()
{
    const auto pairs = session_.computed();
    if (!pairs || pairs->empty()) {
        show_information(this, QStringLiteral("Nothing to export."));
        return;
    }
    const std::vector<std::size_t> records = pairs_of_breed(*pairs, breed_combo_->currentText());
    const FileDialogAnswer answer = get_save_file_name(this, QStringLiteral("Save ALL results"),
                                                       QStringLiteral("mating_inbreeding_all_%1.xlsx").arg(_breed_tag()),
                                                       PAIR_FILTERS);
    if (answer.path.isEmpty())
        return;
    try {
        run_busy_step(this, QStringLiteral("Saving..."), [&] { write_pair_export(answer.path, *pairs, records, true); });
    } catch (const std::exception &e) {
        show_warning(this, QStringLiteral("Save error: ") + QString::fromUtf8(e.what()));
        return;
    }
    show_information(this, QStringLiteral("Saved (%1 rows).").arg(records.size()));
}

// Needs a pedigree but no computed pairs, since the values are obtained from the session by
// animal. The work starts only after a file name has been chosen, so cancelling the dialog costs
// nothing.
void InbreedingTab::on_export_individual_F()
{
    if (!session_.has_pedigree()) {
        show_information(this, QStringLiteral("Load a pedigree first."));
        return;
    }
    // CSV stands first in this filter list, unlike in PAIR_FILTERS, to agree with the suggested
    // .csv name.
    const FileDialogAnswer answer = get_save_file_name(this, QStringLiteral("Save Individual F"),
                                                       QStringLiteral("individual_inbreeding.csv"),
                                                       QStringLiteral("CSV (*.csv);;Excel (*.xlsx);;Text (*.txt)"));
    if (answer.path.isEmpty())
        return;
    std::size_t n = 0;
    try {
        const QString breed = breed_combo_->currentText();
        run_busy_step(this, QStringLiteral("Computing individual F..."), [&] {
            const std::vector<IndividualF> rows = session_.individual_F(breed);
            write_individual_F(answer.path, rows);
            // Recorded after the write, for the message below. It lives outside the try block
            // because `rows` is gone once the callback ends.
            n = rows.size();
        });
    } catch (const std::exception &e) {
        show_warning(this, QStringLiteral("Save error: ") + QString::fromUtf8(e.what()));
        return;
    }
    show_information(this, QStringLiteral("Saved (%1 individuals).").arg(n));
}

// Makes the plan first and asks for a file name second, so an empty plan ends with a message and
// no save dialog. It needs computed pairs as well as candidates on both sides.
void InbreedingTab::on_mating_plan()
{
    const auto pairs = session_.computed();
    if (!pairs || pairs->empty()) {
        show_information(this, QStringLiteral("Run Compute first."));
        return;
    }
    if (session_.sire_candidates().empty() || session_.dam_candidates().empty()) {
        show_information(this, QStringLiteral("Load both sire and dam candidate lists first."));
        return;
    }
    const QString breed = breed_combo_->currentText();
    const int max_per_boar = max_per_boar_->value();
    MatingPlan plan;
    run_busy_step(this, QStringLiteral("Planning..."), [&] {
        // The selection index is read again from the base path on every run, so a changed index
        // takes effect without reloading the pedigree.
        plan = make_mating_plan(*pairs, breed, read_selection_index(session_.base_path()), max_per_boar);
    });
    if (plan.rows.empty()) {
        show_information(this, QStringLiteral("No mating plan could be generated."));
        return;
    }
    const FileDialogAnswer answer = get_save_file_name(this, QStringLiteral("Save Mating Plan"),
                                                       QStringLiteral("mating_plan.xlsx"),
                                                       QStringLiteral("Excel (*.xlsx);;CSV (*.csv)"));
    if (answer.path.isEmpty())
        return;
    try {
        // The plan is written together with the pairs it was built from; the local `pairs` is used
        // for both steps so that they match.
        run_busy_step(this, QStringLiteral("Saving..."), [&] { write_mating_plan(answer.path, *pairs, plan); });
    } catch (const std::exception &e) {
        show_warning(this, QStringLiteral("Save error: ") + QString::fromUtf8(e.what()));
        return;
    }
    show_information(this, mating_plan_message(plan));
}

// Fills the page without dialogs, in the order a user would follow: pedigree, ID lists, compute,
// filter. The candidate lists can be read from the session only after the pedigree has been
// loaded.
void InbreedingTab::fill_snapshot_sample()
{
    SamplePedigree sample = sample_pedigree();
    session_.load_pedigree(std::move(sample.file));
    session_.set_lineage(sample.lineage);
    for (const bool boars : {true, false}) {
        IdListFile list;
        list.ids = boars ? session_.sire_candidates() : session_.dam_candidates();
        // Boars count from 101 and sows from 301, which keeps the notches of the two lists apart
        // in a small herd. Number 101 gives 101 * 10 + 101 % 7 = 1013, so an ID starting with YY21
        // gets the notch YY21A061013.
        int litter = boars ? 101 : 301;
        for (const std::string &id : list.ids) {
            const int number = litter++;
            // Ear notches as written on the farm: breed, year, "A", six digits.
            list.notches.insert(QString::fromStdString(id), QStringLiteral("%1%2A06%3")
                                                                .arg(QString::fromStdString(id.substr(0, 2)))
                                                                .arg(QString::fromStdString(id.substr(2, 2)))
                                                                .arg(number * 10 + number % 7, 4, 10, QLatin1Char('0')));
        }
        session_.load_ids(boars, std::move(list));
    }
    _refill_breeds();
    const InbreedingSession::ComputeOutcome outcome = session_.compute(1);
    apply_filter();
    status_->setText(outcome.status);
}

} // namespace quellin
