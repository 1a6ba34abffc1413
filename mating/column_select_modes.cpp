/*
 * Holds the fixed definitions of the column-assignment modes and matches a source file's headings
 * to their roles. A mode is fetched by name from a table built on first use, and its roles are
 * then passed one at a time to the preselection, which tries the role's name strictly, then
 * loosely, then its synonyms. The final check walks the same roles against the user's choices.
 * Role keys tie the steps together: they index both the synonyms and the chosen mapping, so a key
 * changed in one place must change in the others.
 */
#include "mating/column_select_modes.h"

#include <map>

namespace quellin {

QString ColumnSelectMode::label(const ColumnRole &role) const
{
    if (named_roles)
        return role.required ? role.name + QStringLiteral(" *") : role.name;
    return role.name + QLatin1Char(':');
}

namespace {

// The message is built from the displayed name, so renaming a role also changes the prompt for it.
ColumnRole required(const char *name, const char *key)
{
    const QString n = QString::fromUtf8(name);
    return {n, QString::fromUtf8(key), true, QStringLiteral("Please select the %1 column.").arg(n)};
}

// The message stays empty because the check for missing roles skips optional ones.
ColumnRole optional_role(const char *name, const char *key)
{
    return {QString::fromUtf8(name), QString::fromUtf8(key), false, QString()};
}

std::map<QString, ColumnSelectMode> build_modes()
{
    std::map<QString, ColumnSelectMode> modes;
    // Modes are stored under their own name, so adding a name twice would replace the earlier
    // entry. The order of the roles is also the order in which missing ones are reported.
    auto add = [&modes](const char *mode, const char *title, bool named, std::vector<ColumnRole> roles) {
        ColumnSelectMode m;
        m.mode = QString::fromUtf8(mode);
        m.title = QString::fromUtf8(title);
        m.named_roles = named;
        m.roles = std::move(roles);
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
    // Both ID modes share these roles and keys, so their results can be read in the same way; only
    // the mode name and title differ.
    const std::vector<ColumnRole> id_roles{required("Pedigree ID", "id"), optional_role("Ear Notch ID", "farm_id"),
                                           optional_role("Breed", "breed")};
    add("boar", "Select Boar ID Column", false, id_roles);
    add("sow", "Select Sow ID Column", false, id_roles);
    return modes;
}

} // namespace

const ColumnSelectMode &column_select_mode(const QString &mode)
{
    // The map is never changed after it is built, so the returned reference stays valid until the
    // program ends.
    static const std::map<QString, ColumnSelectMode> modes = build_modes();
    const auto it = modes.find(mode);
    // The fallback needs the "sow" entry to exist; without it, at() would throw for an unknown
    // name.
    return it != modes.end() ? it->second : modes.at(QStringLiteral("sow"));
}

namespace {

// Headings compared without case, blanks, underscores, hyphens or dots: "end_date" is
// "End Date", "Ear-Notch" is "ear notch".
QString heading_key(const QString &heading)
{
    // " Ear-Notch_ID " becomes "earnotchid". A heading made only of separators becomes empty.
    QString out;
    for (const QChar c : heading.trimmed().toLower())
        if (!c.isSpace() && c != QLatin1Char('_') && c != QLatin1Char('-') && c != QLatin1Char('.'))
            out += c;
    return out;
}

// Usual headings of each role beyond its own name, most telling first; the tools' own
// templates and the evaluation's files among them (animal, sire, dam, brd, ani_notch).
const std::map<QString, QStringList> &role_synonyms()
{
    static const std::map<QString, QStringList> synonyms = [] {
        std::map<QString, QStringList> m;
        auto add = [&m](const char *key, std::initializer_list<const char *> names) {
            QStringList list;
            // Synonyms are normalised here, so they can be written naturally above and compared
            // directly with normalised headings: "ani_notch" is held as "aninotch".
            for (const char *n : names)
                list << heading_key(QString::fromUtf8(n));
            m[QString::fromUtf8(key)] = list;
        };
        add("individual", {"animal", "animal id", "individual", "pedigree id", "pedigree", "pedi", "ped", "id"});
        add("sire", {"sire", "sire id", "sire ped", "father"});
        add("dam", {"dam", "dam id", "dam ped", "mother"});
        add("breed", {"breed", "brd", "breed code", "품종"});
        add("id", {"pedigree id", "pedigree", "pedigree number", "pedi", "animal", "animal id", "id", "boar id",
                   "sow id"});
        add("farm_id", {"ear notch", "notch", "ani_notch", "farm id", "이각"});
        add("mating", {"mating date", "mating", "교배일"});
        add("boar", {"boar id", "boar"});
        add("sow", {"sow id", "sow"});
        add("sow_ped", {"sow pedigree id", "sow pedigree", "sow ped"});
        add("sow_notch", {"sow ear notch", "sow notch"});
        add("semen_ped", {"semen pedigree id", "semen pedigree", "semen ped"});
        add("semen_notch", {"semen ear notch", "semen notch"});
        add("mating_date", {"mating date", "mating"});
        add("due_date", {"due date", "due"});
        add("animal", {"animal id", "animal"});
        add("index", {"index", "selection index"});
        add("end_date", {"end date"});
        add("test_week", {"test week"});
        return m;
    }();
    return synonyms;
}

// The key must already be normalised. The result is the heading in its original spelling, which is
// what later column lookups need, and the leftmost match wins.
std::optional<QString> column_with_key(const QStringList &columns, const QString &key)
{
    for (const QString &column : columns)
        if (heading_key(column) == key)
            return column;
    return std::nullopt;
}

} // namespace

std::optional<QString> preselected_column(const ColumnSelectMode &mode, const ColumnRole &role,
                                          const QStringList &columns)
{
    // This pass runs over all columns before any looser match, so for the role "Breed" a later
    // "BREED" beats an earlier "breed_".
    for (const QString &column : columns) {
        if (column.compare(role.name, Qt::CaseInsensitive) == 0)
            return column;
    }
    if (const auto found = column_with_key(columns, heading_key(role.name)))
        return found;
    // Synonyms belong to the key, not the mode, so "breed" is shared by several modes. A role
    // without an entry, such as "parity", can match by its name only.
    const auto synonyms = role_synonyms().find(role.key);
    if (synonyms == role_synonyms().end())
        return std::nullopt;
    // Synonym order outranks column order: with the columns "ID" and "Animal", the role
    // "individual" gets "Animal", because "animal" is listed before "id".
    for (const QString &key : synonyms->second)
        if (const auto found = column_with_key(columns, key))
            return found;
    return std::nullopt;
}

std::optional<QString> first_missing_role(const ColumnSelectMode &mode, const ColumnMapping &chosen)
{
    for (const ColumnRole &role : mode.roles) {
        // An absent key yields an empty value, so it counts as unassigned just like an empty
        // choice.
        if (role.required && chosen.value(role.key).isEmpty())
            return role.message;
    }
    return std::nullopt;
}

} // namespace quellin
