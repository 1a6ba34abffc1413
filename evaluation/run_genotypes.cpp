/*
 * Carries the herd's genotypes into a run folder whose wombat.par asks for them.
 * run_folder_genotypes reads the file names from wombat.par and decides for the other two
 * functions whether genotypes play a part. write_run_genotypes then rewrites the herd file line by
 * line, replacing each animal ID by its ped.rcd number, so ped.rcd must exist before it is called.
 * single_step_genotyped_ids reads the same herd file but returns the IDs as written there.
 */
#include "evaluation/run_genotypes.h"

#include "core/atomic_file.h"
#include "evaluation/ped_rcd_index.h"
#include "evaluation/prep_common.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>

namespace quellin {

namespace {

constexpr const char *PED_RCD = "ped_maker/results/recode/ped.rcd";

QByteArray read_all(const QString &path, const QString &shown)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("%1 not found: %2").arg(shown, QDir::toNativeSeparators(path)).toStdString());
    return file.readAll();
}

// The line feed is not in the set, so callers split at it or test for it themselves. The carriage
// return is, so a CRLF line without text counts as empty.
bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

} // namespace

RunGenotypes run_folder_genotypes(const QString &run_folder)
{
    RunGenotypes out;
    QFile par(QDir(run_folder).filePath(QStringLiteral("wombat.par")));
    if (!par.open(QIODevice::ReadOnly))
        return out;
    const QList<QByteArray> lines = par.readAll().split('\n');
    for (QByteArray line : lines) {
        if (const int hash = line.indexOf('#'); hash >= 0)
            line.truncate(hash);
        // simplified() collapses runs of blanks, so the tokens are the words of the line.
        // "genotypes  g.txt map m.txt # x" gives g.txt and m.txt; MAP counts only as the third
        // word.
        const QList<QByteArray> tokens = line.simplified().split(' ');
        if (tokens.size() >= 2 && tokens[0].toUpper() == "GENOTYPES") {
            out.genotype_file = QString::fromUtf8(tokens[1]);
            if (tokens.size() >= 4 && tokens[2].toUpper() == "MAP")
                out.map_file = QString::fromUtf8(tokens[3]);
        }
    }
    return out;
}

void write_run_genotypes(const QString &base_path, const QString &run_folder, const LogFn &log)
{
    const RunGenotypes named = run_folder_genotypes(run_folder);
    if (!named.named())
        return;
    const QString shown = QLatin1String(HERD_GENOTYPE_FILE);
    const QString target = QDir(run_folder).filePath(named.genotype_file);
    log(QStringLiteral("  Genotypes: wombat.par names %1: writing it from %2 with ped.rcd numbers")
            .arg(named.genotype_file, shown));
    const PedRcdIndex ped = PedRcdIndex::read(native_path(base_path, QLatin1String(PED_RCD)));
    const QByteArray text = read_all(native_path(base_path, shown), shown);
    AtomicWriter out(target);
    std::string line_out;
    long line_no = 0, animals = 0;
    // A UTF-8 byte order mark would otherwise become part of the first animal's ID and make its
    // lookup fail.
    qsizetype pos = text.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (pos < text.size()) {
        qsizetype end = text.indexOf('\n', pos);
        if (end < 0)
            end = text.size();
        // Counted before empty lines are skipped, so the number in an error message matches the
        // line in the file.
        ++line_no;
        std::string_view line(text.constData() + pos, static_cast<size_t>(end - pos));
        pos = end + 1;
        size_t i = 0;
        while (i < line.size() && blank(line[i]))
            ++i;
        if (i == line.size())
            continue;
        size_t j = i;
        while (j < line.size() && !blank(line[j]))
            ++j;
        const std::string_view id = line.substr(i, j - i);
        const double number = ped.renum(id);
        // Throwing here leaves the function before commit, so an earlier target file is not
        // replaced by a partial one.
        if (std::isnan(number))
            throw FileError(QStringLiteral("%1, line %2: animal '%3' is not in ped.rcd")
                                .arg(shown)
                                .arg(line_no)
                                .arg(QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size())))
                                .toStdString());
        line_out = std::to_string(static_cast<long long>(number));
        // The rest of the line keeps its own blanks: "A12 0 1 2" with number 57 becomes "57 0 1
        // 2".
        line_out.append(line.substr(j));
        if (!line_out.empty() && line_out.back() == '\r')
            line_out.pop_back();
        line_out.push_back('\n');
        out.write(line_out);
        ++animals;
    }
    out.commit();
    log(QStringLiteral("  Genotypes of %1 animals written to %2").arg(animals).arg(named.genotype_file));
    if (!named.map_file.isEmpty()) {
        const QString map_shown = QLatin1String(HERD_SNP_MAP_FILE);
        save_file_atomic(QDir(run_folder).filePath(named.map_file), read_all(native_path(base_path, map_shown), map_shown));
    }
}

std::vector<std::string> single_step_genotyped_ids(const QString &base_path)
{
    bool named = false;
    // Once one folder names genotypes, the wombat.par of the remaining ones is not read.
    for (const char *folder : {"wombat_p", "wombat_r_rep", "wombat_std_rep"})
        named = named || run_folder_genotypes(QDir(base_path).filePath(QStringLiteral("wombat/") + QLatin1String(folder)))
                             .named();
    std::vector<std::string> ids;
    QFile file(native_path(base_path, QLatin1String(HERD_GENOTYPE_FILE)));
    // Unlike in write_run_genotypes, a herd file that cannot be opened gives an empty list, not an
    // error.
    if (!named || !file.open(QIODevice::ReadOnly))
        return ids;
    while (!file.atEnd()) {
        const QByteArray bytes = file.readLine();
        std::string_view line(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        if (line.substr(0, 3) == "\xEF\xBB\xBF")
            line.remove_prefix(3);
        std::size_t i = 0;
        while (i < line.size() && blank(line[i]))
            ++i;
        std::size_t j = i;
        // readLine keeps the line feed, so it has to end the ID as well; an empty line then leaves
        // j equal to i and adds nothing.
        while (j < line.size() && !blank(line[j]) && line[j] != '\n')
            ++j;
        if (j > i)
            ids.emplace_back(line.substr(i, j - i));
    }
    return ids;
}

} // namespace quellin
