/*
 * Drives an InbreedingTab through its public methods and checks what a user would see or find on
 * disk: status texts, grid rows, message boxes, exported files and painted pixels. The tests with
 * a Fixture write small input files into a temporary folder and queue a dialog answer before the
 * action that asks for a path. The order of calls matters: a pedigree has to be loaded before boar
 * lists or a compute are accepted, and the mating plan needs computed pairs. The other tests need
 * no files; they show the window, some with sample rows, and look at column positions and colours.
 */
#include "../boar_usage/tool_test_support.h"
#include "../../support/column_in_sight.h"
#include "../../support/event_loop_probe.h"
#include "core/atomic_file.h"
#include "core/csv_reader.h"
#include "core/xlsx_reader.h"
#include "tools/inbreeding/inb_table_model.h"
#include "tools/inbreeding/inbreeding_tab.h"
#include "common/copyable_table_view.h"
#include "common/theme.h"

#include <QCoreApplication>
#include <QHeaderView>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QImage>
#include <QSpinBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quellin;
using boar_test::Seams;

namespace {

// Founders S1, S2, D1, D2; YY21A001 and YY21A002 full sibs, AYY21B their half sib through
// S1, L1 a half sib of AYY21B through D2.
const char *FAMILY = "animal,sire,dam\r\nS1,,\r\nS2,,\r\nD1,,\r\nD2,,\r\n"
                     "YY21A001,S1,D1\r\nYY21A002,S1,D1\r\nAYY21B,S1,D2\r\nL1,S2,D2\r\n";

// Shaped to show which rows count. Y1 and Y2 are the two sire lines of the status text: the Z row
// of S1 is left out, and so is the Y9 below the ===== line, where L1 has to keep the Y1 of its
// table row.
const char *LINEAGE = "     num  animal            sire_ln  sire_founder      dam_ln   dam_founder\r\n"
                      "-------------------------------------------------------------------------------------\r\n"
                      "       1  YY21A001          Y1       S1                0        D1\r\n"
                      "       2  YY21A002          Y1       S1                0        D1\r\n"
                      "       3  AYY21B            Y2       S1                0        D2\r\n"
                      "       4  L1                Y1       S2                0        D2\r\n"
                      "       5  S1                Z        S1                0        S1\r\n"
                      "\r\n=====\r\nSIRE LINES (paternal lineage)\r\n"
                      "  Y9       L1               4   50.0%\r\n";

// Tests declare it ahead of the tab, so the folder, which QTemporaryDir deletes on destruction,
// goes only once the tab is gone.
struct Fixture {
    QTemporaryDir dir;
    Seams seams;

