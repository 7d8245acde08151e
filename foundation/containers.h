// Numeric array templates: Vector, Matrix and LowerTriangularMatrix, each owning one block.
#pragma once

#include <cstddef>
#include <new>

#include "foundation/diagnostics.h"

// A one-dimensional array of a size fixed at run time. Entries are not bounds-checked.
template <class T>
class Vector {
 public:
  T* element = nullptr;
  int size = 0;
  bool initialized = false;

  Vector() { initialize(0); }
  explicit Vector(int n) { initialize(n); }
  Vector(int n, const T& value) {
    initialize(n);
    for (int i = 0; i < n; ++i) element[i] = value;
  }
  Vector(const Vector& other) {
    initialize(other.size);
    for (int i = 0; i < size; ++i) element[i] = other.element[i];
  }
  Vector& operator=(const Vector& other) {
    if (this == &other) return *this;
    resize(other.size);
    for (int i = 0; i < size; ++i) element[i] = other.element[i];
    return *this;
  }
  ~Vector() { delete[] element; }

  // Obtains storage for n entries; values are unspecified.
  void initialize(int n) {
    if (initialized) delete[] element;
    element = nullptr;
    element = obtain(n, "allocation failure in Vector::initialize()");
    size = n;
    initialized = true;
  }
  // Keeps the entries when n equals the current size; otherwise replaces the storage by n
  // entries of unspecified value. Callers that need old values copy them first.
  void resize(int n) {
    if (!initialized) {
      initialize(n);
      return;
    }
    if (n == size) return;
    delete[] element;
    element = nullptr;
    element = obtain(n, "allocation failure in Vector::resize()");
    size = n;
  }

  T& operator[](int i) { return element[i]; }
  const T& operator[](int i) const { return element[i]; }
  T* begin() { return element; }
  T* end() { return element + size; }
  const T* begin() const { return element; }
  const T* end() const { return element + size; }

 private:
  static T* obtain(int n, const char* message) {
    T* p = new (std::nothrow) T[n < 0 ? 0 : static_cast<std::size_t>(n)];
    if (n < 0 || p == nullptr) {
      delete[] p;
      error(message);
    }
    return p;
  }
};

// A two-dimensional array stored row-major in one block, with row pointers.
template <class T>
class Matrix {
 public:
  T* array = nullptr;
  T** element = nullptr;
  int rows = 0;
  int cols = 0;
  bool initialized = false;

  Matrix() { initialize(0, 0); }
  Matrix(int r, int c) { initialize(r, c); }
  Matrix(int r, int c, const T& value) {
    initialize(r, c);
    for (std::size_t i = 0; i < count(); ++i) array[i] = value;
  }
  Matrix(const Matrix& other) {
    initialize(other.rows, other.cols);
    for (std::size_t i = 0; i < count(); ++i) array[i] = other.array[i];
  }
  Matrix& operator=(const Matrix& other) {
    if (this == &other) return *this;
    resize(other.rows, other.cols);
    for (std::size_t i = 0; i < count(); ++i) array[i] = other.array[i];
    return *this;
  }
  ~Matrix() { release(); }

  void initialize(int r, int c) {
    if (initialized) release();
    obtain(r, c, "array allocation failure in Matrix::initialize()",
           "element allocation failure in Matrix::initialize()");
  }
  // Keeps the entries when the shape is unchanged; otherwise new storage of unspecified value.
  void resize(int r, int c) {
    if (!initialized) {
      initialize(r, c);
      return;
    }
    if (r == rows && c == cols) return;
    release();
    obtain(r, c, "array allocation failure in Matrix::resize()",
           "element allocation failure in Matrix::resize()");
  }

  T* operator[](int i) { return element[i]; }
  const T* operator[](int i) const { return element[i]; }

 private:
  std::size_t count() const {
    return static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
  }
  void obtain(int r, int c, const char* arrayMessage, const char* elementMessage) {
    if (r < 0 || c < 0) error(arrayMessage);
    array = new (std::nothrow) T[static_cast<std::size_t>(r) * static_cast<std::size_t>(c)];
    if (array == nullptr) error(arrayMessage);
    element = new (std::nothrow) T*[static_cast<std::size_t>(r)];
    if (element == nullptr) error(elementMessage);
    rows = r;
    cols = c;
    for (int i = 0; i < r; ++i) element[i] = array + static_cast<std::size_t>(i) * c;
    initialized = true;
  }
  void release() {
    delete[] array;
    delete[] element;
    array = nullptr;
    element = nullptr;
  }
};

// The lower triangle (diagonal included) of an n x n array, stored row after row: row i starts
// i(i + 1)/2 entries into the block and holds i + 1 entries.
template <class T>
class LowerTriangularMatrix {
 public:
  T* array = nullptr;
  T** element = nullptr;
  int n = 0;
  int size = 0;
  bool initialized = false;

  LowerTriangularMatrix() { initialize(0); }
  explicit LowerTriangularMatrix(int rows) { initialize(rows); }
  LowerTriangularMatrix(int rows, const T& value) {
    initialize(rows);
    for (int i = 0; i < size; ++i) array[i] = value;
  }
  LowerTriangularMatrix(const LowerTriangularMatrix&) = delete;
  LowerTriangularMatrix& operator=(const LowerTriangularMatrix&) = delete;
  ~LowerTriangularMatrix() {
    delete[] array;
    delete[] element;
  }

  void initialize(int rows) {
    if (initialized) {
      delete[] array;
      delete[] element;
      array = nullptr;
      element = nullptr;
    }
    const long long total = static_cast<long long>(rows) * (rows + 1) / 2;
    if (rows < 0 || total > 0x7fffffffLL) {
      lowerTriangularMatrixError("array allocation failure in LowerTriangularMatrix::initialize()");
    }
    array = new (std::nothrow) T[static_cast<std::size_t>(total)];
    if (array == nullptr) {
      lowerTriangularMatrixError("array allocation failure in LowerTriangularMatrix::initialize()");
    }
    element = new (std::nothrow) T*[static_cast<std::size_t>(rows)];
    if (element == nullptr) {
      lowerTriangularMatrixError(
          "element allocation failure in LowerTriangularMatrix::initialize()");
    }
    n = rows;
    size = static_cast<int>(total);
    for (int i = 0; i < rows; ++i) element[i] = array + static_cast<std::size_t>(i) * (i + 1) / 2;
    initialized = true;
  }

  T* operator[](int i) { return element[i]; }
  const T* operator[](int i) const { return element[i]; }
};
