/*
 * Assigns one boar to each candidate sow from the computed pairs and writes the result as a table.
 * Admissible pairs are first gathered per sow; the sows then choose one after another, those with
 * the fewest options first, while a shared count of sows per boar enforces the limit. Sows left
 * over are appended at the end, and the totals and boar usage are derived from the finished rows.
 * The selection index read from disk only breaks ties and fills two columns, so a plan can be made
 * without it.
 */
#include "kinship/mating_plan.h"

#include "core/csv_reader.h"
#include "core/number_format.h"
#include "core/xlsx_writer.h"
#include "kinship/grid_export.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

namespace quellin {

// A row whose index text is not a finite number is skipped, so its animal later counts as having
// index 0. If an animal occurs twice, the last usable row wins.
QHash<QString, double> read_selection_index(const QString &base_path)
{
    QHash<QString, double> map;
    const QString path = QDir(base_path).filePath(QStringLiteral("result/selection_list.dat"));
    if (base_path.isEmpty() || !QFileInfo::exists(path))
        return map;
    try {
        CsvOptions options;
        options.delimiter = '\t';
        const Table table = read_csv_file(path, options);
        const auto animal = table.find_column("animal");
        const auto index = table.find_column("Index");
        if (!animal || !index)
            return map;
        for (std::size_t r = 0; r < table.row_count(); ++r) {
            bool ok = false;
            const double value = table.column(*index).qtext(r).trimmed().toDouble(&ok);
            if (ok && std::isfinite(value))
                map.insert(table.column(*animal).qtext(r), value);
        }
    } catch (const std::exception &) {
        // An error part way through discards what was read so far, so callers get the whole list
        // or none of it.
        map.clear();
    }
    return map;
}

QStringList mating_plan_headings()
{
    return {QStringLiteral("Dam_Ped"),    QStringLiteral("Dam_Notch"),      QStringLiteral("Dam_Breed"),
            QStringLiteral("Dam_Line"),   QStringLiteral("Assigned_Sire"),  QStringLiteral("Sire_Notch"),
            QStringLiteral("Sire_Breed"), QStringLiteral("Sire_Line"),      QStringLiteral("F_offspring"),
            QStringLiteral("Relationship_r"), QStringLiteral("Dam_Index"),  QStringLiteral("Sire_Index"),
            QStringLiteral("Status")};
}

namespace {

// Animals absent from the index map are looked up as 0.0, so zero is shown as an empty cell. A
// listed index of exactly 0 therefore looks the same as a missing one.
QString index_text(double value)
{
    return value == 0.0 ? QString() : qfixed(value, 1);
}

// A pair under comparison for one sow: its record number, the same-line flag, the offspring's F
// and the sum of both indices.
struct Option {
    std::size_t record;
    bool same;
    double f;
    double sum;
};

} // namespace

MatingPlan make_mating_plan(const ComputedPairs &pairs, const QString &breed_filter, const QHash<QString, double> &index,
                            int max_per_boar)
{
    MatingPlan plan;
    const std::size_t n_dams = pairs.dams.size();
    // Options per sow, sows in the order of their first option.
    std::vector<std::vector<std::size_t>> options(n_dams);
    std::vector<std::size_t> sow_order;
    for (std::size_t r = 0; r < pairs.size(); ++r) {
        const double f = pairs.f(r);
        const QString &sire_breed = pairs.sire(r).breed, &dam_breed = pairs.dam(r).breed;
        // With a named breed both parents must carry it, so a parent of unknown breed is left out.
        // Under "All", the next test lets an unknown breed pair with anything.
        if (breed_filter != ALL_BREEDS && (sire_breed != breed_filter || dam_breed != breed_filter))
            continue;
        if (breed_filter == ALL_BREEDS && !sire_breed.isEmpty() && !dam_breed.isEmpty() && sire_breed != dam_breed)
            continue;
        // NaN needs its own test because NaN >= limit is false and would let the pair through. The
        // limit itself is excluded: 0.0625 is dropped, 0.0624 stays.
        if (std::isnan(f) || f >= PLAN_F_LIMIT)
            continue;
        // The remainder gives the sow and the quotient the boar: with 3 dams, record 7 is dam 1 of
        // sire 2.
        auto &list = options[r % n_dams];
        if (list.empty())
            sow_order.push_back(r % n_dams);
        list.push_back(r);
    }
    // With a limit per boar, sows with little choice pick before their few boars fill up. Without
    // a limit the order changes only the sequence of the rows, since no sow's choice then depends
    // on another's.
    std::stable_sort(sow_order.begin(), sow_order.end(),
                     [&](std::size_t a, std::size_t b) { return options[a].size() < options[b].size(); });

    std::vector<int> sows_of(pairs.sires.size(), 0);
    std::vector<std::size_t> first_use;
    std::vector<char> unplanned(n_dams, 0); // every admissible boar already had his sows
    for (const std::size_t sow : sow_order) {
        const CandidateInfo &dam = pairs.dams[sow];
        const double dam_index = index.value(dam.id, 0.0);
        std::optional<Option> best;
        for (const std::size_t r : options[sow]) {
            // A full boar is passed over for later sows; assignments already made are not
            // revisited.
            if (max_per_boar > 0 && sows_of[r / n_dams] >= max_per_boar)
                continue;
            const CandidateInfo &sire = pairs.sire(r);
            const Option o{r, same_line(sire.line, dam.line), pairs.f(r), index.value(sire.id, 0.0) + dam_index};
            if (!best) {
                best = o;
                continue;
            }
            // The first criterion that differs decides. A pair from different lines at F 0.05 thus
            // beats a same-line pair at F 0.01, whatever the index sums. The ID comparison makes
            // the result independent of the order of the boars as long as their IDs differ.
            const auto better = [&] {
                if (o.same != best->same)
                    return !o.same;
                if (o.f != best->f)
                    return o.f < best->f;
                if (o.sum != best->sum)
                    return o.sum > best->sum;
                return sire.id.toStdString() < pairs.sire(best->record).id.toStdString();
            }();
            if (better)
                best = o;
        }
        if (!best) {
            unplanned[sow] = 1;
            continue;
        }
        const std::size_t s = best->record / n_dams;
        const CandidateInfo &sire = pairs.sires[s];
        // The line warning takes precedence over the F warning, so a same-line pair at F 0.05
        // shows only the former. An F of exactly 0.03 already counts as elevated.
        const QString status = best->same            ? QStringLiteral("Same line (caution)")
                               : best->f >= PLAN_CAUTION_F ? QStringLiteral("Elevated F (caution)")
                                                        : QStringLiteral("Recommended");
        // The count is still zero at a boar's first sow, so he enters first_use once.
        if (sows_of[s]++ == 0)
            first_use.push_back(s);
        // The thirteen texts must keep the order of mating_plan_headings(). The relationship is
        // printed as twice the kinship, so F 0.03 goes with r 0.06.
        plan.rows.push_back({dam.id, dam.notch, dam.breed, dam.line, sire.id, sire.notch, sire.breed, sire.line,
                             qfixed(best->f, 6), qfixed(2.0 * pairs.kinship[best->record], 6), index_text(dam_index),
                             index_text(index.value(sire.id, 0.0)), status});
    }
    // Sows without any option, by ID.
    std::vector<std::size_t> left;
    // Two cases end up here: sows with no admissible pair at all, and sows whose admissible boars
    // were all full.
    for (std::size_t j = 0; j < n_dams; ++j)
        if (options[j].empty() || unplanned[j])
            left.push_back(j);
    std::sort(left.begin(), left.end(), [&](std::size_t a, std::size_t b) {
        return pairs.dams[a].id.toStdString() < pairs.dams[b].id.toStdString();
    });
    for (const std::size_t j : left) {
        const CandidateInfo &dam = pairs.dams[j];
        QStringList row{dam.id, dam.notch, dam.breed, dam.line, QStringLiteral("\u2014")};
        // Four sow fields, the dash, seven blanks and the status make up the same thirteen columns
        // as a planned row.
        for (int k = 0; k < 7; ++k)
            row << QString();
        row << QStringLiteral("NO VALID SIRE");
        plan.rows.push_back(row);
    }
    // The totals are read back from the status texts, so rewording a status above means changing
    // these tests too. Both warnings contain "caution" and share one total.
    for (const QStringList &row : plan.rows) {
        const QString &status = row.back();
        plan.recommended += status == QLatin1String("Recommended");
        plan.caution += status.contains(QLatin1String("caution"), Qt::CaseInsensitive);
        plan.no_sire += status == QLatin1String("NO VALID SIRE");
    }
    // Filling the list in order of first assignment matters, because the stable sort below keeps
    // that order among boars with equal counts.
    for (const std::size_t s : first_use)
        plan.usage.push_back({s, sows_of[s]});
    plan.boars_offered = pairs.sires.size();
    std::stable_sort(plan.usage.begin(), plan.usage.end(),
                     [](const SireUsage &a, const SireUsage &b) { return a.dams > b.dams; });
    return plan;
}

void write_mating_plan(const QString &path, const ComputedPairs &pairs, const MatingPlan &plan)
{
    if (export_extension(path) != QLatin1String("xlsx")) {
        write_csv_grid(path, mating_plan_headings(), plan.rows.size(), [&](std::size_t i) { return plan.rows[i]; });
        return;
    }
    check_sheet_fits(path, plan.rows.size());
    XlsxSheet sheet = sheet_with_headings(QStringLiteral("Mating Plan"), mating_plan_headings());
    for (const QStringList &row : plan.rows) {
        std::vector<XlsxCell> cells;
        // Plan cells are all text, including F, the relationship and the indices; in the usage
        // sheet the number of dams is a real number.
        for (const QString &t : row)
            cells.push_back(XlsxCell::text_cell(t));
        sheet.append_row(std::move(cells));
    }
    XlsxSheet usage = sheet_with_headings(QStringLiteral("Sire Usage"),
                                          {QStringLiteral("Sire_Ped"), QStringLiteral("Sire_Notch"),
                                           QStringLiteral("Breed"), QStringLiteral("Line"),
                                           QStringLiteral("Dams_Assigned")});
    for (const SireUsage &u : plan.usage) {
        const CandidateInfo &s = pairs.sires[u.sire];
        usage.append_row({XlsxCell::text_cell(s.id), XlsxCell::text_cell(s.notch), XlsxCell::text_cell(s.breed),
                          XlsxCell::text_cell(s.line), XlsxCell::number_cell(u.dams)});
    }
    XlsxWorkbook book;
    book.sheets.push_back(std::move(sheet));
    book.sheets.push_back(std::move(usage));
    write_xlsx(path, book);
}

// The hint appears when less than a tenth of the boars are used. Multiplying instead of dividing
// keeps the test exact in integers: 4 used of 41 gives 40 < 41 and triggers it, 4 of 40 does not.
QString mating_plan_message(const MatingPlan &plan)
{
    QString text = QStringLiteral("Mating plan saved: %1 recommended, %2 caution, %3 no valid sire.\nSires used: %4")
                       .arg(plan.recommended)
                       .arg(plan.caution)
                       .arg(plan.no_sire)
                       .arg(plan.usage.size());
    // A plan on a handful of boars is rarely one a farm can follow.
    if (!plan.usage.empty() && plan.usage.size() * 10 < plan.boars_offered)
        text += QStringLiteral("\nOnly %1 of the %2 boars offered are used; a limit of sows per boar spreads the plan.")
                    .arg(plan.usage.size())
                    .arg(plan.boars_offered);
    return text;
}

} // namespace quellin
