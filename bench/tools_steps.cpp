// The tool windows' long steps at the sizes the staff have, driven through the tools'
// logic without a window. Prints "<tool> <step> <rows> <seconds> s <peak MiB> MiB" per
// step; the peak is the resident-set high-water mark during the step.
//   tools_steps PEDIGREE.csv WORK_DIR [TOOL,...]   (default: every tool)
#include "mating/mating_import.h"
#include "core/xlsx_writer.h"
#include "tools/ai_center/aic_data.h"
#include "tools/ai_center/aic_html_report.h"
#include "tools/ai_center/aic_pdf_report.h"
#include "tools/ai_center/aic_radar.h"
#include "tools/boar_usage/batch_data.h"
#include "tools/boar_usage/boar_data.h"
#include "tools/boar_usage/usage_export.h"
#include "tools/carcass_grade/grade_files.h"
#include "tools/carcass_grade/grade_report.h"
#include "tools/carcass_grade/grade_store.h"
#include "kinship/inbreeding_session.h"
#include "tools/intact_male/intact_male_lists.h"
#include "tools/intact_male/recommendation.h"
#include "tools/intact_male/results_workbook.h"

#include <QApplication>
#include <QBuffer>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>

using namespace quellin;

namespace {

// Reads the process's high-water mark from Linux's status file, where it is given in kB, and
// converts it to MiB. The result is 0 when the file or the entry cannot be found, so a zero in the
// output means no measurement.
double peak_mib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    // A match at position 0 means the line starts with the label. The six characters of the label
    // are cut off, and stod skips the blanks before the number and stops at the unit after it.
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0.0;
}

// Writing 5 to this Linux file sets the high-water mark back to the memory resident now. Data kept
// from earlier steps therefore still counts towards the next step's peak. The temporary stream
// closes at the end of the statement, which is what sends the byte out.
void reset_peak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// `rows` is read after the work, which may count them.
void step(const char *tool, const char *name, const std::size_t &rows, const std::function<void()> &work)
{
    // The mark is reset before the clock starts, and the elapsed time is taken before the status
    // file is read, so neither the reset nor the reading adds to the step's seconds.
    reset_peak();
    QElapsedTimer t;
    t.start();
    work();
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    std::printf("%s %s %zu %.3f s %.0f MiB\n", tool, name, rows, seconds, peak_mib());
    // Flushed at once so that finished steps show while a later one is still running, and are kept
    // if it ends the program.
    std::fflush(stdout);
}

XlsxCell text(const QString &t)
{
    return XlsxCell::text_cell(t);
}

// Starts a sheet whose first row holds the headings; callers append their data rows below it in
// the same column order.
XlsxSheet sheet(const QStringList &headings)
{
    XlsxSheet s;
    std::vector<XlsxCell> row;
    for (const QString &h : headings)
        row.push_back(text(h));
    s.append_row(std::move(row));
    return s;
}

// The sheet is taken by value so that callers can move a large one in, rather than hold two copies
// while the workbook is written.
void save_book(const QString &path, XlsxSheet s)
{
    XlsxWorkbook book;
    book.sheets.push_back(std::move(s));
    write_xlsx(path, book);
}

// Pads the number with zeros to six digits: prefix B and 7 give B000007. A longer number is not
// cut. The files refer to the same animal by building its name here from the same prefix and
// number.
QString id(const char *prefix, int n)
{
    return QStringLiteral("%1%2").arg(QString::fromLatin1(prefix)).arg(n, 6, 10, QLatin1Char('0'));
}

// ---- inputs of the sizes the staff work with ------------------------------------------

struct Herd {
    std::vector<std::string> sires, dams; // the pedigree's, newest last
};

