// Householder reduction, implicit-shift QL and the sort, with the orthogonal matrix transposed
// between the reduction and the sort.
#include "model/eigen_by_rows.h"

#include <cmath>

#include "foundation/vector_clones.h"
#include "model/symmetric_eigen.h"

namespace {

constexpr int kMaxIterations = 30;  // QL iterations allowed per eigenvalue

VT_VECTOR_CLONES void transpose(const double* from, int n, double* to) {
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) to[c * n + r] = from[r * n + c];
  }
}

// Dot product of x and y over [0, m) in four interleaved partial sums.
inline double dot4(const double* x, const double* y, int m) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  int k = 0;
  for (; k + 4 <= m; k += 4) {
    s0 += x[k] * y[k];
    s1 += x[k + 1] * y[k + 1];
    s2 += x[k + 2] * y[k + 2];
    s3 += x[k + 3] * y[k + 3];
  }
  for (; k < m; ++k) s0 += x[k] * y[k];
  return (s0 + s1) + (s2 + s3);
}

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

// The reduction to tridiagonal form, without the accumulation of the transformations. The
// updated lower triangle is mirrored into the upper one (whose entries the reduction does not
// read before it overwrites them), so that each product reads one contiguous row.
VT_VECTOR_CLONES void reduce(double* a, int n, double* d, double* e) {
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
        double g = f >= 0.0 ? -std::sqrt(h) : std::sqrt(h);
        e[i] = scale * g;
        h = h - f * g;
        ai[l] = f - g;
        f = 0.0;
        for (int j = 0; j <= l; ++j) {
          double* aj = a + j * n;
          aj[i] = ai[j] / h;
          g = dot4(aj, ai, l + 1);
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
          for (int k = 0; k < j; ++k) a[k * n + j] = aj[k];
        }
      }
    } else {
      e[i] = ai[l];
    }
    d[i] = h;
  }
  d[0] = 0.0;
  e[0] = 0.0;
}

// The accumulation of the transformations into t, the transpose of the orthogonal matrix:
// t[j][k] is element (k, j). `a` holds the reduction's output; `u` is scratch of n doubles.
VT_VECTOR_CLONES void accumulate(const double* a, int n, double* d, double* t, double* u) {
  transpose(a, n, t);
  for (int i = 0; i < n; ++i) {
    const int l = i - 1;
    double* ti = t + i * n;
    if (d[i] != 0.0) {
      // Row i of the matrix (its Householder vector) is not changed by the updates below.
      for (int k = 0; k <= l; ++k) u[k] = t[k * n + i];
      for (int j = 0; j <= l; ++j) {
        double* __restrict tj = t + j * n;
        const double g = dot4(u, tj, l + 1);
        for (int k = 0; k <= l; ++k) tj[k] = tj[k] - g * ti[k];
      }
    }
    d[i] = ti[i];
    ti[i] = 1.0;
    for (int j = 0; j <= l; ++j) {
      ti[j] = 0.0;
      t[j * n + i] = 0.0;
    }
  }
}

// tridiagonalQL with z transposed: the rotation of columns i and i + 1 becomes one of rows.
VT_VECTOR_CLONES int rotateRows(double* d, double* e, int n, double* t) {
  for (int i = 1; i < n; ++i) e[i - 1] = e[i];
  e[n - 1] = 0.0;
  int status = 0;
  for (int l = 0; l < n; ++l) {
    int iter = 0;
    for (;;) {
      int m = l;
      for (; m <= n - 2; ++m) {
        const double dd = std::fabs(d[m]) + std::fabs(d[m + 1]);
        if (std::fabs(e[m]) + dd == dd) break;
      }
      if (m == l) break;
      if (iter == kMaxIterations) {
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
        double* __restrict ti = t + i * n;
        double* __restrict tn = t + (i + 1) * n;
        for (int k = 0; k < n; ++k) {
          const double x = tn[k];
          tn[k] = s * ti[k] + c * x;
          ti[k] = c * ti[k] - s * x;
        }
      }
      if (r == 0.0 && i >= l) continue;
      d[l] = d[l] - p;
      e[l] = g;
      e[m] = 0.0;
    }
  }
  return status;
}

}  // namespace

int symmetricEigenByRows(double* a, int n, double* d, double* e, double* work) {
  reduce(a, n, d, e);
  accumulate(a, n, d, work, a);  // a is read into work before it serves as scratch
  const int status = rotateRows(d, e, n, work);
  transpose(work, n, a);
  sortEigen(d, a, n);
  return status;
}
