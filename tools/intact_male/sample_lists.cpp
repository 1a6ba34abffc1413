/*
 * Generates a repeatable pair of lists: 34 litters cycling through three breeds, and an index for
 * each of their sows and possible boars. A small generator with a fixed start value supplies the
 * varying figures, so each run gives the same lists. The order of its calls is therefore part of
 * the data: adding or moving one changes the later values.
 */
#include "tools/intact_male/sample_lists.h"

#include "core/date_format.h"
#include "tools/intact_male/intact_male_lists.h"

#include <cstdint>
#include <string>

namespace quellin {

SampleLists sample_intact_male_lists()
{
    SampleLists out;
    std::vector<Column> due;
    // The columns are created in template order, and the numbered appends below rely on that
    // order.
    for (const char *name : DUE_TEMPLATE_COLS)
        due.emplace_back(name, ColumnKind::Text);
    Column animal("animal", ColumnKind::Text);
    Column index("Index", ColumnKind::Number);

    std::uint32_t state = 20260105u;
    // Unsigned arithmetic wraps at 32 bits by design. The low eight bits are dropped because they
    // repeat quickly in this kind of generator; the result lies from 0 to `range` - 1.
    auto next = [&state](std::uint32_t range) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % range;
    };
    const char *breeds[] = {"Y", "L", "D"};
    // This is a Monday, so adding 0 to 13 days stays within exactly two ISO weeks.
    const std::int64_t first_day = days_from_civil(2026, 1, 5);
    for (int i = 0; i < 34; ++i) {
        const char *breed = breeds[i % 3];
        const std::string b2 = std::string(breed) + breed;
        // The step of 7 gives each litter its own sow: i = 1 yields "LL2407KRD110307".
        const std::string sow = b2 + "2407KRD1" + std::to_string(10300 + i * 7);
        const std::string notch = b2 + "24A06" + std::to_string(2000 + i * 3);
        // There are only four boars per breed, 410 to 413, so litters share boars and the
        // one-litter-per-boar preference has an effect.
        const std::string boar = b2 + "2311KRD20" + std::to_string(410 + next(4));
        const auto due_day = first_day + static_cast<std::int64_t>(next(14));
        const std::string parity = std::to_string(1 + next(6));
        due[0].append_text(sow);
        due[1].append_text(notch);
        due[2].append_text(parity);
        due[3].append_text(boar);
        // Reusing the last three digits gives a boar the same ear notch in every row where it
        // appears.
        due[4].append_text(b2 + "23A04" + boar.substr(boar.size() - 3));
        due[5].append_text(format_date(DateTime::from_days(due_day - 114)));
        due[6].append_text(format_date(DateTime::from_days(due_day)));
        due[7].append_text(breed);
        animal.append_text(sow);
        // Sow indexes run from 95.00 to 134.99 in steps of 0.01.
        index.append_number(95.0 + next(4000) / 100.0);
    }
    // All four boars of each breed are listed, whether or not a litter drew them, so no boar
    // lookup depends on the random draw.
    for (const char *breed : breeds) {
        for (int k = 0; k < 4; ++k) {
            animal.append_text(std::string(breed) + breed + "2311KRD20" + std::to_string(410 + k));
            index.append_number(105.0 + next(3000) / 100.0);
        }
    }
    out.due_source = Table(std::move(due));
    out.due_mapping = {{QStringLiteral("sow_ped"), QStringLiteral("Sow Pedigree ID")},
                       {QStringLiteral("sow_notch"), QStringLiteral("Sow Ear Notch")},
                       {QStringLiteral("parity"), QStringLiteral("Parity")},
                       {QStringLiteral("semen_ped"), QStringLiteral("Semen Pedigree ID")},
                       {QStringLiteral("semen_notch"), QStringLiteral("Semen Ear Notch")},
                       {QStringLiteral("mating_date"), QStringLiteral("Mating Date")},
                       {QStringLiteral("due_date"), QStringLiteral("Due Date")},
                       {QStringLiteral("breed"), QStringLiteral("Breed")}};
    out.selection_source = Table({std::move(animal), std::move(index)});
    out.selection_mapping = {{QStringLiteral("animal"), QStringLiteral("animal")},
                             {QStringLiteral("index"), QStringLiteral("Index")}};
    return out;
}

} // namespace quellin
