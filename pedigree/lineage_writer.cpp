/*
 * Builds the lineage report as text and passes it to an AtomicWriter, leaving the commit to the
 * caller of begin_lineage, while write_lineage commits at once. The per-animal table comes first
 * and is written in blocks, since it has a row for each identifier. The sire section, the dam
 * section and the closing totals then gather in one string that is written at the end. Both
 * sections use table_row and table_head, which keeps their columns alike.
 */
#include "pedigree/lineage_writer.h"

#include "core/atomic_file.h"
#include "core/number_format.h"
#include "pedigree/fixed_text.h"
#include "pedigree/parallel_lines.h"

namespace quellin {

namespace {

using fixed_text::left;
using fixed_text::right;
using fixed_text::right_int;

void end_line(std::string &text)
{
    text += "\r\n";
}

// Six characters with the sign, the width of the pct heading: 250 of 2000 gives " 12.5%". A total
// of zero prints as 0.0 instead of dividing by it.
std::string percent(long long size, long long total)
{
    std::string out;
    right(out, format_fixed(total > 0 ? 100.0 * static_cast<double>(size) / static_cast<double>(total) : 0.0, 1), 5);
    out += '%';
    return out;
}

// label(8) founder(17) count(8) pct, as the summary tables lay them out.
void table_row(std::string &text, std::string_view indent, std::string_view label, std::string_view founder,
               long long size, long long total)
{
    text += indent;
    left(text, label, 8);
    text += ' ';
    left(text, founder, 17);
    text += ' ';
    right_int(text, size, 8);
    text += "  ";
    text += percent(size, total);
    end_line(text);
}

// Widths and gaps must match table_row, or the headings drift away from their columns.
void table_head(std::string &text, std::string_view indent)
{
    text += indent;
    left(text, "label", 8);
    text += ' ';
    left(text, "founder", 17);
    text += ' ';
    right(text, "count", 8);
    text += "  ";
    right(text, "pct", 6);
    end_line(text);
}

void per_animal(AtomicWriter &out, std::string &text, const StackResult &stack, const Recoded &recoded, const IdTable &ids,
                const LineageResult &lineage)
{
    right(text, "num", 8);
    text += "  ";
    left(text, "animal", 17);
    text += ' ';
    left(text, "sire_ln", 8);
    text += ' ';
    left(text, "sire_founder", 17);
    text += ' ';
    left(text, "dam_ln", 8);
    text += ' ';
    left(text, "dam_founder", 17);
    end_line(text);
    text.append(85, '-');
    end_line(text);
    // The heading has to reach the file before the row blocks, which go straight to out. Clearing
    // text afterwards keeps it from being written a second time with the sections.
    out.write(text);
    text.clear();
    // Blocks are formatted on several threads at once, so the callback only reads the shared
    // tables and appends to its own b.
    write_in_blocks(out, stack.order.size(), [&](std::size_t begin, std::size_t end, std::string &b) {
        for (std::size_t k = begin; k < end; ++k) {
            const int id = stack.order[k];
            const auto u = static_cast<std::size_t>(id);
            const SireLine &sl = lineage.sire_lines[static_cast<std::size_t>(lineage.sire_line_of[u])];
            const DamLine &dl = lineage.dam_lines[static_cast<std::size_t>(lineage.dam_line_of[u])];
            right_int(b, recoded.number_of[u], 8);
            b += "  ";
            left(b, ids.text(id), 17);
            b += ' ';
            left(b, sl.label, 8);
            b += ' ';
            left(b, ids.text(sl.founder), 17);
            b += ' ';
            // Declared inside the loop so that no two threads share the buffer.
            char digits[24];
            left(b, fixed_text::digits(digits, dl.label), 8);
            b += ' ';
            left(b, ids.text(dl.founder), 17);
            end_line(b);
        }
    });
}

void sire_section(std::string &text, const IdTable &ids, const LineageResult &lineage)
{
    // The 8 is literal text here and has to follow SIRE_LINES_PER_BREED when that changes.
    text += "SIRE LINES (paternal lineage) \u2014 top 8 per breed, minor: Z";
    end_line(text);
    for (const auto &[letter, name] : {std::pair{'D', "Duroc"}, std::pair{'Y', "Yorkshire"}, std::pair{'L', "Landrace"}}) {
        const auto picked = sire_lines_of_breed(lineage, letter);
        if (picked.empty())
            continue;
        end_line(text);
        text += std::string("  [") + name + "]";
        end_line(text);
        table_head(text, "  ");
        text += "  ";
        // 43 is the row width after the indent: 8 + 1 + 17 + 1 + 8 + 2 + 6.
        text.append(43, '-');
        end_line(text);
        for (const int k : picked) {
            const SireLine &line = lineage.sire_lines[static_cast<std::size_t>(k)];
            table_row(text, "  ", line.label, ids.text(line.founder), line.size, lineage.total);
        }
    }
    // Minor lines need their own pass over the full list because no breed letter selects Z. They
    // share one row, which is left out when there are none.
    long long minor = 0;
    long long minor_size = 0;
    for (const SireLine &line : lineage.sire_lines) {
        if (line.label == "Z") {
            ++minor;
            minor_size += line.size;
        }
    }
    if (minor_size > 0) {
        end_line(text);
        table_row(text, "  ", "Z", "(other: " + std::to_string(minor) + " founders)", minor_size, lineage.total);
    }
}

void dam_section(std::string &text, const IdTable &ids, const LineageResult &lineage)
{
    // The 500 repeats LINEAGE_MIN_SIZE as literal text, so the two must change together.
    text += "DAM LINES (maternal lineage)  \u2014 named: >= 500 animals, minor: 0";
    end_line(text);
    table_head(text, "");
    text.append(45, '-');
    end_line(text);
    long long minor = 0;
    long long minor_size = 0;
    // dam_ranking puts the named lines first and in label order, so they can be printed directly
    // while the rest are added up for the closing row.
    for (const int k : lineage.dam_ranking) {
        const DamLine &line = lineage.dam_lines[static_cast<std::size_t>(k)];
        if (line.label > 0) {
            table_row(text, "", std::to_string(line.label), ids.text(line.founder), line.size, lineage.total);
        } else {
            ++minor;
            minor_size += line.size;
        }
    }
    if (minor_size > 0)
        table_row(text, "", "0", "(other: " + std::to_string(minor) + " founders)", minor_size, lineage.total);
}

} // namespace

void write_lineage(const QString &path, const StackResult &stack, const Recoded &recoded, const IdTable &ids,
                   const LineageResult &lineage)
{
    begin_lineage(path, stack, recoded, ids, lineage)->commit();
}

PendingFile begin_lineage(const QString &path, const StackResult &stack, const Recoded &recoded, const IdTable &ids,
                          const LineageResult &lineage)
{
    auto writer = std::make_unique<AtomicWriter>(path);
    AtomicWriter &out = *writer;
    std::string text;
    text.reserve((1u << 20) + 4096);
    per_animal(out, text, stack, recoded, ids, lineage);
    end_line(text);
    text.append(85, '=');
    end_line(text);
    sire_section(text, ids, lineage);
    end_line(text);
    text.append(85, '=');
    end_line(text);
    dam_section(text, ids, lineage);
    end_line(text);
    text.append(85, '=');
    end_line(text);

    // Each comparison adds 1 for a named line. The minor counts are the remainder, so the two
    // figures on a row add up to all lines of that kind.
    long long named_sire = 0;
    for (const SireLine &line : lineage.sire_lines)
        named_sire += line.label != "Z";
    long long named_dam = 0;
    for (const DamLine &line : lineage.dam_lines)
        named_dam += line.label != 0;
    text += "Named sire lines (>=500): " + format_thousands(named_sire) +
            "  |  Minor (Z): " + format_thousands(static_cast<long long>(lineage.sire_lines.size()) - named_sire);
    end_line(text);
    text += "Named dam  lines (>=500): " + format_thousands(named_dam) +
            "  |  Minor (0): " + format_thousands(static_cast<long long>(lineage.dam_lines.size()) - named_dam);
    end_line(text);

    // Nothing is committed at this point: the caller receives the filled writer and decides when
    // to commit it.
    out.write(text);
    return writer;
}

} // namespace quellin
