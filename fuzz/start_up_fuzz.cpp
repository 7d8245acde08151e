// Fuzzing harness: a control file through the whole start-up of a run (option checks, the
// starting state, the first evaluation) and a few iterations, on a fixed small alignment. The
// alignment, the outputs, the number of orderings and of iterations are set after the input
// (later lines win), so every input stays a small run. A run that ends normally must have a
// finite log-likelihood at its start and its end.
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

namespace {

const char kAlignment[] =
    ">a\nATGAAACCCGGGTTT---\n>b\nATGAAGCCCGGATTC---\n>c\nATGAAACCTGGGTTTAAA\n"
    ">d\nATGAAACCCGGCTTTAAG\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = (fuzzStartUp(), true);
  (void)ready;
  static const std::string alignment = fuzzFile("alignment.fasta", kAlignment);
  const std::string control = std::string(reinterpret_cast<const char*>(data), size) +
                              "\nFASTA = " + alignment + "\nnorders = 2\nniter = 4\n" +
                              "outfile = \ndatafile = " + fuzzFolder() + "/data.txt\n" +
                              "overwrite = true\ncoutput = false\n";
  const std::string path = fuzzFile("control.ini", control);
  std::string name = path;
  char* argv[] = {&name[0], nullptr};
  auto random = std::make_unique<Random>();
  random->reseed(-1);
  try {
    auto veltrane = std::make_unique<Veltrane>();
    veltrane->run(1, argv, random.get(), path.c_str());
    // A run that ends normally started from, and ends in, a state of finite likelihood.
    if (!std::isfinite(veltrane->records.startRecord.likelihood) ||
        !std::isfinite(veltrane->chain.currentLikelihood)) {
      std::fprintf(stderr,
                   "a run ended normally with the log-likelihood %g at the start, %g at the end\n",
                   veltrane->records.startRecord.likelihood, veltrane->chain.currentLikelihood);
      std::abort();
    }
  } catch (const FuzzFatal&) {
  }
  return 0;
}