    // The name may contain subfolders, which are created first; the lineage file needs four of
    // them. The full path comes back, ready to be passed to open().
    QString file(const QString &name, const QByteArray &text)
    {
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        save_file_atomic(path, text);
        return path;
    }
    // Queues one answer for a file dialog, so it has to be called before the action that opens the
    // dialog.
    void open(const QString &path) { seams.file_answers.push_back(FileDialogAnswer{path, QString()}); }
    void load(InbreedingTab &tab, const char *boars, const char *sows)
    {
        open(file(QStringLiteral("family.txt"), FAMILY));
        tab.on_load_pedigree();
        open(file(QStringLiteral("boars.txt"), boars));
        tab.on_load_boars();
        open(file(QStringLiteral("sows.txt"), sows));
        tab.on_load_sows();
    }
};

// A file that cannot be opened gives an empty array, so a missing export shows up as a failed
// comparison with the expected bytes.
QByteArray read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(InbreedingTab, ComputeShowsColouredAdviceWithSireLines)
{
    Fixture fx;
    // No dialog is answered with this file: the tab finds it below the base folder given to its
    // constructor, so it is written before the tab exists.
    fx.file(QStringLiteral("base/ped_maker/results/pedigree/ped.lineage"), LINEAGE);
    InbreedingTab tab(fx.dir.filePath(QStringLiteral("base")));
    EXPECT_EQ(tab.status_label()->text(), QStringLiteral("Load a pedigree TXT to begin."));
    fx.open(fx.file(QStringLiteral("family.txt"), FAMILY));
    tab.on_load_pedigree();
    // FAMILY has nine lines, and 8 animals means its heading line is not taken for an animal. The
    // sires are S1 and S2, the dams D1 and D2.
    EXPECT_EQ(tab.status_label()->text(), QStringLiteral("Pedigree loaded | Animals=8 | sires=2 | dams=2 | sire lines=2"));
    // NOTHERE is not in the pedigree: it is counted as given and reported as missing, and the
    // other two boars stay usable.
    fx.open(fx.file(QStringLiteral("boars.txt"), "YY21A001\nL1\nNOTHERE\n"));
    tab.on_load_boars();
    EXPECT_EQ(tab.status_label()->text(), QStringLiteral("Boar IDs loaded: 3 given \u2192 2 matched (missing 1)"));
    fx.open(fx.file(QStringLiteral("sows.txt"), "YY21A002\nAYY21B\n"));
    tab.on_load_sows();
    tab.on_compute();
    EXPECT_EQ(tab.status_label()->text(), QStringLiteral("Computed 4 combinations."));

    const InbTableModel &model = *tab.model();
    // A fatal check, because the loops below index rows 0 to 3.
    ASSERT_EQ(model.rowCount(), 4);
    // Two boars by two sows, highest F first, with F half of r. YY21A001 and YY21A002 share both
    // parents: r 0.5, F 0.25. A half-sib pair shares one parent: r 0.25, F 0.125. L1 and YY21A002
    // share none, so their F is 0, yet both carry line Y1 and the note about the line is still
    // added. At equal F, L1 comes before YY21A001 although the boar file lists them the other way
    // round. Breeds are empty because this pedigree has no breed column.
    const QStringList expected[] = {
        {"1", "YY21A001", "", "", "Y1", "YY21A002", "", "", "Y1", "0.500000", "0.250000", "Do not mate (high inbreeding) | Same line!"},
        {"2", "L1", "", "", "Y1", "AYY21B", "", "", "Y2", "0.250000", "0.125000", "Do not mate (high inbreeding)"},
        {"3", "YY21A001", "", "", "Y1", "AYY21B", "", "", "Y2", "0.250000", "0.125000", "Do not mate (high inbreeding)"},
        {"4", "L1", "", "", "Y1", "YY21A002", "", "", "Y1", "0.000000", "0.000000", "Acceptable | Same line!"},
    };
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(model.row_texts(r), expected[r]) << r;
        EXPECT_EQ(model.data(model.index(r, 5), Qt::DisplayRole).toString(), expected[r][5]);
    }
    // The colour is read from columns 3 and 0, not from the advice column, so it is not confined
    // to the advice text. Red goes with the high inbreeding row, orange with the acceptable pair
    // that shares a line.
    EXPECT_EQ(model.data(model.index(0, 3), Qt::ForegroundRole).value<QColor>(), QColor(255, 80, 80));
    EXPECT_EQ(model.data(model.index(3, 0), Qt::ForegroundRole).value<QColor>(), QColor(255, 165, 0));
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("#"));
    EXPECT_EQ(model.headerData(2, Qt::Vertical).toString(), QStringLiteral("3"));
    EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);

    // Find is case-blind on either ID; Clear brings every row back.
    tab.find_edit()->setText(QStringLiteral("  yy21a00 "));
    // The text is trimmed and matches part of an ID: yy21a00 hits YY21A001 or YY21A002 in three
    // pairs and leaves out only L1 with AYY21B.
    tab.on_find();
    EXPECT_EQ(model.rowCount(), 3);
    tab.on_find_clear();
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_EQ(tab.status_label()->text(), QStringLiteral("Find cleared."));
    // Blanks alone count as no ID, so a message appears instead of a search that would match every
    // row.
    tab.find_edit()->setText(QStringLiteral("   "));
    tab.on_find();
    EXPECT_EQ(fx.seams.last_text(), QStringLiteral("Enter an ID."));

    // Visible rows to a workbook (extension in any case): sheet "Mating", styled advice.
    const QString xlsx = fx.dir.filePath(QStringLiteral("visible.XLSX"));
    fx.open(xlsx);
    tab.on_export_visible();
    EXPECT_EQ(fx.seams.last_text(), QStringLiteral("Saved."));
    // The suggested name ends in .xlsx whatever the user then picks; ALL stands where a chosen
    // breed would be named.
    EXPECT_EQ(fx.seams.file_requests.back().path, QStringLiteral("mating_inbreeding_ALL.xlsx"));
    const XlsxWorkbook book = read_xlsx(xlsx);
    ASSERT_EQ(book.sheets.size(), 1u);
    const XlsxSheet &sheet = book.sheets[0];
    EXPECT_EQ(sheet.name, QStringLiteral("Mating"));
    // Row 0 of the sheet holds the headings, so grid row r is sheet row r + 1. The first heading
    // is "No" here but "#" on screen, and the row numbers below it are written as text.
    EXPECT_EQ(xlsx_cell_text(sheet.cell(0, 0)), QStringLiteral("No"));
    EXPECT_EQ(sheet.cell(1, 0).type, XlsxCellType::Text);
    // Column 11 is the advice. Sheet row 1 is the full-sib pair, and sheet row 4 the acceptable
    // pair of one line; the workbook uses other shades than the grid does.
    const XlsxStyle red = sheet.style_of(sheet.cell(1, 11));
    EXPECT_TRUE(red.bold);
    EXPECT_EQ(red.font_color, QStringLiteral("FF0000"));
    EXPECT_EQ(red.fill_color, QStringLiteral("FFF0F0"));
    const XlsxStyle orange = sheet.style_of(sheet.cell(4, 11));
    EXPECT_EQ(orange.font_color, QStringLiteral("FF8C00"));
    EXPECT_EQ(orange.fill_color, QStringLiteral("FFF8F0"));
    // Column 10, the F value next to the advice, is not bold, so the bold type does not run
    // through the whole row.
    EXPECT_FALSE(sheet.style_of(sheet.cell(4, 10)).bold);
}

