// Codon usage and indel frequency: estimated from the codon table or checked when given.
#include "sequence/frequencies.h"

#include <cmath>
#include <iostream>
#include <sstream>
#include <string>

#include "foundation/codon_counts.h"
#include "foundation/diagnostics.h"
#include "sequence/codons.h"

namespace {

constexpr int kPriorNotGiven = 0;
constexpr int kPriorFixed = 1;
constexpr double kSumTolerance = 0.001;

// A number in the console's default format (six significant digits).
std::string formatted(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

}  // namespace

void estimateFrequencies(const Matrix<int>& haplotype, int n, int L, FrequencyOptions& opt,
                         Vector<char>& indelSite, int& maxCodon, Vector<double>& pi,
                         Vector<double>& sqrtPi) {
  std::vector<double>& usage = *opt.pi;
  double& piindel = *opt.piindel;

  // Counts: c[0..60] per sense codon, c[61] all non-indel entries, d the indel entries.
  indelSite.resize(L);
  for (int j = 0; j < L; ++j) indelSite[j] = 0;
  bool indelsFound = false;
  long long c[kSenseCodons + 1] = {};
  long long d = 0;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < L; ++j) {
      const int s = haplotype[i][j];
      if (s == kIndelState) {
        ++d;
        indelsFound = true;
        indelSite[j] = 1;
      } else if (s < kSenseCodons) {  // ambiguous codons count for no codon
        ++c[s];
        ++c[kSenseCodons];
      }
    }
  }

  // Codon usage of the data. Without a single non-indel entry there is nothing to estimate it
  // from; that matters only when no codon usage was given.
  const bool estimateUsage = usage.empty();
  if (c[kSenseCodons] == 0 && estimateUsage) {
    error(
        "Veltrane::initialize(): every codon of the alignment is an indel, so codon usage "
        "cannot be estimated");
  }
  std::vector<double> f(kSenseCodons, 0.0);
  if (c[kSenseCodons] > 0) {
    for (int k = 0; k < kSenseCodons; ++k)
      f[k] = static_cast<double>(c[k]) / static_cast<double>(c[kSenseCodons]);
  }

  // Indel frequency of the data: the share of indel entries among the entries of the sites
  // that hold any indel.
  int m = 0;
  for (int j = 0; j < L; ++j)
    if (indelSite[j]) ++m;
  double e = 0.0;
  if (indelsFound) e = static_cast<double>(d) / (static_cast<double>(n) * static_cast<double>(m));

  maxCodon = indelsFound ? kCodonStatesWithIndel : kSenseCodons;
  if (indelsFound && opt.indelPriorCode == kPriorNotGiven) {
    error(
        "Veltrane::initialize(): indels detected, so the indel rate needs a prior: set "
        "indelPrior and indelParam (for example indelPrior = exponential, indelParam = 1); if "
        "the gaps only pad the ends of sequences, terminalGaps = missing reads them as unknown "
        "codons");
  }

  if (estimateUsage) {
    usage = f;
    std::cout << "Estimating codon usage from data:\n";
    for (int k = 0; k < kSenseCodons; ++k) std::cout << usage[k] << ' ';
    std::cout << '\n';
  } else if (static_cast<int>(usage.size()) != kSenseCodons) {
    error("Veltrane::initialize(): pi must be of length 61");
  }

  if (indelsFound) {
    if (piindel == kPiindelNotGiven) {
      piindel = e;
      std::cout << "Estimating indel frequency from the data: " << piindel << '\n';
      if (e <= 0.0) {
        error(
            "Veltrane::initialize(): piindel was estimated to be negative. This is an internal "
            "error");
      }
      if (e >= 1.0) {
        error(
            "Veltrane::initialize(): piindel was estimated to be one or greater. This is an "
            "internal error");
      }
    } else {
      if (piindel < 0.0) error("Veltrane::initialize(): piindel must be non-negative");
      if (piindel == 0.0) warning("Veltrane::initialize(): piindel has been set to equal zero");
      if (piindel >= 1.0) error("Veltrane::initialize(): piindel must be less than one");
    }
    if (opt.changeIndelProbability == 0.0 && opt.indelPriorCode != kPriorFixed) {
      error(
          "Veltrane::initialize(): CHANGE_INDEL proposal probability equals zero, but indels "
          "found");
    }
  }

  // A codon of frequency 0 is reported; if it occurs in the data the run cannot go on, since
  // the alignment would then have probability zero.
  double sum = 0.0;
  int zeroButSeen = -1;
  for (int k = 0; k < kSenseCodons; ++k) {
    // A negative frequency has no square root: every emission would be NaN.
    if (usage[k] < 0.0) {
      error("Veltrane::initialize(): pi[" + std::to_string(k) + "](" + codonText(k) +
            ") is negative (" + formatted(usage[k]) + ")");
    }
    if (usage[k] == 0.0) {
      warning("Veltrane::initialize(): pi[" + std::to_string(k) + "](" + codonText(k) + ") = 0.0");
      if (c[k] > 0 && zeroButSeen < 0) zeroButSeen = k;
    }
    sum += usage[k];
  }
  if (zeroButSeen >= 0) {
    const std::string codon = codonText(zeroButSeen);
    error("Veltrane::initialize(): pi[" + std::to_string(zeroButSeen) + "](" + codon +
          ") = 0.0 but codon " + codon + " occurs in the alignment");
  }
  if (std::fabs(sum - 1.0) > kSumTolerance) {
    warning("Veltrane::initialize(): pi does not sum exactly to one (sums to " + formatted(sum) +
            ")");
    const double scale = 1.0 / sum;
    for (int k = 0; k < kSenseCodons; ++k) usage[k] *= scale;
  }

  pi.resize(maxCodon);
  for (int k = 0; k < kSenseCodons; ++k) pi[k] = usage[k];
  if (maxCodon == kCodonStatesWithIndel) pi[kIndelState] = piindel;
  sqrtPi.resize(maxCodon);
  for (int k = 0; k < maxCodon; ++k) sqrtPi[k] = std::sqrt(pi[k]);
}
