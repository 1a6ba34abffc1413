// Files and the grade store of the analysis sheet.
#include "tools/carcass_grade/base_grade_analysis_widget.h"

#include "common/busy_step.h"
#include "common/file_dialogs.h"
#include "common/message_boxes.h"
#include "core/atomic_file.h"
#include "tools/carcass_grade/grade_files.h"
#include "tools/carcass_grade/grade_prompts.h"
#include "tools/carcass_grade/grade_save.h"
#include "tools/carcass_grade/grade_store.h"
#include "tools/carcass_grade/grading.h"

#include <QFileInfo>
#include <QTableWidget>

namespace quellin {

namespace {

// All Files lets the user pick or type a name with another extension, so load_data and save_data
// check the suffix themselves.
const QString SHEET_FILTER = QStringLiteral("CSV/Excel Files (*.csv *.xlsx);;All Files (*)");
const QString EXCEL_FILTER = QStringLiteral("Excel Files (*.xlsx);;All Files (*)");
const QString WARNING_TITLE = QStringLiteral("경고");
const QString ERROR_TITLE = QStringLiteral("오류");

// Puts the fixed heading on the first line and the exception's own text, read as UTF-8, on the
// next.
QString error_text(const QString &head, const std::exception &e)
{
    return head + QLatin1Char('\n') + QString::fromUtf8(e.what());
}

// Adds the suffix only where there is none: report becomes report.csv, and report.xlsx stays. A
// name such as farm.v2 counts as having the suffix v2 and is left alone, so save_data then refuses
// it.
QString with_default_suffix(const QString &path, const QString &suffix)
{
    return QFileInfo(path).suffix().isEmpty() ? path + suffix : path;
}

} // namespace

// Reads into a local list first and touches the sheet only at set_rows. Cancelling, a wrong suffix
// or a failed read therefore leaves the present rows in place.
void BaseGradeAnalysisWidget::load_data()
{
    const QString path = get_open_file_name(this, QStringLiteral("데이터 불러오기"), QString(), SHEET_FILTER);
    if (path.isEmpty())
        return;
    // Lower case, so that a name ending in .XLSX is accepted too.
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext != QLatin1String("csv") && ext != QLatin1String("xlsx")) {
        show_warning(this, QStringLiteral("CSV 또는 XLSX 파일만 지원합니다."), WARNING_TITLE);
        return;
    }
    std::vector<QStringList> rows;
    try {
        run_busy_step(this, QStringLiteral("불러오는 중..."), [&] {
            rows = ext == QLatin1String("csv") ? read_sheet_csv(path) : read_sheet_xlsx(path);
        });
    } catch (const std::exception &e) {
        show_critical(this, error_text(ext == QLatin1String("csv") ? QStringLiteral("CSV 읽기 실패:")
                                                                   : QStringLiteral("XLSX 읽기 실패:"),
                                       e),
                      ERROR_TITLE);
        return;
    }
    set_rows(rows);
    // A file without rows still replaces the sheet, but there is nothing to check.
    if (!rows.empty())
        _post_load_validation();
}

// Checks the texts as they stand in the table, so it must run after set_rows. If the user declines
// to go on, all loaded rows are removed; the rows from before the load are already gone by then.
void BaseGradeAnalysisWidget::_post_load_validation()
{
    const LoadIssues issues = check_loaded_rows(table_texts());
    if (!issues.any())
        return;
    if (!prompt_continue_load(this, load_issues_text(issues)))
        table_->setRowCount(0);
}

void BaseGradeAnalysisWidget::save_data()
{
    const FileDialogAnswer answer = get_save_file_name(this, QStringLiteral("데이터 저장"), QString(), SHEET_FILTER);
    if (answer.path.isEmpty())
        return;
    // The suffix is completed before it is examined, so a bare name is saved as CSV.
    const QString path = with_default_suffix(answer.path, QStringLiteral(".csv"));
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("csv")) {
        try {
            // Takes the texts out of the table before the busy step, so the writer works on its
            // own copy and not on the widget.
            const auto texts = table_texts();
            run_busy_step(this, QStringLiteral("저장 중..."), [&] { write_sheet_csv(path, texts); });
        } catch (const std::exception &e) {
            show_critical(this, error_text(QStringLiteral("CSV 저장 실패:"), e), ERROR_TITLE);
        }
    } else if (ext == QLatin1String("xlsx")) {
        try {
            const auto texts = table_texts();
            run_busy_step(this, QStringLiteral("저장 중..."), [&] { write_sheet_xlsx(path, texts); });
        } catch (const std::exception &e) {
            show_critical(this, error_text(QStringLiteral("XLSX 저장 실패:"), e), ERROR_TITLE);
        }
    } else {
        show_warning(this, QStringLiteral("CSV 또는 XLSX 파일만 지원합니다."), WARNING_TITLE);
    }
}

