/*
 * Generates an invented herd for two breeds: founders without parents, then two generations whose
 * parents are drawn from all earlier animals of the same breed. Sire lines, breeds and candidate
 * lists are filled along the way, and the fixed seed makes the result the same on every run.
 */
#include "tools/inbreeding/sample_pedigree.h"

#include <array>
#include <cstdint>

namespace quellin {

SamplePedigree sample_pedigree()
{
    SamplePedigree out;
    std::uint32_t state = 12345;
    // A linear congruential generator whose unsigned arithmetic wraps at 32 bits. The upper bits
    // are used because the low ones repeat quickly. From the seed, the first call pick(3) gives
    // 54236 % 3 = 2, so the first offspring's sire is the third founder.
    auto pick = [&state](int n) {
        state = state * 1103515245u + 12345u;
        return static_cast<int>((state >> 16) % static_cast<std::uint32_t>(n));
    };
    const std::array<const char *, 2> breeds{"Y", "L"};
    std::vector<std::string> boars, sows;
    for (const char *breed : breeds) {
        std::vector<std::string> sires, dams;
        for (int i = 1; i <= 3; ++i) {
            const std::string id = std::string(breed) + breed + "1905KRD10000" + std::to_string(i);
            sires.push_back(id);
            out.lineage.insert(QString::fromStdString(id), QStringLiteral("%1%2").arg(QString::fromLatin1(breed)).arg(i));
        }
        for (int i = 1; i <= 6; ++i)
            dams.push_back(std::string(breed) + breed + "1905KRD20000" + std::to_string(i));
        for (const auto &id : sires)
            out.file.parents.set_parents(id, std::nullopt, std::nullopt);
        for (const auto &id : dams)
            out.file.parents.set_parents(id, std::nullopt, std::nullopt);
        for (int gen = 1; gen <= 2; ++gen) {
            // Offspring wait in separate lists until the generation is complete. Adding them at
            // once would let them become parents within their own generation and could invalidate
            // the references s and d.
            std::vector<std::string> next_sires, next_dams;
            for (int k = 0; k < 8; ++k) {
                const std::string &s = sires[static_cast<std::size_t>(pick(static_cast<int>(sires.size())))];
                const std::string &d = dams[static_cast<std::size_t>(pick(static_cast<int>(dams.size())))];
                // Pedigree IDs of full length: breed, birth year and month, farm, number.
                const std::string id =
                    std::string(breed) + breed + "2" + std::to_string(gen) + "07KRD1" + std::to_string(10100 + k);
                out.file.parents.set_parents(id, s, d);
                // The line passes from sire to offspring unchanged, so descendants of the first Y
                // founder through males and their offspring stay "Y1".
                out.lineage.insert(QString::fromStdString(id), out.lineage.value(QString::fromStdString(s)));
                out.file.breeds.insert(QString::fromStdString(id), QString::fromLatin1(breed));
                (k % 3 == 0 ? next_sires : next_dams).push_back(id);
            }
            sires.insert(sires.end(), next_sires.begin(), next_sires.end());
            dams.insert(dams.end(), next_dams.begin(), next_dams.end());
        }
        // By now both lists also contain the founders, which have had no breed recorded until
        // here.
        for (const auto &id : sires)
            out.file.breeds.insert(QString::fromStdString(id), QString::fromLatin1(breed));
        for (const auto &id : dams)
            out.file.breeds.insert(QString::fromStdString(id), QString::fromLatin1(breed));
    }
    out.file.sire_candidates = out.file.parents.sorted_sires();
    out.file.dam_candidates = out.file.parents.sorted_dams();
    return out;
}

} // namespace quellin
