// Fuzzing harness: the summary tool's readers (a data file or a trace) and the summary of what
// they read. Headers stating more than kMaxFuzzSize codons or sequences are skipped: the tool
// itself refuses runs whose kept states exceed the machine's memory before reading them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "summary/chain_samples.h"
#include "summary/posterior_summary.h"
#include "summary/run_input.h"

namespace {
constexpr int kMaxFuzzSize = 10000;
constexpr long long kMaxFuzzIterations = 1000000;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = (fuzzStartUp(), true);
  (void)ready;
  const std::string path = fuzzFile("run.txt", data, size);
  RunHeader header;
  std::string why;
  if (!probeRun(path, &header, &why)) return 0;
  if (header.L > kMaxFuzzSize || header.n > kMaxFuzzSize ||
      header.lastIteration > kMaxFuzzIterations) {
    return 0;
  }
  for (long long thin : {1LL, 3LL}) {
    Selection selection;
    selection.burnin = thin == 1 ? 0 : header.lastIteration / 10;
    selection.thin = thin;
    std::vector<ChainSamples> samples(1);
    if (!readRun(header, selection, &samples[0], &why) || samples[0].kept == 0) return 0;
    summarize(samples, 0.95);
  }
  return 0;
}
