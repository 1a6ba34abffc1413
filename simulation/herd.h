#pragma once
#include "simulation/herd_calendar.h"
#include "simulation/trait_model.h"

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace quellin {

// One registered animal: a founder or a tested piglet. Index in Herd::animals is its key.
struct Animal {
    std::array<double, ALL_TRAITS> bv{};   // true breeding values
    std::int32_t sire = -1;                // true parents; -1 unknown (founders)
    std::int32_t dam = -1;
    std::int32_t birth_day = 0;
    std::uint32_t serial = 0;              // within farm of birth and birth year
    std::uint32_t litter_no = 0;           // ear notch: litter number within the farm
    std::uint16_t farm = 0;                // farm of birth
    std::uint8_t breed = 0;
    std::uint8_t male = 0;
    std::uint8_t pig_no = 0;               // ear notch: piglet number within the litter
    std::uint8_t generation = 0;           // founders 0, else one more than the older parent line
};

struct Sow {
    std::array<double, LITTER_TRAITS> pe{}; // permanent environment of her litters
    std::int32_t animal = -1;
    std::int32_t service_sire = -1;
    std::int32_t service_day = 0;
    std::uint16_t farm = 0;                 // farm where she farrows
    std::uint8_t parity = 0;
    std::uint8_t natural_service = 0;
};

struct Farm {
    std::string code;                       // two capital letters
    std::string name;
};

// Everything the simulation builds and the writers read.
struct Herd {
    std::vector<Animal> animals;
    std::vector<Sow> sows;
    std::vector<Farm> farms;
    HerdCalendar calendar;
    int export_day = 0;                     // last simulated day; later events are not recorded
    int founder_count = 0;
    // Deliberate pedigree faults: the parent written instead of the true one, or
    // PHANTOM_PARENT for the true parent's identifier under UNKNOWN_FARM_CODE.
    std::unordered_map<std::int32_t, std::int32_t> recorded_sire;
    std::unordered_map<std::int32_t, std::int32_t> recorded_dam;

    // farm_code replaces the farm part (used for identifiers that must exist nowhere).
    void append_id(std::string &out, std::int32_t animal, const char *farm_code = nullptr) const;
    void append_notch(std::string &out, std::int32_t animal) const;
    std::int32_t written_sire(std::int32_t a) const;
    std::int32_t written_dam(std::int32_t a) const;
};

inline constexpr std::int32_t PHANTOM_PARENT = -2;

// Farms of the nucleus, each with a code used in identifiers and a name.
std::vector<Farm> make_farms(int count);

// Decimal digits of `value`, zero-padded on the left to `width` (identifier parts).
void append_padded(std::string &out, std::uint32_t value, int width);

// A farm code that no farm uses; identifiers built with it exist nowhere in the herd.
inline constexpr const char *UNKNOWN_FARM_CODE = "ZZ";

// What one performance test measured (NaN = cell left empty).
struct GrowthRecord {
    std::int32_t animal = -1;
    std::int32_t dam_parity = 0;
    std::int32_t start_day = 0;
    std::int32_t end_day = 0;
    double birth_wt = 0, start_wt = 0, end_wt = 0, adg = 0;
    double bf_p1 = 0, bf_p2 = 0, loin_depth = 0, loin = 0, a_bf = 0, d90 = 0;
    int teats_left = 0, teats_right = 0, conformation = 0, legs = 0, pen = 0;
};

// One farrowing (NaN = empty cell; wean_day -1 = not weaned by the export day).
struct LitterRecord {
    std::int32_t sow = -1;                  // index in Herd::sows
    std::int32_t service_sire = -1;
    std::int32_t service_day = 0;
    std::int32_t farrow_day = 0;
    std::int32_t wean_day = -1;
    std::uint32_t litter_no = 0;
    int parity = 0;
    int tnb = 0, nba = 0, stillborn = 0, mummified = 0, weaned = 0;
    double wean_weight = 0, piglet_std = 0;
    bool natural_service = false;
};

} // namespace quellin
