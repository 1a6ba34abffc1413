#pragma once
#include "mating/mating_import.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace quellin {

// One row of the column-assignment dialog.
struct ColumnRole {
    QString name;    // role name as the user reads it, e.g. "Mating Date" or "Animal Pedi"
    QString key;     // result key, e.g. "mating"
    bool required = false;
    QString message; // shown when a required role is left unassigned
};

// One mode of the dialog: title, rows in display order and how the rows look.
struct ColumnSelectMode {
    QString mode;
    QString title;
    std::vector<ColumnRole> roles;
    // Named-role modes ("boar_usage", "due", "selection"): labels are the role name with
    // " *" for required roles and a "* = Required" note follows. The others use "Name:"
    // labels. In every mode a drop-down starts on a column headed like its role.
    bool named_roles = false;

    QString label(const ColumnRole &role) const;
};

inline constexpr const char *NOT_SELECTED = "(Not Selected)";

// The mode by name; any unknown name is the "sow" mode.
const ColumnSelectMode &column_select_mode(const QString &mode);

// The source column a role's drop-down starts on, or nullopt for "(Not Selected)": the
// role's name (case ignored), else the same name written with other blanks or
// underscores, else the first of the role's usual headings found ("animal", "brd", ...).
std::optional<QString> preselected_column(const ColumnSelectMode &mode, const ColumnRole &role,
                                          const QStringList &columns);

// `chosen` maps role keys to the chosen column (an absent or empty entry is unassigned).
// Returns the message of the first required role left unassigned, in mode order.
std::optional<QString> first_missing_role(const ColumnSelectMode &mode, const ColumnMapping &chosen);

} // namespace quellin