TEST(InbreedingTab, BreedFilterAppliesOnApplyAndExportAllIgnoresMinFAndTopN)
{
    Fixture fx;
    // A CSV pedigree asks which heading plays which role; this is the answer, with the role on the
    // left and the heading on the right. The plain TXT pedigrees of the other tests load without
    // it.
    fx.seams.mapping = ColumnMapping{{QStringLiteral("individual"), QStringLiteral("ID")},
                                     {QStringLiteral("sire"), QStringLiteral("Sire")},
                                     {QStringLiteral("dam"), QStringLiteral("Dam")},
                                     {QStringLiteral("breed"), QStringLiteral("Breed")}};
    InbreedingTab tab;
    fx.open(fx.file(QStringLiteral("ped.csv"), "ID,Sire,Dam,Breed\nYY21A001,S1,D1,yy\nYY21A002,S1,D1,YY\n"
                                                "AYY21B,S1,D2,Y\nL1,S2,D2,LL\nS1,0,0,\n"));
    tab.on_load_pedigree();
    EXPECT_EQ(tab.status_label()->text(), QStringLiteral("Pedigree loaded | Animals=5 | sires=2 | dams=2 | breeds=2"));
    // Three entries for two breeds: yy, YY and Y all count as Y, LL counts as L, and one further
    // entry comes on top. The empty breed of S1 adds none.
    ASSERT_EQ(tab.breed_combo()->count(), 3);
    fx.open(fx.file(QStringLiteral("boars.txt"), "YY21A001\nL1\n"));
    tab.on_load_boars();
    fx.open(fx.file(QStringLiteral("sows.txt"), "YY21A002\nAYY21B\n"));
    tab.on_load_sows();
    tab.on_compute();
    tab.breed_combo()->setCurrentText(QStringLiteral("Y"));
    EXPECT_EQ(tab.model()->rowCount(), 4); // nothing until Apply
    // Of the four pairs, breed Y keeps the two without L1, with F 0.25 and 0.125. A minimum of 0.2
    // drops the second, so one row is left, which a top 1 would allow as well.
    tab.min_f_spin()->setValue(0.2);
    tab.top_n_spin()->setValue(1);
    tab.apply_filter();
    ASSERT_EQ(tab.model()->rowCount(), 1);
    EXPECT_EQ(tab.status_label()->text(), QStringLiteral("Showing 1 rows."));

    const QString csv = fx.dir.filePath(QStringLiteral("all.csv"));
    fx.open(csv);
    tab.on_export_all();
    // Two rows although the grid shows one: the export keeps the breed filter but takes no notice
    // of the minimum F and the top N set above.
    EXPECT_EQ(fx.seams.last_text(), QStringLiteral("Saved (2 rows)."));
    EXPECT_EQ(fx.seams.file_requests.back().title, QStringLiteral("Save ALL results"));
    // The chosen breed goes into the suggested name. The answer given was a .csv path, and the
    // file is written as CSV, so the extension of the answer decides the format.
    EXPECT_EQ(fx.seams.file_requests.back().path, QStringLiteral("mating_inbreeding_all_Y.xlsx"));
    // The pair with F 0.125 stands ahead of the one with 0.25, so this export is not sorted by F
    // as the grid is. No lineage was loaded, and two empty lines do not count as the same line.
    EXPECT_EQ(read_all(csv),
              QByteArray("No,Sire_Ped,Sire_Notch,Sire_Breed,Sire_Line,Dam_Ped,Dam_Notch,Dam_Breed,Dam_Line,"
                         "Relationship_r,F_offspring,Advisory\r\n"
                         "1,YY21A001,,Y,,AYY21B,,Y,,0.250000,0.125000,Do not mate (high inbreeding)\r\n"
                         "2,YY21A001,,Y,,YY21A002,,Y,,0.500000,0.250000,Do not mate (high inbreeding)\r\n"));

    // Top N 0 shows every filtered pair.
    tab.top_n_spin()->setValue(0);
    // Both limits have to be lifted: with the minimum still at 0.2 the pair at 0.125 would stay
    // hidden even with top N at 0.
    tab.min_f_spin()->setValue(0.0);
    tab.apply_filter();
    EXPECT_EQ(tab.model()->rowCount(), 2);

    // Individual F: keys sorted, the breed filter applies through the pedigree's breeds.
    const QString ind = fx.dir.filePath(QStringLiteral("ind.txt"));
    fx.open(ind);
    tab.on_export_individual_F();
    EXPECT_EQ(fx.seams.last_text(), QStringLiteral("Saved (3 individuals)."));
    // L1 is left out as breed L and S1 because it has no breed. AYY21B comes first although it
    // stands third in the pedigree. Each F is 0, since the parents S1, D1 and D2 have no known
    // ancestors in common.
    EXPECT_EQ(read_all(ind), QByteArray("ID,Breed,F\r\nAYY21B,Y,0.000000\r\nYY21A001,Y,0.000000\r\nYY21A002,Y,0.000000\r\n"));
}

