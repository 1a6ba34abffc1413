// Task 0, section 1: pedi.csv.
#include "core/number_format.h"
#include "core/pedigree_id.h"
#include "evaluation/validation_sections.h"

#include <QDir>
#include <QFileInfo>

namespace quellin {

namespace {
// Checks the rows of pedi.csv and reports each result as an ok, warning or critical finding. The
// entry function at the end reads four columns, stops early when the file is absent or too narrow,
// and then stores the animal column and its index in the shared context. The checks read the same
// columns through one bundle of references, except the breed check, which takes its column
// directly. The index has to exist before they run, because duplicates, self-parents and loops are
// found by walking its distinct IDs. The checks pass nothing to each other, so their order only
// sets the order of the findings.
constexpr std::size_t COL_ANIMAL = 1;
constexpr std::size_t COL_BREED = 3;
constexpr std::size_t COL_SIRE = 7;
constexpr std::size_t COL_DAM = 11;
constexpr std::size_t MIN_COLUMNS = 12;
// The two-generation loop check looks at this many animals at most.
constexpr std::size_t LOOP_CHECK_ANIMALS = 5000;

// Owns no columns or index, so those must outlive it. The index is built from `animal`, which
// makes a row number from `ids` valid in `sire` and `dam` too.
struct PedigreeView {
    const Column &animal;
    const Column &sire;
    const Column &dam;
    std::size_t rows;
    const TextIndex &ids; // animal IDs, the empty ID included
    parallel::ThreadPool &pool;
};

// Counts distinct IDs, not surplus rows: an ID on three rows adds one to the total.
void check_duplicates(ValidationFindings &findings, const PedigreeView &ped)
{
    QStringList duplicates;
    for (std::uint32_t id = 0; id < ped.ids.size(); ++id)
        if (ped.ids.count(id) > 1)
            duplicates.append(qtext_of(ped.ids.text(id)));
    if (!duplicates.isEmpty())
        findings.warning(
            QStringLiteral("pedi.csv: %1 duplicate animal IDs (causes renumber collision)").arg(duplicates.size()),
            duplicates);
    else
        findings.ok(QStringLiteral("pedi.csv: no duplicate IDs (%1 records)").arg(qthousands(static_cast<long long>(ped.rows))));
}

// Walks distinct IDs and reads the parents from each ID's first row only, so a repeated ID is
// judged once.
void check_self_parents(ValidationFindings &findings, const PedigreeView &ped)
{
    int count = 0;
    FirstItems items(8);
    for (std::uint32_t k = 0; k < ped.ids.size(); ++k) {
        const std::size_t r = ped.ids.first_row(k);
        const std::string_view id = ped.animal.text(r);
        // Without the empty test, a blank ID with a blank parent would match itself.
        if (id.empty() || (ped.sire.text(r) != id && ped.dam.text(r) != id))
            continue;
        ++count;
        items.add(QStringLiteral("%1(sire=%2,dam=%3)")
                      .arg(qtext_of(id), qtext_of(ped.sire.text(r)), qtext_of(ped.dam.text(r))));
    }
    if (count > 0)
        findings.critical(QStringLiteral("pedi.csv: %1 animals are their own parent (pedigree loop → WOMBAT crash)").arg(count),
                          items.items());
    else
        findings.ok(QStringLiteral("pedi.csv: no self-reference loops"));
}

// Follows links of one kind only, sire of sire or dam of dam. If A has sire B and B has sire A,
// the loop is met once from A and once from B, giving a count of 2 when both are examined. An
// animal that is its own sire matches here as well.
void check_two_generation_loops(ValidationFindings &findings, const PedigreeView &ped)
{
    int count = 0;
    FirstItems items(8);
    std::size_t examined = 0;
    for (std::uint32_t k = 0; k < ped.ids.size(); ++k) {
        const std::size_t r = ped.ids.first_row(k);
        const std::string_view id = ped.animal.text(r);
        if (id.empty())
            continue;
        // Blank IDs were skipped above and do not use up the limit. The 5000th animal is still
        // checked; the next one ends the loop.
        if (++examined > LOOP_CHECK_ANIMALS)
            break;
        const std::string_view sire = ped.sire.text(r);
        const std::string_view dam = ped.dam.text(r);
        // This `k` is the parent's number and hides the loop's own. The NONE test must come before
        // first_row, which indexes without a bounds check; a parent with no row of its own stops
        // there.
        if (const std::uint32_t k = ped.ids.find(sire); !sire.empty() && k != TextIndex::NONE
                                                          && ped.sire.text(ped.ids.first_row(k)) == id) {
            ++count;
            items.add(qtext_of(id) + QStringLiteral("↔") + qtext_of(sire));
        }
        if (const std::uint32_t k = ped.ids.find(dam); !dam.empty() && k != TextIndex::NONE
                                                         && ped.dam.text(ped.ids.first_row(k)) == id) {
            ++count;
            items.add(qtext_of(id) + QStringLiteral("↔") + qtext_of(dam) + QStringLiteral("(dam)"));
        }
    }
    if (count > 0)
        findings.critical(QStringLiteral("pedi.csv: %1 2-generation pedigree loops detected").arg(count), items.items());
    else
        findings.ok(QStringLiteral("pedi.csv: no 2-generation pedigree loops"));
}

// Intersects the two parent columns. distinct_texts leaves out empty cells, so animals missing
// both parents cause no conflict, and the items follow the order in which sires first appear.
void check_sex_conflicts(ValidationFindings &findings, const PedigreeView &ped)
{
    ViewSet dams;
    for (std::string_view id : distinct_texts(ped.pool, ped.dam))
        dams.emplace(id);
    int count = 0;
    FirstItems items(8);
    for (std::string_view id : distinct_texts(ped.pool, ped.sire)) {
        if (!dams.contains(id))
            continue;
        ++count;
        items.add(qtext_of(id));
    }
    if (count > 0)
        findings.warning(QStringLiteral("pedi.csv: %1 animals used as both sire & dam (sex conflict?)").arg(count),
                         items.items());
    else
        findings.ok(QStringLiteral("pedi.csv: no sire/dam sex conflicts"));
}

void check_missing_parents(ValidationFindings &findings, const PedigreeView &ped)
{
    std::size_t no_sire = 0;
    std::size_t no_dam = 0;
    for (std::size_t r = 0; r < ped.rows; ++r) {
        no_sire += ped.sire.text(r).empty() ? 1 : 0;
        no_dam += ped.dam.text(r).empty() ? 1 : 0;
    }
    const std::size_t n = ped.rows;
    // Doubling keeps the test in whole numbers and strictly above half: of 10 rows, 5 missing
    // gives 10 > 10 and passes, while 6 gives 12 > 10 and warns. With no rows, neither side is
    // true.
    if (2 * no_sire > n || 2 * no_dam > n)
        findings.warning(QStringLiteral("pedi.csv: sire missing %1/%3, dam missing %2/%3 — unusually high (>50%)")
                             .arg(no_sire)
                             .arg(no_dam)
                             .arg(n));
    else
        findings.ok(QStringLiteral("pedi.csv: sire missing %1, dam missing %2 (founders normal)").arg(no_sire).arg(no_dam));
}

bool valid_breed(std::string_view code)
{
    // The length test comes first, so code[0] exists and a longer piece of the list such as "DL"
    // is refused.
    return code.size() == 1 && std::string_view("DLYdly").find(code[0]) != std::string_view::npos;
}

void check_breeds(ValidationFindings &findings, const Column &breed, parallel::ThreadPool &pool)
{
    std::vector<std::size_t> first;
    // `count` is the number of matching rows, while `first` gets one row for each of up to 8
    // distinct codes: 300 rows of "X" give 300 and a single item. Blank codes are not reported.
    const std::size_t count = matching_distinct(
        pool, breed.size(), 8, first,
        [&](std::size_t r) {
            const std::string_view code = breed.text(r);
            return !code.empty() && !valid_breed(code);
        },
        [&](std::size_t r) { return breed.text(r); });
    DistinctItems items(8);
    for (std::size_t r : first)
        items.add(breed.qtext(r));
    if (count > 0)
        findings.warning(QStringLiteral("pedi.csv: %1 unknown breed codes (valid: D/Y/L)").arg(count), items.items());
    else
        findings.ok(QStringLiteral("pedi.csv: breed codes valid (D/Y/L)"));
}
// Identifiers the fixed-width pedigree files cannot hold: task 1 refuses them. Only a
// finding when there is one, so clean files keep their usual counts.
void check_id_fit(ValidationFindings &findings, const PedigreeView &ped)
{
    const auto fits = [&](std::size_t r) {
        return pedigree_id_problem(ped.animal.text(r)).isEmpty() && pedigree_id_problem(ped.sire.text(r)).isEmpty()
               && pedigree_id_problem(ped.dam.text(r)).isEmpty();
    };
    std::vector<std::size_t> rows;
    // The limit is the full row count, so every failing row is kept; a smaller one would lower the
    // distinct total worked out below. The pool does the screening, and the later loop runs on one
    // thread.
    matching_rows(ped.pool, ped.rows, ped.rows, rows, [&](std::size_t r) { return !fits(r); });
    ViewSet seen;
    QStringList items;
    for (std::size_t r : rows) {
        for (const Column *column : {&ped.animal, &ped.sire, &ped.dam}) {
            const std::string_view id = column->text(r);
            // A failing row can also hold good IDs, so each is tested again before it enters
            // `seen`. That keeps seen.size() equal to the number of distinct bad IDs, even though
            // the list stops at 8.
            if (pedigree_id_problem(id).isEmpty() || !seen.emplace(id).second)
                continue;
            if (items.size() < 8)
                items.append(shown_pedigree_id(id));
        }
    }
    if (!seen.empty())
        findings.critical(QStringLiteral("pedi.csv: %1 IDs longer than 16 characters or holding blanks or control "
                                         "characters — Button 1 will refuse them")
                              .arg(seen.size()),
                          items);
}
} // namespace

void _check_pedigree_file(ValidationContext &context)
{
    ValidationFindings &findings = context.findings;
    findings.section(QStringLiteral("  [1/5]  pedi.csv"));
    const QString path = QDir(context.base_path).filePath(QStringLiteral("pedi.csv"));
    if (!QFileInfo(path).isFile()) {
        findings.critical(QStringLiteral("pedi.csv not found — Button 1 cannot run"));
        return;
    }
    const CsvColumns table = _read_trimmed_csv(path, {COL_ANIMAL, COL_BREED, COL_SIRE, COL_DAM});
    // Must precede the column reads below, since the dam column is at position 11, counted from
    // zero.
    if (table.column_count() < MIN_COLUMNS) {
        findings.critical(QStringLiteral("pedi.csv: only %1 columns (need ≥12) — file may be corrupt").arg(table.column_count()));
        return;
    }
    findings.counts.pedi = static_cast<long long>(table.row_count());
    findings.line(_loaded_line(table.row_count(), table.column_count(), true));

    // The index's views point into the animal column's text, which the context keeps.
    context.pedigree_animals = table.column(COL_ANIMAL);
    // Built from the context's column, not the local table's, because later sections use the index
    // after `table` is gone.
    context.pedigree_ids = TextIndex(context.pool, context.pedigree_animals);
    const PedigreeView ped{context.pedigree_animals, table.column(COL_SIRE), table.column(COL_DAM), table.row_count(),
                           context.pedigree_ids, context.pool};

    check_duplicates(findings, ped);
    check_self_parents(findings, ped);
    check_two_generation_loops(findings, ped);
    check_sex_conflicts(findings, ped);
    check_missing_parents(findings, ped);
    check_breeds(findings, table.column(COL_BREED), context.pool);
    check_id_fit(findings, ped);
}

} // namespace quellin
