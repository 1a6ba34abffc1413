/*
 * Turns a workbook the user picks into a mating-record table by chaining the file dialog, the
 * read, the heading clean-up and the column assignment. Each step works on the table the one
 * before it left, and a cancelled file dialog or a failed read ends the chain early.
 */
#include "common/busy_step.h"
#include "common/mating_record_import.h"

#include "common/column_select_dialog.h"
#include "common/file_dialogs.h"
#include "mating/mating_import.h"
#include "common/message_boxes.h"

#include <QFileInfo>
#include <exception>

namespace quellin {

std::optional<MatingImport> import_mating_records(QWidget *parent, const QString &start_folder)
{
    const QString path = get_open_file_name(parent, QStringLiteral("Upload Excel"), start_folder,
                                            QStringLiteral("Excel (*.xlsx *.xls)"));
    if (path.isEmpty())
        return std::nullopt;
    // Declared outside the try block because the lambda fills it by reference and the later steps
    // still use it.
    Table source;
    try {
        run_busy_step(parent, QStringLiteral("Reading..."), [&] { source = read_first_sheet_as_text(path); });
    } catch (const std::exception &e) {
        show_warning(parent, QStringLiteral("Failed: ") + QString::fromUtf8(e.what()));
        return std::nullopt;
    }
    MatingImport import;
    import.folder = QFileInfo(path).absolutePath();
    // Two farm headings may map to one canonical name; numbering the repeats keeps every
    // column selectable by name.
    source = make_headings_unique(normalize_headers(std::move(source)));
    const auto mapping = run_column_select(source, QStringLiteral("boar_usage"), parent);
    if (mapping)
        run_busy_step(parent, QStringLiteral("Reading..."), [&] { import.records = build_mating_table(source, *mapping); });
    // Also reached when the assignment was cancelled, so callers must test records separately from
    // the result.
    return import;
}

} // namespace quellin
