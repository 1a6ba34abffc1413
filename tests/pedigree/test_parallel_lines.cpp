// Reading pedi.csv in runs of rows and writing outputs in blocks must match a single pass.
#include "ped_test_util.h"
#include "core/atomic_file.h"
#include "pedigree/parallel_lines.h"
#include "pedigree/pedi_csv_reader.h"

#include <gtest/gtest.h>

namespace quellin::test {
namespace {

std::vector<std::string> rows_in_runs(const PediCsvReader &csv, std::size_t parts)
{
    const std::vector<PediCsvReader::Part> runs = csv.split_rows(parts);
    std::vector<std::vector<std::string>> got(runs.size());
    run_parallel(runs.size(), [&](std::size_t k) {
        csv.for_each_row_in(runs[k], {1, 2}, [&](const std::string_view *cells) {
            got[k].push_back(std::string(cells[0]) + "|" + std::string(cells[1]));
        });
    });
    std::vector<std::string> all;
    for (const auto &run : got)
        all.insert(all.end(), run.begin(), run.end());
    return all;
}

TEST(PedigreeParallel, RunsOfRowsReadLikeOnePass)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pedi.csv"));
    // Blank lines, CR LF, a short row and a row without a line end, cut at every size.
    write_bytes(path, "h0,h1,h2\n\nr1, A ,B\r\nr2,C\n\r\n\nr3,,D\nr4,E,F\r\nr5,G,H\nr6,I,J");
    const std::vector<std::string> expected = {"A|B", "C|", "|D", "E|F", "G|H", "I|J"};
    const PediCsvReader csv(path);
    for (const std::size_t parts : {1, 2, 3, 5, 40}) {
        SCOPED_TRACE(parts);
        EXPECT_EQ(rows_in_runs(csv, parts), expected);
    }

    // The error reported is the first in the file, with its line number.
    const QString bad = dir.filePath(QStringLiteral("bad.csv"));
    write_bytes(bad, "h0,h1\na,b\n\nc,d\ne,f,g\nh,i\nj,k,l,m\nn,o\n");
    const PediCsvReader bad_csv(bad);
    for (const std::size_t parts : {1, 3, 7}) {
        SCOPED_TRACE(parts);
        try {
            rows_in_runs(bad_csv, parts);
            ADD_FAILURE() << "no error";
        } catch (const FileError &e) {
            EXPECT_NE(std::string(e.what()).find(", line 5: 3 cells, but the header has 2 columns"), std::string::npos) << e.what();
        }
    }

    // A quoted cell may hold a line end, so such a file is never cut.
    const QString quoted = dir.filePath(QStringLiteral("quoted.csv"));
    write_bytes(quoted, "h0,h1,h2\nr1,\"A\nr2,B\",C\nr3,D,E\n");
    const PediCsvReader quoted_csv(quoted);
    EXPECT_EQ(quoted_csv.split_rows(4).size(), 1u);
    EXPECT_EQ(rows_in_runs(quoted_csv, 4), (std::vector<std::string>{"A\nr2,B|C", "D|E"}));
}

TEST(PedigreeParallel, BlocksWrittenInOrder)
{
    struct Collect {
        std::string text;
        void write(std::string_view t) { text.append(t); }
    };
    // Nothing, part of one block, and blocks for several rounds of up to eight threads.
    for (const std::size_t count : {std::size_t{0}, std::size_t{3}, std::size_t{2} * 8 * 32768 + 5}) {
        SCOPED_TRACE(count);
        Collect out;
        write_in_blocks(out, count, [](std::size_t begin, std::size_t end, std::string &text) {
            for (std::size_t k = begin; k < end; ++k)
                text += std::to_string(k) + '\n';
        });
        std::string expected;
        for (std::size_t k = 0; k < count; ++k)
            expected += std::to_string(k) + '\n';
        EXPECT_EQ(out.text, expected);
    }
}

} // namespace
} // namespace quellin::test
