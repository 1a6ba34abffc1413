/*
 * Turns the simulated herd into four CSV files, planting the scheduled faults and logging where
 * each one went. Growth and farrowing rows are written as their events arrive, while the pedigree
 * and truth files are written from the finished herd in finish(), which must come after the last
 * event. registered() can change the parent recorded for an animal, so it has to run before any
 * growth or litter line shows that animal's parents. One line buffer is shared by all rows, and
 * the row counters supply the line numbers in the fault log.
 */
#include "simulation/herd_file_writer.h"

#include "core/number_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quellin {

namespace {

// Each header fixes the order in which the matching line builder appends its cells, so the two
// must change together. Here the dam's breed comes before her identifier, unlike the sire's.
constexpr const char *PEDI_HEADER =
    "ani_notch,animal,sex,brd,birth_date,farm_code,sire_notch,sire,sire_brd,dam_notch,dam_brd,dam,"
    "reg_date,origin\n";
constexpr const char *GROWTH_HEADER =
    "ani_notch,animal,farm_code,sire_notch,sire,sire_brd,dam_notch,dam,dam_brd,sex,dam_parity,"
    "birth_date,start_date,end_date,birth_wt,start_wt,end_wt,adg,test_days,age_end,bf_p1,bf_p2,"
    "loin_depth,loin,a_bf,teats_left,teats_right,d90,pen,conformation,legs,scanner,operator,station,"
    "test_batch,farm_name,status,remarks,brd\n";
constexpr const char *FARROW_HEADER =
    "sow_notch,animal,litter_id,service_sire,sire,service_date,dam,gestation_days,service_type,parity,"
    "birth_date,lactation_days,farrow_date,wean_date,TNB,NBA,stillborn,mummified,weaned_count,"
    "wean_weight,brd,piglet_std,farrow_week,farm_name,farm_code\n";
constexpr const char *TRUTH_HEADER =
    "animal,brd,sex,birth_date,sire,dam,generation,bv_bf,bv_d90,bv_loin,bv_nba,bv_std,pe_nba,pe_std\n";

// One entry per breeding value, in the order of the bv columns. The permanent environment columns
// reuse the entries from GROWTH_TRAITS on.
constexpr std::array<int, ALL_TRAITS> TRUTH_DECIMALS{4, 3, 4, 4, 6};
constexpr const char *OPERATORS[] = {"KJH", "LSM", "PYS", "CHW", "JDK", "SMK"};

void put_int(std::string &out, long long v)
{
    // 24 characters hold a sign and the 19 digits of the longest 64-bit value, so the conversion
    // has room for every input.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// Empty cell for NaN.
void put_num(std::string &out, double v, int decimals)
{
    if (!std::isnan(v))
        out += format_fixed(v, decimals);
}

void put_iso_week(std::string &out, const DayInfo &d)
{
    // The week goes with the ISO year, not the calendar year: 1 January 2021 is written 2020-W53.
    put_int(out, d.iso_year);
    out += "-W";
    if (d.iso_week < 10)
        out += '0';
    put_int(out, d.iso_week);
}

std::string id_text(const Herd &herd, std::int32_t a, const char *farm_code = nullptr)
{
    std::string s;
    herd.append_id(s, a, farm_code);
    return s;
}

} // namespace

// The fault days are derived from export_day here, so the herd must already have it set. Both
// headers go out at once, which leaves the row counters counting data rows alone.
HerdFileWriter::HerdFileWriter(const QString &dir, Herd &herd)
    : dir_(dir), herd_(herd), schedule_(herd.export_day),
      growth_file_(std::make_unique<AtomicWriter>(dir + QStringLiteral("/growth.csv"))),
      farrow_file_(std::make_unique<AtomicWriter>(dir + QStringLiteral("/farrow.csv")))
{
    growth_file_->write(std::string_view(GROWTH_HEADER));
    farrow_file_->write(std::string_view(FARROW_HEADER));
}

void HerdFileWriter::put_line(AtomicWriter &file, long long &rows, const std::string &line, int copies)
{
    for (int i = 0; i < copies; ++i)
        file.write(std::string_view(line));
    // The count moves on by copies, so a line written twice still leaves the following line
    // numbers right.
    rows += copies;
}

// A parent as written in the exports: the recorded parent (faults included), "" when unknown.
void HerdFileWriter::append_parent(std::string &out, std::int32_t child, bool sire, bool with_notch_and_breed) const
{
    // p is the parent as recorded and real is the one used as an index. For PHANTOM_PARENT they
    // differ: a true dam LHS2400153 is written LZZ2400153, with her own breed but an empty notch.
    // For -1 no text is added.
    const std::int32_t p = sire ? herd_.written_sire(child) : herd_.written_dam(child);
    const Animal &c = herd_.animals[static_cast<std::size_t>(child)];
    const std::int32_t real = p == PHANTOM_PARENT ? (sire ? c.sire : c.dam) : p;
    if (with_notch_and_breed) {
        if (p >= 0)
            herd_.append_notch(out, p);
        // The commas are written even for an unknown parent, so the three cells keep their places.
        out += ',';
    }
    if (real >= 0)
        herd_.append_id(out, real, p == PHANTOM_PARENT ? UNKNOWN_FARM_CODE : nullptr);
    if (with_notch_and_breed) {
        out += ',';
        if (real >= 0)
            out += BREED_CODES[herd_.animals[static_cast<std::size_t>(real)].breed];
    }
}

void HerdFileWriter::registered(std::int32_t a)
{
    const Animal &an = herd_.animals[static_cast<std::size_t>(a)];
    // Pedigree faults fall due no earlier than half of export_day. Founders are born on negative
    // days and so get none, which matters because PHANTOM_PARENT needs a true parent to borrow
    // from.
    const auto fault = schedule_.take(FaultFile::Pedigree, an.birth_day);
    if (!fault)
        return;
    if (*fault == FaultKind::FemaleSire) {
        for (const Sow &s : herd_.sows) {
            // The dam is passed over so that the same animal is not written as both parents, and
            // the breed must match so that the sire's breed cell still agrees with the offspring.
            if (s.animal != an.dam && herd_.animals[static_cast<std::size_t>(s.animal)].breed == an.breed) {
                herd_.recorded_sire[a] = s.animal;
                break;
            }
        }
    } else if (*fault == FaultKind::UnknownDam) {
        // The true dam stays in the Animal, where the truth file and the breed cells still find
        // her.
        herd_.recorded_dam[a] = PHANTOM_PARENT;
    }
    // The pedigree line is written much later, so the fault is kept by animal until
    // write_pedigree() looks it up.
    pedigree_faults_[a] = *fault;
}

// Builds one complete line, replacing what the buffer held. farm_override changes just the
// animal's identifier; the farm code, farm name and parent cells keep their values. The birth,
// start and end days must lie within the calendar, since its lookup has no range check.
void HerdFileWriter::append_growth_line(std::string &o, const GrowthRecord &r, const char *farm_override,
                                        const std::string &sex) const
{
    o.clear();
    const Animal &an = herd_.animals[static_cast<std::size_t>(r.animal)];
    const Farm &farm = herd_.farms[an.farm];
    herd_.append_notch(o, r.animal);
    o += ',';
    herd_.append_id(o, r.animal, farm_override);
    o += ',';
    o += farm.code;
    o += ',';
    append_parent(o, r.animal, true, true);
    o += ',';
    append_parent(o, r.animal, false, true);
    o += ',' + sex + ',';
    put_int(o, r.dam_parity);
    const HerdCalendar &cal = herd_.calendar;
    for (const int day : {an.birth_day, r.start_day, r.end_day}) {
        o += ',';
        cal.append_date(o, day);
    }
    o += ',';
    put_num(o, r.birth_wt, 2);
    for (const double w : {r.start_wt, r.end_wt}) {
        o += ',';
        put_num(o, w, 1);
    }
    o += ',';
    // adg must be a number, as lround() has no defined result for NaN; the columns that go through
    // put_num() may be NaN and become empty.
    put_int(o, std::lround(r.adg));
    o += ',';
    // Test days and age are both taken from the end day: birth on day 100, start on 170 and end on
    // 250 give 80 and 150.
    put_int(o, r.end_day - r.start_day);
    o += ',';
    put_int(o, r.end_day - an.birth_day);
    for (const double v : {r.bf_p1, r.bf_p2, r.loin_depth}) {
        o += ',';
        put_num(o, v, 1);
    }
    o += ',';
    // Exactly 0.0 marks a loin that was not scanned. It is written as a bare 0 and explained in
    // the remarks, whereas NaN fails this test and leaves the cell empty.
    if (r.loin == 0.0)
        o += '0';
    else
        put_num(o, r.loin, 1);
    o += ',';
    put_num(o, r.a_bf, 1);
    for (const int v : {r.teats_left, r.teats_right}) {
        o += ',';
        put_int(o, v);
    }
    o += ',';
    put_num(o, r.d90, 1);
    for (const int v : {r.pen, r.conformation, r.legs}) {
        o += ',';
        put_int(o, v);
    }
    o += ",US-";
    put_int(o, an.farm % 2 + 1);
    o += ',';
    // The operator changes with every seven days of end_day and is shifted by farm: farm 3 with
    // end day 250 gives (3 + 35) % 6 = 2, PYS. The 6 must equal the length of OPERATORS.
    o += OPERATORS[(an.farm + r.end_day / 7) % 6];
    o += ",ST";
    put_int(o, an.farm % 3 + 1);
    o += ',';
    put_iso_week(o, cal.at(r.end_day));
    o += ',' + farm.name + ',';
    o += r.legs == 2 ? "CULL" : "PASS";
    o += ',';
    // There is room for one remark, and a loin that was not scanned takes precedence over a
    // missing a_bf.
    if (r.loin == 0.0)
        o += "loin not scanned";
    else if (std::isnan(r.a_bf))
        o += "probe error";
    o += ',';
    o += BREED_CODES[an.breed];
    o += '\n';
}

// Writes one test result, with a fault if one is due by its end day. The fault goes into a copy of
// the record or into the local sex, identifier and copy count, so the caller's values stay true.
void HerdFileWriter::growth(const GrowthRecord &record)
{
    GrowthRecord r = record;
    const Animal &an = herd_.animals[static_cast<std::size_t>(r.animal)];
    const auto fault = schedule_.take(FaultFile::Growth, r.end_day);
    const char *farm_override = nullptr;
    std::string sex = an.male ? "M" : "F";
    int copies = 1;
    std::string note;
    if (fault) {
        switch (*fault) {
        case FaultKind::DuplicateRecord: copies = 2; note = "line written twice"; break;
        case FaultKind::NotInPedigree: farm_override = UNKNOWN_FARM_CODE; note = "identifier mistyped"; break;
        case FaultKind::BackfatOutOfRange: r.a_bf = 38.6; note = "a_bf=38.6"; break;
        case FaultKind::BirthWeightOutOfRange:
            // A missing birth weight would stay NaN when multiplied, so 1.45 stands in for it and
            // the cell becomes 14.50.
            r.birth_wt = 10.0 * (std::isnan(r.birth_wt) ? 1.45 : r.birth_wt);
            note = "birth_wt=" + format_fixed(r.birth_wt, 2);
            break;
        // Lower case keeps the true sex readable while the code itself differs from the usual M or
        // F.
        case FaultKind::InvalidSex: sex = an.male ? "m" : "f"; note = "sex=" + sex; break;
        default: break;
        }
    }
    append_growth_line(line_, r, farm_override, sex);
    if (fault)
        faults_.push_back({FaultFile::Growth, *fault, id_text(herd_, r.animal, farm_override), growth_rows_ + 1 + copies, note});
    put_line(*growth_file_, growth_rows_, line_, copies);
}

// Writes one farrowing in the same way as growth(), with the fault chosen by farrowing day. The
// identity, birth date, parents and breed in the row are those of the sow.
void HerdFileWriter::litter(const LitterRecord &record)
{
    LitterRecord r = record;
    const Sow &sow = herd_.sows[static_cast<std::size_t>(r.sow)];
    const Animal &an = herd_.animals[static_cast<std::size_t>(sow.animal)];
    // This is the farm where she farrows. Her identifier carries the farm of her birth, so the two
    // codes in a row can differ.
    const Farm &farm = herd_.farms[sow.farm];
    const HerdCalendar &cal = herd_.calendar;
    const auto fault = schedule_.take(FaultFile::Farrow, r.farrow_day);
    int copies = 1;
    std::string note;
    if (fault) {
        switch (*fault) {
        // Only the total is lowered, so 10 born alive gives a total of 8 and the other counts stay
        // as they were.
        case FaultKind::BornAliveAboveTotal: r.tnb = r.nba - 2; note = "TNB=" + std::to_string(r.tnb); break;
        case FaultKind::DuplicateParity: copies = 2; note = "line written twice"; break;
        case FaultKind::TotalBornOutOfRange: r.tnb = 31; note = "TNB=31"; break;
        case FaultKind::UniformityOutOfRange: r.piglet_std = 2.85; note = "piglet_std=2.85"; break;
        default: break;
        }
    }
    std::string &o = line_;
    o.clear();
    herd_.append_notch(o, sow.animal);
    o += ',';
    herd_.append_id(o, sow.animal);
    o += ',' + farm.code;       // litter id: farm, year, litter number ("HS24-00153")
    // The year is that of the farrowing, not of the service, which can fall in the year before.
    append_padded(o, static_cast<std::uint32_t>(cal.at(r.farrow_day).year % 100), 2);
    o += '-';
    append_padded(o, r.litter_no, 5);
    o += ',';
    herd_.append_id(o, r.service_sire);
    o += ',';
    // The sow's parents come through the recorded links, so a pedigree fault on her shows here as
    // well.
    append_parent(o, sow.animal, true, false);
    o += ',';
    cal.append_date(o, r.service_day);
    o += ',';
    append_parent(o, sow.animal, false, false);
    o += ',';
    put_int(o, r.farrow_day - r.service_day);
    o += r.natural_service ? ",NS," : ",AI,";
    put_int(o, r.parity);
    o += ',';
    cal.append_date(o, an.birth_day);
    o += ',';
    // The lactation length and the weaning date depend on the same test, so they are filled or
    // empty together.
    if (r.wean_day >= 0)
        put_int(o, r.wean_day - r.farrow_day);
    o += ',';
    cal.append_date(o, r.farrow_day);
    o += ',';
    if (r.wean_day >= 0)
        cal.append_date(o, r.wean_day);
    for (const int v : {r.tnb, r.nba, r.stillborn, r.mummified}) {
        o += ',';
        put_int(o, v);
    }
    o += ',';
    // A negative count means an empty cell, while 0 is written as a real count.
    if (r.weaned >= 0)
        put_int(o, r.weaned);
    o += ',';
    put_num(o, r.wean_weight, 1);
    o += ',';
    o += BREED_CODES[an.breed];
    o += ',';
    put_num(o, r.piglet_std, 3);
    o += ',';
    put_iso_week(o, cal.at(r.farrow_day));
    o += ',' + farm.name + ',' + farm.code + '\n';
    if (fault)
        faults_.push_back({FaultFile::Farrow, *fault, id_text(herd_, sow.animal), farrow_rows_ + 1 + copies, note});
    put_line(*farrow_file_, farrow_rows_, o, copies);
}

// founder_ordinal numbers the founders from 0 and is -1 for other animals; it selects the origin
// and the way missing parents are written. bad_breed touches this line alone, so the animal's
// breed in other files stays true.
void HerdFileWriter::append_pedigree_line(std::string &o, std::int32_t a, long long founder_ordinal, bool bad_breed) const
{
    const Animal &an = herd_.animals[static_cast<std::size_t>(a)];
    const HerdCalendar &cal = herd_.calendar;
    o.clear();
    herd_.append_notch(o, a);
    o += ',';
    herd_.append_id(o, a);
    o += an.male ? ",M," : ",F,";
    if (bad_breed)
        o += "LY";      // a crossbred code of the multiplier tier, exported by mistake
    else
        o += BREED_CODES[an.breed];
    o += ',';
    cal.append_date(o, an.birth_day);
    o += ',' + herd_.farms[an.farm].code + ',';
    // Exports write unknown founder parents as empty cells, now and then as "0" or "NA".
    const bool sire_zero = founder_ordinal % 20 == 3;
    // Founders 3, 23, 43 and so on get 0 as sire, and 7, 27, 47 and so on get NA as dam.
    const bool dam_na = founder_ordinal % 20 == 7;
    const std::int32_t sire = herd_.written_sire(a);
    const std::int32_t dam = herd_.written_dam(a);
    if (sire >= 0)
        herd_.append_notch(o, sire);
    o += ',';
    if (founder_ordinal >= 0 && sire_zero)
        o += '0';
    // A founder has no recorded sire, so this adds nothing and a 0 written just before stands
    // alone in the cell.
    append_parent(o, a, true, false);
    o += ',';
    // Testing against -1 rather than for a negative value lets PHANTOM_PARENT through, and the
    // breed is then taken from the true parent.
    if (sire != -1)
        o += BREED_CODES[herd_.animals[static_cast<std::size_t>(sire >= 0 ? sire : an.sire)].breed];
    o += ',';
    if (dam >= 0)
        herd_.append_notch(o, dam);
    o += ',';
    if (dam != -1)
        o += BREED_CODES[herd_.animals[static_cast<std::size_t>(dam >= 0 ? dam : an.dam)].breed];
    o += ',';
    if (founder_ordinal >= 0 && dam_na)
        o += "NA";
    append_parent(o, a, false, false);
    o += ',';
    // Registration falls 24 days after birth but no later than the export: birth on day 990 with
    // export day 1000 gives day 1000.
    cal.append_date(o, std::min(an.birth_day + 24, herd_.export_day));
    o += founder_ordinal >= 0 ? ",BASE\n" : ",NUCLEUS\n";
}

// Writes the animals in index order, applying the faults that registered() stored. Unknown breed
// and duplicate animal take effect only here; the parent faults are already in the herd's recorded
// links.
void HerdFileWriter::write_pedigree()
{
    AtomicWriter file(dir_ + QStringLiteral("/pedi.csv"));
    file.write(std::string_view(PEDI_HEADER));
    long long founders = 0;
    for (std::int32_t a = 0; a < static_cast<std::int32_t>(herd_.animals.size()); ++a) {
        const bool founder = herd_.animals[static_cast<std::size_t>(a)].sire < 0;
        const auto it = pedigree_faults_.find(a);
        const bool faulty = it != pedigree_faults_.end();
        // The ordinal advances for founders alone, so the spellings of missing parents recur every
        // 20 founders, however the animals are mixed.
        append_pedigree_line(line_, a, founder ? founders++ : -1, faulty && it->second == FaultKind::UnknownBreed);
        const int copies = faulty && it->second == FaultKind::DuplicateAnimal ? 2 : 1;
        if (faulty) {
            std::string note;
            if (it->second == FaultKind::FemaleSire)
                note = "sire written as sow " + id_text(herd_, herd_.written_sire(a));
            else if (it->second == FaultKind::UnknownDam)
                note = "dam written as " + id_text(herd_, herd_.animals[static_cast<std::size_t>(a)].dam, UNKNOWN_FARM_CODE);
            else if (it->second == FaultKind::UnknownBreed)
                note = "brd=LY";
            else
                note = "line written twice";
            faults_.push_back({FaultFile::Pedigree, it->second, id_text(herd_, a), pedigree_rows_ + 1 + copies, note});
        }
        put_line(file, pedigree_rows_, line_, copies);
    }
    file.commit();
}

// Every animal's true parents, breeding values and (sows) permanent environment effects.
void HerdFileWriter::write_truth()
{
    // Turns the sow list round so that each animal finds its sow entry directly; -1 marks animals
    // that never became sows.
    std::vector<std::int32_t> sow_of(herd_.animals.size(), -1);
    for (std::size_t s = 0; s < herd_.sows.size(); ++s)
        sow_of[static_cast<std::size_t>(herd_.sows[s].animal)] = static_cast<std::int32_t>(s);
    AtomicWriter file(dir_ + QStringLiteral("/truth.csv"));
    file.write(std::string_view(TRUTH_HEADER));
    std::string &o = line_;
    for (std::int32_t a = 0; a < static_cast<std::int32_t>(herd_.animals.size()); ++a) {
        const Animal &an = herd_.animals[static_cast<std::size_t>(a)];
        o.clear();
        herd_.append_id(o, a);
        o += ',';
        o += BREED_CODES[an.breed];
        o += an.male ? ",M," : ",F,";
        herd_.calendar.append_date(o, an.birth_day);
        o += ',';
        // The true links are read directly, not through written_sire() or written_dam(), which
        // keeps the planted faults out of this file.
        if (an.sire >= 0)
            herd_.append_id(o, an.sire);
        o += ',';
        if (an.dam >= 0)
            herd_.append_id(o, an.dam);
        o += ',';
        put_int(o, an.generation);
        for (int t = 0; t < ALL_TRAITS; ++t) {
            o += ',';
            put_num(o, an.bv[static_cast<std::size_t>(t)], TRUTH_DECIMALS[static_cast<std::size_t>(t)]);
        }
        const std::int32_t s = sow_of[static_cast<std::size_t>(a)];
        for (int t = 0; t < LITTER_TRAITS; ++t) {
            o += ',';
            // Animals without a sow entry still get their commas, with the permanent environment
            // cells empty.
            if (s >= 0)
                put_num(o, herd_.sows[static_cast<std::size_t>(s)].pe[static_cast<std::size_t>(t)],
                        TRUTH_DECIMALS[static_cast<std::size_t>(GROWTH_TRAITS + t)]);
        }
        o += '\n';
        file.write(std::string_view(o));
    }
    file.commit();
}

// Writes the two files that need the whole herd, then commits the two that were filled along the
// way. Events reported after this would be absent from the pedigree.
void HerdFileWriter::finish()
{
    write_pedigree();
    write_truth();
    growth_file_->commit();
    farrow_file_->commit();
    // Growth and farrowing faults were logged in event order and pedigree faults last. Sorting
    // follows the order of the FaultFile enumerators, pedigree first, and then the line number.
    std::stable_sort(faults_.begin(), faults_.end(), [](const FaultRecord &x, const FaultRecord &y) {
        return x.file != y.file ? x.file < y.file : x.line < y.line;
    });
}

} // namespace quellin
