// Test support for statistical tests of the real program: a prior in one line,
// and the columns of a run's trace.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "config/priors.h"
#include "tests/run/e2e_support.h"

namespace trace_run {

inline PriorSpec prior(int type, double p0, double p1 = 0) {
  PriorSpec s;
  s.type = type;
  s.param[0] = p0;
  s.param[1] = p1;
  return s;
}

// Writes `files` (name, text) and `control` as run.ini into a scratch folder, runs the program
// on it and returns the columns of trace.txt (without the iteration number), the starting row
// excluded.
inline std::vector<std::vector<double>> runColumns(
    const std::vector<std::pair<std::string, std::string>>& files, const std::string& control) {
  ScratchDir dir;
  for (const auto& f : files) dir.write(f.first, f.second);
  dir.write("run.ini", control);
  CommandResult r = dir.run("run.ini");
  EXPECT_EQ(r.status, 0) << r.output;
  std::vector<std::string> rows = lines(dir.read("trace.txt"));
  std::vector<std::vector<double>> columns;
  for (size_t i = 2; i < rows.size(); ++i) {
    std::stringstream row(rows[i]);
    std::string cell;
    std::getline(row, cell, '\t');  // the iteration
    for (size_t c = 0; std::getline(row, cell, '\t'); ++c) {
      if (columns.size() <= c) columns.resize(c + 1);
      columns[c].push_back(std::stod(cell));
    }
  }
  return columns;
}

}  // namespace trace_run
