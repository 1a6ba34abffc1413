// Task 0: the herd's genotype files, checked only when they exist.
#include "evaluation/run_genotypes.h"
#include "evaluation/validation_sections.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quellin {

namespace {

// Checks the herd's genotype file and SNP map; without a genotype file not even the section title
// is printed. The file is read line by line, scan_line adds each line to one GenotypeScan, and the
// findings are made from its counters after the last line. The first animal sets the number of
// codes the others are held to, so the lines must be scanned in file order. The map and run folder
// checks at the end are reached only when at least one animal was read.
constexpr const char *RUN_FOLDERS[] = {"wombat_p", "wombat_r_rep", "wombat_std_rep"};

// The '\r' belongs here so that lines ending in CR LF lose it in the trimming; the caller has
// already cut the '\n'.
bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// One line can raise several counters, for example with a wrong length and an unknown ID at once.
// Each list keeps up to five distinct examples.
struct GenotypeScan {
    long animals = 0;
    std::size_t snps = 0;
    long ragged = 0, bad_codes = 0, unknown_ids = 0, repeated = 0;
    DistinctItems ragged_items{5}, code_items{5}, unknown_items{5}, repeated_items{5};
};

void scan_line(std::string_view line, long line_no, const ValidationContext &context, TextSet &seen, GenotypeScan &s)
{
    std::size_t i = 0;
    while (i < line.size() && blank(line[i]))
        ++i;
    std::size_t end = line.size();
    while (end > i && blank(line[end - 1]))
        --end;
    // A blank line is no animal, yet the caller has counted it, so reported line numbers match the
    // file.
    if (i == end)
        return;
    // The line "  A12  0125" gives the ID "A12" and the codes "0125".
    std::size_t j = i;
    while (j < end && !blank(line[j]))
        ++j;
    const std::string_view id = line.substr(i, j - i);
    while (j < end && blank(line[j]))
        ++j;
    // Runs to the end of the trimmed line, so blanks between codes stay in: "0 1 2" has length 5
    // and is reported at SNP 2 with ' '.
    const std::string_view codes = line.substr(j, end - j);
    ++s.animals;
    if (s.animals == 1)
        s.snps = codes.size();
    const QString where = QStringLiteral("line %1").arg(line_no);
    // The empty() test is needed for a first line with an ID only: it sets snps to 0 and would
    // otherwise match itself.
    if (codes.size() != s.snps || codes.empty()) {
        ++s.ragged;
        s.ragged_items.add(QStringLiteral("%1 (%2 codes)").arg(where).arg(codes.size()));
    }
    for (std::size_t k = 0; k < codes.size(); ++k) {
        const char c = codes[k];
        if (c != '0' && c != '1' && c != '2' && c != '5') {
            ++s.bad_codes;
            s.code_items.add(QStringLiteral("%1 (SNP %2: '%3')").arg(where).arg(k + 1).arg(QString::fromUtf8(&c, 1)));
            // Stops at the first wrong code, so bad_codes counts lines and not codes.
            break;
        }
    }
    const QString shown = QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size()));
    // Without any pedigree IDs every animal would be unknown, so the comparison is left out.
    if (!context.pedigree_ids.empty() && !context.pedigree_ids.contains(id)) {
        ++s.unknown_ids;
        s.unknown_items.add(shown);
    }
    if (!seen.emplace(id).second) {
        ++s.repeated;
        s.repeated_items.add(shown);
    }
}

} // namespace

void _check_genotype_files(ValidationContext &context)
{
    const QString genotype_path = QDir(context.base_path).filePath(QLatin1String(HERD_GENOTYPE_FILE));
    if (!QFileInfo::exists(genotype_path))
        return;
    ValidationFindings &findings = context.findings;
    findings.section(QStringLiteral("  [+]  Genotypes (single-step)"));
    const QString name = QLatin1String(HERD_GENOTYPE_FILE);
    QFile file(genotype_path);
    if (!file.open(QIODevice::ReadOnly)) {
        findings.critical(name + QStringLiteral(": cannot be read"));
        return;
    }
    GenotypeScan s;
    TextSet seen;
    long line_no = 0;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        ++line_no;
        // A byte order mark would otherwise become part of the first animal's ID, which would then
        // not be found in the pedigree.
        if (line_no == 1 && line.startsWith("\xEF\xBB\xBF"))
            line.remove(0, 3);
        // The last line may end without a '\n'.
        if (line.endsWith('\n'))
            line.chop(1);
        scan_line(std::string_view(line.constData(), static_cast<std::size_t>(line.size())), line_no, context, seen, s);
    }
    // Covers an empty file as well as one of blank lines only; there is no code count to compare
    // the map with.
    if (s.animals == 0) {
        findings.critical(name + QStringLiteral(": no genotypes"));
        return;
    }
    if (s.ragged)
        findings.critical(QStringLiteral("%1: %2 line(s) without the %3 codes of the first line")
                              .arg(name)
                              .arg(s.ragged)
                              .arg(s.snps),
                          s.ragged_items.items());
    if (s.bad_codes)
        findings.critical(QStringLiteral("%1: %2 line(s) with codes other than 0, 1, 2 and 5").arg(name).arg(s.bad_codes),
                          s.code_items.items());
    if (s.unknown_ids)
        findings.critical(QStringLiteral("%1: %2 genotyped animal(s) not in pedi.csv").arg(name).arg(s.unknown_ids),
                          s.unknown_items.items());
    if (s.repeated)
        findings.critical(QStringLiteral("%1: %2 animal(s) genotyped twice").arg(name).arg(s.repeated),
                          s.repeated_items.items());
    if (!s.ragged && !s.bad_codes && !s.unknown_ids && !s.repeated)
        findings.ok(QStringLiteral("%1: %2 animals, %3 SNPs").arg(name).arg(s.animals).arg(s.snps));
    const QString map_path = QDir(context.base_path).filePath(QLatin1String(HERD_SNP_MAP_FILE));
    QFile map(map_path);
    // The map is optional here: one that cannot be opened gives no finding.
    if (map.open(QIODevice::ReadOnly)) {
        long snps = 0;
        // Adds 1 for each line that is not blank, so an empty line at the end does not count as a
        // SNP.
        while (!map.atEnd())
            snps += !map.readLine().trimmed().isEmpty();
        if (static_cast<std::size_t>(snps) != s.snps)
            findings.critical(QStringLiteral("%1: %2 SNPs, but %3 has %4 codes per animal")
                                  .arg(QLatin1String(HERD_SNP_MAP_FILE))
                                  .arg(snps)
                                  .arg(name)
                                  .arg(s.snps));
    }
    QStringList named;
    for (const char *folder : RUN_FOLDERS)
        if (run_folder_genotypes(QDir(context.base_path).filePath(QStringLiteral("wombat/") + QLatin1String(folder)))
                .named())
            named << QLatin1String(folder);
    // One run folder that names genotypes is enough for the second text, which lists only those
    // folders.
    if (named.isEmpty())
        findings.ok(QStringLiteral("no run folder's wombat.par names GENOTYPES — tasks 2-4 evaluate on the pedigree only"));
    else
        findings.ok(QStringLiteral("single-step evaluation in: ") + named.join(QStringLiteral(", ")));
}

} // namespace quellin