TEST(InbreedingTab, LoopOfAncestryKeepsEarlierPairsAndRefusesTheIndividualExport)
{
    Fixture fx;
    InbreedingTab tab;
    // ZA and ZB are each other's sire, so following their ancestors never ends.
    fx.open(fx.file(QStringLiteral("loop.txt"), "ZA,ZB,D1\nZB,ZA,D1\nK,S1,D2\n"));
    tab.on_load_pedigree();
    // With no boar or sow lists loaded, the pedigree's own sires and dams are paired: S1, ZA and
    // ZB with D1 and D2, six pairs in all. The two that remain are those of S1; the other four run
    // into the loop.
    tab.on_compute();
    EXPECT_EQ(fx.seams.messages.at(0).text, QStringLiteral("Recursion depth reached."));
    EXPECT_EQ(fx.seams.messages.at(0).kind, MessageKind::Warning);
    EXPECT_EQ(tab.status_label()->text(), QStringLiteral("Computed 2 combinations."));
    EXPECT_EQ(tab.model()->rowCount(), 2);

    const QString out = fx.dir.filePath(QStringLiteral("f.csv"));
    fx.open(out);
    tab.on_export_individual_F();
    // Unlike the compute, which keeps what it has, this export gives up as a whole and leaves no
    // file behind, not even a partial one.
    EXPECT_TRUE(fx.seams.last_text().startsWith(QStringLiteral("Save error: "))) << fx.seams.last_text().toStdString();
    EXPECT_FALSE(QFile::exists(out));
}