// Writes the last n names, one per line. With 1000 names and n = 300 the loop starts at 700.
// Taking the smaller of n and the size keeps the unsigned subtraction from wrapping, so a short
// list is written whole.
void write_id_list(const QString &path, const std::vector<std::string> &ids, std::size_t n)
{
    QByteArray text;
    for (std::size_t i = ids.size() - std::min(n, ids.size()); i < ids.size(); ++i)
        text += QByteArray::fromStdString(ids[i]) + '\n';
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
}

// Builds 100000 matings spread over the 366 days of 2024, among up to 300 boars and 40000 sows.
// The count must agree with the row number that boar_usage prints for its loading step.
void write_mating_records(const QString &path, std::mt19937 &rng)
{
    XlsxSheet s = sheet({QStringLiteral("Mating Date"), QStringLiteral("Boar ID"), QStringLiteral("Sow ID"),
                         QStringLiteral("Breed")});
    const char *breeds[] = {"YY", "LL", "DD"};
    const QDate first(2024, 1, 1);
    for (int i = 0; i < 100000; ++i) {
        const int boar = int(rng() % 300);
        // The breed follows from the boar's number, so a boar has the same breed in all its
        // matings; boar 4 is LL each time.
        s.append_row({text(first.addDays(int(rng() % 366)).toString(Qt::ISODate)), text(id("B", boar)),
                      text(id("S", int(rng() % 40000))), text(QString::fromLatin1(breeds[boar % 3]))});
    }
    save_book(path, std::move(s));
}

// Writes two lists that belong together: the selection list holds an index for each sow and sire
// that the due list can name. Changing the 5000 sows or 300 sires in one half requires the same
// change in the other.
void write_due_and_selection(const QString &due, const QString &selection, std::mt19937 &rng)
{
    XlsxSheet d = sheet({QStringLiteral("Sow Pedigree ID"), QStringLiteral("Sow Ear Notch"), QStringLiteral("Parity"),
                         QStringLiteral("Semen Pedigree ID"), QStringLiteral("Semen Ear Notch"),
                         QStringLiteral("Mating Date"), QStringLiteral("Due Date"), QStringLiteral("Breed")});
    const QDate first(2025, 1, 6);
    for (int i = 0; i < 5000; ++i) {
        // Due dates run from 6 January 2025 to 4 January 2026, as the draw adds 0 to 363 days. The
        // mating date in the same row is counted back 114 days from it.
        const QDate due_date = first.addDays(int(rng() % 364));
        d.append_row({text(id("SOW", i)), text(QStringLiteral("N%1").arg(i)), XlsxCell::number_cell(1 + i % 6),
                      text(id("SIRE", int(rng() % 300))), text(QStringLiteral("E%1").arg(i % 300)),
                      text(due_date.addDays(-114).toString(Qt::ISODate)), text(due_date.toString(Qt::ISODate)),
                      text(i % 3 ? QStringLiteral("Y") : QStringLiteral("L"))});
    }
    save_book(due, std::move(d));
    XlsxSheet s = sheet({QStringLiteral("animal"), QStringLiteral("Index"), QStringLiteral("end_date"),
                         QStringLiteral("test_week")});
    std::normal_distribution<double> index(100.0, 15.0);
    for (int i = 0; i < 20109; ++i) {
        // The first 5000 rows are the due list's sows, the next 300 its sires, and the rest
        // animals that it does not mention. Row 5007 becomes SIRE000007, while row 5300 becomes
        // X005300.
        const QString animal = i < 5000 ? id("SOW", i) : i < 5300 ? id("SIRE", i - 5000) : id("X", i);
        s.append_row({text(animal), XlsxCell::number_cell(index(rng)), text(QDate(2024, 1, 1).addDays(i % 300).toString(Qt::ISODate)),
                      text(QStringLiteral("2024%1").arg(1 + i % 52, 2, 10, QLatin1Char('0')))});
    }
    save_book(selection, std::move(s));
}

