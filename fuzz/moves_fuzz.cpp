// Fuzzing harness: a control file through a run of a few hundred iterations, so that the moves
// themselves meet the fuzzed option values (windows, reaches, move probabilities, sweeps, inner
// blocks, heated chains, tuning), once in each likelihood mode, on a fixed small alignment with
// indels. The alignment, the outputs, the number of orderings, iterations and threads are set
// after the input (later lines win). A run that ends normally must end in a state of finite
// likelihood and finite positive values, and leave a data file the summary reads back.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/random.h"
#include "fuzz/fuzz_support.h"
#include "run/veltrane.h"
#include "summary/chain_samples.h"
#include "summary/run_input.h"

namespace {

// Six sequences of ten codons, with an indel, so that both the 61- and 62-state sites move.
const char kAlignment[] =
    ">a\nATGAAACCCGGGTTT---CATGAAAGTCTGG\n>b\nATGAAGCCCGGATTC---CACGAGAGTCTGG\n"
    ">c\nATGAAACCTGGGTTTAAACATGAAAGCCTGG\n>d\nATGAAACCCGGCTTTAAGCATGAGAGTCTGG\n"
    ">e\nATGAGACCCGGGTTCAAACACGAAAGTTTGG\n>f\nATGAAACCAGGGTTTAAACATGAAAGTCTGG\n";

constexpr int kIterations = 300;

[[noreturn]] void finding(const char* mode, const std::string& what) {
  std::fprintf(stderr, "likelihood = %s: a run that ended normally %s\n", mode, what.c_str());
  std::abort();
}

bool positiveFinite(double x) { return x > 0 && std::isfinite(x); }

void checkFinalState(const char* mode, const Veltrane& v) {
  const ChainState& c = v.chain;
  if (!std::isfinite(v.records.startRecord.likelihood) || !std::isfinite(c.currentLikelihood)) {
    finding(mode, "has a log-likelihood of " + std::to_string(v.records.startRecord.likelihood) +
                      " at the start, " + std::to_string(c.currentLikelihood) + " at the end");
  }
  for (const OmegaBlock* b = &c.omegaBlocks[0]; b != nullptr; b = b->next) {
    if (!positiveFinite(b->model->mu) || !positiveFinite(b->model->kappa) ||
        !(b->model->omega >= 0 && std::isfinite(b->model->omega))) {
      finding(mode, "holds mu " + std::to_string(b->model->mu) + ", kappa " +
                        std::to_string(b->model->kappa) + ", omega " +
                        std::to_string(b->model->omega) + " in the block at " +
                        std::to_string(b->start));
    }
  }
  for (const RhoBlock* b = &c.rhoBlocks[0]; b != nullptr; b = b->next) {
    if (!positiveFinite(b->rho)) {
      finding(mode, "holds rho " + std::to_string(b->rho) + " in the block at " +
                        std::to_string(b->start));
    }
  }
  if (!(c.phi >= 0 && std::isfinite(c.phi))) finding(mode, "holds phi " + std::to_string(c.phi));
}

// The data file of a normal end is one the summary reads to its last record (a chain that ran
// off beyond the largest value a summary keeps is refused by it, and that is said plainly).
void checkDataFile(const char* mode, const std::string& path) {
  RunHeader header;
  std::string why;
  if (!probeRun(path, &header, &why))
    finding(mode, "wrote a data file the summary refuses: " + why);
  ChainSamples samples;
  Selection all;
  if (!readRun(header, all, &samples, &why) &&
      why.find("beyond the largest value a summary keeps") == std::string::npos) {
    finding(mode, "wrote a data file the summary cannot read: " + why);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = (fuzzStartUp(), true);
  (void)ready;
  static const std::string alignment = fuzzFile("alignment.fasta", kAlignment);
  const std::string input(reinterpret_cast<const char*>(data), size);
  for (const char* mode : {"exact", "fast"}) {
    const std::string datafile = fuzzFolder() + "/data.txt";
    std::remove(datafile.c_str());
    const std::string control = input + "\nFASTA = " + alignment +
                                "\nnorders = 2\nniter = " + std::to_string(kIterations) +
                                "\noutfile = \ndatafile = " + datafile +
                                "\noverwrite = true\ncoutput = false\nthreads = 1\n" +
                                "checkpoint = \nresume = \nlikelihood = " + mode + "\n";
    const std::string path = fuzzFile("control.ini", control);
    std::string name = path;
    char* argv[] = {&name[0], nullptr};
    auto random = std::make_unique<Random>();
    random->reseed(-1);
    bool completed = false;
    auto veltrane = std::make_unique<Veltrane>();
    try {
      completed = veltrane->run(1, argv, random.get(), path.c_str()) == 0;
    } catch (const FuzzFatal&) {
    }
    if (!completed) continue;
    checkFinalState(mode, *veltrane);
    checkDataFile(mode, datafile);
  }
  return 0;
}
