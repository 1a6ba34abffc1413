#pragma once
#include "parallel/thread_pool.h"

#include <Eigen/Dense>

namespace quellin::solver {

// Inverts a symmetric positive definite matrix in place, by tiles: Cholesky factor, inverse
// of the factor, then the product of the two. Every tile is one BLAS call in a fixed order,
// and the tiles of one step run side by side on the pool, so the bits do not depend on the
// number of threads. Only the lower triangle is read; both are written. False when the
// matrix is not positive definite (its contents are then undefined).
bool invert_spd_tiled(Eigen::MatrixXd &m, parallel::ThreadPool *pool = nullptr);

} // namespace quellin::solver