TEST(InbreedingTab, MessagesBeforeThereIsAnythingToWorkOn)
{
    Fixture fx;
    InbreedingTab tab;
    // No dialog answers are queued here: each of these calls has to end in a message of its own,
    // in this order, before it needs a path.
    tab.on_compute();
    tab.on_load_boars();
    tab.on_export_visible();
    tab.on_export_all();
    tab.on_export_individual_F();
    tab.on_mating_plan();
    const char *expected[] = {"Load a pedigree first.", "Load a pedigree first.", "Nothing to export.",
                              "Nothing to export.",     "Load a pedigree first.", "Run Compute first."};
    // Fatal, because the loop below reads messages by index and a shorter list would be read past
    // its end.
    ASSERT_EQ(fx.seams.messages.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(fx.seams.messages[i].text, QString::fromLatin1(expected[i]));

    fx.open(fx.dir.filePath(QStringLiteral("missing.txt")));
    tab.on_load_pedigree();
    EXPECT_TRUE(fx.seams.last_text().startsWith(QStringLiteral("Load error: ")));
    // A failed load must not leave the session looking as if it had a pedigree.
    EXPECT_FALSE(tab.session().has_pedigree());

    // The Julia switch changes nothing already loaded.
    fx.open(fx.file(QStringLiteral("p.txt"), "A,NA,0\n"));
    tab.on_load_pedigree();
    tab.julia_check()->setChecked(true);
    EXPECT_EQ(tab.status_label()->text(), QStringLiteral("Julia mode ON \u2014 reload files to apply."));
    // By default NA as a parent means unknown, so the file yields no sire. The switch alone does
    // not change that; the list stays empty until the same file is loaded again.
    EXPECT_TRUE(tab.session().sire_candidates().empty());
    fx.open(fx.dir.filePath(QStringLiteral("p.txt")));
    tab.on_load_pedigree();
    // With the switch on, NA is an ordinary ID and becomes a sire.
    EXPECT_EQ(tab.session().sire_candidates(), std::vector<std::string>{"NA"});
}

TEST(InbreedingTab, LoadComputeExportsAndPlanKeepTheWindowTurning)
{
    Fixture fx;
    InbreedingTab tab;
    // Attached before the first action, so that it is there for all five: load, compute, two
    // exports and the plan.
    EventLoopProbe probe(&tab);
    fx.seams.mapping = ColumnMapping{{QStringLiteral("individual"), QStringLiteral("animal")},
                                     {QStringLiteral("sire"), QStringLiteral("sire")},
                                     {QStringLiteral("dam"), QStringLiteral("dam")}};
    fx.open(fx.file(QStringLiteral("family.csv"), FAMILY));
    tab.on_load_pedigree();
    EXPECT_EQ(tab.status_label()->text(), QStringLiteral("Pedigree loaded | Animals=8 | sires=2 | dams=2"));
    tab.on_compute();
    EXPECT_EQ(tab.status_label()->text(), QStringLiteral("Computed 4 combinations."));
    const QString all = fx.dir.filePath(QStringLiteral("all.csv"));
    const QString f = fx.dir.filePath(QStringLiteral("f.csv"));
    const QString plan = fx.dir.filePath(QStringLiteral("plan.csv"));
    // All three save paths are queued at once, one for each of the three actions below, in the
    // order in which they run.
    for (const QString &path : {all, f, plan})
        fx.seams.file_answers.push_back(FileDialogAnswer{path, QString()});
    tab.on_export_all();
    tab.on_export_individual_F();
    EXPECT_EQ(tab.max_per_boar_spin()->value(), 0); // no limit: both sows would go to S1
    // With one mating per boar, the dams D1 and D2 need two different sires, hence two sires used.
    // None of the four founders are related, so both matings are recommended and none is marked as
    // caution.
    tab.max_per_boar_spin()->setValue(1);
    tab.on_mating_plan();
    EXPECT_EQ(fx.seams.last_text(),
              QStringLiteral("Mating plan saved: 2 recommended, 0 caution, 0 no valid sire.\nSires used: 2"));
    for (const QString &path : {all, f, plan})
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
    EXPECT_GE(probe.steps(), 8);
    EXPECT_EQ(probe.stalled(), 0);
    // No button may be enabled while a step runs; otherwise a click could start a second step
    // inside the first.
    EXPECT_EQ(probe.enabled_buttons_seen(), 0);
}

TEST(InbreedingTab, DecisionColumnsAreInViewAtTheWindowsSize)
{
    // Opened 1200 x 700 px by the console: "F_offspring" and "Advisory", what a mating is
    // decided on, must be seen whole without scrolling beside the pair's IDs, which are of
    // full length in the sample; headings break after "_".
    InbreedingTab tab;
    apply_cyber_theme(&tab);
    tab.fill_snapshot_sample();
    tab.resize(1200, 700);
    tab.show();
    // Lets the pending show, resize and layout events run; before that the header positions are
    // not the final ones.
    QCoreApplication::processEvents();
    QTableView *view = tab.grid_view();
    QHeaderView *header = view->horizontalHeader();
    // The checks below count columns back from the end: last is the advice, last - 1 the F value,
    // last - 2 the relationship.
    const int last = header->count() - 1;
    ASSERT_GT(last, 0);
    EXPECT_EQ(view->model()->headerData(last, Qt::Horizontal).toString(), QStringLiteral("Advisory"));
    EXPECT_EQ(view->model()->headerData(last - 1, Qt::Horizontal).toString(), QStringLiteral("F_\noffspring"));
    // Column 0 begins at the left edge, so the view has not been scrolled to bring the last
    // columns into sight.
    EXPECT_EQ(header->sectionViewportPosition(0), 0);
    EXPECT_EQ(view->model()->headerData(last - 4, Qt::Horizontal).toString(), QStringLiteral("Dam_\nBreed"));
    // This heading stays on one line, unlike the two checked above it.
    EXPECT_EQ(view->model()->headerData(last - 2, Qt::Horizontal).toString(), QStringLiteral("Relationship_r"));
    for (int column : {0, 1, last - 1, last})
        EXPECT_TRUE(sight_test::column_in_sight(*view, column));
    // The check on visibility is only worth something with IDs of real width, so the sample's pair
    // ID has to be 15 characters long.
    const QString pair_id = view->model()->index(0, 1).data().toString();
    EXPECT_EQ(pair_id.size(), 15) << pair_id.toStdString();
}

namespace {

// Pixels of `image` within `area` whose colour is `colour` give or take a little
// (antialiased text).
int pixels_like(const QImage &image, const QRect &area, const QColor &colour, int tolerance = 60)
{
    // The area is clipped to the image, so a rectangle reaching beyond it is harmless. The
    // differences of red, green and blue are added up and must stay below the tolerance: (10, 200,
    // 240) against #00d4ff gives 10 + 12 + 15 = 37 and counts at 60, but not at 12.
    int n = 0;
    for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y)
        for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) + std::abs(c.blue() - colour.blue()) < tolerance)
                ++n;
        }
    return n;
}

} // namespace

