// Genotype file reading and its quality control.
#include "solver/genomic_qc.h"
#include "solver/genotypes.h"
#include "solver/solver_error.h"

#include <gtest/gtest.h>

#include <string>

using namespace quellin::solver;

namespace {

// Builds flags indexed by animal number: slot 0 is cleared because 0 is no animal, and 1 to n are
// set. With n = 4 the vector has 5 elements, so ID 9 in the fault cases lies past its end.
std::vector<char> listed_animals(int n)
{
    std::vector<char> listed(static_cast<size_t>(n) + 1, 1);
    listed[0] = 0;
    return listed;
}

// Returns the message of the SolverError, or "no fault", which matches none of the expected texts,
// so a text accepted by mistake fails the comparison. Any other exception type passes through and
// fails the test.
std::string fault_of(const std::string &text, size_t block_bytes, quellin::parallel::ThreadPool *pool)
{
    const std::vector<char> listed = listed_animals(4);
    try {
        parse_genotypes_text(text, "g.txt", pedigree_number_resolver(listed), 0, pool, block_bytes);
    } catch (const SolverError &e) {
        return e.what();
    }
    return "no fault";
}

} // namespace

TEST(GenotypeFile, ReadsIdsCodesAndLinesWhateverTheLineEnds)
{
    const std::vector<char> listed = listed_animals(4);
    const Genotypes g = parse_genotypes_text("\xEF\xBB\xBF  \r\n3\t2105\r\n 1  0120 \n\n4 5555", "g.txt",
                                             pedigree_number_resolver(listed));
    EXPECT_EQ(g.snps, 4u);
    EXPECT_EQ(g.animal, (std::vector<int32_t>{3, 1, 4}));
    EXPECT_EQ(g.line, (std::vector<long>{2, 3, 5}));
    // Rows keep the order of the file, not of the animal numbers: SNP k of row r is at r * 4 + k,
    // with animal 3 first.
    EXPECT_EQ(g.codes, (std::vector<uint8_t>{2, 1, 0, 5, 0, 1, 2, 0, 5, 5, 5, 5}));
}

TEST(GenotypeFile, FaultsNameTheFileLineAndProblemInBlocksOfAnySize)
{
    struct Case {
        const char *text, *fault;
    } cases[] = {
        {"1 0120\n2 0120\n3 012\n", "g.txt, line 3: expected 4 genotype codes, found 3"},
        {"1 0120\n2 01202\n", "g.txt, line 2: expected 4 genotype codes, found 5"},
        {"1 0120\n2 01 20\n", "g.txt, line 2: genotype codes must follow each other without blanks"},
        {"1 0120\n\n2 01x0\n",
         "g.txt, line 3: unknown genotype code 'x' at SNP 3 (codes are 0, 1, 2, and 5 for a missing call)"},
        {"1 0123\n", "g.txt, line 1: unknown genotype code '3' at SNP 4 (codes are 0, 1, 2, and 5 for a missing call)"},
        {"1 0120\n9 0120\n", "g.txt, line 2: animal '9' is not in the pedigree"},
        {"1 0120\nB7 0120\n", "g.txt, line 2: animal 'B7' is not in the pedigree"},
        {"2 0120\n1 0000\n3 1111\n2 0120\n", "g.txt, line 4: the animal of this line is genotyped already on line 1"},
        {"1 0120\n2\n", "g.txt, line 2: expected an animal ID and its genotype codes, found only '2'"},
        {"", "g.txt: no genotypes"},
        {"\n  \n", "g.txt: no genotypes"},
    };
    quellin::parallel::ThreadPool pool(3);
    for (const Case &c : cases) {
        EXPECT_EQ(fault_of(c.text, size_t{1} << 22, nullptr), c.fault) << c.text;
        EXPECT_EQ(fault_of(c.text, 3, &pool), c.fault) << c.text;
    }
}

TEST(GenotypeFile, SmallBlocksOnThreadsGiveTheSameRows)
{
    std::string text;
    for (int a = 1; a <= 200; ++a) {
        text += std::to_string(a) + " ";
        // The index stays within 0 to 3, so the literal's terminating zero is never picked. Animal
        // 1 starts with (7 + 0) % 4 = 3, then 2, 1, 0, which gives the codes 5210.
        for (int k = 0; k < 37; ++k)
            text += "0125"[(a * 7 + k * 3) % 4];
        text += a % 3 ? "\n" : "\r\n";
    }
    const std::vector<char> listed = listed_animals(200);
    quellin::parallel::ThreadPool pool(4);
    const Genotypes whole = parse_genotypes_text(text, "g.txt", pedigree_number_resolver(listed));
    // A line takes 40 to 43 bytes with its end, so a 64-byte block cannot hold two whole lines and
    // the borders keep falling inside rows.
    const Genotypes blocks = parse_genotypes_text(text, "g.txt", pedigree_number_resolver(listed), 0, &pool, 64);
    EXPECT_EQ(whole.animals(), 200u);
    EXPECT_EQ(blocks.animal, whole.animal);
    EXPECT_EQ(blocks.line, whole.line);
    EXPECT_EQ(blocks.codes, whole.codes);
    EXPECT_EQ(whole.line[199], 200);
}

