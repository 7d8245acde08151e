// Shared by the plotting tests: the interpreter to use, the script, and the figures' checks.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/summary/run_files.h"
#include "tests/support/run_binary.h"

// An interpreter that has matplotlib, or "" when there is none.
inline std::string pythonWithMatplotlib() {
  for (const char* python : {"python3", "/usr/bin/python3"}) {
    if (runCommand(std::string(python) + " -c 'import matplotlib' 2>/dev/null").status == 0) {
      return python;
    }
  }
  return "";
}

inline std::string plotScript() { return std::string(VT_SOURCE_DIR) + "/tools/plot_summary.py"; }

// Every figure exists as PNG and SVG, and the SVG (text kept as text) holds the labels of
// every panel: credible level, prior and 0.95 line, block starts, rho's unit, burn-in mark.
inline void expectFigures(const std::string& figures) {
  for (const char* name : {"_omega", "_rho", "_traces"}) {
    EXPECT_EQ(readFile(figures + name + ".png").substr(0, 4), "\x89PNG") << name;
    EXPECT_NE(readFile(figures + name + ".svg").find("<svg"), std::string::npos) << name;
  }
  const std::string omega = readFile(figures + "_omega.svg");
  for (const char* label : {"95 % credible interval", "posterior median", "P(omega &gt; 1)",
                            "prior (inverse on [0.01, 100])", "0.95", "starts here"}) {
    EXPECT_NE(omega.find(label), std::string::npos) << label;
  }
  const std::string rho = readFile(figures + "_rho.svg");
  for (const char* label : {"per interval between", "(population-scaled)", "P(rho block"}) {
    EXPECT_NE(rho.find(label), std::string::npos) << label;
  }
  const std::string traces = readFile(figures + "_traces.svg");
  for (const char* label : {"log-likelihood", "end of burn-in", "chain 1"}) {
    EXPECT_NE(traces.find(label), std::string::npos) << label;
  }
}
