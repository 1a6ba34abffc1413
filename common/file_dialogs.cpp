/*
 * Asks for file names, through an installed handler or else the real Qt dialogs, and settles the
 * file type of a save. Both ways of saving pass through resolve_save_type, so a test's answer
 * follows the same rules as a user's. That function reads the filter string into entries and
 * compares the typed extension and the selected filter with them.
 */
#include "common/file_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>
#include <vector>

namespace quellin {

namespace {

FileDialogHandler &handler_slot()
{
    static FileDialogHandler handler;
    return handler;
}

struct FilterEntry {
    QString text;
    QStringList extensions; // lower case, without the dot; "*" patterns left out
    bool any = false;       // has a "*" or "*.*" pattern
};

// "Excel (*.xlsx *.XLS)" gives the extensions xlsx and xls; "All (*)" gives none and sets `any`.
// The order of filters and of patterns is kept, as the first ones serve as defaults.
std::vector<FilterEntry> parse_filters(const QString &filters)
{
    std::vector<FilterEntry> out;
    for (const QString &text : filters.split(QStringLiteral(";;"), Qt::SkipEmptyParts)) {
        FilterEntry entry{text, {}, false};
        // The last pair of parentheses counts, so in "Excel (old) (*.xls)" the word "old" is not
        // read as a pattern. Without parentheses the whole text is.
        const int open = int(text.lastIndexOf(QLatin1Char('(')));
        const int close = int(text.lastIndexOf(QLatin1Char(')')));
        const QString patterns = open >= 0 && close > open ? text.mid(open + 1, close - open - 1) : text;
        for (const QString &pattern : patterns.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (pattern == QLatin1String("*") || pattern == QLatin1String("*.*"))
                entry.any = true;
            else if (pattern.startsWith(QLatin1String("*.")))
                entry.extensions << pattern.mid(2).toLower();
        }
        out.push_back(entry);
    }
    return out;
}

} // namespace

FileDialogAnswer resolve_save_type(const FileDialogAnswer &answer, const QString &filters)
{
    // A cancelled dialog must stay empty: adding an extension would turn it into a path.
    if (answer.path.isEmpty())
        return answer;
    const std::vector<FilterEntry> entries = parse_filters(filters);
    // Only the file name is searched for a dot, so a folder such as "data.old" cannot pass for a
    // type.
    const QString name = QFileInfo(answer.path).fileName();
    // A dot in first place does not start an extension, so ".usage" counts as a name without one.
    const int dot = int(name.lastIndexOf(QLatin1Char('.')));
    const QString typed = dot > 0 ? name.mid(dot + 1).toLower() : QString();
    FileDialogAnswer out = answer;
    if (!typed.isEmpty()) {
        for (const FilterEntry &e : entries) {
            // "t6_usage.xlsx" saved under a selected "CSV (*.csv)" keeps its path, and the filter
            // changes to the first one offering xlsx.
            if (e.extensions.contains(typed)) {
                out.selected_filter = e.text;
                return out;
            }
        }
    }
    if (!typed.isEmpty())
        return out; // a type no filter offers: the window decides, as it always did
    // Points into `entries`, which must not change from here on.
    const FilterEntry *selected = nullptr;
    for (const FilterEntry &e : entries)
        if (e.text == answer.selected_filter)
            selected = &e;
    // A filter such as "All (*)" has no extension to add, so the first filter that has one takes
    // its place.
    if (!selected || selected->extensions.isEmpty()) {
        selected = nullptr;
        for (const FilterEntry &e : entries) {
            if (!e.extensions.isEmpty()) {
                selected = &e;
                break;
            }
        }
    }
    // Without any extension on offer the name stays bare.
    if (!selected)
        return out;
    // "t6_usage" with "CSV (*.csv)" selected becomes "t6_usage.csv". The filter is set as well, so
    // path and type agree even when another filter stepped in.
    out.path += QLatin1Char('.') + selected->extensions.first();
    out.selected_filter = selected->text;
    return out;
}

FileDialogHandler set_file_dialog_handler(FileDialogHandler handler)
{
    FileDialogHandler previous = std::move(handler_slot());
    handler_slot() = std::move(handler);
    return previous;
}

QString get_open_file_name(QWidget *parent, const QString &title, const QString &folder, const QString &filter)
{
    if (const FileDialogHandler &handler = handler_slot())
        return handler({FileDialogKind::Open, title, folder, filter}).path;
    return QFileDialog::getOpenFileName(parent, title, folder, filter);
}

FileDialogAnswer get_save_file_name(QWidget *parent, const QString &title, const QString &proposed,
                                    const QString &filter)
{
    FileDialogAnswer answer;
    // With a handler set no window opens, and `parent` goes unused.
    if (const FileDialogHandler &handler = handler_slot()) {
        answer = handler({FileDialogKind::Save, title, proposed, filter});
    } else {
        // The dialog's own filter choice would otherwise decide the type of "t6_usage.xlsx".
        answer.path = QFileDialog::getSaveFileName(parent, title, proposed, filter, &answer.selected_filter);
    }
    return resolve_save_type(answer, filter);
}

QString with_suffix(const QString &path, const QString &suffix)
{
    // "list.PDF" is left alone for ".pdf", while "list.txt" becomes "list.txt.pdf": nothing is
    // replaced.
    return path.endsWith(suffix, Qt::CaseInsensitive) ? path : path + suffix;
}

} // namespace quellin
