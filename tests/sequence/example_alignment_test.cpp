// The whole path from a FASTA file to codon frequencies, on the example alignment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sequence/codons.h"
#include "sequence/dna.h"
#include "sequence/frequencies.h"
#include "tests/sequence/capture.h"

namespace {

// Runs the reader, the codon encoder and the frequency estimate in that order inside one captured
// call, each stage feeding the next, and then checks results from the three stages. The outputs
// are declared outside the lambda so that they can be inspected once it has returned.
TEST(ExampleAlignment, ReadsEncodesAndEstimates) {
  const std::string path = std::string(VT_SOURCE_DIR) + "/examples/hiv_env_v3.fasta";
  DNA dna;
  int n = 0;
  int L = 0;
  Matrix<int> haplotype;
  std::vector<double> usage;
  double piindel = kPiindelNotGiven;
  Vector<char> indelSite;
  int maxCodon = 0;
  Vector<double> pi;
  Vector<double> sqrtPi;
  Outcome outcome = runCaptured([&] {
    dna.readFASTA(path.c_str());
    dnaToCodons(dna, n, L, haplotype);
    FrequencyOptions opt;
    opt.pi = &usage;
    opt.piindel = &piindel;
    opt.changeIndelProbability = 0.1;
    estimateFrequencies(haplotype, n, L, opt, indelSite, maxCodon, pi, sqrtPi);
  });
  ASSERT_FALSE(outcome.failed) << outcome.output;
  // A search limited to position 0 accepts the text only at the very start, so further output may
  // follow.
  EXPECT_EQ(outcome.output.rfind("Estimating codon usage from data:\n", 0), 0u);
  EXPECT_EQ(dna.n, 13);
  EXPECT_EQ(dna.lseq, 273);
  EXPECT_EQ(dna.label[0], "719");
  EXPECT_EQ(dna.sequence[0].substr(0, 9), "ATAGTAATT");
  EXPECT_EQ(n, 13);
  // 273 nucleotides / 3 = 91 codons.
  EXPECT_EQ(L, 91);
  EXPECT_EQ(haplotype[0][0], 31);  // ATA
  EXPECT_EQ(maxCodon, 61);
  // With maxCodon 61 there is no indel state, so piindel is never filled in.
  EXPECT_EQ(piindel, kPiindelNotGiven);
  double sum = 0;
  for (int k = 0; k < 61; ++k) sum += pi[k];
  EXPECT_NEAR(sum, 1.0, 1e-12);
}

}  // namespace
