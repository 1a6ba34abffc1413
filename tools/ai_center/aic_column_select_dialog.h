#pragma once

#include "core/table.h"

#include <QDialog>
#include <functional>
#include <map>
#include <optional>
#include <string>

class QComboBox;

namespace quellin {

class AICPreviewModel;

using AicColumnMap = std::map<std::string, std::string>;

// Which source columns play which role in File 1 ("file1") or File 2 ("file2").
class AICColumnSelectDialog : public QDialog {
    Q_OBJECT
public:
    AICColumnSelectDialog(const Table &table, const QString &mode, QWidget *parent = nullptr);
    const AicColumnMap &result() const { return result_; }
    QComboBox *combo(const std::string &key) const;
    // The OK button: the first role left unassigned gives a warning, else accept.
    void _on_ok();

private:
    struct Role {
        std::string key;
        QString label;
        QString missing;
        QComboBox *combo;
    };
    Table preview_rows_;
    AICPreviewModel *preview_model_ = nullptr;
    std::vector<Role> roles_;
    AicColumnMap result_;
};

// The pre-selected column per role: the last column whose lower-cased name matches.
AicColumnMap aic_guess_columns(const QStringList &columns, const QString &mode);

// Runs the dialog; nullopt when cancelled. Tests replace the runner.
using AicColumnSelectRunner = std::function<std::optional<AicColumnMap>(const Table &, const QString &mode, QWidget *)>;
AicColumnSelectRunner set_aic_column_select_runner(AicColumnSelectRunner runner);
std::optional<AicColumnMap> run_aic_column_select(const Table &table, const QString &mode, QWidget *parent);

} // namespace quellin