TEST(SnpMapFile, ReadsNameChromosomePositionAndNamesFaults)
{
    const SnpMap map = parse_snp_map_text("rs1 1 1200\n\nrs2\tX 88\r\n", "map.txt");
    EXPECT_EQ(map.name, (std::vector<std::string>{"rs1", "rs2"}));
    EXPECT_EQ(map.chromosome, (std::vector<std::string>{"1", "X"}));
    EXPECT_EQ(map.position, (std::vector<int64_t>{1200, 88}));
    // The string literals decay to const char * in std::pair, which gives all three elements the
    // same type, as the braced list needs.
    for (auto [text, fault] : {std::pair{"rs1 1 1200\nrs2 1\n", "map.txt, line 2: expected SNP name, chromosome and "
                                                                 "position, found 2 field(s)"},
                               std::pair{"rs1 1 12.5\n", "map.txt, line 1: '12.5' is not a position"},
                               std::pair{"", "map.txt: no SNPs"}}) {
        try {
            parse_snp_map_text(text, "map.txt");
            ADD_FAILURE() << text;
        } catch (const SolverError &e) {
            // The std::string makes this a comparison of text; two const char * would be compared
            // by address.
            EXPECT_EQ(std::string(e.what()), fault);
        }
    }
}

namespace {

// Animals 3 and 4 are offspring of 1 and 2; 4 shows opposing homozygotes with both parents
// (SNPs 1, 3, 7 with its sire, 4 and 9 with its dam). 6 is 5 again. 7 misses two calls.
// SNP 2 misses a third of its calls, SNP 8 carries one copy of its minor allele in 12,
// SNP 10 is fixed.
const char *QC_GENOTYPES = "1 0120120020\n"
                           "2 2102102000\n"
                           "3 1111111110\n"
                           "4 2100112020\n"
                           "5 1512011010\n"
                           "6 1512011010\n"
                           "7 5511111010\n";

// The vectors are indexed by animal number, with 0 as the unknown parent, so seven animals need
// eight elements.
Pedigree qc_pedigree()
{
    Pedigree ped;
    ped.n = 7;
    ped.sire = {0, 0, 0, 1, 1, 0, 0, 0};
    ped.dam = {0, 0, 0, 2, 2, 0, 0, 0};
    ped.listed.assign(8, 1);
    return ped;
}

} // namespace

