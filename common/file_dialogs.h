#pragma once
#include <QString>
#include <functional>

class QWidget;

namespace quellin {

// Open and save dialogs of the tool windows, behind one seam that tests can answer.
enum class FileDialogKind { Open, Save };

struct FileDialogRequest {
    FileDialogKind kind = FileDialogKind::Open;
    QString title;
    QString path;   // start folder, or proposed file path for saving
    QString filter; // ";;"-separated filters
};

struct FileDialogAnswer {
    QString path;            // empty: cancelled
    QString selected_filter; // one of the request's filters
};

using FileDialogHandler = std::function<FileDialogAnswer(const FileDialogRequest &)>;

// Replaces the handler (an empty one restores the real dialogs); returns the previous one.
FileDialogHandler set_file_dialog_handler(FileDialogHandler handler);

// Empty when cancelled.
// A save's answer comes back through resolve_save_type: the path carries its file type.
QString get_open_file_name(QWidget *parent, const QString &title, const QString &folder, const QString &filter);
FileDialogAnswer get_save_file_name(QWidget *parent, const QString &title, const QString &proposed,
                                    const QString &filter);

// The file type of a save. An extension typed in the name wins over the selected filter
// when one of `filters` offers it (".XLSX" too), and the selected filter becomes the one
// offering it; a name without an extension gets the selected filter's first one (the
// first filter's when none is selected or it has none); any other name is left as typed.
FileDialogAnswer resolve_save_type(const FileDialogAnswer &answer, const QString &filters);

// The name with `suffix` (".pdf") appended unless it already ends so, case ignored.
QString with_suffix(const QString &path, const QString &suffix);

} // namespace quellin