// Writes the two files that the merge joins on the ear notch. Each pass adds one row to both with
// the same notch, so all 3000 rows find their partner.
void write_ai_center_files(const QString &file1, const QString &file2, std::mt19937 &rng)
{
    XlsxSheet a = sheet({QStringLiteral("AI_Center"), QStringLiteral("Ear_Notch")});
    XlsxSheet b = sheet({QStringLiteral("Ear_Notch"), QStringLiteral("Pedigree_Number"), QStringLiteral("Birth_Date"),
                         QStringLiteral("bf_bv"), QStringLiteral("D90_bv"), QStringLiteral("loin_bv"),
                         QStringLiteral("nba_bv"), QStringLiteral("std_bv"), QStringLiteral("Index")});
    const char *centers[] = {"KESTRANO", "Dong Nai AI", "Ha Nam Stud", "Binh Duong", "Tay Ninh"};
    std::normal_distribution<double> z(0.0, 1.0);
    for (int i = 0; i < 3000; ++i) {
        const QString ear = QStringLiteral("YY24A%1").arg(60000 + i);
        // Centers are dealt out in turn, giving each of the five 600 animals; the one-center step
        // relies on this share for its row count.
        a.append_row({text(QString::fromLatin1(centers[i % 5])), text(ear)});
        // Adding 100000 makes the number six digits long already, so no padding zeros appear in
        // these pedigree numbers.
        b.append_row({text(ear), text(id("YY2407KRD", 100000 + i)),
                      text(QDate(2023, 1, 1).addDays(i % 500).toString(Qt::ISODate)), XlsxCell::number_cell(0.3 * z(rng)),
                      XlsxCell::number_cell(z(rng)), XlsxCell::number_cell(0.05 * z(rng)),
                      XlsxCell::number_cell(0.2 * z(rng)), XlsxCell::number_cell(0.05 * z(rng)),
                      XlsxCell::number_cell(150 + 12 * z(rng))});
    }
    save_book(file1, std::move(a));
    save_book(file2, std::move(b));
}

// ---- the tools' steps ------------------------------------------------------------------

void inbreeding(const QString &pedigree, const QString &work)
{
    InbreedingSession session(work);
    // Filled inside the step below. It is passed by reference, so the printed row count is the one
    // found during loading and not the zero it starts with.
    std::size_t animals = 0;
    step("inbreeding", "load_pedigree", animals, [&] {
        const Table table = read_table_file(pedigree);
        animals = table.row_count();
        PedigreeFile file = read_pedigree_table(
            table, PedigreeColumns{QStringLiteral("animal"), QStringLiteral("sire"), QStringLiteral("dam"), QStringLiteral("brd")},
            session.null_tokens());
        session.load_pedigree(std::move(file));
    });
    const QString boars = QDir(work).filePath(QStringLiteral("boars.txt"));
    const QString sows = QDir(work).filePath(QStringLiteral("sows.txt"));
    // The candidates come from the loaded pedigree, so these lists can only be written after the
    // first step. A small pedigree gives fewer names than the 300 and 5000 printed as row counts
    // further down.
    write_id_list(boars, session.sire_candidates(), 300);
    write_id_list(sows, session.dam_candidates(), 5000);
    step("inbreeding", "load_boar_and_sow_ids", 5300, [&] {
        // Runs the same loading for boars and sows, with the flag telling the session which side
        // the names belong to. The old names of that side are cleared before the new ones go in.
        for (const auto &[path, is_boar] : {std::pair{boars, true}, std::pair{sows, false}}) {
            IdListFile list;
            list.ids = read_id_txt(path, session.null_tokens());
            session.clear_id_maps(is_boar);
            session.load_ids(is_boar, std::move(list));
        }
    });
    step("inbreeding", "compute", 300 * 5000, [&] { session.compute(); });
    // Kept for all the remaining steps, which read the computed pairs through it. Its size is the
    // number of pairs really held, unlike the nominal 300 * 5000 of the step before.
    const auto pairs = session.computed();
    step("inbreeding", "apply_filter", pairs->size(), [&] {
        PairFilter filter;
        filter.breed = ALL_BREEDS;
        filter.top_n = 2000;
        filter.sort_desc = true;
        // The filtered pairs are dropped, because this step exists for its time and memory alone.
        filter_pairs(*pairs, filter);
    });
    step("inbreeding", "export_all_csv", pairs->size(), [&] {
        write_pair_export(QDir(work).filePath(QStringLiteral("all.csv")), *pairs, pairs_of_breed(*pairs, ALL_BREEDS), true);
    });
    step("inbreeding", "export_individual_f_csv", animals, [&] {
        write_individual_F(QDir(work).filePath(QStringLiteral("individual_f.csv")), session.individual_F(ALL_BREEDS));
    });
    const QHash<QString, double> index = read_selection_index(work);
    // Plans once with the limit 0 and once with 25, under different step names. Both passes write
    // plan.xlsx, so the file left behind is the second one.
    for (const int limit : {0, 25}) {
        // Declared outside the step because the message printed afterwards needs it.
        MatingPlan plan;
        step("inbreeding", limit ? "mating_plan_max25_xlsx" : "mating_plan_xlsx", 5000, [&] {
            plan = make_mating_plan(*pairs, ALL_BREEDS, index, limit);
            write_mating_plan(QDir(work).filePath(QStringLiteral("plan.xlsx")), *pairs, plan);
        });
        // The message may span several lines; joining them and starting with a hash keeps it to
        // one line that cannot be mistaken for a step's result.
        std::printf("# %s\n", qPrintable(mating_plan_message(plan).replace(QLatin1Char('\n'), QLatin1String(" | "))));
    }
}

