// Litters, tested piglets and their performance tests.
#include "simulation/correlated_normal.h"
#include "simulation/herd_simulator.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quellin {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr int TEST_END_WEEKDAY = 4;          // scans and weighings on Thursdays
constexpr int TEST_END_AGE = 156;            // earliest age at the end of the test, days

double clamp(double v, double lo, double hi)
{
    return std::min(std::max(v, lo), hi);
}

} // namespace

// Draws one litter of the sow; returns the planned weaning day (which may lie after the export).
int HerdSimulator::draw_litter(int day, std::int32_t s, LitterRecord &rec, double &true_std)
{
    Sow &sow = herd_.sows[static_cast<std::size_t>(s)];
    const Animal &dam = herd_.animals[static_cast<std::size_t>(sow.animal)];
    sow.parity = static_cast<std::uint8_t>(std::min(sow.parity + 1, 99));
    // The sow's own parity counts on to 99, but the effect of MAX_PARITY applies to all later
    // litters.
    const auto &parity_effect = model_.parity_effect[static_cast<std::size_t>(std::min<int>(sow.parity, MAX_PARITY) - 1)];
    const auto &mean = model_.breed_mean[dam.breed];
    const DayInfo &di = herd_.calendar.at(day);
    const int year_month = di.year * 100 + di.month;

    const auto e = correlated_normal(rng_, chol_r_litter_);
    std::array<double, LITTER_TRAITS> value{};
    for (int t = 0; t < LITTER_TRAITS; ++t)
        value[t] = mean[GROWTH_TRAITS + t] + parity_effect[t]
            + group_effect(1, t, year_month, model_.litter_group_sd[t]) + dam.bv[GROWTH_TRAITS + t]
            + sow.pe[t] + e[t];
    // The range keeps at least 3 piglets for test_litter() and fits its table of 32 numbers.
    rec.nba = static_cast<int>(clamp(std::round(value[0]), 3, 22));
    // Returned apart from the record so that birth weights can still be drawn when the litter
    // counts as not weighed.
    true_std = clamp(value[1], 0.05, 0.8);
    rec.piglet_std = rng_.chance(0.04) ? NaN : true_std;   // litter not weighed
    // The mean stays at 0.6 up to 12 born alive and reaches 0.84 at 18.
    rec.stillborn = rng_.poisson(0.6 + 0.04 * std::max(0, rec.nba - 12));
    rec.mummified = rng_.poisson(0.25);
    // Stillborn are reduced before mummified: 22 + 3 + 2 becomes 22 + 1 + 2. As at most 22 are
    // born alive, there is always one left to take away.
    while (rec.nba + rec.stillborn + rec.mummified > 25)
        --(rec.stillborn > 0 ? rec.stillborn : rec.mummified);
    rec.tnb = rec.nba + rec.stillborn + rec.mummified;

    const int lactation = rng_.between(21, 28);
    const int wean = day + lactation;
    // A weaning after the export is still unknown then, so its fields get -1 or NaN. The day
    // itself is returned all the same for scheduling.
    if (wean <= herd_.export_day) {
        rec.wean_day = wean;
        rec.weaned = std::max(1, rec.nba - rng_.poisson(0.9 + 0.06 * rec.nba));
        // A lactation of 25 days with 11 weaned gives 7.65 before noise; larger litters wean
        // lighter.
        const double weight = 4.9 + 0.11 * lactation - 0.05 * (rec.weaned - 11) + 0.6 * rng_.normal();
        rec.wean_weight = rng_.chance(0.03) ? NaN : clamp(weight, 3.5, 11.0);
    } else {
        rec.wean_day = -1;
        rec.weaned = -1;
        rec.wean_weight = NaN;
    }
    rec.sow = s;
    rec.service_sire = sow.service_sire;
    rec.service_day = sow.service_day;
    rec.farrow_day = day;
    // Runs on per farm across breeds and years, without a yearly restart.
    rec.litter_no = ++litter_counters_[sow.farm];
    rec.parity = sow.parity;
    rec.natural_service = sow.natural_service != 0;
    return wean;
}

