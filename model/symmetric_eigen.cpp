// Eigenvalues and eigenvectors of a real symmetric matrix: Householder reduction to
// tridiagonal form, implicit-shift QL iteration, then a sort into descending order.
#include "model/symmetric_eigen.h"

#include <cmath>

namespace {

// Decomposes a row-major symmetric matrix in place, in three steps whose order matters. The
// reduction leaves the diagonal in d, the off-diagonal in e and the accumulated orthogonal matrix
// in a. The QL step applies its rotations to that matrix while it drives e towards zero, which
// turns the columns into eigenvectors, and the sort moves values and columns together.
constexpr int kMaxIterations = 30;  // QL iterations allowed per eigenvalue

// sqrt(a^2 + b^2) without overflow or destructive underflow.
double hyp(double a, double b) {
  const double absa = std::fabs(a);
  const double absb = std::fabs(b);
  if (absa > absb) {
    const double t = b / a;
    return absa * std::sqrt(1.0 + t * t);
  }
  if (b != 0.0) {
    const double t = a / b;
    return absb * std::sqrt(1.0 + t * t);
  }
  return 0.0;
}

}  // namespace

// Reads only the lower triangle of the input but overwrites the whole matrix. n must be at least
// 1, since d[0] and e[0] are written regardless.
void tridiagonalize(double* a, int n, double* d, double* e) {
  // a[i][j] is a[i * n + j]
  for (int i = n - 1; i >= 1; --i) {
    const int l = i - 1;
    double h = 0.0;
    double* ai = a + i * n;
    if (i >= 2) {
      double scale = 0.0;
      for (int k = 0; k <= l; ++k) scale += std::fabs(ai[k]);
      if (scale == 0.0) {
        e[i] = ai[l];
      } else {
        for (int k = 0; k <= l; ++k) {
          ai[k] = ai[k] / scale;
          h += ai[k] * ai[k];
        }
        double f = ai[l];
        // g takes the sign opposite to f so that f - g adds magnitudes instead of cancelling. For
        // a row part (3, 4), scale is 7, f is 4/7 and g is -5/7, so e[i] becomes -5.
        double g = f >= 0.0 ? -std::sqrt(h) : std::sqrt(h);
        e[i] = scale * g;
        h = h - f * g;
        ai[l] = f - g;
        f = 0.0;
        for (int j = 0; j <= l; ++j) {
          double* aj = a + j * n;
          // Column i above the diagonal is no longer needed, so it keeps the vector divided by h
          // for the accumulation.
          aj[i] = ai[j] / h;
          g = 0.0;
          for (int k = 0; k <= j; ++k) g += aj[k] * ai[k];
          for (int k = j + 1; k <= l; ++k) g += a[k * n + j] * ai[k];
          e[j] = g / h;
          f += e[j] * ai[j];
        }
        const double hh = f / (h + h);
        for (int j = 0; j <= l; ++j) {
          f = ai[j];
          g = e[j] - hh * f;
          e[j] = g;
          double* aj = a + j * n;
          for (int k = 0; k <= j; ++k) aj[k] = aj[k] - (f * e[k] + g * ai[k]);
        }
      }
    } else {
      e[i] = ai[l];
    }
    // Serves as a flag until the accumulation stores the diagonal here: zero means row i needed no
    // transformation.
    d[i] = h;
  }
  d[0] = 0.0;
  e[0] = 0.0;
  for (int i = 0; i < n; ++i) {
    const int l = i - 1;
    double* ai = a + i * n;
    if (d[i] != 0.0) {
      for (int j = 0; j <= l; ++j) {
        double g = 0.0;
        for (int k = 0; k <= l; ++k) g += ai[k] * a[k * n + j];
        for (int k = 0; k <= l; ++k) a[k * n + j] = a[k * n + j] - g * a[k * n + i];
      }
    }
    d[i] = ai[i];
    ai[i] = 1.0;
    for (int j = 0; j <= l; ++j) {
      a[j * n + i] = 0.0;
      ai[j] = 0.0;
    }
  }
}

int tridiagonalQL(double* d, double* e, int n, double* z) {
  for (int i = 1; i < n; ++i) e[i - 1] = e[i];
  e[n - 1] = 0.0;
  int status = 0;
  for (int l = 0; l < n; ++l) {
    int iter = 0;
    for (;;) {
      int m = l;
      for (; m <= n - 2; ++m) {
        const double dd = std::fabs(d[m]) + std::fabs(d[m + 1]);
        // An off-diagonal entry counts as zero when adding it leaves the sum unchanged, as 1e-17
        // does beside 1.
        if (std::fabs(e[m]) + dd == dd) break;
      }
      if (m == l) break;
      if (iter == kMaxIterations) {
        // Leaves only this eigenvalue's loop: the remaining ones are still processed, and the
        // status stays -1.
        status = -1;
        break;
      }
      ++iter;
      double g = (d[l + 1] - d[l]) / (2.0 * e[l]);
      double r = hyp(g, 1.0);
      const double signedR = g >= 0.0 ? std::fabs(r) : -std::fabs(r);
      g = d[m] - d[l] + e[l] / (g + signedR);
      double s = 1.0;
      double c = 1.0;
      double p = 0.0;
      int i = m - 1;
      for (; i >= l; --i) {
        double f = s * e[i];
        const double b = c * e[i];
        r = hyp(f, g);
        e[i + 1] = r;
        if (r == 0.0) {
          d[i + 1] = d[i + 1] - p;
          e[m] = 0.0;
          break;
        }
        s = f / r;
        c = g / r;
        g = d[i + 1] - p;
        r = (d[i] - g) * s + 2.0 * c * b;
        p = s * r;
        d[i + 1] = g + p;
        g = c * r - b;
        for (int k = 0; k < n; ++k) {
          double* zk = z + k * n;
          f = zk[i + 1];
          zk[i + 1] = s * zk[i] + c * f;
          zk[i] = c * zk[i] - s * f;
        }
      }
      // r can also be zero after a full sweep; i >= l tells that the break was taken, with d and e
      // already adjusted.
      if (r == 0.0 && i >= l) continue;
      d[l] = d[l] - p;
      e[l] = g;
      e[m] = 0.0;
    }
  }
  return status;
}

void sortEigen(double* d, double* a, int n) {
  for (int i = 0; i < n - 1; ++i) {
    int k = i;
    double p = d[i];
    for (int j = i + 1; j < n; ++j) {
      // Among equal values the last one is taken. From (1, 3, 2) the passes give (3, 1, 2), then
      // (3, 2, 1).
      if (d[j] >= p) {
        k = j;
        p = d[j];
      }
    }
    if (k != i) {
      d[k] = d[i];
      d[i] = p;
      for (int row = 0; row < n; ++row) {
        double* ar = a + row * n;
        const double t = ar[i];
        ar[i] = ar[k];
        ar[k] = t;
      }
    }
  }
}

int symmetricEigen(double* a, int n, double* d, double* e) {
  tridiagonalize(a, n, d, e);
  const int status = tridiagonalQL(d, e, n, a);
  sortEigen(d, a, n);
  return status;
}
