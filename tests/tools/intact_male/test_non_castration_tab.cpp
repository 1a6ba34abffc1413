/*
 * Drives the tab through its slots and checks labels, buttons, table and written files. Seams
 * stands in for the user: a test queues the paths and column mappings that the dialogs hand back,
 * then reads the recorded dialog requests and messages. Both lists must be loaded before a
 * compute, and a compute must come before an export. The last two tests look at how numbers are
 * shown and whether the deciding columns can be seen in the window.
 */
#include "../../support/column_in_sight.h"
#include "common/theme.h"
#include "core/xlsx_reader.h"
#include "intact_male_support.h"
#include "tools/intact_male/non_castration_tab.h"
#include "tools/intact_male/non_castration_table_model.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTableView>
#include <gtest/gtest.h>

#include <cmath>

using namespace quellin;
using intact_test::full_due_mapping;
using intact_test::Seams;

namespace {

const ColumnMapping SELECTION{{QStringLiteral("animal"), QStringLiteral("animal")},
                              {QStringLiteral("index"), QStringLiteral("Index")}};

// Two weeks of breed Y (W04: two litters, W05: one) and one L litter without a sow index.
const char DUE_CSV[] = "Sow Pedigree ID,Sow Ear Notch,Parity,Semen Pedigree ID,Semen Ear Notch,Mating Date,Due Date,Breed\n"
                       "S1,n1,1,B1,b1,2025-09-29,2026-01-21,Y\n"
                       "S2,n2,2,B1,b1,2025-09-30,2026-01-22,Y\n"
                       "S3,n3,,B2,b2,,2026-01-27,Y\n"
                       "S4,n4,1,B2,b2,,2026-01-20,L\n"
                       "S5,n5,1,B2,b2,,,Y\n";
// S1 stands twice, so 6 rows hold 5 animals; the expected index of 102.0 for S1 further down comes
// from its second value, 104. S4 and S5 are left out, which gives the compute a sow without an
// index.
const char SELECTION_CSV[] = "animal,Index\nS1,100\nS2,120\nS3,90\nB1,100\nB2,110\nS1,104\n";

// Replaces a file of the same name. The local QFile is flushed and closed by its destructor, so
// the text is written out when the caller gets the path.
QString write_file(const QTemporaryDir &dir, const char *name, const char *text)
{
    const QString path = dir.filePath(QString::fromUtf8(name));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
    return path;
}

QStringList combo_items(const QComboBox *combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

QString cell(const NonCastrationTableModel *model, int row, int column)
{
    return model->data(model->index(row, column)).toString();
}

// Members are built in this order and destroyed in reverse: the folder and the seams are there
// before the tab and outlive it.
struct Loaded {
    QTemporaryDir dir;
    Seams seams;
    NonCastrationTab tab;

    Loaded()
    {
        // Each upload uses one path and one mapping, so both lists follow the order of the two
        // calls below.
        seams.paths = {write_file(dir, "due.csv", DUE_CSV), write_file(dir, "sel.csv", SELECTION_CSV)};
        seams.mappings = {full_due_mapping(), SELECTION};
        tab.on_load_due_file();
        tab.on_load_selection_file();
    }
};

} // namespace

TEST(NonCastrationTab, UploadsFillLabelsRangeBreedsAndEnableCompute)
{
    QTemporaryDir dir;
    Seams seams;
    NonCastrationTab tab;
    EXPECT_FALSE(tab.compute_button()->isEnabled());
    EXPECT_FALSE(tab.download_button()->isEnabled());
    EXPECT_EQ(tab.displayed_label()->text(), QStringLiteral("Displayed: -"));

    const QString due = write_file(dir, "due.csv", DUE_CSV);
    seams.paths = {due};
    seams.mappings = {full_due_mapping()};
    tab.on_load_due_file();
    EXPECT_TRUE(seams.messages.empty());
    EXPECT_EQ(seams.requests.at(0).title, QStringLiteral("Select Due List File"));
    EXPECT_EQ(seams.requests.at(0).filter,
              QStringLiteral("Excel Files (*.xlsx);;CSV Files (*.csv);;All Files (*.*)"));
    EXPECT_EQ(tab.due_file_label()->text(), QStringLiteral("Due File: ") + due);
    EXPECT_EQ(tab.due_rows_label()->text(), QStringLiteral("Due Rows: 5"));
    // The range is taken from the earliest and latest due date in the file, S4 and S3. S5 has no
    // due date: it counts in the 5 rows but does not touch the range.
    EXPECT_EQ(tab.start_edit()->date(), QDate(2026, 1, 20));
    EXPECT_EQ(tab.end_edit()->date(), QDate(2026, 1, 27));
    // Each breed appears once, sorted, behind the entry that means no filter.
    EXPECT_EQ(combo_items(tab.breed_combo()), (QStringList{"All", "L", "Y"}));
    EXPECT_FALSE(tab.compute_button()->isEnabled());
    // The due list is shown with dates as YYYY-MM-DD and a missing parity empty.
    EXPECT_EQ(tab.displayed_label()->text(), QStringLiteral("Displayed: 5 rows"));
    EXPECT_EQ(cell(tab.model(), 0, 6), QStringLiteral("2026-01-21"));
    EXPECT_EQ(cell(tab.model(), 2, 2), QString());

    seams.paths = {write_file(dir, "sel.csv", SELECTION_CSV)};
    seams.mappings = {SELECTION};
    tab.on_load_selection_file();
    EXPECT_EQ(tab.selection_rows_label()->text(), QStringLiteral("Selection Rows: 6 | Unique animals: 5"));
    EXPECT_EQ(tab.model()->table().column_names(), (std::vector<std::string>{"animal", "Index"}));
    EXPECT_TRUE(tab.compute_button()->isEnabled());
    EXPECT_FALSE(tab.download_button()->isEnabled());
}

// Starts from a finished compute, so a failed upload that cleared anything would show: the
// results, the 5 due rows and the 5 animals must be there after each case.
TEST(NonCastrationTab, FailedOrCancelledUploadsChangeNothing)
{
    Loaded l;
    l.tab.on_compute_and_recommend();
    ASSERT_TRUE(l.tab.results().has_value());
    // Removes the compute's own warning about S4, so that each case below counts only its own
    // messages.
    l.seams.messages.clear();

    struct Case {
        const char *file;
        const char *text;
        bool cancel;
        bool due;
        const char *message; // nullptr: no message
    };
    const std::vector<Case> cases{
        {"due.txt", "x", false, true, "Unsupported file type. Please use .xlsx or .csv"},
        {"nodates.csv", "Sow Pedigree ID,Semen Pedigree ID,Due Date,Breed\nS1,B1,soon,Y\n", false, true,
         "Could not parse any Due Dates. Use YYYY-MM-DD format."},
        {"due.csv", DUE_CSV, true, true, nullptr},
        {"bad.csv", "animal,Index\nA,1,extra\n", false, false, nullptr},
    };
    for (const Case &c : cases) {
        l.seams.paths = {write_file(l.dir, c.file, c.text)};
        ColumnMapping mapping = c.due ? full_due_mapping() : SELECTION;
        // This file has just four columns, so its mapping names only those; the upload then gets
        // as far as the due dates.
        if (QString::fromUtf8(c.file) == QStringLiteral("nodates.csv"))
            mapping = {{QStringLiteral("sow_ped"), QStringLiteral("Sow Pedigree ID")},
                       {QStringLiteral("semen_ped"), QStringLiteral("Semen Pedigree ID")},
                       {QStringLiteral("due_date"), QStringLiteral("Due Date")},
                       {QStringLiteral("breed"), QStringLiteral("Breed")}};
        l.seams.mappings = {c.cancel ? std::nullopt : std::optional<ColumnMapping>(mapping)};
        if (c.due)
            l.tab.on_load_due_file();
        else
            l.tab.on_load_selection_file();
        if (c.message) {
            ASSERT_EQ(l.seams.messages.size(), 1u) << c.file;
            EXPECT_EQ(l.seams.messages[0].kind, MessageKind::Critical);
            EXPECT_EQ(l.seams.messages[0].title, QStringLiteral("Load Failed (Due List)"));
            EXPECT_EQ(l.seams.messages[0].text, QString::fromUtf8(c.message));
        } else if (!c.cancel) {
            // Here a null message means that the text is left open: one message with the selection
            // list's title is still required.
            ASSERT_EQ(l.seams.messages.size(), 1u) << c.file;
            EXPECT_EQ(l.seams.messages[0].title, QStringLiteral("Load Failed (Selection List)"));
        } else {
            EXPECT_TRUE(l.seams.messages.empty());
        }
        l.seams.messages.clear();
        EXPECT_TRUE(l.tab.results().has_value()) << c.file;
        EXPECT_EQ(l.tab.due_list()->row_count(), 5u);
        EXPECT_EQ(l.tab.selection_map()->size(), 5u);
    }
}

TEST(NonCastrationTab, ComputeChecksInputsAndWarnsAboutMissingIndexes)
{
    Seams seams;
    NonCastrationTab empty;
    empty.on_compute_and_recommend();
    ASSERT_EQ(seams.messages.size(), 1u);
    EXPECT_EQ(seams.messages[0].title, QStringLiteral("Missing Data"));
    EXPECT_EQ(seams.messages[0].text, QStringLiteral("Upload both Due List and Selection List first."));

    // This object brings its own Seams, and the messages from here on are read from it, not from
    // the one above.
    Loaded l;
    l.tab.start_edit()->setDate(QDate(2026, 1, 28));
    l.tab.on_compute_and_recommend();
    ASSERT_EQ(l.seams.messages.size(), 1u);
    EXPECT_EQ(l.seams.messages[0].kind, MessageKind::Critical);
    EXPECT_EQ(l.seams.messages[0].title, QStringLiteral("Invalid Range"));
    EXPECT_EQ(l.seams.messages[0].text, QStringLiteral("Start date cannot be later than End date."));
    EXPECT_FALSE(l.tab.results().has_value());

    l.seams.messages.clear();
    l.tab.start_edit()->setDate(QDate(2026, 1, 20));
    l.tab.on_compute_and_recommend();
    ASSERT_EQ(l.seams.messages.size(), 1u);
    EXPECT_EQ(l.seams.messages[0].kind, MessageKind::Information);
    EXPECT_EQ(l.seams.messages[0].title, QStringLiteral("Computed (with warnings)"));
    // Only S4 counts as missing. S5 has no index either, but without a due date it is not in the
    // results; it is also why 4 of the 5 rows are shown.
    EXPECT_EQ(l.seams.messages[0].text,
              QStringLiteral("Missing index matches:\n- SowIndex missing: 1\n- BoarIndex missing: 0\n\n"
                             "This can reduce Priority-1 picks (ExpectedIndex missing)."));
    EXPECT_TRUE(l.tab.download_button()->isEnabled());
    EXPECT_EQ(l.tab.displayed_label()->text(), QStringLiteral("Displayed: 4 rows"));
    // W04/L (S4), W04/Y with S2 picked over S1, W05/Y (S3).
    const QStringList sows{cell(l.tab.model(), 0, 3), cell(l.tab.model(), 1, 3), cell(l.tab.model(), 2, 3),
                           cell(l.tab.model(), 3, 3)};
    // Rows are ordered by week, then breed, so L comes before Y in W04. W04/Y has 2 litters and so
    // one pick: S2, which has the higher index and leads its group.
    EXPECT_EQ(sows, (QStringList{"S4", "S2", "S1", "S3"}));
    // The expected index is the mean of sow and boar: (120 + 100) / 2 = 110 for S2 and (104 + 100)
    // / 2 = 102 for S1. S4 stays empty although its boar has an index.
    EXPECT_EQ(cell(l.tab.model(), 1, 11), QStringLiteral("110.0"));
    EXPECT_EQ(cell(l.tab.model(), 2, 11), QStringLiteral("102.0"));
    EXPECT_EQ(cell(l.tab.model(), 0, 11), QString());

    // A new upload drops the results.
    l.seams.paths = {write_file(l.dir, "sel2.csv", SELECTION_CSV)};
    l.seams.mappings = {SELECTION};
    l.tab.on_load_selection_file();
    // The uploaded text is the same as before, so it is the upload itself, not a change in the
    // data, that drops the results.
    EXPECT_FALSE(l.tab.results().has_value());
    EXPECT_FALSE(l.tab.download_button()->isEnabled());
}

TEST(NonCastrationTab, ExportWritesWeekSheetsAllAndSummaryForTheChosenBreed)
{
    Loaded l;
    // Loaded lists are not results: the export is refused before a path is asked for, so the
    // request count below does not include this call.
    l.tab.on_download_results_xlsx();
    ASSERT_EQ(l.seams.messages.size(), 1u);
    EXPECT_EQ(l.seams.messages[0].title, QStringLiteral("No Results"));
    EXPECT_EQ(l.seams.messages[0].text, QStringLiteral("Compute results first."));

    l.tab.on_compute_and_recommend();
    l.seams.messages.clear();
    const QString all_path = l.dir.filePath(QStringLiteral("all"));
    const QString y_path = l.dir.filePath(QStringLiteral("y.xlsx"));
    l.seams.paths = {all_path, y_path};
    l.tab.on_download_results_xlsx();
    l.tab.breed_combo()->setCurrentText(QStringLiteral("Y"));
    l.tab.on_download_results_xlsx();

    // Two uploads and two saves. The uploads made by Loaded hold entries 0 and 1, so the save
    // dialogs are entries 2 and 3.
    ASSERT_EQ(l.seams.requests.size(), 4u);
    EXPECT_EQ(l.seams.requests[2].title, QStringLiteral("Save Results (XLSX)"));
    EXPECT_EQ(l.seams.requests[2].path, QStringLiteral("IntactMale_Results.xlsx"));
    EXPECT_EQ(l.seams.requests[3].path, QStringLiteral("IntactMale_Y_Results.xlsx"));
    ASSERT_EQ(l.seams.messages.size(), 2u);
    EXPECT_EQ(l.seams.messages[0].title, QStringLiteral("Done"));
    EXPECT_EQ(l.seams.messages[0].text, QStringLiteral("Saved:\n") + all_path + QStringLiteral(".xlsx"));

    const XlsxWorkbook all = read_xlsx(all_path + QStringLiteral(".xlsx"));
    EXPECT_EQ(all.sheet_names(), (QStringList{"2026-W04", "2026-W05", "All", "Summary"}));
    EXPECT_EQ(all.sheets[0].row_count(), 4); // heading + S4, S2, S1
    EXPECT_EQ(all.sheets[0].cell(0, 0).text, QStringLiteral("Week"));
    EXPECT_EQ(all.sheets[0].cell(1, 3).text, QStringLiteral("S4"));
    // The All sheet has a heading and the 4 litters; Summary has a heading and one row for each
    // week and breed: W04/L, W04/Y and W05/Y.
    EXPECT_EQ(all.sheets[2].row_count(), 5);
    EXPECT_EQ(all.sheets[3].row_count(), 4);

    const XlsxWorkbook y = read_xlsx(y_path);
    EXPECT_EQ(y.sheet_names(), (QStringList{"2026-W04", "2026-W05", "All", "Summary"}));
    // With breed Y the L litter S4 is gone from the sheets: W04 keeps S2 and S1, All keeps 3
    // litters and Summary 2 groups, each with its heading.
    EXPECT_EQ(y.sheets[0].row_count(), 3);
    EXPECT_EQ(y.sheets[2].row_count(), 4);
    EXPECT_EQ(y.sheets[3].row_count(), 3);
    for (int r = 1; r < y.sheets[2].row_count(); ++r)
        EXPECT_EQ(y.sheets[2].cell(r, 2).text, QStringLiteral("Y"));

    // A breed without rows in range, and an empty range.
    l.seams.messages.clear();
    l.tab.breed_combo()->setEditable(true);
    l.tab.breed_combo()->setEditText(QStringLiteral("D"));
    l.tab.on_download_results_xlsx();
    ASSERT_EQ(l.seams.messages.size(), 1u);
    EXPECT_EQ(l.seams.messages[0].title, QStringLiteral("No Rows"));
    EXPECT_EQ(l.seams.messages[0].text, QStringLiteral("No rows after applying breed filter."));

    l.seams.messages.clear();
    l.tab.start_edit()->setDate(QDate(2027, 1, 1));
    l.tab.end_edit()->setDate(QDate(2027, 1, 2));
    l.tab.on_compute_and_recommend();
    // A range without litters is no error: the compute stays silent and the button enabled, and
    // the export then answers as if nothing had been computed. That check comes before the breed
    // filter, since the combo still holds D.
    EXPECT_TRUE(l.seams.messages.empty());
    EXPECT_TRUE(l.tab.download_button()->isEnabled());
    l.tab.on_download_results_xlsx();
    ASSERT_EQ(l.seams.messages.size(), 1u);
    EXPECT_EQ(l.seams.messages[0].text, QStringLiteral("Compute results first."));
}

TEST(NonCastrationTab, TemplatesAreSavedWithTheirNames)
{
    QTemporaryDir dir;
    Seams seams;
    NonCastrationTab tab;
    // The first name gets .xlsx added; the second already ends in it, as case does not matter, and
    // is kept as typed.
    seams.paths = {dir.filePath(QStringLiteral("due_t")), dir.filePath(QStringLiteral("sel_t.XLSX"))};
    tab.on_download_due_template();
    tab.on_download_selection_template();
    ASSERT_EQ(seams.requests.size(), 2u);
    EXPECT_EQ(seams.requests[0].title, QStringLiteral("Save Due List Template"));
    EXPECT_EQ(seams.requests[0].path, QStringLiteral("DueList_Template.xlsx"));
    EXPECT_EQ(seams.requests[1].title, QStringLiteral("Save Selection List Template"));
    EXPECT_EQ(seams.requests[1].path, QStringLiteral("SelectionList_Template.xlsx"));
    EXPECT_EQ(seams.requests[1].filter, QStringLiteral("Excel Files (*.xlsx)"));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("due_t.xlsx"))));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("sel_t.XLSX"))));
    ASSERT_EQ(seams.messages.size(), 2u);
    EXPECT_EQ(seams.messages[1].title, QStringLiteral("Done"));

    // Saving into a folder that does not exist fails with the writer's text.
    seams.messages.clear();
    seams.paths = {dir.filePath(QStringLiteral("missing/folder/t.xlsx"))};
    tab.on_download_due_template();
    ASSERT_EQ(seams.messages.size(), 1u);
    EXPECT_EQ(seams.messages[0].kind, MessageKind::Critical);
    EXPECT_EQ(seams.messages[0].title, QStringLiteral("Save Failed"));
}