void BaseGradeAnalysisWidget::save_template_xlsx()
{
    const FileDialogAnswer answer = get_save_file_name(this, QStringLiteral("엑셀 템플릿 저장"),
                                                       QStringLiteral("pig_carcass_template.xlsx"), EXCEL_FILTER);
    if (answer.path.isEmpty())
        return;
    try {
        write_template_xlsx(with_default_suffix(answer.path, QStringLiteral(".xlsx")));
    } catch (const std::exception &e) {
        show_critical(this, error_text(QStringLiteral("엑셀 템플릿 저장 실패:"), e), ERROR_TITLE);
    }
}

// Works in stages: valid rows, farm, dates, conflicts with stored data, then the write. Each stage
// can end the save, and the database is written only in the last one.
void BaseGradeAnalysisWidget::save_to_db()
{
    if (!db_path_)
        return;
    const std::vector<GradeRow> rows = read_records_from_table();
    if (rows.empty()) {
        show_warning(this, QStringLiteral("저장할 유효한 데이터가 없습니다."), WARNING_TITLE);
        return;
    }
    const QString failure_head = QStringLiteral("DB 저장 중 오류가 발생했습니다. DB는 변경되지 않았습니다:");
    QStringList farms;
    try {
        farms = get_existing_farms(*db_path_);
    } catch (const std::exception &e) {
        show_critical(this, error_text(failure_head, e), ERROR_TITLE);
        return;
    }
    // Asked before any cell is changed, so cancelling here leaves the sheet as it was.
    const std::optional<QString> farm = prompt_farm(this, farms);
    if (!farm)
        return;

    const std::vector<DatedGradeRow> kept = rows_with_dates(rows);
    // Writes the farm and the recognised date back into the sheet, using table_row to find each
    // record's line. Rows without a usable date are not in kept and stay as they are.
    for (const DatedGradeRow &k : kept) {
        _set_cell(k.row.table_row, COL_FARM, *farm, false);
        _set_cell(k.row.table_row, COL_DATE, k.date, false);
    }
    if (kept.empty()) {
        show_warning(this, QStringLiteral("도축일자를 인식할 수 있는 행이 없습니다."), WARNING_TITLE);
        return;
    }
    try {
        const QStringList date_list = distinct_dates(kept);
        std::map<QString, long long> counts;
        // Each entry in counts is treated as a conflict below, so the map must hold only dates
        // that already have rows for this farm. If one of three dates is stored, the user is asked
        // about that one.
        run_busy_step(this, QStringLiteral("DB 확인 중..."),
                      [&] { counts = count_rows_by_date(*db_path_, *farm, date_list); });
        ConflictChoice choice = ConflictChoice::Overwrite; // nothing to overwrite without conflicts
        if (!counts.empty()) {
            QStringList conflicts;
            for (const auto &[date, count] : counts)
                conflicts << date;
            choice = conflict_choice(prompt_conflicts(this, *farm, conflicts));
        }
        // No plan means the save was called off. A plan without rows means that nothing is left to
        // add, which gets its own message instead of an empty write.
        const std::optional<GradeSavePlan> plan = plan_grade_save(kept, counts, choice);
        if (!plan)
            return;
        if (plan->rows.empty()) {
            show_information(this, QStringLiteral("추가로 저장할 신규 도축일자가 없습니다."), QStringLiteral("안내"));
            return;
        }
        const std::vector<StoredCarcass> stored = stored_carcasses(*farm, carcass_type(), plan->rows);
        long long n = 0;
        // The dates to replace and the new rows go into the same call, and its result is the
        // number of rows reported to the user.
        run_busy_step(this, QStringLiteral("DB에 저장 중..."),
                      [&] { n = save_carcasses(*db_path_, *farm, plan->replace_dates, stored); });
        show_information(this, QStringLiteral("%1개 행이 grade.db에 저장되었습니다.").arg(fmt_int_grade(n)),
                         QStringLiteral("완료"));
    } catch (const std::exception &e) {
        show_critical(this, error_text(failure_head, e), ERROR_TITLE);
        return;
    }
    // Reached only after a completed save; the cancelled, empty and failed cases have all returned
    // earlier, so listeners can take the signal as a sign of stored data.
    emit saved_to_db(*farm);
}

} // namespace quellin
