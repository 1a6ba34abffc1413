#include "core/atomic_file.h"
#include "evaluation/sol_merge_writer.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quellin;

// Block-wise rendering must give the bytes of one pass, also where a column's ".0" form
// is decided by a single cell in the last block.
TEST(SolMergeWriter, ParallelBlocksGiveTheSinglePassBytes)
{
    const std::size_t rows = 450001;
    std::vector<double> whole(rows), late_fraction(rows), late_missing(rows), renum(rows);
    std::vector<std::string> texts(rows);
    std::vector<std::optional<DateTime>> dates(rows);
    for (std::size_t i = 0; i < rows; ++i) {
        whole[i] = static_cast<double>(i % 1000);
        late_fraction[i] = static_cast<double>(i);
        late_missing[i] = static_cast<double>(i) * 2;
        renum[i] = static_cast<double>(i + 1);
        texts[i] = i % 7 == 0 ? "a\"b" : "t" + std::to_string(i);
        if (i % 5)
            dates[i] = DateTime::from_days(static_cast<std::int64_t>(19000 + i % 400));
    }
    late_fraction[rows - 1] = 0.5;
    late_missing[rows - 1] = std::nan("");
    Table t;
    t.add_column(Column::from_numbers("whole", whole));
    t.add_column(Column::from_numbers("late_fraction", late_fraction));
    t.add_column(Column::from_numbers("late_missing", late_missing));
    t.add_column(Column::from_numbers("animal_renum", renum));
    t.add_column(Column::from_texts("text", texts));
    t.add_column(Column::from_dates("date", dates));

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
}