TEST(NonCastrationTableModel, LongDecimalsShownToThreePlaces)
{
    // Three decimals, ties to even on the stored double; whole numbers and texts as they are.
    NonCastrationTableModel model;
    // 0.0625 is exact in binary, a true tie between 0.062 and 0.063, and goes to the even digit.
    // -0.00012 rounds to zero and must lose its minus sign. Whole numbers keep one decimal, as in
    // 98.0.
    model.set_table(Table({Column::from_numbers("ExpectedIndex", {117.93428571428571, 98.0, -0.00012, 0.0625}),
                           Column::from_texts("Selected", {"\u2713", "", "", ""})}));
    EXPECT_EQ(cell(&model, 0, 0), QStringLiteral("117.934"));
    EXPECT_EQ(cell(&model, 1, 0), QStringLiteral("98.0"));
    EXPECT_EQ(cell(&model, 2, 0), QStringLiteral("0.0"));
    EXPECT_EQ(cell(&model, 3, 0), QStringLiteral("0.062"));
    EXPECT_EQ(cell(&model, 0, 1), QString::fromUtf8("\u2713"));
}

TEST(NonCastrationTab, DecisionColumnsAreInSightAtTheWindowsSize)
{
    // The console opens the window 1200 x 700 px. A litter is chosen by "ExpectedIndex" and
    // marked in "Selected", the table's last columns: both must be seen beside the litter
    // with pedigree IDs of full length, for the window's own sample and for a selection
    // list of 20,000 animals whose indexes carry every digit.
    const auto sow = [](int i) { return "YY2407KRD1" + std::to_string(10000 + i); };
    const auto boar = [](int i) { return "YY2311KRD2" + std::to_string(10000 + i); };
    std::vector<std::string> animals;
    std::vector<double> indexes;
    for (int i = 0; i < 20000; ++i) {
        // The first 40 animals are the boars and the rest sows from number 0, so every parent in
        // the 240 litters below has an index.
        animals.push_back(i < 40 ? boar(i) : sow(i - 40));
        // Steps of the golden ratio's fraction spread the values from 80 up to just under 120 and
        // give nearly all of them long decimals.
        indexes.push_back(80.0 + 40.0 * std::fmod(i * 0.6180339887498949, 1.0));
    }
    const Table selection({Column::from_texts("animal", animals), Column::from_numbers("Index", indexes)});
    std::vector<std::vector<std::string>> due(intact_test::DUE_HEADINGS.size());
    for (int i = 0; i < 240; ++i) {
        const int b = i % 40;
        // The cells follow the order of DUE_HEADINGS, as the loop below puts cell c into column c;
        // there must be at least as many cells as headings.
        const std::string cells[] = {sow(i), "YY24A06" + std::to_string(2000 + i), std::to_string(1 + i % 7),
                                     boar(b), "YY23A04" + std::to_string(4000 + b), "2025-09-15",
                                     "2026-01-" + std::to_string(10 + i % 14), i % 3 ? "Y" : "L"};
        for (std::size_t c = 0; c < due.size(); ++c)
            due[c].push_back(cells[c]);
    }
    std::vector<Column> due_columns;
    for (std::size_t c = 0; c < due.size(); ++c)
        due_columns.push_back(Column::from_texts(intact_test::DUE_HEADINGS[c], due[c]));

    for (const bool sample : {true, false}) {
        SCOPED_TRACE(sample ? "window's sample" : "20,000 animals");
        Seams seams;
        NonCastrationTab tab;
        // Theme, size and show come first because fonts, padding and the viewport affect what
        // fits; processEvents then lets pending layout work run before anything is measured.
        apply_cyber_theme(&tab);
        tab.resize(1200, 700);
        tab.show();
        if (sample) {
            tab.fill_snapshot_sample();
        } else {
            tab.set_selection(selection, build_selection_map(selection, SELECTION), QStringLiteral("sel.xlsx"));
            tab.set_due_list(build_due_list(Table(due_columns), full_due_mapping()), QStringLiteral("due.xlsx"));
            tab.on_compute_and_recommend();
        }
        QApplication::processEvents();
        // In the large list each sow and boar has an index, so the compute has nothing to warn
        // about.
        EXPECT_TRUE(seams.messages.empty());
        const Table &results = *tab.results();
        ASSERT_GT(results.row_count(), 30u);
        const std::size_t columns = results.column_count();
        // Guards the column positions used below: were another column added at the end, the sight
        // check would look at the wrong ones.
        ASSERT_EQ(results.column(columns - 1).name(), "Selected");
        ASSERT_EQ(results.column(columns - 2).name(), "ExpectedIndex");
        const int last = static_cast<int>(columns) - 1;
        const QTableView &view = *tab.view();
        for (int column : {0, 3, last - 1, last})
            EXPECT_TRUE(sight_test::column_in_sight(view, column));
    }
}
