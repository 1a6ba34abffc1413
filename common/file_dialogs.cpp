#include "common/file_dialogs.h"

#include <QFileDialog>

namespace quellin {

namespace {

FileDialogHandler &handler_slot()
{
    static FileDialogHandler handler;
    return handler;
}

} // namespace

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
    if (const FileDialogHandler &handler = handler_slot())
        return handler({FileDialogKind::Save, title, proposed, filter});
    FileDialogAnswer answer;
    answer.path = QFileDialog::getSaveFileName(parent, title, proposed, filter, &answer.selected_filter);
    return answer;
}

QString with_suffix(const QString &path, const QString &suffix)
{
    return path.endsWith(suffix, Qt::CaseInsensitive) ? path : path + suffix;
}

} // namespace quellin
