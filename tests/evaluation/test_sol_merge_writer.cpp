#include "core/atomic_file.h"
#include "evaluation/sol_merge_writer.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quellin;

// Block-wise rendering must give the bytes of one pass, also where a column's ".0" form
// or a date column's time of day is decided by a single cell in the last block, and for
// every form of cell: quoted texts, non-finite and exponent-form numbers, -0.
TEST(SolMergeWriter, ParallelBlocksGiveTheSinglePassBytes)
{
    const std::size_t rows = 450001;
    std::vector<double> whole(rows), late_fraction(rows), late_missing(rows), renum(rows);
    std::vector<std::string> texts(rows);
    std::vector<std::optional<DateTime>> dates(rows), timed(rows);
    std::vector<double> odd(rows);
    const double odd_values[] = {1e20, -0.0, 1e-7, std::numeric_limits<double>::infinity(), -123.456, 0.1 + 0.2};
    for (std::size_t i = 0; i < rows; ++i) {
        whole[i] = static_cast<double>(i % 1000);
        late_fraction[i] = static_cast<double>(i);
        late_missing[i] = static_cast<double>(i) * 2;
        renum[i] = static_cast<double>(i + 1);
        texts[i] = i % 7 == 0 ? "a\"b" : "t" + std::to_string(i);
        if (i % 5)
            dates[i] = DateTime::from_days(static_cast<std::int64_t>(19000 + i % 400));
        timed[i] = DateTime::from_days(static_cast<std::int64_t>(i % 3000));
        odd[i] = odd_values[i % 6];
        if (i % 11 == 0)
            texts[i] = i % 2 ? "tab\there" : "line\r\nend";
    }
    timed[rows - 1] = DateTime{timed[rows - 1]->seconds + 3725};
    late_fraction[rows - 1] = 0.5;
    late_missing[rows - 1] = std::nan("");
    Table t;
    t.add_column(Column::from_numbers("whole", whole));
    t.add_column(Column::from_numbers("late_fraction", late_fraction));
    t.add_column(Column::from_numbers("late_missing", late_missing));
    t.add_column(Column::from_numbers("animal_renum", renum));
    t.add_column(Column::from_texts("text", texts));
    t.add_column(Column::from_dates("date", dates));
    t.add_column(Column::from_dates("timed", timed));
    t.add_column(Column::from_numbers("odd", odd));
    t.add_column(Column::missing("empty", ColumnKind::Text, rows));

    ResultTableOptions options;
    options.decimal_columns = {"animal_renum"};
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("t.dat"));
    write_result_table_parallel(path, t, options);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray written = f.readAll();
    const QByteArray single = result_table_bytes(t, options);
    EXPECT_EQ(written.size(), single.size());
    EXPECT_TRUE(written == single);
    EXPECT_TRUE(written.contains("\n1\t1.0\t2.0\t2.0\t") || written.contains("\r\n1\t1.0\t2.0\t2.0\t"));
    EXPECT_TRUE(written.contains(" 00:00:00\t")); // the last row's time of day reaches the first rows
    EXPECT_TRUE(written.contains(" 01:02:05\t"));
    EXPECT_TRUE(written.contains("\"tab\there\""));
}