Table read_mating_records(const QString &path)
{
    // Headings are normalized first and made unique second, so that each name in the mapping below
    // can point to a single column.
    Table source = make_headings_unique(normalize_headers(read_first_sheet_as_text(path)));
    const ColumnMapping mapping{{QStringLiteral("mating"), QStringLiteral("Mating Date")},
                                {QStringLiteral("boar"), QStringLiteral("Boar ID")},
                                {QStringLiteral("sow"), QStringLiteral("Sow ID")},
                                {QStringLiteral("breed"), QStringLiteral("Breed")}};
    return build_mating_table(source, mapping);
}

// Loads the records once and gives the same table to the usage summary and to the batch summary,
// so both are timed on equal input. Each export reads the result of the run before it and cannot
// be moved ahead of it.
void boar_usage(const QString &records_path, const QString &work)
{
    Table records;
    step("boar_usage", "load_records", 100000, [&] { records = read_mating_records(records_path); });
    BoarData usage;
    step("boar_usage", "run_summary", records.row_count(), [&] {
        usage.set_base(records);
        usage.run_clean_and_summarize();
    });
    step("boar_usage", "export_xlsx", usage.summary.row_count(), [&] {
        write_table_workbook(dates_as_text(usage.summary), QStringLiteral("Boar Usage"),
                             QDir(work).filePath(QStringLiteral("usage.xlsx")));
    });
    step("boar_usage", "export_pdf", usage.summary.row_count(), [&] {
        write_pdf_report(usage_report_html(QStringLiteral("Sowtrel - Boar Usage Monitor"), usage.summary,
                                           ReportHighlight{QStringLiteral("Usage Count"), 30}),
                         QDir(work).filePath(QStringLiteral("usage.pdf")));
    });
    BatchData batch;
    step("boar_usage_batch", "run", records.row_count(), [&] {
        batch.set_base(records);
        batch.run();
    });
    step("boar_usage_batch", "export_pdf", batch.aggregation.row_count(), [&] {
        write_pdf_report(usage_report_html(QStringLiteral("Sowtrel - Boar Usage by Batch"), batch.aggregation),
                         QDir(work).filePath(QStringLiteral("batch.pdf")));
    });
}

