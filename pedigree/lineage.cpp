/*
 * Groups the animals of a pedigree into sire lines and dam lines by following one kind of parent
 * link up to the animal that has no such parent. trace_lineage finds both founders of each
 * identifier, counts line sizes in stacking order, then labels sire lines from their breed counts
 * and dam lines from their size. The breed map has to be read before that, though an empty one
 * still works and leaves every sire line as Z. The summary functions read only the finished labels
 * and sizes.
 */
#include "pedigree/lineage.h"

#include "core/number_format.h"
#include "pedigree/pedi_csv_reader.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace quellin {

namespace {

// The index is also the position in by_breed and LINEAGE_BREEDS, so the three orders must change
// together; -1 stands for a code without a breed, such as 'X'.
int breed_index(char code)
{
    switch (code) {
    case 'D':
        return 0;
    case 'L':
        return 1;
    case 'Y':
        return 2;
    default:
        return -1;
    }
}

const char *breed_name(char code)
{
    switch (code) {
    case 'D':
        return "Duroc";
    case 'L':
        return "Landrace";
    default:
        return "Yorkshire";
    }
}

// Founder of every identifier along one kind of parent link. Outside loops a parent
// precedes its offspring in stacking order; the rest is chased with a loop check.
std::vector<int> founders(const StackResult &stack, const std::vector<int> &parent, const IdTable &ids, const char *link)
{
    const std::size_t count = parent.size();
    std::vector<int> founder(count, IdTable::NONE);
    std::vector<char> on_path(count, 0);
    std::vector<int> path;
    for (const int id : stack.order) {
        int v = id;
        path.clear();
        // Climbs until a known founder or a parentless animal is met. With 3 -> 2 -> 1 and nothing
        // known yet, path becomes 3, 2, 1 and all three get founder 1; a later child of 3 stops
        // after one step.
        while (founder[static_cast<std::size_t>(v)] == IdTable::NONE) {
            if (on_path[static_cast<std::size_t>(v)]) {
                // The loop is only the part of the path from the first visit of v; animals before
                // it merely lead in. For path 7, 4, 5 with v back at 4, the loop is 4, 5.
                const auto from = std::find(path.begin(), path.end(), v);
                std::vector<int> loop(from, path.end());
                // Sorted by text so the message does not depend on where the loop was entered.
                std::sort(loop.begin(), loop.end(), [&ids](int a, int b) { return ids.text(a) < ids.text(b); });
                std::string names;
                for (std::size_t k = 0; k < loop.size() && k < 5; ++k)
                    names += (k ? ", " : "") + std::string(ids.text(loop[k]));
                if (loop.size() > 5)
                    names += ", ...";
                throw PedigreeError(std::string("loop of ") + link + " links: " + names +
                                    " reach themselves when followed upwards; correct their parents in pedi.csv");
            }
            on_path[static_cast<std::size_t>(v)] = 1;
            path.push_back(v);
            const int p = parent[static_cast<std::size_t>(v)];
            if (p == IdTable::NONE) {
                founder[static_cast<std::size_t>(v)] = v;
                break;
            }
            v = p;
        }
        const int f = founder[static_cast<std::size_t>(v)];
        // Storing the answer for the entire path keeps the total work linear, and clearing just
        // the marks that were set leaves on_path ready for the next start.
        for (const int x : path) {
            founder[static_cast<std::size_t>(x)] = f;
            on_path[static_cast<std::size_t>(x)] = 0;
        }
    }
    return founder;
}

// Indices 0..count-1 sorted by descending size, ties kept in index (first occurrence) order.
template <typename SizeOf> std::vector<int> ranked(std::vector<int> indices, SizeOf size_of)
{
    std::stable_sort(indices.begin(), indices.end(), [&](int a, int b) { return size_of(a) > size_of(b); });
    return indices;
}

} // namespace

long long BreedMap::count(char code) const
{
    return std::count(breed.begin(), breed.end(), code);
}

char BreedMap::breed_of(std::string_view id) const
{
    const int k = ids.find(id);
    return k == IdTable::NONE ? 'X' : breed[static_cast<std::size_t>(k)];
}

BreedMap _read_breed_map(const QString &base_path)
{
    BreedMap map;
    const QString path = QDir(base_path).filePath(QStringLiteral("pedi.csv"));
    if (!QFileInfo(path).isFile())
        return map;
    const PediCsvReader csv(path);
    if (csv.column_count() < 4)
        return map;
    map.ids.reserve(csv.row_estimate());
    map.breed.reserve(csv.row_estimate());
    csv.for_each_row({1, 3}, [&map](const std::string_view *cells) {
        const std::string_view id = cells[0];
        const std::string_view code = cells[1];
        // Skipped rows never reach intern, so ids holds only animals with a breed and its size is
        // the total in the summary. A repeated identifier is overwritten by its later accepted
        // row.
        if (id.empty() || code.size() != 1 || breed_index(code[0]) < 0)
            return;
        const int k = map.ids.intern(id);
        // Keeps breed long enough for each index in ids, because breed_of indexes it without a
        // check.
        if (static_cast<std::size_t>(k) >= map.breed.size())
            map.breed.resize(static_cast<std::size_t>(k) + 1, 'X');
        map.breed[static_cast<std::size_t>(k)] = code[0];
    });
    return map;
}