// One or two boars and one or two gilts of every litter go on test.
void HerdSimulator::test_litter(int day, std::int32_t s, const LitterRecord &rec, double true_std)
{
    const int males = 1 + (rng_.chance(0.5) ? 1 : 0);
    // Between 2 and 4 piglets are tested. In a litter of 3 with two boars, only one gilt is left.
    const int tested = std::min(rec.nba, males + 1 + (rng_.chance(0.5) ? 1 : 0));
    std::array<int, 32> numbers{};
    for (int i = 0; i < rec.nba; ++i)
        numbers[static_cast<std::size_t>(i)] = i + 1;
    // A partial shuffle: each step swaps a random number from the rest into place i, so the first
    // entries are distinct.
    for (int i = 0; i < tested; ++i)
        std::swap(numbers[static_cast<std::size_t>(i)], numbers[static_cast<std::size_t>(i + rng_.below(rec.nba - i))]);
    // After sorting, boars take the lowest numbers: from 9, 2 and 5 with one boar, he is pig 2 and
    // the gilts are 5 and 9.
    std::sort(numbers.begin(), numbers.begin() + tested);
    for (int i = 0; i < tested; ++i) {
        const std::int32_t a = register_piglet(day, s, i < males, numbers[static_cast<std::size_t>(i)], rec.litter_no);
        // The mean falls with litter size, to 1.48 for 14 born alive, and the litter's own
        // deviation spreads its piglets around it.
        const double bw = 1.55 - 0.035 * (rec.nba - 12) + true_std * rng_.normal();
        performance_test(a, rec.parity, clamp(bw, 0.5, 2.7));
    }
}

std::int32_t HerdSimulator::register_piglet(int day, std::int32_t s, bool male, int pig_no, std::uint32_t litter_no)
{
    const Sow &sow = herd_.sows[static_cast<std::size_t>(s)];
    const Animal &dam = herd_.animals[static_cast<std::size_t>(sow.animal)];
    const Animal &sire = herd_.animals[static_cast<std::size_t>(sow.service_sire)];
    Animal an;
    an.sire = sow.service_sire;
    an.dam = sow.animal;
    an.birth_day = day;
    an.farm = sow.farm;
    an.breed = dam.breed;
    an.male = male ? 1 : 0;
    an.pig_no = static_cast<std::uint8_t>(pig_no);
    an.litter_no = litter_no;
    // One more than the higher parent's generation, held at 255 because the field is a byte.
    an.generation = static_cast<std::uint8_t>(std::min(255, std::max<int>(sire.generation, dam.generation) + 1));
    // Mendelian sampling around the parent average; parental inbreeding is not tracked,
    // so its variance is half the genetic variance throughout.
    const double half = std::sqrt(0.5);
    const auto g = correlated_normal(rng_, chol_g_growth_, half);
    const auto l = correlated_normal(rng_, chol_g_litter_, half);
    for (int t = 0; t < ALL_TRAITS; ++t)
        an.bv[t] = 0.5 * (sire.bv[t] + dam.bv[t]) + (t < GROWTH_TRAITS ? g[t] : l[t - GROWTH_TRAITS]);
    an.serial = next_serial(an.farm, day);
    herd_.animals.push_back(an);    // invalidates sow, dam and sire above
    const auto a = static_cast<std::int32_t>(herd_.animals.size() - 1);
    // The sink gets only the index, so the animal must already be complete in the herd.
    sink_->registered(a);
    return a;
}

