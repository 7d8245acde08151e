// Test fixtures: small data files and traces written by hand into a temporary folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// A folder of the test process's own (suites of other checkouts may run at the same time),
// removed with everything in it when the process ends; a forked child leaves it alone.
inline const std::string& tempFolder() {
  struct Folder {
    std::string path;
    pid_t owner = getpid();
    Folder() {
      std::string pattern = ::testing::TempDir() + "vt_summary_XXXXXX";
      if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp: " + pattern);
      path = pattern + "/";
    }
    ~Folder() {
      std::error_code ignored;
      if (getpid() == owner) std::filesystem::remove_all(path, ignored);
    }
  };
  static const Folder folder;
  return folder.path;
}

inline std::string tempPath(const std::string& name) { return tempFolder() + name; }

inline std::string writeFile(const std::string& name, const std::string& text) {
  const std::string path = tempPath(name);
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool fileExists(const std::string& path) { return std::ifstream(path).good(); }

struct DataFileFixture {
  int n = 4;
  int L = 6;
  std::string fasta = "toy.fasta";
  std::vector<double> pi = std::vector<double>(61, 1.0 / 61);
  int niter = -1;  // -1: the number of records
  std::vector<double> start;
  std::vector<std::vector<double>> records;
};

// The data-file layout: key lines, '*', then tab-terminated values.
inline std::string dataFileText(const DataFileFixture& d) {
  std::ostringstream out;
  out.precision(16);
  out << "veltraneVersion = Veltrane0.5\ninitialized = 1\ncoutput = 0\nhapfile = " << d.fasta
      << "\nefficientLikelihood = 1\nstickyDebugEval = 0\noBlockPrior = 0.1\n"
         "oBlockPriorRatio = -2.197224577336219\nrBlockPrior = 0.1\n"
         "rBlockPriorRatio = -2.197224577336219\nwriteBinary = 0\n"
         "prMOVE = 0, 0, 0.1, 0.1, 0.1, 0, 0.1, 0.1, 0.1, 0.1, 0.1, 0, 0.1, 0.1\n"
         "omegaModel = variable\nrhoModel = variable\nmuPrior = 7\nkaPrior = 7\nomPrior = 7\n"
         "rhPrior = 7\ninPrior = 7\nmuPriorParam = 0.001, 10\nkaPriorParam = 0.1, 100\n"
         "omPriorParam = 0.01, 100\nrhPriorParam = 0.001, 100\ninPriorParam = 0.001, 10\n";
  out << "n = " << d.n << "\nL = " << d.L << "\nnorders = 1\npi = ";
  for (size_t i = 0; i < d.pi.size(); ++i) out << (i ? ", " : "") << d.pi[i];
  out << "\nniter = " << (d.niter >= 0 ? d.niter : static_cast<int>(d.records.size()))
      << "\nseed = -1\nmaxCodon = " << d.pi.size() << "\nmemTime = 0.01\ncompTime = 0.02\n*\n";
  for (double x : d.start) out << x << '\t';
  for (const auto& r : d.records) {
    for (double x : r) out << x << '\t';
  }
  return out.str();
}

// Six codons: omega blocks {0..2: 0.5, 3..5: 2}, one rho block of 0.1; mu 0.5, kappa 2.
inline DataFileFixture toyChain() {
  DataFileFixture d;
  d.start = {1, 1, -100, 0, 2, 1, 0.5, 2, 0, 0, 3, 0.5, 2.0, 0, 0.1};
  d.records = {
      {2, 1, 3, 4.0, -99, 0.1},  // omega of block 3..5 -> 4
      {4, 1, 1, 0.5, -98, 0.1},  // split at codon 1 with u = 0.5: both blocks keep 0.5
      {3, 1, 3, 2, -97, 0},      // block 3..5 extends left to 2
      {10, 1, 2, 0.2, -96, 0},   // rho split at interval 2 (f = 2/5, r = 1/4)
      {6, 0, 0.7, 0, -200, -5},  // rejected mu
      {7, 1, 3, 0, -95, 1},      // kappa -> 3
      {11, 1, 2, 0.05, -94, 1},  // rho merge back to 0.05
      {5, 1, 1, 0.6, -93, 1},    // omega merge of block 1..1 into 0..0 -> 0.6
      {13, 1, 0, 1, -92, 0},     // order move: nothing to summarise
      {0, 0, 0, 0, 0, 0},        // indel move on data without indels
  };
  return d;
}

// One row of a hand-written trace with the default fields.
struct TraceRow {
  long long iter;
  int moveType;
  int accepted;
  double likelihood;  // as the trace shows it: the proposal's
  double mu;
  double kappa;
  std::vector<double> omega;
  std::vector<double> rho;
  int nblocks;
  int nrblocks;
};

inline std::string traceText(const std::vector<TraceRow>& rows) {
  const size_t L = rows[0].omega.size();
  std::ostringstream out;
  out << "iter\tthetaS\tmu\tkappa\tphi\tmoveType\taccepted\tlikelihood\talpha\tnblocks\tnrblocks"
         "\tparam0\tparam1";
  for (size_t s = 0; s < L; ++s) out << "\toBlockStart" << s;
  for (size_t s = 0; s < L; ++s) out << "\tomega" << s;
  for (size_t j = 0; j + 1 < L; ++j) out << "\trBlockStart" << j;
  for (size_t j = 0; j + 1 < L; ++j) out << "\trho" << j;
  out << "\n";
  for (const TraceRow& r : rows) {
    out << r.iter << "\t0.1\t" << r.mu << "\t" << r.kappa << "\t0\t" << r.moveType << "\t"
        << r.accepted << "\t" << r.likelihood << "\t0\t" << r.nblocks << "\t" << r.nrblocks
        << "\t0\t0";
    for (size_t s = 0; s < L; ++s) out << "\t" << (s == 0 || r.omega[s] != r.omega[s - 1]);
    for (double x : r.omega) out << "\t" << x;
    for (size_t j = 0; j + 1 < L; ++j) out << "\t" << (j == 0 || r.rho[j] != r.rho[j - 1]);
    for (double x : r.rho) out << "\t" << x;
    out << "\n";
  }
  return out.str();
}

// The states of toyChain(), derived by hand, as a trace would show them after every iteration.
inline std::vector<TraceRow> toyChainStates() {
  using V = std::vector<double>;
  const double r1 = 0.1 * 0.43527528164806206;  // 0.1 * 0.25^0.6
  const double r2 = 0.1 * 1.7411011265922482;   // 0.1 * 0.25^-0.4
  const V o0 = {.5, .5, .5, 2, 2, 2}, o1 = {.5, .5, .5, 4, 4, 4}, o3 = {.5, .5, 4, 4, 4, 4},
          o8 = {.6, .6, 4, 4, 4, 4};
  const V p0(5, 0.1), p4 = {r1, r1, r2, r2, r2}, p7(5, 0.05);
  return {
      {0, 1, 1, -100, 0.5, 2, o0, p0, 2, 1}, {1, 2, 1, -99, 0.5, 2, o1, p0, 2, 1},
      {2, 4, 1, -98, 0.5, 2, o1, p0, 3, 1},  {3, 3, 1, -97, 0.5, 2, o3, p0, 3, 1},
      {4, 10, 1, -96, 0.5, 2, o3, p4, 3, 2}, {5, 6, 0, -200, 0.5, 2, o3, p4, 3, 2},
      {6, 7, 1, -95, 0.5, 3, o3, p4, 3, 2},  {7, 11, 1, -94, 0.5, 3, o3, p7, 3, 1},
      {8, 5, 1, -93, 0.5, 3, o8, p7, 2, 1},  {9, 13, 1, -92, 0.5, 3, o8, p7, 2, 1},
      {10, 0, 0, 0, 0.5, 3, o8, p7, 2, 1},
  };
}
