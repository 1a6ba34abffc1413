/*
 * Builds a table of 208 made-up records: 206 from the boar list, each boar repeated by its uses,
 * and two written out at the end. Dates and sow IDs come from a small generator with a fixed start
 * value, so each call gives the same table.
 */
#include "tools/boar_usage/sample_records.h"

#include "mating/mating_import.h"
#include "core/date_format.h"

#include <cstdint>

namespace quellin {

Table sample_mating_records()
{
    struct Boar {
        const char *id;
        const char *breed;
        int uses;
    };
    static const Boar boars[] = {
        {"AJ6834YY210", "YY", 34}, {"0561YY202", "YY", 30}, {"1867LL211", "LL", 29}, {"2224LL211", "LL", 22},
        {"3310DD205", "DD", 18},   {"0412YY219", "YY", 15}, {"7781LL208", "LL", 12}, {"6104YY221", "YY", 12},
        {"5520DD212", "DD", 9},    {"1190YY224", "YY", 9},  {"4471YY226", "YY", 8},  {"8842LL215", "LL", 5},
        {"9013DD220", "DD", 3},
    };
    Table table = empty_mating_table();
    std::uint32_t state = 20240101u;
    auto next = [&state](std::uint32_t range) {
        // Unsigned arithmetic wraps at 32 bits, as this generator needs. The low eight bits are
        // shifted away because they repeat in short cycles; the result lies in 0 to range - 1.
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % range;
    };
    // A Monday; adding 0 to 41 days reaches Sunday, 5 January 2025, so the span is six whole ISO
    // weeks, the last being week 1 of 2025.
    const std::int64_t first_day = days_from_civil(2024, 11, 25);
    int sow = 100;
    for (const Boar &boar : boars) {
        for (int i = 0; i < boar.uses; ++i) {
            const auto day = first_day + static_cast<std::int64_t>(next(42));
            const std::string date = format_date(DateTime::from_days(day));
            const std::string sow_id = std::to_string(1000 + (sow++ % 400)) + boar.breed + "2" + std::to_string(next(10));
            table.append_row({Value::of_text(date), Value::of_text(boar.id), Value::of_text(sow_id),
                              Value::of_text(boar.breed)});
        }
    }
    // One record entered twice, as farm exports often have.
    table.append_row({Value::of_text("2024-12-30"), Value::of_text("0561YY202"), Value::of_text("1044YY23"),
                      Value::of_text("YY")});
    // The text differs from the row above, but both mean midnight, so the two match only once
    // dates are converted.
    table.append_row({Value::of_text("2024-12-30 00:00:00"), Value::of_text("0561YY202"), Value::of_text("1044YY23"),
                      Value::of_text("YY")});
    return table;
}

} // namespace quellin