// The due list and the selection map are loaded in separate steps and meet in the compute step.
// Both tables live outside the steps, since each lambda fills what the next one reads.
void intact_male(const QString &due_path, const QString &selection_path, const QString &work)
{
    Table due;
    step("intact_male", "load_due_list", 5000, [&] {
        const Table source = read_list_file(due_path);
        const ColumnMapping mapping{
            {QStringLiteral("sow_ped"), QStringLiteral("Sow Pedigree ID")}, {QStringLiteral("sow_notch"), QStringLiteral("Sow Ear Notch")},
            {QStringLiteral("parity"), QStringLiteral("Parity")}, {QStringLiteral("semen_ped"), QStringLiteral("Semen Pedigree ID")},
            {QStringLiteral("semen_notch"), QStringLiteral("Semen Ear Notch")}, {QStringLiteral("mating_date"), QStringLiteral("Mating Date")},
            {QStringLiteral("due_date"), QStringLiteral("Due Date")}, {QStringLiteral("breed"), QStringLiteral("Breed")}};
        due = build_due_list(source, mapping);
    });
    SelectionMap map;
    // The count is the number of rows that write_due_and_selection puts in the list; change the
    // two together.
    step("intact_male", "load_selection_list", 20109, [&] {
        const Table source = read_list_file(selection_path);
        map = build_selection_map(source, {{QStringLiteral("animal"), QStringLiteral("animal")},
                                           {QStringLiteral("index"), QStringLiteral("Index")},
                                           {QStringLiteral("end_date"), QStringLiteral("end_date")},
                                           {QStringLiteral("test_week"), QStringLiteral("test_week")}});
    });
    Recommendation rec;
    step("intact_male", "compute", due.row_count(),
         [&] { rec = compute_recommendations(due, map, QDate(2025, 1, 1), QDate(2025, 12, 31)); });
    step("intact_male", "export_xlsx", rec.results.row_count(), [&] {
        // The breed filter is part of the timed export, and its results and summary are what the
        // workbook is made from.
        const BreedFilter kept = filter_by_breed(rec.results, rec.summary, QStringLiteral("All"));
        write_xlsx(QDir(work).filePath(QStringLiteral("intact.xlsx")), results_workbook(kept.results, kept.summary));
    });
}