// Draws the whole test on the day of birth, although it ends at least 156 days later. The event at
// the end keeps the animal out of the candidate pool until then.
void HerdSimulator::performance_test(std::int32_t a, int dam_parity, double birth_wt)
{
    const Animal &an = herd_.animals[static_cast<std::size_t>(a)];
    GrowthRecord r;
    r.animal = a;
    r.dam_parity = dam_parity;
    r.end_day = an.birth_day + TEST_END_AGE;
    // Moves on to the next test weekday, so the age at the end is 156 to 162 days.
    while (herd_.calendar.at(r.end_day).weekday != TEST_END_WEEKDAY)
        ++r.end_day;
    if (r.end_day > herd_.export_day)
        return;     // still on test at the export
    r.start_day = an.birth_day + rng_.between(66, 72);
    const int group = herd_.calendar.at(an.birth_day).year * 100 + herd_.calendar.simple_week(r.end_day);

    const auto &mean = model_.breed_mean[an.breed];
    const auto e = correlated_normal(rng_, chol_r_growth_);
    std::array<double, GROWTH_TRAITS> y{};
    for (int t = 0; t < GROWTH_TRAITS; ++t)
        y[t] = mean[t] + (an.male ? model_.male_effect[t] : 0.0)
            + group_effect(0, t, group, model_.growth_group_sd[t]) + an.bv[t] + e[t];

    const int age = r.end_day - an.birth_day;
    const double rate = clamp(0.92 + 0.05 * rng_.normal(), 0.7, 1.1);   // kg a day near 90 kg
    // y[1] is the age at 90 kg, and the weight is projected from there: at 160 days with y[1] =
    // 150 and a rate of 0.92 it is 99.2 kg.
    r.end_wt = clamp(90.0 + (age - y[1]) * rate, 62.0, 128.0);
    r.start_wt = clamp(29.0 + 3.0 * rng_.normal(), 18.0, 40.0);
    // Grams a day since birth, not since the start of the test: (99.2 - 1.5) / 160 gives 611. It
    // uses the drawn birth weight even when the record leaves that out.
    r.adg = std::round((r.end_wt - birth_wt) / age * 1000.0);
    r.birth_wt = rng_.chance(0.02) ? NaN : birth_wt;
    r.d90 = y[1];
    r.a_bf = std::max(3.5, y[0]);
    // Backfat a_bf refers to 105 kg; a pig of 115 kg gets 1.2 more here before noise.
    r.bf_p1 = std::max(2.5, r.a_bf + 0.12 * (r.end_wt - 105.0) + 0.6 * rng_.normal());
    r.bf_p2 = std::max(2.5, r.bf_p1 + 0.8 + 0.5 * rng_.normal());
    r.loin = std::max(15.0, y[2]);
    r.loin_depth = r.loin * 1.35 + 2.0 * rng_.normal();
    if (rng_.chance(0.03)) {        // loin not scanned: the export writes 0
        r.loin = 0.0;
        r.loin_depth = NaN;
    }
    if (rng_.chance(0.005))         // backfat probe failed
        r.a_bf = r.bf_p1 = r.bf_p2 = NaN;
    r.teats_left = rng_.between(6, 8);
    r.teats_right = rng_.between(6, 8);
    r.conformation = rng_.between(2, 5);
    r.legs = rng_.between(2, 5);
    // Follows from the litter number, so littermates share a pen: litter 100 leaves 4 and goes to
    // pen 5.
    r.pen = static_cast<int>(an.litter_no % 48) + 1;
    sink_->growth(r);
    schedule(r.end_day, EventKind::Candidate, a);
}

void HerdSimulator::add_candidate(std::int32_t a)
{
    const Animal &an = herd_.animals[static_cast<std::size_t>(a)];
    BreedState &st = breeds_[an.breed];
    double index = 0.0;
    for (int t = 0; t < ALL_TRAITS; ++t)
        index += model_.index_weight[an.breed][static_cast<std::size_t>(t)] * an.bv[static_cast<std::size_t>(t)];
    // The noise is drawn once on entry, so an animal's rank against others stays fixed while it
    // waits in the pool.
    index += st.index_noise_sd * rng_.normal();
    st.pool[an.male].push_back({index, a});
}

// The effect is computed from seed and key, not stored: every animal or litter with the same code
// gets the same value, and the shared generator does not advance. The domain keeps growth and
// litter codes apart, and traits must stay below 256 to leave its bits alone.
double HerdSimulator::group_effect(int domain, int trait, int code, double sd) const
{
    const std::uint64_t key = (static_cast<std::uint64_t>(domain) << 40) | (static_cast<std::uint64_t>(trait) << 32)
        | static_cast<std::uint32_t>(code);
    return sd * keyed_normal(options_.seed, key);
}

std::uint32_t HerdSimulator::next_serial(int farm, int day)
{
    const int year = herd_.calendar.at(day).year;
    // Counters lie farm by farm, one per birth year, and numbering starts at 1. The day must lie
    // inside the calendar set up by the constructor.
    return ++serials_[static_cast<std::size_t>(farm) * static_cast<std::size_t>(year_count_)
                      + static_cast<std::size_t>(year - base_year_)];
}

} // namespace quellin
