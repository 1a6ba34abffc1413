/*
 * Prepares what the iterative product needs before the first iteration: the numbering of the
 * equations, the work chunks, the inverse covariance matrices, and the index lists that lead from
 * observations and animals to equations. The order of the calls matters: chunk bounds need the
 * offsets, the right-hand side needs the residual inverses and the slot lists, and the
 * preconditioner needs the genomic part already in place. The right-hand side comes from the same
 * two passes as the product, with the observations as input. A covariance matrix that is not
 * positive definite, or counts beyond 32 bits, end in a SolverError.
 */
#include "solver/mixed_model.h"

#include "solver/solver_error.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>

namespace quellin::solver {

namespace {

using SmallMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor, MAX_TRAITS, MAX_TRAITS>;

// Cholesky serves both as the test for positive definiteness and as the way to invert. The result
// is stored row by row, entry (i, j) at i * cols + j, which is how the product's inner loops index
// it.
std::vector<double> inverse_of(const Eigen::MatrixXd &m, const std::string &what)
{
    Eigen::LLT<Eigen::MatrixXd> llt(m);
    if (llt.info() != Eigen::Success)
        throw SolverError("covariance matrix '" + what + "' is not positive definite");
    Eigen::MatrixXd inv = llt.solve(Eigen::MatrixXd::Identity(m.rows(), m.cols()));
    std::vector<double> out(static_cast<size_t>(m.size()));
    for (Eigen::Index i = 0; i < m.rows(); ++i)
        for (Eigen::Index j = 0; j < m.cols(); ++j)
            out[static_cast<size_t>(i * m.cols() + j)] = inv(i, j);
    return out;
}

// Counting sort into lists: start has groups + 1 entries, list[start[g] .. start[g+1]) the
// members of group g, as value_of(item), in ascending item order.
template <class GroupOf, class ValueOf, class Index>
void bucket(size_t groups, size_t items, GroupOf group_of, ValueOf value_of, std::vector<Index> &start,
            std::vector<uint32_t> &list)
{
    // Counts go one place up so that the running sum turns them into start positions. Items in
    // groups 0, 2, 0 with three groups count as {0, 2, 0, 1} and become {0, 2, 2, 3}: group 1 is
    // empty, group 2 starts at 2.
    start.assign(groups + 1, 0);
    for (size_t i = 0; i < items; ++i)
        if (int64_t g = group_of(i); g >= 0)
            ++start[static_cast<size_t>(g) + 1];
    for (size_t g = 1; g <= groups; ++g)
        start[g] += start[g - 1];
    list.resize(start[groups]);
    // The write positions advance in a copy, since start itself must survive as the result. Items
    // with a negative group are skipped here as in the count, or the list would overflow.
    std::vector<Index> fill(start.begin(), start.end() - 1);
    for (size_t i = 0; i < items; ++i)
        if (int64_t g = group_of(i); g >= 0)
            list[fill[static_cast<size_t>(g)]++] = value_of(i);
}

} // namespace

// The pedigree, data and pool are kept by reference and must outlive the model; the definition is
// read only during construction.
MixedModel::MixedModel(const ModelDefinition &definition, const Pedigree &ped, const Inbreeding &inb,
                       const DataSet &data, parallel::ThreadPool &pool, const GenomicBlock *genomic)
    : ped_(ped), data_(data), pool_(pool), q_(static_cast<size_t>(definition.trait_count()))
{
    layout(definition);
    make_chunks();
    // Animals are numbered from 1, so entry 0 is a placeholder.
    alpha_.assign(static_cast<size_t>(ped.n) + 1, 0.0);
    for (size_t i = 1; i < alpha_.size(); ++i)
        alpha_[i] = 1.0 / inb.d[i];
    build_inverses(definition);
    build_incidence();
    build_progeny();
    if (genomic) {
        genomic_effect_ = static_cast<size_t>(std::find(random_nrm_.begin(), random_nrm_.end(), 1) - random_nrm_.begin());
        if (genomic_effect_ == random_nrm_.size())
            throw SolverError("genotypes need the ANIMAL effect");
        genomic_ = std::make_unique<GenomicProduct>(*genomic, q_);
    }
    build_rhs();
    build_preconditioner();
}

// Offsets are stored by factor and then trait, but numbered with the trait as the outer loop. With
// two traits and factors of 3 and 2 levels in both, trait 0 starts its factors at 0 and 3, trait 1
// at 5 and 8, and the random effects begin at 10.
void MixedModel::layout(const ModelDefinition &definition)
{
    const size_t nf = definition.fixed.size();
    fixed_offset_.assign(nf * q_, 0);
    for (size_t t = 0; t < q_; ++t)
        for (size_t f = 0; f < nf; ++f) {
            fixed_offset_[f * q_ + t] = equations_;
            equations_ += static_cast<size_t>(data_.fixed_levels[f][t]);
        }
    fixed_equations_ = equations_;
    for (size_t r = 0; r < definition.random.size(); ++r) {
        random_offset_.push_back(equations_);
        random_nrm_.push_back(definition.random[r].kind == RandomKind::Nrm);
        // A random level takes q_ equations even when some traits were never recorded for it, so
        // an equation is simply offset + level * q_ + trait.
        equations_ += static_cast<size_t>(data_.random_levels[r]) * q_;
        for (size_t t = 0; t < q_; ++t) {
            const double var = definition.random[r].covariance(static_cast<Eigen::Index>(t), static_cast<Eigen::Index>(t));
            inverse_sd_.push_back(1.0 / std::sqrt(var));
        }
    }
}

void MixedModel::make_chunks()
{
    for (size_t b = 0; b < fixed_equations_; b += FIXED_CHUNK)
        chunks_.push_back({b, std::min(fixed_equations_, b + FIXED_CHUNK), -1, 0, 0});
    // Chunks are cut at whole levels, since the passes and the preconditioner handle a level's
    // traits as one block. 5000 levels give 0-2048, 2048-4096 and 4096-5000.
    for (size_t r = 0; r < random_offset_.size(); ++r) {
        const size_t levels = static_cast<size_t>(data_.random_levels[r]);
        for (size_t l = 0; l < levels; l += LEVEL_CHUNK) {
            const size_t le = std::min(levels, l + LEVEL_CHUNK);
            chunks_.push_back({random_offset_[r] + l * q_, random_offset_[r] + le * q_, static_cast<int>(r), l, le});
        }
    }
    chunk_dot_.assign(chunks_.size(), 0.0);
}

void MixedModel::build_inverses(const ModelDefinition &definition)
{
    // Bit t of a pattern means trait t is present: pattern 5 selects traits 0 and 2 and gets a 2 x
    // 2 inverse. Each pattern needs its own inversion, because part of an inverse is not the
    // inverse of the part. Rows follow ascending trait number, so a record's observations must
    // come in that order too. Entry 0 stays empty.
    rinv_.assign(size_t{1} << q_, {});
    for (size_t pattern = 1; pattern < rinv_.size(); ++pattern) {
        std::vector<Eigen::Index> idx;
        for (size_t t = 0; t < q_; ++t)
            if (pattern & (size_t{1} << t))
                idx.push_back(static_cast<Eigen::Index>(t));
        Eigen::MatrixXd sub(idx.size(), idx.size());
        for (size_t a = 0; a < idx.size(); ++a)
            for (size_t b = 0; b < idx.size(); ++b)
                sub(static_cast<Eigen::Index>(a), static_cast<Eigen::Index>(b)) = definition.residual(idx[a], idx[b]);
        rinv_[pattern] = inverse_of(sub, "residual");
    }
    for (const auto &r : definition.random)
        ginv_.push_back(inverse_of(r.covariance, r.field));
}

void MixedModel::build_incidence()
{
    const size_t nobs = data_.observations(), nf = static_cast<size_t>(data_.fixed_count);
    const size_t nr = static_cast<size_t>(data_.random_count);
    if (nobs > UINT32_MAX)
        throw SolverError("too many observations for one run");
    // Slots of each record chunk, in order of first use.
    const size_t records = data_.records(), chunks = (records + RECORD_CHUNK - 1) / RECORD_CHUNK;
    obs_slot_.assign(nobs * nf, NO_SLOT);
    chunk_slot_start_.assign(chunks + 1, 0);
    // Maps an equation to its slot in the current chunk. It spans all fixed equations but is
    // shared by the chunks, so it must be back to NO_SLOT before the next one starts.
    std::vector<uint32_t> slot_of(fixed_equations_, NO_SLOT);
    for (size_t k = 0; k < chunks; ++k) {
        const size_t first = slot_equation_.size();
        const size_t begin = static_cast<size_t>(data_.record_start[k * RECORD_CHUNK]);
        const size_t end = static_cast<size_t>(data_.record_start[std::min(records, (k + 1) * RECORD_CHUNK)]);
        for (size_t obs = begin; obs < end; ++obs)
            for (size_t f = 0; f < nf; ++f) {
                const int32_t lv = data_.fixed_level[obs * nf + f];
                if (lv < 0)
                    continue;
                const size_t e = fixed_offset_[f * q_ + data_.trait[obs]] + static_cast<size_t>(lv);
                if (slot_of[e] == NO_SLOT) {
                    slot_of[e] = static_cast<uint32_t>(slot_equation_.size() - first);
                    slot_equation_.push_back(static_cast<uint32_t>(e));
                }
                obs_slot_[obs * nf + f] = slot_of[e];
            }
        // Resets only the entries this chunk used, which costs far less than clearing the whole
        // table per chunk.
        for (size_t g = first; g < slot_equation_.size(); ++g)
            slot_of[slot_equation_[g]] = NO_SLOT;
        chunk_slot_start_[k + 1] = slot_equation_.size();
    }
    if (slot_equation_.size() > UINT32_MAX)
        throw SolverError("too many fixed-effect levels for one run");
    size_t most_slots = 0;
    for (size_t k = 0; k < chunks; ++k)
        most_slots = std::max(most_slots, chunk_slot_start_[k + 1] - chunk_slot_start_[k]);
    // The comparison is strict so that no real slot number can equal the NO_SLOT16 marker.
    if (most_slots < NO_SLOT16) {
        obs_slot16_.resize(obs_slot_.size());
        for (size_t i = 0; i < obs_slot_.size(); ++i)
            obs_slot16_[i] = obs_slot_[i] == NO_SLOT ? NO_SLOT16 : static_cast<uint16_t>(obs_slot_[i]);
        obs_slot_ = {};
    }
    // Slots are numbered chunk after chunk and bucket keeps ascending order, so an equation's
    // slots are added in chunk order.
    bucket(
        fixed_equations_, slot_equation_.size(), [&](size_t g) { return static_cast<int64_t>(slot_equation_[g]); },
        [](size_t g) { return static_cast<uint32_t>(g); }, fixed_slot_start_, fixed_slots_);
    slot_sum_.assign(slot_equation_.size(), 0.0);

    level_start_.resize(nr);
    level_obs_.resize(nr);
    for (size_t r = 0; r < nr; ++r)
        bucket(static_cast<size_t>(data_.random_levels[r]), nobs,
               [&](size_t obs) -> int64_t { return data_.random_level[obs * nr + r]; },
               [](size_t obs) { return static_cast<uint32_t>(obs); }, level_start_[r], level_obs_[r]);
    // Records grouped by animal usually leave an effect's observations in level order: then
    // the list is the identity and the product reads the observations straight.
    for (size_t r = 0; r < nr; ++r) {
        const std::vector<uint32_t> &list = level_obs_[r];
        bool identity = true;
        for (size_t p = 0; p < list.size() && identity; ++p)
            identity = list[p] == p;
        if (identity)
            level_obs_[r] = {};
    }
    w_.assign(nobs, 0.0);
}

void MixedModel::build_progeny()
{
    const size_t n = static_cast<size_t>(ped_.n);
    // Offspring of animal i lie at progeny_start_[i] up to progeny_start_[i + 1]; numbering from 1
    // makes that n + 2 entries. An animal that is both sire and dam of an offspring lists it
    // twice, so half the term is subtracted twice.
    progeny_start_.assign(n + 2, 0);
    for (size_t i = 1; i <= n; ++i) {
        if (ped_.sire[i] > 0)
            ++progeny_start_[static_cast<size_t>(ped_.sire[i]) + 1];
        if (ped_.dam[i] > 0)
            ++progeny_start_[static_cast<size_t>(ped_.dam[i]) + 1];
    }
    for (size_t k = 1; k < progeny_start_.size(); ++k)
        progeny_start_[k] += progeny_start_[k - 1];
    progeny_.resize(progeny_start_.back());
    std::vector<uint32_t> fill(progeny_start_.begin(), progeny_start_.end() - 1);
    for (size_t i = 1; i <= n; ++i) {
        if (ped_.sire[i] > 0)
            progeny_[fill[static_cast<size_t>(ped_.sire[i])]++] = static_cast<int32_t>(i);
        if (ped_.dam[i] > 0)
            progeny_[fill[static_cast<size_t>(ped_.dam[i])]++] = static_cast<int32_t>(i);
    }
    v_.resize(random_offset_.size());
    for (size_t r = 0; r < random_offset_.size(); ++r)
        if (random_nrm_[r])
            v_[r].assign(n * q_, 0.0);
}

void MixedModel::build_rhs()
{
    // b = X'R^-1 y, Z'R^-1 y: the data part of the product, observations in place of Xb + Zu.
    weigh_data();
    rhs_.assign(equations_, 0.0);
    // Reads w_ and the slot sums, so weigh_data must have finished. The covariance part is left
    // out because it multiplies solutions, not observations.
    gather(nullptr, rhs_.data(), false);
}

} // namespace quellin::solver
