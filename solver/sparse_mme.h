#pragma once
#include "solver/data_set.h"
#include "solver/model_definition.h"
#include "solver/pedigree.h"

#include <Eigen/Dense>
#include <cstdint>
#include <vector>

namespace quellin::solver {

// The (co)variance matrices of a model: one per random effect, then the residual.
struct CovarianceSet {
    std::vector<Eigen::MatrixXd> random;
    Eigen::MatrixXd residual;
};

CovarianceSet covariances_of(const ModelDefinition &definition);

// Lower triangle of a symmetric matrix in coordinate form (row >= col).
struct Triplets {
    std::vector<int32_t> row, col;
    std::vector<double> value;
    void add(int32_t r, int32_t c, double v)
    {
        row.push_back(r);
        col.push_back(c);
        value.push_back(v);
    }
};

// Henderson's mixed model equations formed explicitly for a direct factorisation. Equations
// are numbered as in MixedModel (fixed effects trait by trait, factor by factor; then each
// random effect level by level with its traits together), except that fixed-effect columns
// that depend on earlier ones are left out so that the coefficient matrix is positive definite.
class SparseMme {
public:
    SparseMme(const ModelDefinition &definition, const Pedigree &ped, const Inbreeding &inb, const DataSet &data);

    size_t full_equations() const { return full_; }
    size_t equations() const { return kept_count_; }
    size_t fixed_equations() const { return kept_fixed_; }
    size_t dropped_fixed() const { return dropped_; }
    // Kept equation of a full equation number, or -1 when it was left out.
    int32_t kept(size_t full) const { return kept_[full]; }
    size_t fixed_offset(size_t f, size_t t) const { return fixed_offset_[f * q_ + t]; }
    size_t random_offset(size_t r) const { return random_offset_[r]; }
    size_t traits() const { return q_; }

    // Kept equations of observation `obs`: [begin, end) into obs_equations().
    const std::vector<int32_t> &obs_equations() const { return obs_eq_; }
    const std::vector<int64_t> &obs_equation_start() const { return obs_eq_start_; }

    // Lower triangle of C and the right-hand side W'R^-1 y for the covariances `cov`.
    void assemble(const CovarianceSet &cov, Triplets &lower, std::vector<double> &rhs) const;

    // Inverse residual matrix per trait pattern (index = pattern bits), each m x m.
    std::vector<Eigen::MatrixXd> residual_inverses(const Eigen::MatrixXd &residual) const;
    // Residual matrix of a pattern: the rows and columns of the traits present.
    static Eigen::MatrixXd pattern_part(const Eigen::MatrixXd &m, unsigned pattern);

    const DataSet &data() const { return data_; }
    const Pedigree &pedigree() const { return ped_; }
    // 1 / d_i of Henderson's rules, index = animal number.
    const std::vector<double> &alpha() const { return alpha_; }
    bool is_nrm(size_t r) const { return nrm_[r] != 0; }

    // Every entry (x, y, value) of random effect r's K^-1 (identity, or the inverse
    // relationship matrix by Henderson's rules), levels numbered from 0; an entry may come
    // in several parts.
    template <class AddPair> void for_each_kinv_entry(size_t r, AddPair &&add_pair) const
    {
        if (!is_nrm(r)) {
            for (size_t level = 0; level < static_cast<size_t>(data_.random_levels[r]); ++level)
                add_pair(level, level, 1.0);
            return;
        }
        for (int32_t i = 1; i <= ped_.n; ++i) {
            const double al = alpha_[static_cast<size_t>(i)];
            const int32_t si = ped_.sire[static_cast<size_t>(i)], di = ped_.dam[static_cast<size_t>(i)];
            size_t who[3];
            double c[3];
            int n = 0;
            who[n] = static_cast<size_t>(i - 1), c[n++] = 1.0;
            if (si > 0 && si == di) {
                who[n] = static_cast<size_t>(si - 1), c[n++] = -1.0;
            } else {
                if (si > 0)
                    who[n] = static_cast<size_t>(si - 1), c[n++] = -0.5;
                if (di > 0)
                    who[n] = static_cast<size_t>(di - 1), c[n++] = -0.5;
            }
            for (int x = 0; x < n; ++x)
                for (int y = 0; y < n; ++y)
                    add_pair(who[x], who[y], al * c[x] * c[y]);
        }
    }

private:
    void drop_dependent_fixed();

    const ModelDefinition &definition_;
    const Pedigree &ped_;
    const DataSet &data_;
    size_t q_;
    size_t full_ = 0, full_fixed_ = 0;
    size_t kept_count_ = 0, kept_fixed_ = 0, dropped_ = 0;
    std::vector<size_t> fixed_offset_, random_offset_;
    std::vector<char> nrm_;
    std::vector<int32_t> kept_;
    std::vector<double> alpha_;
    std::vector<int32_t> obs_eq_;
    std::vector<int64_t> obs_eq_start_;
};

} // namespace quellin::solver
