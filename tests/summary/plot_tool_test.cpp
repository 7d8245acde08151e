// The plotting script: figures from the tables and trace plots of the runs, as PNG and SVG.
#include <gtest/gtest.h>

#include <string>

#include "tests/summary/run_files.h"
#include "tests/support/run_binary.h"

namespace {

// An interpreter that has matplotlib, or "" when there is none.
std::string pythonWithMatplotlib() {
  for (const char* python : {"python3", "/usr/bin/python3"}) {
    if (runCommand(std::string(python) + " -c 'import matplotlib' 2>/dev/null").status == 0) {
      return python;
    }
  }
  return "";
}

TEST(PlotTool, WritesEveryFigureAsPngAndSvg) {
  const std::string python = pythonWithMatplotlib();
  if (python.empty()) GTEST_SKIP() << "no Python 3 with matplotlib";
  const std::string data = writeFile("plot_toy.dat", dataFileText(toyChain()));
  const std::string trace = writeFile("plot_toy.trace", traceText(toyChainStates()));
  const std::string prefix = tempPath("plot");
  const std::string figures = tempPath("plot_fig");
  ASSERT_EQ(runCommand(std::string(VT_SUMMARY_BIN) + " --burnin 0 --prefix " + prefix + " " + data).status, 0);
  const std::string script = std::string(VT_SOURCE_DIR) + "/tools/plot_summary.py";
  const CommandResult r = runCommand(python + " " + script + " --prefix " + prefix + " --out " +
                                     figures + " " + data + " " + trace + " 2>&1");
  ASSERT_EQ(r.status, 0) << r.output;
  for (const char* name : {"_omega", "_rho", "_traces"}) {
    const std::string png = readFile(figures + name + ".png");
    EXPECT_EQ(png.substr(0, 4), "\x89PNG") << name;
    EXPECT_NE(readFile(figures + name + ".svg").find("<svg"), std::string::npos) << name;
  }
  const CommandResult missing =
      runCommand(python + " " + script + " --prefix " + tempPath("no_such") + " 2>&1");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.output, "plot_summary.py: error: cannot read " + tempPath("no_such") +
                                "_sites.tsv (No such file or directory)\n");
}

}  // namespace
