#pragma once
#include "mating/column_select_modes.h"
#include "core/table.h"

#include <QDialog>
#include <functional>
#include <map>
#include <optional>

class QComboBox;
class QTableView;

namespace quellin {

// Modal dialog in which the user says which source column plays which role, with a
// preview of the source's first five rows. The result is filled only on OK.
class ColumnSelectDialog : public QDialog {
    Q_OBJECT
public:
    ColumnSelectDialog(const Table &table, const QString &mode, QWidget *parent = nullptr);

    const ColumnMapping &result() const { return result_; }
    const ColumnSelectMode &mode() const { return mode_; }
    QComboBox *combo(const QString &key) const;
    QTableView *preview() const { return preview_; }

    // The OK button: checks the required roles, fills the result and accepts.
    void _on_ok();

private:
    const ColumnSelectMode &mode_;
    std::map<QString, QComboBox *> combos_;
    QTableView *preview_ = nullptr;
    ColumnMapping result_;
};

// Runs the dialog modally; nullopt when cancelled. Tests replace the runner.
using ColumnSelectRunner =
    std::function<std::optional<ColumnMapping>(const Table &table, const QString &mode, QWidget *parent)>;
ColumnSelectRunner set_column_select_runner(ColumnSelectRunner runner);
std::optional<ColumnMapping> run_column_select(const Table &table, const QString &mode, QWidget *parent);

} // namespace quellin
