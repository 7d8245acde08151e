// Fuzzing harness: the FASTA reader and the codon conversion of what it read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/containers.h"
#include "fuzz/fuzz_support.h"
#include "sequence/codons.h"
#include "sequence/dna.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = (fuzzStartUp(), true);
  (void)ready;
  const std::string path = fuzzFile("alignment.fasta", data, size);
  try {
    DNA dna;
    dna.readFASTA(path.c_str());
    int n = 0;
    int L = 0;
    Matrix<int> haplotype;
    dnaToCodons(dna, n, L, haplotype);
  } catch (const FuzzFatal&) {
  }
  return 0;
}
