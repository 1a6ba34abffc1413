/*
 * Builds the farm list, spells animal identifiers and ear notches, and looks up which parents the
 * exports show. Identifiers are put together from the animal's fields, the calendar and, unless a
 * code is passed in, the farm list, so these must be filled first. The append functions add to the
 * caller's string without clearing it.
 */
#include "simulation/herd.h"

namespace quellin {

namespace {

struct FarmName {
    const char *code;
    const char *name;
};

constexpr FarmName FARM_NAMES[] = {
    {"HS", "홍성종돈장"}, {"AS", "안성종돈장"}, {"IC", "이천종돈장"}, {"NS", "논산종돈장"},
    {"GJ", "김제종돈장"}, {"JE", "정읍종돈장"}, {"HC", "합천종돈장"}, {"HW", "횡성종돈장"},
    {"JJ", "제주종돈장"}, {"CW", "청원종돈장"}, {"YJ", "여주종돈장"}, {"PC", "평창종돈장"},
    {"DJ", "당진종돈장"}, {"YS", "예산종돈장"}, {"GS", "고성종돈장"}, {"SC", "순창종돈장"},
    {"MG", "문경종돈장"}, {"HN", "해남종돈장"}, {"UI", "의성종돈장"}, {"GC", "거창종돈장"},
};
constexpr int NAMED_FARMS = static_cast<int>(sizeof FARM_NAMES / sizeof FARM_NAMES[0]);

} // namespace

void append_padded(std::string &out, std::uint32_t value, int width)
{
    char buf[16];
    int n = 0;
    // The do loop gives 0 one digit. Digits come out lowest first and are copied back in reverse.
    // The width is a minimum: 7 at width 2 becomes 07, while 12345 at width 4 stays whole.
    do {
        buf[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int i = n; i < width; ++i)
        out += '0';
    while (n > 0)
        out += buf[--n];
}

std::vector<Farm> make_farms(int count)
{
    std::vector<Farm> farms;
    for (int i = 0; i < count; ++i) {
        const FarmName &base = FARM_NAMES[i % NAMED_FARMS];
        Farm f;
        if (i < NAMED_FARMS) {
            f.code = base.code;
            f.name = base.name;
        } else {
            // Named farms never start with X or Q, so these codes stay distinct.
            const int k = i - NAMED_FARMS;
            // k from 0 to 25 gives XA to XZ and 26 to 51 gives QA to QZ. Farm 20 is XA and takes
            // the first base name followed by a 2.
            f.code = std::string(1, k < 26 ? 'X' : 'Q') + static_cast<char>('A' + k % 26);
            f.name = std::string(base.name) + ' ' + std::to_string(i / NAMED_FARMS + 1);
        }
        farms.push_back(std::move(f));
    }
    return farms;
}

// Breed letter, farm code, two-digit birth year, five-digit serial: "LHS2400153".
void Herd::append_id(std::string &out, std::int32_t a, const char *farm_code) const
{
    const Animal &an = animals[static_cast<std::size_t>(a)];
    out += BREED_CODES[an.breed];
    if (farm_code)
        out += farm_code;
    else
        out += farms[an.farm].code;
    append_padded(out, static_cast<std::uint32_t>(calendar.at(an.birth_day).year % 100), 2);
    append_padded(out, an.serial, 5);
}

// Litter number within the farm and piglet number: "0153-07".
void Herd::append_notch(std::string &out, std::int32_t a) const
{
    const Animal &an = animals[static_cast<std::size_t>(a)];
    // The notch keeps the last four digits, so litters 153 and 10153 of one farm both show 0153.
    append_padded(out, an.litter_no % 10000, 4);
    out += '-';
    append_padded(out, an.pig_no, 2);
}

std::int32_t Herd::written_sire(std::int32_t a) const
{
    // The result can be -1 or PHANTOM_PARENT, so callers must test it before using it as an index.
    const auto it = recorded_sire.find(a);
    return it == recorded_sire.end() ? animals[static_cast<std::size_t>(a)].sire : it->second;
}

std::int32_t Herd::written_dam(std::int32_t a) const
{
    const auto it = recorded_dam.find(a);
    return it == recorded_dam.end() ? animals[static_cast<std::size_t>(a)].dam : it->second;
}

} // namespace quellin
