/*
 * Checks how the path and filter a save dialog returns are brought into agreement. The first test
 * feeds path and filter pairs straight to resolve_save_type; the second installs a dialog handler
 * and goes through get_save_file_name, to show that the same rule is applied there.
 */
#include "common/file_dialogs.h"

#include <gtest/gtest.h>

using namespace quellin;

// A typed extension that a filter offers wins over the selected filter; a bare name takes
// the selected filter's type; anything else is left to the window.
TEST(SaveType, TypedExtensionWinsOverTheSelectedFilter)
{
    const QString usage = QStringLiteral("PDF (*.pdf);;Excel (*.xlsx)");
    const QString pairs = QStringLiteral("Excel (*.xlsx);;CSV (*.csv);;Text (*.txt)");
    // The first filter offers two extensions and the second none. A bare name under "All Files
    // (*)" therefore falls back to the first extension of the first filter: /d/s becomes /d/s.csv
    // and the filter changes with it.
    const QString sheet = QStringLiteral("CSV/Excel Files (*.csv *.xlsx);;All Files (*)");
    // Extensions match in any letter case and the typed spelling is kept. The dot in /d/v1.2/usage
    // belongs to a folder, so that name still counts as bare. An empty path stays empty and gains
    // no extension.
    const struct {
        QString filters, path, selected, want_path, want_filter;
    } cases[] = {
        {usage, "/d/t6_usage.xlsx", "PDF (*.pdf)", "/d/t6_usage.xlsx", "Excel (*.xlsx)"},
        {usage, "/d/t6_usage.XLSX", "PDF (*.pdf)", "/d/t6_usage.XLSX", "Excel (*.xlsx)"},
        {usage, "/d/t6_usage.pdf", "Excel (*.xlsx)", "/d/t6_usage.pdf", "PDF (*.pdf)"},
        {usage, "/d/t6_usage", "Excel (*.xlsx)", "/d/t6_usage.xlsx", "Excel (*.xlsx)"},
        {usage, "/d/t6_usage", "", "/d/t6_usage.pdf", "PDF (*.pdf)"},
        {usage, "/d/v1.2/usage", "PDF (*.pdf)", "/d/v1.2/usage.pdf", "PDF (*.pdf)"},
        {usage, "/d/usage.txt", "PDF (*.pdf)", "/d/usage.txt", "PDF (*.pdf)"},
        {pairs, "/d/m.csv", "Excel (*.xlsx)", "/d/m.csv", "CSV (*.csv)"},
        {pairs, "/d/m", "Text (*.txt)", "/d/m.txt", "Text (*.txt)"},
        {sheet, "/d/s", "All Files (*)", "/d/s.csv", "CSV/Excel Files (*.csv *.xlsx)"},
        {sheet, "/d/s.xlsx", "All Files (*)", "/d/s.xlsx", "CSV/Excel Files (*.csv *.xlsx)"},
        {sheet, "", "All Files (*)", "", "All Files (*)"},
    };
    for (const auto &c : cases) {
        const FileDialogAnswer got = resolve_save_type({c.path, c.selected}, c.filters);
        EXPECT_EQ(got.path, c.want_path) << c.path.toStdString() << " / " << c.selected.toStdString();
        EXPECT_EQ(got.selected_filter, c.want_filter) << c.path.toStdString() << " / " << c.selected.toStdString();
    }
}

// Every save dialog answers through the rule, tests' answers included.
TEST(SaveType, SaveDialogAnswersCarryTheType)
{
    const FileDialogHandler old = set_file_dialog_handler(
        [](const FileDialogRequest &) { return FileDialogAnswer{QStringLiteral("/d/out.xlsx"), QStringLiteral("PDF (*.pdf)")}; });
    const FileDialogAnswer got =
        get_save_file_name(nullptr, QStringLiteral("Export"), QString(), QStringLiteral("PDF (*.pdf);;Excel (*.xlsx)"));
    // Put back at once, because the handler is shared by the whole process.
    set_file_dialog_handler(old);
    EXPECT_EQ(got.path, QStringLiteral("/d/out.xlsx"));
    EXPECT_EQ(got.selected_filter, QStringLiteral("Excel (*.xlsx)"));
}
