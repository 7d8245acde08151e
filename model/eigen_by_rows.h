// The decomposition of symmetric_eigen.h with the eigenvectors held one per row while they are
// accumulated, so that the Householder and QL updates run over contiguous memory. Every element
// is computed by the same operations in the same order, so the results are bit for bit those of
// symmetricEigen; only the memory order of the work differs.
#pragma once

// As symmetricEigen(a, n, d, e); `work` is scratch of n * n doubles.
int symmetricEigenByRows(double* a, int n, double* d, double* e, double* work);
