#pragma once
// Dense solve by LU with partial pivoting.
#include <Eigen/Dense>

namespace tarnel::dsp {

// Solves a x = b. The factorisation splits the columns recursively in halves
// and the updates run in the order of the reference linear-algebra library's
// recursive LU: the steady-state systems of band-pass filters are badly
// conditioned, and the operation order decides which rounding gets amplified.
// Throws ValueError("Singular matrix") on a zero pivot.
Eigen::VectorXd lu_solve(Eigen::MatrixXd a, Eigen::VectorXd b);

}  // namespace tarnel::dsp
