#pragma once
#include "core/table.h"
#include "kinship/parent_map.h"

#include <QHash>
#include <QString>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quellin {

// Texts that mean an unknown parent.
using NullTokens = std::set<std::string>;
NullTokens make_null_tokens(bool julia_mode);

inline constexpr double ADVISORY_DO_NOT_MATE = 0.0625;
inline constexpr double ADVISORY_CAUTION = 0.03;
QString advisory_from_F(double f);

// Folds breed codes: blank -> "", trimmed and upper-cased, "DD"/"YY"/"LL" -> "D"/"Y"/"L".
QString normalize_breed(const QString &cell);

// A pedigree as read from a file: the mapping (whose keys are all IDs), the sorted
// distinct sires and dams, and (table pedigrees) ID -> folded breed.
struct PedigreeFile {
    ParentMap parents;
    std::vector<std::string> sire_candidates, dam_candidates;
    QHash<QString, QString> breeds;
};

// Comma-separated text with an optional Animal/Sire/Dam heading row. Throws FileError
// ("Pedigree text is empty.", "Pedigree TXT requires [Animal,Sire,Dam] 3 columns.", or a
// read failure).
PedigreeFile read_pedigree_txt(const QString &path, const NullTokens &null_tokens, bool julia_mode);
PedigreeFile read_pedigree_text(std::string_view bytes, const NullTokens &null_tokens, bool julia_mode);

// Distinct IDs in first-occurrence order, one per line. Throws FileError.
std::vector<std::string> read_id_txt(const QString &path, const NullTokens &null_tokens);

// The first worksheet of a workbook (.xlsx/.xls) or a UTF-8 CSV file: headings from the
// first row, every cell as text (missing cells empty). Throws FileError.
Table read_table_file(const QString &path);

struct PedigreeColumns {
    QString animal, sire, dam;
    std::optional<QString> breed;
};
PedigreeFile read_pedigree_table(const Table &table, const PedigreeColumns &columns, const NullTokens &null_tokens);

struct IdListFile {
    std::vector<std::string> ids; // file order, repeats kept
    QHash<QString, QString> notches, breeds;
};
struct IdColumns {
    QString id;
    std::optional<QString> notch, breed;
};
IdListFile read_id_table(const Table &table, const IdColumns &columns);

} // namespace quellin