// The merged table, the centers and the trait names made at the start are shared by three report
// steps. Each report computes its own center summary and radars inside the step, so the times can
// be compared without regard to their order.
void ai_center(const QString &file1, const QString &file2, const QString &work)
{
    Table merged;
    // The numeric list is handed over empty to aic_prepare_file2 and read after the step to choose
    // the traits, so the loading has to come first.
    std::vector<std::string> centers, numeric;
    step("ai_center", "load_and_merge", 3000, [&] {
        const Table df1 = aic_prepare_file1(aic_read_any_table(file1), "AI_Center", "Ear_Notch");
        const Table df2 = aic_prepare_file2(aic_read_any_table(file2), "Ear_Notch", "Pedigree_Number", "Birth_Date", numeric);
        merged = aic_merge(df1, df2);
        centers = aic_centers_of(merged);
    });
    const std::vector<std::string> traits = aic_default_traits(merged, numeric);
    // The radars are drawn on the interface thread before the report's worker starts;
    // they are timed with the report.
    step("ai_center", "export_pdf", merged.row_count(), [&] {
        const AicCenterSummary summary = aic_compute_center_summary(merged, traits);
        // Pictures are drawn for the report's centers before the writer is called. The writer's
        // callback only looks them up and saves them, and at() throws if it asks for a center that
        // was not drawn.
        std::map<std::string, QImage> radars;
        for (const std::string &c : aic_report_centers(centers, "All"))
            radars.emplace(c, aic_render_radar_image(summary, AicRadarKind::Pdf, c));
        AicPdfInput in;
        // The input holds a pointer to the table and a callback that refers to the local pictures;
        // both must stay alive until the writer returns, as they do here.
        in.merged = &merged;
        in.centers = centers;
        in.center = "All";
        in.traits = traits;
        in.write_radar = [&radars](const std::string &c, const QString &png) { radars.at(c).save(png, "PNG"); };
        aic_write_pdf_report(QDir(work).filePath(QStringLiteral("aic.pdf")), in);
    });
    // The row count is one center's share: 3000 merged rows over five centers make 600. Taking the
    // first center requires that the merge found at least one.
    step("ai_center", "export_pdf_one_center", merged.row_count() / 5, [&] {
        const AicCenterSummary summary = aic_compute_center_summary(merged, traits);
        const QImage radar = aic_render_radar_image(summary, AicRadarKind::Pdf, centers.front());
        AicPdfInput in;
        in.merged = &merged;
        in.centers = centers;
        in.center = centers.front();
        in.traits = traits;
        // The center's name is ignored because this report covers one center and a single picture
        // serves it.
        in.write_radar = [&radar](const std::string &, const QString &png) { radar.save(png, "PNG"); };
        aic_write_pdf_report(QDir(work).filePath(QStringLiteral("aic_one.pdf")), in);
    });
    step("ai_center", "export_html", merged.row_count(), [&] {
        const AicCenterSummary summary = aic_compute_center_summary(merged, traits);
        // The web report takes its pictures as base64 text instead of PNG files, so the encoding
        // is done here and counted in the step's time.
        std::map<std::string, QString> radars;
        for (const std::string &c : aic_report_centers(centers, "All"))
            radars.emplace(c, aic_image_base64(aic_render_radar_image(summary, AicRadarKind::HtmlCenter, c)));
        const QString all = aic_image_base64(aic_render_radar_image(summary, AicRadarKind::HtmlAll, "All", centers));
        AicReportInput in;
        in.merged = &merged;
        in.centers = centers;
        in.center = "All";
        in.traits = traits;
        // Hands back the text prepared above and ignores the list in the second argument; nothing
        // is drawn while the report is being written.
        in.center_radar = [&radars](const std::string &c, const std::vector<std::string> &) { return radars.at(c); };
        in.all_radar = [&all](const std::vector<std::string> &, const std::vector<std::string> &) { return all; };
        aic_write_html_report(QDir(work).filePath(QStringLiteral("aic.html")), in);
    });
}

