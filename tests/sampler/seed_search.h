// Test support: finds a seed whose first uniform deviates satisfy a condition, so a test can
// steer a move into the branch it checks.
#pragma once

#include <vector>

#include "foundation/random.h"

template <class Want>
int seedWhere(int count, Want want) {
  for (int seed = 1; seed < 2000000; ++seed) {
    Random r;
    r.reseed(-seed);
    std::vector<double> u(count);
    for (double& x : u) x = r.uniform();
    if (want(u)) return seed;
  }
  return 0;
}

// The first `count` deviates of a seed.
inline std::vector<double> firstDeviates(int seed, int count) {
  Random r;
  r.reseed(-seed);
  std::vector<double> u(count);
  for (double& x : u) x = r.uniform();
  return u;
}