LineageResult trace_lineage(const StackResult &stack, const IdTable &ids, const BreedMap &breeds)
{
    const std::vector<int> sire_founder = founders(stack, stack.sire, ids, "sire");
    const std::vector<int> dam_founder = founders(stack, stack.dam, ids, "dam");

    LineageResult out;
    const std::size_t count = stack.sire.size();
    out.sire_line_of.assign(count, -1);
    out.dam_line_of.assign(count, -1);
    out.total = stack.size();
    std::vector<int> sire_line_by_founder(count, -1);
    std::vector<int> dam_line_by_founder(count, -1);
    std::array<std::vector<int>, 3> seen_in_breed; // first occurrence per breed

    for (const int id : stack.order) {
        const auto uid = static_cast<std::size_t>(id);
        const auto sf = static_cast<std::size_t>(sire_founder[uid]);
        if (sire_line_by_founder[sf] < 0) {
            sire_line_by_founder[sf] = static_cast<int>(out.sire_lines.size());
            out.sire_lines.push_back(SireLine{sire_founder[uid], 0, {}, {}});
        }
        const int sl = sire_line_by_founder[sf];
        // Taken after the push_back above, which may move the elements and leave an earlier
        // reference dangling.
        SireLine &line = out.sire_lines[static_cast<std::size_t>(sl)];
        ++line.size;
        const int b = breed_index(breeds.breed_of(ids.text(id)));
        if (b >= 0) {
            // The old count is 0 only at the line's first animal of this breed, so a line enters
            // the breed's list once. Animals without a breed count towards size alone.
            if (line.by_breed[static_cast<std::size_t>(b)]++ == 0)
                seen_in_breed[static_cast<std::size_t>(b)].push_back(sl);
        }
        out.sire_line_of[uid] = sl;

        const auto df = static_cast<std::size_t>(dam_founder[uid]);
        if (dam_line_by_founder[df] < 0) {
            dam_line_by_founder[df] = static_cast<int>(out.dam_lines.size());
            out.dam_lines.push_back(DamLine{dam_founder[uid], 0, 0});
        }
        ++out.dam_lines[static_cast<std::size_t>(dam_line_by_founder[df])].size;
        out.dam_line_of[uid] = dam_line_by_founder[df];
    }

    for (int b = 0; b < 3; ++b) {
        // Ranks by animals of this breed, not by total size: a line with 900 D and 40 L competes
        // with 900 for a D label and with 40 for an L label. If it reaches the top 8 in both, the
        // later breed in D, L, Y order sets the final label.
        const auto order = ranked(seen_in_breed[static_cast<std::size_t>(b)], [&](int sl) {
            return out.sire_lines[static_cast<std::size_t>(sl)].by_breed[static_cast<std::size_t>(b)];
        });
        for (std::size_t r = 0; r < order.size(); ++r) {
            std::string &label = out.sire_lines[static_cast<std::size_t>(order[r])].label;
            if (r < SIRE_LINES_PER_BREED)
                label = LINEAGE_BREEDS[b] + std::to_string(r + 1);
            else if (label.empty())
                label = "Z";
        }
    }
    // Catches lines with no animal of a known breed, which were in none of the three rankings.
    for (SireLine &line : out.sire_lines)
        if (line.label.empty())
            line.label = "Z";

    std::vector<int> all(out.dam_lines.size());
    for (std::size_t k = 0; k < all.size(); ++k)
        all[k] = static_cast<int>(k);
    out.dam_ranking = ranked(all, [&](int k) { return out.dam_lines[static_cast<std::size_t>(k)].size; });
    int next = 0;
    // Sizes fall along the ranking, so the numbers have no gaps and named lines come first: sizes
    // 1200, 500 and 499 get labels 1, 2 and 0.
    for (const int k : out.dam_ranking) {
        DamLine &line = out.dam_lines[static_cast<std::size_t>(k)];
        line.label = line.size >= LINEAGE_MIN_SIZE ? ++next : 0;
    }
    return out;
}

std::vector<int> sire_lines_of_breed(const LineageResult &lineage, char letter)
{
    std::vector<int> picked;
    for (std::size_t k = 0; k < lineage.sire_lines.size(); ++k)
        if (!lineage.sire_lines[k].label.empty() && lineage.sire_lines[k].label[0] == letter)
            picked.push_back(static_cast<int>(k));
    // Sorts by size over all breeds, while the labels were numbered by count within the breed, so
    // D2 can come before D1.
    return ranked(picked, [&](int k) { return lineage.sire_lines[static_cast<std::size_t>(k)].size; });
}

QStringList lineage_summary(const BreedMap &breeds, const LineageResult &lineage)
{
    QStringList lines;
    lines << QStringLiteral("  Breed map: %1 animals (D=%2, Y=%3, L=%4)")
                 .arg(qthousands(breeds.ids.size()), qthousands(breeds.count('D')), qthousands(breeds.count('Y')),
                      qthousands(breeds.count('L')));
    long long named = 0;
    for (const char letter : {'D', 'Y', 'L'}) {
        const auto picked = sire_lines_of_breed(lineage, letter);
        named += static_cast<long long>(picked.size());
        if (picked.empty())
            continue;
        QStringList shown;
        for (std::size_t k = 0; k < picked.size() && k < SIRE_LINES_PER_BREED; ++k) {
            const SireLine &line = lineage.sire_lines[static_cast<std::size_t>(picked[k])];
            shown << QString::fromStdString(line.label) + QLatin1Char('=') + qthousands(line.size);
        }
        lines << QStringLiteral("  %1: %2 sire lines | %3")
                     .arg(QLatin1String(breed_name(letter)))
                     .arg(picked.size())
                     .arg(shown.join(QStringLiteral(", ")));
    }
    // Labels start with D, L, Y or Z, so the lines that none of the three letters picked are the
    // minor ones.
    lines << QStringLiteral("  Total: named=%1 (top 8/breed), minor(Z)=%2")
                 .arg(named)
                 .arg(static_cast<long long>(lineage.sire_lines.size()) - named);
    return lines;
}

} // namespace quellin
