/*
 * Checks the exact bytes of tab-separated result tables. Both tests build a table and options; the
 * first compares result_table_bytes directly, and the second sends a table through
 * write_result_table and reads the file back. Number and date layout is decided per column, so one
 * cell can change how its neighbours are written.
 */
#include "core/result_table_writer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cmath>

using namespace quellin;

namespace {

const double NA = std::nan("");

Table sample_table()
{
    Column name = Column::from_texts("animal", {"A1", "tab\there", "say \"hi\"", "two\nlines"});
    // Replaces the text with a line break, so the last row starts with an empty field.
    name.set(3, Value()); // missing text
    Column dates = Column::from_dates("birth_date", {DateTime::from_ymd(2024, 3, 15), std::nullopt,
                                                     DateTime::from_ymd(2023, 1, 2), DateTime::from_ymd(2024, 12, 31)});
    return Table({name, Column::from_numbers("animal_renum", {1, 2, 3, 4}),
                  Column::from_numbers("icoef", {0, 0.125, NA, 1e-05}),
                  Column::from_numbers("count", {850, 12, 0, -3}),
                  Column::from_numbers("wt", {850, 1.5, 2, 100000}),
                  dates,
                  Column::from_texts("note \"q\"", {"", " padded ", "x", "y"})});
}

} // namespace

TEST(ResultTableWriter, BytesOfASmallTable)
{
    ResultTableOptions options;
    options.line_end = "\r\n";
    // These numbers are whole and complete and would print as plain integers; listing the column
    // forces 1.0, 2.0 and so on.
    options.decimal_columns = {"animal_renum"};
    // Written by hand: icoef has a missing value and wt a fraction, so their whole values
    // carry ".0"; count is all whole and complete, so plain integers.
    const QByteArray expected =
        "animal\tanimal_renum\ticoef\tcount\twt\tbirth_date\t\"note \"\"q\"\"\"\r\n"
        "A1\t1.0\t0.0\t850\t850.0\t2024-03-15\t\r\n"
        "\"tab\there\"\t2.0\t0.125\t12\t1.5\t\t padded \r\n"
        "\"say \"\"hi\"\"\"\t3.0\t\t0\t2.0\t2023-01-02\tx\r\n"
        "\t4.0\t1e-05\t-3\t100000.0\t2024-12-31\ty\r\n";
    // Fields with a tab or a quote are quoted and inner quotes doubled, while padding is kept
    // without quotes. Missing and empty texts both give an empty field.
    EXPECT_EQ(result_table_bytes(sample_table(), options), expected);
}

TEST(ResultTableWriter, WritesFileAtomicallyWithLineEnds)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.dat"));
    ResultTableOptions options;
    options.line_end = "\n";
    const Table t({Column::from_numbers("n", {1, 2}),
                   Column::from_dates("d", {DateTime::from_ymd(2024, 1, 2, 10, 30, 0), DateTime::from_ymd(2024, 1, 3)})});
    write_result_table(path, t, options);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // One time of day puts the whole column in the long form, so January 3 gains 00:00:00. In the
    // sample table all dates are at midnight and stay short.
    EXPECT_EQ(f.readAll(), QByteArray("n\td\n1\t2024-01-02 10:30:00\n2\t2024-01-03 00:00:00\n"));

    // A table without columns is an empty file; without rows, a header line.
    EXPECT_EQ(result_table_bytes(Table(), options), QByteArray());
    EXPECT_EQ(result_table_bytes(Table({Column("x", ColumnKind::Number)}), options), QByteArray("x\n"));
}
