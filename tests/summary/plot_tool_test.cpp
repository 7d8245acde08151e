// The plotting script: figures from what the summary tool writes, as PNG and SVG, with their
// panels; a clear line and status 1 without matplotlib.
#include <gtest/gtest.h>

#include <string>

#include "tests/summary/plot_support.h"
#include "tests/summary/run_files.h"
#include "tests/support/run_binary.h"

namespace {

TEST(PlotTool, DrawsEveryPanelFromTheSummaryToolsFilesOnly) {
  const std::string python = pythonWithMatplotlib();
  if (python.empty()) GTEST_SKIP() << "no Python 3 with matplotlib";
  const std::string data = writeFile("plot_toy.dat", dataFileText(toyChain()));
  const std::string prefix = tempPath("plot");
  const std::string figures = tempPath("plot_fig");
  ASSERT_EQ(runCommand(std::string(VT_SUMMARY_BIN) + " --burnin 2 --prefix " + prefix + " " + data)
                .status,
            0);
  // The run itself is gone: the script reads only the summary's files.
  std::remove(data.c_str());
  const CommandResult r = runCommand(python + " " + plotScript() + " --prefix " + prefix +
                                     " --out " + figures + " 2>&1");
  ASSERT_EQ(r.status, 0) << r.output;
  // matplotlib may add a line of its own (building its font cache): look for the lines.
  EXPECT_NE(r.output.find("wrote " + figures +
                          "_omega (png, svg): omega; P(omega > 1); P(omega block starts)\n"
                          "wrote " +
                          figures +
                          "_rho (png, svg): rho; P(rho block starts)\n"
                          "wrote " +
                          figures +
                          "_traces (png, svg): likelihood; kappa; thetaS; nblocks; "
                          "nrblocks\n"),
            std::string::npos)
      << r.output;
  expectFigures(figures);
  const CommandResult missing =
      runCommand(python + " " + plotScript() + " --prefix " + tempPath("no_such") + " 2>&1");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.output, "plot_summary.py: error: cannot read " + tempPath("no_such") +
                                "_sites.tsv (No such file or directory)\n");
}

TEST(PlotTool, WithoutMatplotlibOneLineAndStatusOne) {
  // A package of that name that cannot be imported hides the real one from every interpreter.
  const std::string fake = tempPath("no_matplotlib");
  ASSERT_EQ(runCommand("mkdir -p " + fake + "/matplotlib").status, 0);
  writeFile("no_matplotlib/matplotlib/__init__.py", "raise ImportError('hidden')\n");
  const CommandResult r =
      runCommand("PYTHONPATH=" + fake + " python3 " + plotScript() + " --prefix x 2>&1");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output.rfind("plot_summary.py: error: matplotlib is not installed for ", 0), 0u)
      << r.output;
  EXPECT_NE(r.output.find("apt-get install python3-matplotlib"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << r.output;
}

}  // namespace
