// Fuzzing harness: the alignment readers (FASTA, PHYLIP, NEXUS, by content), the checks of the
// records and the codon conversion of what they read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/containers.h"
#include "fuzz/fuzz_support.h"
#include "sequence/alignment_file.h"
#include "sequence/codons.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = (fuzzStartUp(), true);
  (void)ready;
  const std::string path = fuzzFile("alignment.fasta", data, size);
  try {
    const AlignmentRecords records = readAlignmentFile(path);
    if (records.dna.n == 0) return 0;
    identicalSequenceWarnings(path, records);
    const DNA& dna = records.dna;
    int n = 0;
    int L = 0;
    Matrix<int> haplotype;
    dnaToCodons(dna, n, L, haplotype);
  } catch (const FuzzFatal&) {
  }
  return 0;
}