TEST(InbreedingTab, PinnedCopyLeavesTheCutColumnItsHeadingAndDrawsNoBrightLine)
{
    InbreedingTab tab;
    apply_cyber_theme(&tab);
    tab.fill_snapshot_sample();
    // Where the pinned copy cuts into a column depends on the window's width, so two widths are
    // tried.
    for (const int width : {1200, 1272}) {
        tab.resize(width, 700);
        tab.show();
        QCoreApplication::processEvents();
        QTableView *view = tab.grid_view();
        QTableView *pinned = nullptr;
        // The pinned copy is a table inside the table; it is told from other child tables by being
        // visible.
        for (QTableView *child : view->findChildren<QTableView *>())
            if (child->isVisible())
                pinned = child;
        ASSERT_NE(pinned, nullptr) << width;
        QHeaderView *header = view->horizontalHeader();
        // Both positions are relative to the view; their difference is the copy's left edge in
        // viewport coordinates, which the header's methods use. With the copy at 900 and the
        // viewport at 20, the edge is 880 and the cut column is the one holding pixel 879.
        const int edge = pinned->geometry().left() - view->viewport()->geometry().left();
        const int cut = header->logicalIndexAt(edge - 1);
        // logicalIndexAt gives -1 where there is no section, which would be useless as a column
        // below.
        ASSERT_GE(cut, 0);
        // The part of the cut heading still in sight, from the start of its section to the edge: a
        // section starting at 800 with the edge at 880 leaves 80 pixels.
        const QRect visible(header->sectionViewportPosition(cut), 0, edge - header->sectionViewportPosition(cut),
                            header->height());
        ASSERT_GT(visible.width(), 20) << width;
        // The heading's letters (accent colour) are in the part of its section in sight.
        const QImage heading = header->viewport()->grab().toImage();
        EXPECT_GT(pixels_like(heading, visible, QColor(QStringLiteral("#00d4ff"))), 20)
            << width << " column " << cut;
        // Down the rows the copy's edge is a grid line, not the accent colour.
        const QImage rows = view->grab().toImage();
        // This image is of the whole view, not of the viewport, so the copy's position is used
        // here without subtracting the viewport's.
        const int x = pinned->geometry().left();
        // Two pixels wide across the edge, starting 4 pixels below the header, whose
        // accent-coloured letters would otherwise be counted.
        const QRect line(x, header->height() + 4, 2, view->viewport()->height() - 8);
        EXPECT_EQ(pixels_like(rows, line, QColor(QStringLiteral("#00d4ff"))), 0) << width;
    }
}