TEST(GenotypeQc, LeavesOutAnimalsAndSnpsByTheDocumentedRules)
{
    const Pedigree ped = qc_pedigree();
    const Genotypes g = parse_genotypes_text(QC_GENOTYPES, "g.txt", pedigree_number_resolver(ped.listed));
    QcOptions options;
    // This limit lies above the frequency of SNP 8, 1/12 = 0.083, so that SNP is the one left out
    // for it.
    options.min_maf = 0.1;
    quellin::parallel::ThreadPool pool(2);
    const QcResult qc = genotype_qc(g, ped, options, &pool);
    using A = AnimalStatus;
    using S = SnpStatus;
    EXPECT_EQ(qc.animal, (std::vector<A>{A::Kept, A::Kept, A::Kept, A::ParentConflict, A::Kept, A::Duplicate,
                                         A::LowCallRate}));
    EXPECT_EQ(qc.snp, (std::vector<S>{S::Kept, S::LowCallRate, S::Kept, S::Kept, S::Kept, S::Kept, S::Kept, S::LowMaf,
                                      S::Kept, S::Monomorphic}));
    // Animal 5 has 9 of 10 calls, exactly the 0.90 limit, and is kept: only a rate below the limit
    // fails.
    EXPECT_DOUBLE_EQ(qc.animal_call[4], 0.9);
    EXPECT_DOUBLE_EQ(qc.animal_call[6], 0.8);
    // Animal 7 no longer counts here, while the conflicting 4 and the duplicate 6 still do. That
    // leaves 6 animals, 4 of them called at SNP 2, and 12 allele copies at SNP 8 rather than 14.
    EXPECT_DOUBLE_EQ(qc.snp_call[1], 4.0 / 6.0);
    // The codes 0, 2, 1, 2, 1, 1 add up to 7 of 12 copies, so the minor allele is the other one,
    // with 5.
    EXPECT_DOUBLE_EQ(qc.maf[0], 5.0 / 12.0);
    EXPECT_DOUBLE_EQ(qc.maf[7], 1.0 / 12.0);
    ASSERT_EQ(qc.conflicts.size(), 2u);
    // Parents, like the duplicates below, are given as zero-based rows, whereas the report prints
    // animal IDs: row 0 is animal 1. The 7 SNPs compared are those that were kept.
    EXPECT_EQ(qc.conflicts[0].parent, 0u);
    EXPECT_EQ(qc.conflicts[0].compared, 7u);
    EXPECT_EQ(qc.conflicts[0].opposing, 3u);
    EXPECT_EQ(qc.conflicts[1].parent, 1u);
    EXPECT_EQ(qc.conflicts[1].opposing, 2u);
    ASSERT_EQ(qc.duplicates.size(), 1u);
    EXPECT_EQ(qc.duplicates[0].kept, 4u);
    EXPECT_EQ(qc.duplicates[0].dropped, 5u);
    EXPECT_EQ(qc.duplicates[0].equal, 7u);
    EXPECT_EQ(qc_summary(qc, options),
              (std::vector<std::string>{"  Genotyped animals: 7 read, 4 kept (call rate below 0.90: 1, parent-offspring "
                                        "conflicts: 1, duplicates: 1)",
                                        "  SNPs: 10 read, 7 kept (call rate below 0.90: 1, monomorphic: 1, minor allele "
                                        "frequency below 0.100: 1)"}));
    const std::string report = qc_report_text(qc, options, g, nullptr, "g.txt");
    EXPECT_NE(report.find("\n4\t4\t1.0000\tparent conflict\n"), std::string::npos) << report;
    // The call rate is 4/6, but the frequency is taken over called genotypes only: four codes of 1
    // give 4 of 8 copies.
    EXPECT_NE(report.find("\n2\t-\t0.6667\t0.5000\tcall rate\n"), std::string::npos) << report;
    EXPECT_NE(report.find("[conflicts]\noffspring\tparent\tcompared\topposing\n4\t1\t7\t3\n4\t2\t7\t2\n"),
              std::string::npos) << report;
    EXPECT_NE(report.find("[duplicates]\nkept\tleft_out\tcompared\tequal\n5\t6\t7\t7\n"), std::string::npos) << report;
}

TEST(GenotypeQc, CloseRelativesAndRareErrorsAreToldApart)
{
    // 300 SNPs: animal 2 is animal 1 with two calls changed (a duplicate at 0.99), animal 3
    // shares half of animal 1's calls, animal 4 is unrelated noise.
    std::string text;
    std::string a(300, '0'), b, c, d(300, '0');
    for (size_t k = 0; k < 300; ++k) {
        a[k] = "012"[(k * 7 + k / 13) % 3];
        d[k] = "012"[(k * 5 + 1 + k / 7) % 3];
    }
    b = a;
    // Both replacements pick a code that differs from the old one whatever it was, so exactly two
    // of the 300 calls change.
    b[10] = b[10] == '0' ? '1' : '0';
    b[200] = b[200] == '2' ? '1' : '2';
    c = a;
    for (size_t k = 0; k < 300; k += 2)
        c[k] = d[k];
    text = "1 " + a + "\n2 " + b + "\n3 " + c + "\n4 " + d + "\n";
    Pedigree ped;
    ped.n = 4;
    ped.sire.assign(5, 0);
    ped.dam.assign(5, 0);
    ped.listed.assign(5, 1);
    const Genotypes g = parse_genotypes_text(text, "g.txt", pedigree_number_resolver(ped.listed));
    const QcResult qc = genotype_qc(g, ped, QcOptions{});
    ASSERT_EQ(qc.duplicates.size(), 1u);
    EXPECT_EQ(qc.duplicates[0].kept, 0u);
    EXPECT_EQ(qc.duplicates[0].dropped, 1u);
    // The difference is tested because the number compared is below 300: at k = 2, for example,
    // all four animals have code 2, and a monomorphic SNP is left out.
    EXPECT_EQ(qc.duplicates[0].compared - qc.duplicates[0].equal, 2u);
    EXPECT_EQ(qc.kept_animals(), 3u);
}
