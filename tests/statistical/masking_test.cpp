// Codons read as missing data leave the posterior where it was: masking 2.5 % of the codons of a
// real alignment with NNN (fixed seed) moves the per-codon posterior of omega no more than
// running the unmasked chain from another seed does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/run/e2e_support.h"

namespace {

// The alignment with each codon replaced by NNN with probability 3 in 100.
std::string masked(const std::string& fasta, int& count) {
  std::mt19937 generator(20261222);
  std::string out;
  count = 0;
  for (const std::string& line : lines(fasta)) {
    if (line.empty() || line[0] == '>') {
      out += line + "\n";
      continue;
    }
    std::string s = line;
    for (size_t j = 0; j + 3 <= s.size(); j += 3) {
      if (generator() % 100 < 3) {
        s.replace(j, 3, "NNN");
        ++count;
      }
    }
    out += s + "\n";
  }
  return out;
}

// Per-codon posterior mean of log10 omega over the trace rows from iteration `burnin` on.
std::vector<double> posteriorLogOmega(const std::string& trace, int burnin) {
  const std::vector<std::string> rows = lines(trace);
  std::vector<int> columns;
  {
    std::stringstream header(rows.at(0));
    std::string cell;
    for (int c = 0; std::getline(header, cell, '\t'); ++c) {
      if (cell.rfind("omega", 0) == 0) columns.push_back(c);
    }
  }
  std::vector<double> sum(columns.size(), 0.0);
  int kept = 0;
  for (size_t r = 1; r < rows.size(); ++r) {
    std::vector<std::string> cells;
    std::stringstream row(rows[r]);
    std::string cell;
    while (std::getline(row, cell, '\t')) cells.push_back(cell);
    if (std::stoi(cells[0]) < burnin) continue;
    for (size_t s = 0; s < columns.size(); ++s) sum[s] += std::log10(std::stod(cells[columns[s]]));
    ++kept;
  }
  for (double& v : sum) v /= kept;
  return sum;
}

double meanAbsoluteDifference(const std::vector<double>& a, const std::vector<double>& b) {
  double total = 0;
  for (size_t s = 0; s < a.size(); ++s) total += std::fabs(a[s] - b[s]);
  return total / static_cast<double>(a.size());
}

TEST(MissingData, MaskingAFewPerCentOfCodonsKeepsThePosteriorOfOmega) {
  ScratchDir dir;
  std::ifstream in(VT_SOURCE_DIR "/examples/hiv_env_v3.fasta", std::ios::binary);
  std::stringstream original;
  original << in.rdbuf();
  ASSERT_FALSE(original.str().empty());
  int count = 0;
  dir.write("plain.fasta", original.str());
  dir.write("masked.fasta", masked(original.str(), count));
  ASSERT_EQ(count, 30);  // 2.5 % of 13 x 91 codons
  dir.write("run.ini",
            "OMEGA_MODEL = variable\noblock = 30\nRHO_MODEL = variable\nrblock = 30\n"
            "muPrior = inverse\nmuParam = 0.001, 10\nkappaPrior = inverse\nkappaParam = 0.1, 100\n"
            "omegaPrior = inverse\nomegaParam = 0.01, 100\nrhoPrior = inverse\n"
            "rhoParam = 0.001, 100\nCHANGE_INDEL = 0\nnorders = 2\nniter = 20000\n"
            "thinning = 20\nambiguous = missing\ncoutput = false\n");
  // Three chains side by side: the unmasked alignment from two seeds, the masked one.
  const std::string binary = VELTRANE_BINARY;
  const std::string command =
      "cd '" + dir.path() + "' && ('" + binary +
      "' run.ini -FASTA plain.fasta -seed -11 -outfile a.txt > a.log & '" + binary +
      "' run.ini -FASTA plain.fasta -seed -12 -outfile b.txt > b.log & '" + binary +
      "' run.ini -FASTA masked.fasta -seed -11 -outfile m.txt > m.log & wait) && "
      "grep -c Completed a.log b.log m.log";
  const CommandResult r = runCommand(command);
  ASSERT_EQ(r.output, "a.log:1\nb.log:1\nm.log:1\n") << r.output;

  const int burnin = 4000;
  const std::vector<double> a = posteriorLogOmega(dir.read("a.txt"), burnin);
  const std::vector<double> b = posteriorLogOmega(dir.read("b.txt"), burnin);
  const std::vector<double> m = posteriorLogOmega(dir.read("m.txt"), burnin);
  ASSERT_EQ(a.size(), 91u);
  const double seedSpread = meanAbsoluteDifference(a, b);
  const double maskShift = meanAbsoluteDifference(a, m);
  std::printf("mean |shift| of log10 omega: masked %.3f, another seed %.3f\n", maskShift,
              seedSpread);
  EXPECT_LT(maskShift, 0.2) << "chain-to-chain " << seedSpread;
  EXPECT_LT(maskShift, 1.5 * seedSpread) << "chain-to-chain " << seedSpread;
}

}  // namespace
