#pragma once
#include "simulation/herd.h"
#include "simulation/herd_record_sink.h"
#include "simulation/sim_random.h"
#include "simulation/simulation_options.h"
#include "simulation/trait_model.h"

#include <array>
#include <cstdint>
#include <vector>

namespace quellin {

// Runs the nucleus day by day: matings, farrowings, performance tests and weekly
// replacement of boars and sows from the best candidates of each breed.
class HerdSimulator {
public:
    // Sets up the herd's calendar, farms and export day; founders are made by run().
    HerdSimulator(const SimulationOptions &options, const TraitModel &model, Herd &herd);
    void run(HerdRecordSink &sink);

    // Sows of each breed at the start and boars in service wanted per breed.
    static std::array<int, BREED_COUNT> sows_per_breed(const TraitModel &model, int sows);
    static int boar_target(const TraitModel &model, int breed_sows);

private:
    enum class EventKind : std::uint8_t { Farrow, Mate, Candidate, BoarStart, Vacancy };
    struct Event {
        EventKind kind;
        std::int32_t ref;
    };
    struct ActiveBoar {
        std::int32_t animal;
        std::int32_t end_day;
    };
    struct Candidate {
        double index;
        std::int32_t animal;
    };
    struct BreedState {
        std::vector<ActiveBoar> boars;
        std::vector<Candidate> pool[2];      // [0] gilts, [1] boars
        std::vector<std::uint16_t> vacancies; // farms waiting for a gilt
        int pending_boars = 0;
        int boar_target = 0;
        double index_noise_sd = 0;
    };

    void create_founders();
    std::int32_t add_founder(int breed, bool male, int farm, int birth_day);
    void add_sow(std::int32_t animal, int farm);
    void schedule(int day, EventKind kind, std::int32_t ref);
    void handle(int day, const Event &e);
    void weekly(int day);
    void fill_boars(int day, int breed);
    void fill_sows(int day, int breed);
    std::vector<std::int32_t> take_best(std::vector<Candidate> &pool, std::size_t count);
    void mate(int day, std::int32_t sow);
    std::int32_t pick_boar(int breed, std::int32_t sow_animal);
    void farrow(int day, std::int32_t sow);
    int draw_litter(int day, std::int32_t sow, LitterRecord &rec, double &true_std);
    void test_litter(int day, std::int32_t sow, const LitterRecord &rec, double true_std);
    std::int32_t register_piglet(int day, std::int32_t sow, bool male, int pig_no, std::uint32_t litter_no);
    void performance_test(std::int32_t animal, int dam_parity, double birth_wt);
    void add_candidate(std::int32_t animal);
    double group_effect(int domain, int trait, int code, double sd) const;
    std::uint32_t next_serial(int farm, int day);

    const SimulationOptions options_;
    const TraitModel &model_;
    Herd &herd_;
    HerdRecordSink *sink_ = nullptr;
    SimRandom rng_;
    GrowthMatrix chol_g_growth_{}, chol_r_growth_{};
    LitterMatrix chol_g_litter_{}, chol_pe_litter_{}, chol_r_litter_{};
    std::vector<std::vector<Event>> events_;
    std::array<BreedState, BREED_COUNT> breeds_;
    std::vector<std::uint32_t> serials_;      // farm x year of birth
    std::vector<std::uint32_t> litter_counters_;
    int base_year_ = 0;
    int year_count_ = 0;
};

} // namespace quellin