TEST(InbreedingTab, MatingPlanButtonLooksDisabledWhileAStepRuns)
{
    InbreedingTab tab;
    apply_cyber_theme(&tab);
    tab.resize(1200, 700);
    tab.show();
    QCoreApplication::processEvents();
    QPushButton *plan = nullptr;
    for (QPushButton *b : tab.findChildren<QPushButton *>())
        if (b->text() == QStringLiteral("Mating Plan"))
            plan = b;
    ASSERT_NE(plan, nullptr);
    // The middle half in each direction keeps border and corners out. For a button of 120 x 32
    // this is 60 x 16 = 960 pixels, of which more than 480 must be green.
    const QRect middle(plan->width() / 4, plan->height() / 4, plan->width() / 2, plan->height() / 2);
    // Has to be grabbed before the button is disabled, as grab() paints the current state.
    const QImage enabled = plan->grab().toImage();
    EXPECT_GT(pixels_like(enabled, middle, QColor(QStringLiteral("#2c5530"))), middle.width() * middle.height() / 2);
    plan->setEnabled(false); // as every button of the window is while a step runs
    const QImage disabled = plan->grab().toImage();
    // The tolerance is narrower here because the disabled text is itself close to the green:
    // #444d56 and #2c5530 differ by 24 + 8 + 38 = 70, so blended letter edges could fall within
    // the usual 60.
    EXPECT_EQ(pixels_like(disabled, middle, QColor(QStringLiteral("#2c5530")), 12), 0); // no green fill
    EXPECT_GT(pixels_like(disabled, middle, QColor(QStringLiteral("#444d56"))), 10); // the disabled text
}
