/*
 * Asks for a file name, writes the workbook from mating_template_workbook there and closes with a
 * single message, either the confirmation or the error text.
 */
#include "tools/boar_usage/template_download.h"

#include "common/file_dialogs.h"
#include "common/message_boxes.h"
#include "core/xlsx_writer.h"
#include "tools/boar_usage/usage_export.h"

#include <exception>

namespace quellin {

void save_mating_template(QWidget *parent, bool styled)
{
    const FileDialogAnswer answer = get_save_file_name(parent, QStringLiteral("Save Template"),
                                                       QStringLiteral("GGP_Boar_Records_Template.xlsx"),
                                                       QStringLiteral("Excel (*.xlsx)"));
    // An empty path means the dialog was cancelled, which ends quietly.
    if (answer.path.isEmpty())
        return;
    // A failed write arrives as an exception; the return in the handler keeps the success message
    // from following the warning.
    try {
        write_xlsx(answer.path, mating_template_workbook(styled));
    } catch (const std::exception &e) {
        show_warning(parent, QStringLiteral("Failed: ") + QString::fromUtf8(e.what()));
        return;
    }
    show_information(parent, QStringLiteral("Template saved."));
}

} // namespace quellin
