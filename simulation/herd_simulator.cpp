/*
 * Runs the herd as a queue of events with one bucket per day. The constructor prepares calendar,
 * counters and Cholesky factors; run() creates the founders, then does the replacements on every
 * seventh day and drains each day's bucket. Handlers keep the chain going: a service schedules a
 * farrowing, and a farrowing schedules the next service or a vacancy. Animals and sows are passed
 * by index because their vectors grow. The draws share one generator, so adding or reordering a
 * draw changes everything after it for the same seed.
 */
#include "simulation/herd_simulator.h"

#include "simulation/correlated_normal.h"

#include <algorithm>
#include <cmath>

namespace quellin {

namespace {

// Leap days are not counted: 4 generations are 1460 days, which puts day zero on 1 July 2021, not
// 30 June.
constexpr int DAYS_PER_GENERATION = 365;
constexpr int CANDIDATE_MAX_AGE = 330;       // days; older test animals are no longer chosen
// Piglets born on day 0 end their test on day 156 to 162, so the pools begin to fill before this
// limit.
constexpr int STOCKING_DAYS = 210;           // bought-in gilts fill gaps before own candidates exist
const QDate EXPORT_DATE(2025, 6, 30);

// Ties go to the lower animal number, so the choice does not depend on the order within the pool.
bool better(const auto &a, const auto &b)
{
    return a.index > b.index || (a.index == b.index && a.animal < b.animal);
}

} // namespace

// The last breed takes the remainder, so rounding does not change the total. The minimum of 2 can
// exceed it: 1 sow asked for still gives 2 in each breed.
std::array<int, BREED_COUNT> HerdSimulator::sows_per_breed(const TraitModel &model, int sows)
{
    std::array<int, BREED_COUNT> n{};
    int used = 0;
    for (int b = 0; b < BREED_COUNT - 1; ++b) {
        n[b] = std::max(2, static_cast<int>(std::lround(model.sow_share[b] * sows)));
        used += n[b];
    }
    n[BREED_COUNT - 1] = std::max(2, sows - used);
    return n;
}

// 50 sows at 20 per boar give 2.5, rounded to 3.
int HerdSimulator::boar_target(const TraitModel &model, int breed_sows)
{
    return std::max(2, static_cast<int>(std::lround(double(breed_sows) / model.sows_per_boar)));
}

HerdSimulator::HerdSimulator(const SimulationOptions &options, const TraitModel &model, Herd &herd)
    : options_(options), model_(model), herd_(herd), rng_(options.seed)
{
    chol_g_growth_ = cholesky<GROWTH_TRAITS>(model.genetic_growth);
    chol_r_growth_ = cholesky<GROWTH_TRAITS>(model.residual_growth);
    chol_g_litter_ = cholesky<LITTER_TRAITS>(model.genetic_litter);
    chol_pe_litter_ = cholesky<LITTER_TRAITS>(model.permanent_litter);
    chol_r_litter_ = cholesky<LITTER_TRAITS>(model.residual_litter);

    herd_.export_day = options.generations * DAYS_PER_GENERATION;
    const QDate day_zero = EXPORT_DATE.addDays(-herd_.export_day);
    // Founder sows are born as early as day -1140, and tests of piglets born on the export day are
    // looked up as far as 162 days beyond it; both must lie inside the calendar.
    herd_.calendar = HerdCalendar(day_zero, -1300, herd_.export_day + 250);
    // One farm per 500 sows or part of it, so 1200 sows give 3 farms, with 60 as the limit.
    herd_.farms = make_farms(std::clamp((options.sows + 499) / 500, 1, 60));
    events_.resize(static_cast<std::size_t>(herd_.export_day) + 1);

    base_year_ = herd_.calendar.at(-1300).year;
    year_count_ = herd_.calendar.at(herd_.export_day + 250).year - base_year_ + 1;
    serials_.assign(herd_.farms.size() * static_cast<std::size_t>(year_count_), 0);
    litter_counters_.assign(herd_.farms.size(), 0);

    const auto sows = sows_per_breed(model, options.sows);
    for (int b = 0; b < BREED_COUNT; ++b) {
        BreedState &st = breeds_[b];
        st.boar_target = boar_target(model, sows[b]);
        const double r2 = model.index_accuracy * model.index_accuracy;
        // With V the variance of the true index, noise of V(1/r2 - 1) makes the noisy index
        // correlate with the true one by the wanted accuracy. At accuracy 0.5 the noise is 3V, the
        // total 4V, and the correlation sqrt(1/4) = 0.5.
        st.index_noise_sd = std::sqrt(index_variance(model, b) * (1.0 / r2 - 1.0));
    }
}

void HerdSimulator::run(HerdRecordSink &sink)
{
    sink_ = &sink;
    // About 2.3 litters a sow and year, under three tested piglets a litter.
    herd_.animals.reserve(static_cast<std::size_t>(options_.sows * (1.3 + 7.5 * options_.generations)));
    create_founders();
    for (int day = 0; day <= herd_.export_day; ++day) {
        // Replacement comes before the day's events, so a candidate or vacancy arising today waits
        // until next week.
        if (day % 7 == 0)
            weekly(day);
        auto &bucket = events_[static_cast<std::size_t>(day)];
        // The size is read afresh on each pass so appended events are handled too, and the event
        // is copied because an append may move the bucket's storage.
        for (std::size_t i = 0; i < bucket.size(); ++i) {
            const Event e = bucket[i];      // handling may append to this bucket
            handle(day, e);
        }
        // Swapping with an empty vector releases the memory, which clear() would keep.
        std::vector<Event>().swap(bucket);
    }
}

// Boars are made before the sows of their breed because each sow starts out pregnant and needs a
// service sire.
void HerdSimulator::create_founders()
{
    const auto sows = sows_per_breed(model_, options_.sows);
    const int farms = static_cast<int>(herd_.farms.size());
    // Parities the founder sows have already had when the records begin.
    constexpr std::array<double, 6> prior_parity{0.25, 0.20, 0.18, 0.15, 0.12, 0.10};
    for (int b = 0; b < BREED_COUNT; ++b) {
        BreedState &st = breeds_[b];
        for (int i = 0; i < st.boar_target; ++i) {
            const std::int32_t a = add_founder(b, true, rng_.below(farms), -rng_.between(240, 700));
            st.boars.push_back({a, rng_.between(30, 420)});
        }
        for (int i = 0; i < sows[b]; ++i) {
            // Walks down the shares until u falls inside one: 0.5 less 0.25 less 0.20 leaves 0.05,
            // below 0.18, so p0 is 2. The bound of 5 keeps rounding from running past the table.
            double u = rng_.uniform();
            int p0 = 0;
            while (p0 < 5 && u >= prior_parity[p0])
                u -= prior_parity[p0++];
            const int first_farrow = rng_.below(150);
            // About 350 days to a first litter and 150 for each one after. With p0 = 2 and
            // farrowing on day 100, birth falls on day -550 to -590.
            const int birth = first_farrow - (350 + p0 * 150 + rng_.between(0, 40));
            const std::int32_t a = add_founder(b, false, i % farms, birth);
            add_sow(a, i % farms);
            Sow &sow = herd_.sows.back();
            // Counts litters already born; draw_litter() adds one before using it.
            sow.parity = static_cast<std::uint8_t>(p0);
            sow.service_day = first_farrow - 115;
            sow.service_sire = st.boars[static_cast<std::size_t>(rng_.below(int(st.boars.size())))].animal;
            schedule(first_farrow, EventKind::Farrow, static_cast<std::int32_t>(herd_.sows.size() - 1));
        }
    }
}

// Without parents to inherit from, breeding values are drawn with the full genetic variance, as
// deviations from the breed mean. Appending may move the animals, so callers must not hold
// references across this call.
std::int32_t HerdSimulator::add_founder(int breed, bool male, int farm, int birth_day)
{
    Animal an;
    const auto g = correlated_normal(rng_, chol_g_growth_);
    const auto l = correlated_normal(rng_, chol_g_litter_);
    for (int t = 0; t < GROWTH_TRAITS; ++t)
        an.bv[t] = g[t];
    for (int t = 0; t < LITTER_TRAITS; ++t)
        an.bv[GROWTH_TRAITS + t] = l[t];
    an.birth_day = birth_day;
    an.farm = static_cast<std::uint16_t>(farm);
    an.breed = static_cast<std::uint8_t>(breed);
    an.male = male ? 1 : 0;
    an.serial = next_serial(farm, birth_day);
    an.litter_no = static_cast<std::uint32_t>(rng_.between(1, 9999));
    an.pig_no = static_cast<std::uint8_t>(rng_.between(1, 14));
    herd_.animals.push_back(an);
    // Gilts bought in during stocking count as well, so founders need not all stand at the front
    // of the animals.
    ++herd_.founder_count;
    return static_cast<std::int32_t>(herd_.animals.size() - 1);
}

void HerdSimulator::add_sow(std::int32_t animal, int farm)
{
    Sow s;
    s.animal = animal;
    s.farm = static_cast<std::uint16_t>(farm);
    // Drawn once per sow and added to each of her litters.
    const auto pe = correlated_normal(rng_, chol_pe_litter_);
    s.pe = {pe[0], pe[1]};
    herd_.sows.push_back(s);
}

void HerdSimulator::schedule(int day, EventKind kind, std::int32_t ref)
{
    if (day < 0 || day > herd_.export_day)
        return;     // after the export: nothing of it is recorded
    events_[static_cast<std::size_t>(day)].push_back({kind, ref});
}

// The ref is a sow index for Farrow, Mate and Vacancy, but an animal index for Candidate and
// BoarStart.
void HerdSimulator::handle(int day, const Event &e)
{
    switch (e.kind) {
    case EventKind::Farrow:
        farrow(day, e.ref);
        break;
    case EventKind::Mate:
        mate(day, e.ref);
        break;
    case EventKind::Candidate:
        add_candidate(e.ref);
        break;
    case EventKind::BoarStart: {
        BreedState &st = breeds_[herd_.animals[static_cast<std::size_t>(e.ref)].breed];
        // Balances the increment in fill_boars(); the boar now counts as active instead of
        // pending.
        --st.pending_boars;
        st.boars.push_back({e.ref, day + rng_.between(150, 420)});
        break;
    }
    case EventKind::Vacancy: {
        const Sow &s = herd_.sows[static_cast<std::size_t>(e.ref)];
        breeds_[herd_.animals[static_cast<std::size_t>(s.animal)].breed].vacancies.push_back(s.farm);
        break;
    }
    }
}

void HerdSimulator::weekly(int day)
{
    for (int b = 0; b < BREED_COUNT; ++b) {
        for (auto &pool : breeds_[b].pool)
            std::erase_if(pool, [&](const Candidate &c) {
                return day - herd_.animals[static_cast<std::size_t>(c.animal)].birth_day > CANDIDATE_MAX_AGE;
            });
        fill_boars(day, b);
        fill_sows(day, b);
    }
}

void HerdSimulator::fill_boars(int day, int breed)
{
    BreedState &st = breeds_[breed];
    std::vector<ActiveBoar> kept, ended;
    for (const ActiveBoar &b : st.boars)
        (b.end_day <= day ? ended : kept).push_back(b);
    // Pending boars are subtracted so a place is not filled again each week: a target of 6 with 4
    // kept and 1 pending needs 1.
    const int needed = st.boar_target - static_cast<int>(kept.size()) - st.pending_boars;
    if (needed > 0) {
        for (const std::int32_t a : take_best(st.pool[1], static_cast<std::size_t>(needed))) {
            // Boars start at 210 days of age at the earliest, so one chosen at 160 days stays
            // pending for 50.
            const int start = std::max(day, herd_.animals[static_cast<std::size_t>(a)].birth_day + 210);
            // schedule() would drop such a start, and the pending count would then never come
            // down.
            if (start > herd_.export_day)
                continue;
            ++st.pending_boars;
            schedule(start, EventKind::BoarStart, a);
        }
    }
    // Never leave a breed without a boar: the outgoing ones stay until the young ones start.
    if (kept.empty())
        for (ActiveBoar &b : ended)
            kept.push_back({b.animal, day + 28});
    // pick_boar() draws from this list without checking, so it must not become empty.
    st.boars = std::move(kept);
}

void HerdSimulator::fill_sows(int day, int breed)
{
    BreedState &st = breeds_[breed];
    if (st.vacancies.empty())
        return;
    // Gilts come best first and vacancies oldest first, so the best gilt goes to the farm that has
    // waited longest.
    const std::vector<std::int32_t> chosen = take_best(st.pool[0], st.vacancies.size());
    std::size_t filled = 0;
    for (; filled < st.vacancies.size(); ++filled) {
        const int farm = st.vacancies[filled];
        std::int32_t gilt;
        if (filled < chosen.size())
            gilt = chosen[filled];
        else if (day < STOCKING_DAYS)
            gilt = add_founder(breed, false, farm, day - rng_.between(215, 245));
        else
            break;
        // The sow works on the farm with the vacancy, while a home-bred gilt's animal record keeps
        // the farm of birth.
        add_sow(gilt, farm);
        const int birth = herd_.animals[static_cast<std::size_t>(gilt)].birth_day;
        // A gilt born on day 100 and chosen on day 266 is served on day 320 to 340; one already
        // old enough is served within the week.
        const int first_service = std::max(day + rng_.below(7), birth + rng_.between(220, 240));
        schedule(first_service, EventKind::Mate, static_cast<std::int32_t>(herd_.sows.size() - 1));
    }
    // Vacancies left unfilled move to the front for next week.
    st.vacancies.erase(st.vacancies.begin(), st.vacancies.begin() + static_cast<std::ptrdiff_t>(filled));
}

// Chosen animals leave the pool, so none can be picked twice. Returns fewer than asked when the
// pool is short.
std::vector<std::int32_t> HerdSimulator::take_best(std::vector<Candidate> &pool, std::size_t count)
{
    count = std::min(count, pool.size());
    // Partitioning first means that only the chosen part has to be sorted.
    if (count < pool.size())
        std::nth_element(pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(count), pool.end(),
                         [](const Candidate &a, const Candidate &b) { return better(a, b); });
    std::sort(pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(count),
              [](const Candidate &a, const Candidate &b) { return better(a, b); });
    std::vector<std::int32_t> out;
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(pool[i].animal);
    pool.erase(pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(count));
    return out;
}

void HerdSimulator::mate(int day, std::int32_t s)
{
    if (rng_.chance(0.08)) {     // no conception: served again at the next heat
        schedule(day + rng_.between(19, 23), EventKind::Mate, s);
        return;
    }
    Sow &sow = herd_.sows[static_cast<std::size_t>(s)];
    const int breed = herd_.animals[static_cast<std::size_t>(sow.animal)].breed;
    // Stored by number because the boar may have left service before the farrowing.
    sow.service_sire = pick_boar(breed, sow.animal);
    sow.service_day = day;
    sow.natural_service = rng_.chance(0.08) ? 1 : 0;
    schedule(day + rng_.between(112, 117), EventKind::Farrow, s);
}

// A random boar in service, avoiding the sow's sire, her half-sibs and her sons.
std::int32_t HerdSimulator::pick_boar(int breed, std::int32_t sow_animal)
{
    const auto &boars = breeds_[breed].boars;
    const Animal &sow = herd_.animals[static_cast<std::size_t>(sow_animal)];
    std::int32_t pick = -1;
    // If all eight tries hit a relative, the last one is used, so a mating is never skipped.
    for (int attempt = 0; attempt < 8; ++attempt) {
        pick = boars[static_cast<std::size_t>(rng_.below(static_cast<int>(boars.size())))].animal;
        const Animal &boar = herd_.animals[static_cast<std::size_t>(pick)];
        // Negative parent numbers mean unknown; without the checks, two animals with unknown
        // parents would pass as half-sibs.
        const bool related = pick == sow.sire || (sow.sire >= 0 && boar.sire == sow.sire)
            || (sow.dam >= 0 && boar.dam == sow.dam) || boar.dam == sow_animal;
        if (!related)
            break;
    }
    return pick;
}

void HerdSimulator::farrow(int day, std::int32_t s)
{
    LitterRecord rec;
    double true_std = 0;
    // Must come first: it raises the sow's parity and fills the record that the sink, the piglet
    // tests and the culling below use.
    const int wean = draw_litter(day, s, rec, true_std);
    sink_->litter(rec);
    test_litter(day, s, rec, true_std);

    const int parity = std::min(rec.parity, MAX_PARITY);
    // A culled sow keeps her record but gets no further service; her place opens at weaning.
    if (rng_.chance(model_.cull_after_parity[static_cast<std::size_t>(parity - 1)]))
        schedule(wean, EventKind::Vacancy, s);
    else
        schedule(wean + rng_.between(4, 7), EventKind::Mate, s);
}

} // namespace quellin
