// Eigenvalues and eigenvectors of a real symmetric matrix.
#pragma once

// Decomposes the n x n symmetric matrix held row-major in `a`. On return `a` holds the
// orthonormal eigenvectors, one per column, and `d` the eigenvalues in descending order;
// `e` is scratch of n doubles. Returns 0, or -1 when an eigenvalue did not converge.
int symmetricEigen(double* a, int n, double* d, double* e);

// The three steps, exposed for tests.
void tridiagonalize(double* a, int n, double* d, double* e);
int tridiagonalQL(double* d, double* e, int n, double* z);
void sortEigen(double* d, double* a, int n);
