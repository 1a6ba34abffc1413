/*
 * Holds the table of column selection modes and the rules that go with it: how a role is labelled,
 * which column is preselected and which required role is still open. The table is built once and
 * then only read, so references to its entries stay valid. `named_roles` switches two things
 * together: the star labels and the preselection by name.
 */
#include "common/column_select_modes.h"

#include <map>

namespace quellin {

// With named roles a required "Boar ID" shows as "Boar ID *" and an optional "Breed" as "Breed".
// Other modes show "Sire Pedi:" and do not mark what is required.
QString ColumnSelectMode::label(const ColumnRole &role) const
{
    if (named_roles)
        return role.required ? role.name + QStringLiteral(" *") : role.name;
    return role.name + QLatin1Char(':');
}

namespace {

// The message is made here from the shown name, so renaming a role also changes its warning.
ColumnRole required(const char *name, const char *key)
{
    const QString n = QString::fromUtf8(name);
    return {n, QString::fromUtf8(key), true, QStringLiteral("Please select the %1 column.").arg(n)};
}

// The message stays empty, since first_missing_role passes over optional roles.
ColumnRole optional_role(const char *name, const char *key)
{
    return {QString::fromUtf8(name), QString::fromUtf8(key), false, QString()};
}

// The order of roles in each list is the order of the dialog's rows and of the missing-role check.
// The keys are what callers look up in the mapping, so changing one breaks its readers.
std::map<QString, ColumnSelectMode> build_modes()
{
    std::map<QString, ColumnSelectMode> modes;
    auto add = [&modes](const char *mode, const char *title, bool named, std::vector<ColumnRole> roles) {
        ColumnSelectMode m;
        m.mode = QString::fromUtf8(mode);
        m.title = QString::fromUtf8(title);
        m.named_roles = named;
        m.roles = std::move(roles);
        // The mode's own name is the map key; adding the same name twice would keep the later
        // entry.
        modes[m.mode] = std::move(m);
    };
    add("pedigree", "Select Pedigree Columns", false,
        {required("Animal Pedi", "individual"), required("Sire Pedi", "sire"), required("Dam Pedi", "dam"),
         optional_role("Breed", "breed")});
    add("boar_usage", "Select Boar Usage Columns", true,
        {required("Mating Date", "mating"), required("Boar ID", "boar"), required("Sow ID", "sow"),
         optional_role("Breed", "breed")});
    add("due", "Select Due List Columns", true,
        {required("Sow Pedigree ID", "sow_ped"), optional_role("Sow Ear Notch", "sow_notch"),
         optional_role("Parity", "parity"), required("Semen Pedigree ID", "semen_ped"),
         optional_role("Semen Ear Notch", "semen_notch"), optional_role("Mating Date", "mating_date"),
         required("Due Date", "due_date"), required("Breed", "breed")});
    add("selection", "Select Selection List Columns", true,
        {required("Animal ID", "animal"), required("Index", "index"), optional_role("End Date", "end_date"),
         optional_role("Test Week", "test_week")});
    // "boar" and "sow" share these roles and differ only in their title.
    const std::vector<ColumnRole> id_roles{required("Pedigree ID", "id"), optional_role("Ear Notch ID", "farm_id"),
                                           optional_role("Breed", "breed")};
    add("boar", "Select Boar ID Column", false, id_roles);
    add("sow", "Select Sow ID Column", false, id_roles);
    return modes;
}

} // namespace

const ColumnSelectMode &column_select_mode(const QString &mode)
{
    static const std::map<QString, ColumnSelectMode> modes = build_modes();
    const auto it = modes.find(mode);
    // An unknown name falls back to "sow" instead of failing, so a misspelt mode shows up as the
    // wrong dialog, not as an error. at() needs that entry to exist in the table.
    return it != modes.end() ? it->second : modes.at(QStringLiteral("sow"));
}

std::optional<QString> preselected_column(const ColumnSelectMode &mode, const ColumnRole &role,
                                          const QStringList &columns)
{
    // Without named roles the user has to pick each column, even where a header equals the role's
    // name.
    if (!mode.named_roles)
        return std::nullopt;
    // The whole name must match, case aside: "SOW ID" is taken for "Sow ID", "Sow_ID" is not. The
    // first match wins, and it is returned in the source's spelling so that it can be looked up
    // among the columns.
    for (const QString &column : columns) {
        if (column.compare(role.name, Qt::CaseInsensitive) == 0)
            return column;
    }
    return std::nullopt;
}

std::optional<QString> first_missing_role(const ColumnSelectMode &mode, const ColumnMapping &chosen)
{
    for (const ColumnRole &role : mode.roles) {
        // A key absent from the mapping gives an empty string, so it counts as missing just like
        // an empty choice.
        if (role.required && chosen.value(role.key).isEmpty())
            return role.message;
    }
    return std::nullopt;
}

} // namespace quellin