// Makes 20000 carcasses in memory, then times saving them, reading them back as a report, and
// exporting the report. The rows are built outside the steps, so only the tool's own work is
// measured.
void carcass_grade(const QString &work, std::mt19937 &rng)
{
    const QString db = QDir(work).filePath(QStringLiteral("grade.db"));
    // Starts from no database, so that the save is timed without rows left by an earlier run.
    QFile::remove(db);
    std::vector<StoredCarcass> rows;
    const QString farm = QStringLiteral("농장A");
    std::normal_distribution<double> weight(88.0, 6.0), backfat(20.0, 4.0);
    const char *grades[] = {"1+", "1", "2", "등외"};
    for (int i = 0; i < 20000; ++i) {
        StoredCarcass c;
        c.farm_name = farm;
        // The house changes after each full round of 360 dates: rows 0 to 359 get the second name,
        // rows 360 to 719 the first. Each date thus has carcasses from both houses.
        c.slaughterhouse = (i / 360) % 2 ? QStringLiteral("도축장1") : QStringLiteral("도축장2");
        c.slaughter_date = QDate(2024, 1, 1).addDays(i % 360).toString(Qt::ISODate);
        c.carcass_type = QStringLiteral("탕박");
        c.pig_id = QString::number(i);
        c.sex = i % 2 ? QStringLiteral("거세") : QStringLiteral("암");
        c.carcass_weight = weight(rng);
        c.backfat = backfat(rng);
        // Decoded as UTF-8 because one of the grades is Korean text, which the Latin-1 conversion
        // used elsewhere would garble.
        c.grade = QString::fromUtf8(grades[rng() % 4]);
        rows.push_back(c);
    }
    // Lists the same 360 days that the rows use, 1 January to 25 December 2024. A change to the
    // 360 above has to be made here too.
    QStringList dates;
    for (int d = 0; d < 360; ++d)
        dates << QDate(2024, 1, 1).addDays(d).toString(Qt::ISODate);
    step("carcass_grade", "store_save", rows.size(), [&] {
        // The counts are not used; the query is run for its cost, which is timed together with the
        // save.
        count_rows_by_date(db, farm, dates);
        save_carcasses(db, farm, {}, rows);
    });
    // Kept outside the step because its group count is printed and its rows are exported
    // afterwards.
    GradeReport report;
    step("carcass_grade", "report", rows.size(), [&] {
        // The year is the one in which all the rows were dated, and the two open filters leave the
        // rest unrestricted, so the report covers the whole store.
        const std::vector<ReportCarcass> carcasses =
            read_carcasses(db, ReportFilter{farm, QStringLiteral("2024"), std::nullopt, std::nullopt});
        report = build_grade_report(carcasses, farm, QStringLiteral("2024"), ALL_CHOICE, ALL_CHOICE);
    });
    std::printf("# report groups: %zu\n", report.rows.size());
    step("carcass_grade", "report_xlsx", report.rows.size(), [&] {
        write_report_xlsx(QDir(work).filePath(QStringLiteral("report.xlsx")), report_headers(), report.rows,
                          QStringLiteral("summary"));
    });
}

} // namespace

int main(int argc, char **argv)
{
    // Created before the arguments are counted, since Qt removes its own options, such as
    // -platform offscreen, from argc and argv. The radar pictures and PDF reports also need the
    // application object to exist.
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: tools_steps PEDIGREE.csv WORK_DIR\n");
        return 2;
    }
    const QString pedigree = QString::fromLocal8Bit(argv[1]);
    const QString work = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(work);
    // A fixed seed makes the generated inputs repeatable. The generator is shared in sequence, so
    // when input files are already present their draws are skipped and the carcass rows come out
    // different from those of a first run.
    std::mt19937 rng(20261218);
    const QDir dir(work);
    const QString records = dir.filePath(QStringLiteral("mating_records.xlsx"));
    const QString due = dir.filePath(QStringLiteral("due_list.xlsx"));
    const QString selection = dir.filePath(QStringLiteral("selection_list.xlsx"));
    const QString file1 = dir.filePath(QStringLiteral("aic_file1.xlsx"));
    const QString file2 = dir.filePath(QStringLiteral("aic_file2.xlsx"));
    if (!QFile::exists(records))
        write_mating_records(records, rng);
    // One file stands for the pair: the selection list is saved after the due list, so its
    // presence shows that both were written. The check on the second AI center file works the same
    // way. To renew a pair, delete the file that is tested.
    if (!QFile::exists(selection))
        write_due_and_selection(due, selection, rng);
    if (!QFile::exists(file2))
        write_ai_center_files(file1, file2, rng);

    // Without a third argument the list is empty and every tool runs. Names must match those used
    // below exactly; boar_usage also covers the batch steps, although their lines carry another
    // name.
    const QStringList only = argc > 3 ? QString::fromLocal8Bit(argv[3]).split(QLatin1Char(',')) : QStringList();
    auto wanted = [&only](const char *tool) { return only.isEmpty() || only.contains(QString::fromLatin1(tool)); };
    if (wanted("inbreeding"))
        inbreeding(pedigree, work);
    if (wanted("boar_usage"))
        boar_usage(records, work);
    if (wanted("intact_male"))
        intact_male(due, selection, work);
    if (wanted("ai_center"))
        ai_center(file1, file2, work);
    if (wanted("carcass_grade"))
        carcass_grade(work, rng);
    return 0;
}
