// The decomposition of symmetric_eigen.h arranged for speed: the eigenvectors held one per row
// while they are accumulated, so that the Householder and QL updates run over contiguous memory,
// and the dot products of the reduction in four partial sums. The results equal those of
// symmetricEigen to rounding (not bit for bit); the fast likelihood builds its models with it.
#pragma once

// As symmetricEigen(a, n, d, e); `work` is scratch of n * n doubles.
int symmetricEigenByRows(double* a, int n, double* d, double* e, double* work);
