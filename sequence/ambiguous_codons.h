// Codons read as missing data: the set of sense codons that a codon holding ambiguity codes or
// unknown nucleotides allows, each distinct set numbered as one extra codon state.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "foundation/codon_counts.h"

// The first state above the 61 sense codons and the indel state.
constexpr int kFirstAmbiguousState = kCodonStatesWithIndel;

// Bits of the nucleotides a character allows, in TCAG order (T/U 1, C 2, A 4, G 8), for the
// nucleotides, the IUPAC two- and three-fold codes and N, ? and X (any nucleotide), in either
// case; 0 for every other character, '-' included.
int nucleotideMask(char c);

// The sense codon states (bit s for state s, 0..60) whose three nucleotides lie in the three
// masks; stop codons are never in the set. 0 when the masks allow only stop codons.
std::uint64_t senseCodonSet(int first, int second, int third);

// The set of every sense codon: a fully unknown codon.
constexpr std::uint64_t kEverySenseCodon = (std::uint64_t{1} << kSenseCodons) - 1;

// The table of ambiguous codon states owned by an alignment: state kFirstAmbiguousState + m is
// the m-th distinct set met, reading sequence by sequence and codon by codon.
class AmbiguousCodons {
 public:
  // The state of `set` (non-zero), adding it when it is new.
  int stateOf(std::uint64_t set);
  // Number of ambiguous states.
  int count() const { return static_cast<int>(members_.size()); }
  // Codon states an emission cache or a pass scratch must index: 62 plus the ambiguous states.
  int states() const { return kFirstAmbiguousState + count(); }
  // The sense codons of an ambiguous state, increasing. Requires state >= kFirstAmbiguousState.
  const std::vector<int>& members(int state) const {
    return members_[static_cast<std::size_t>(state - kFirstAmbiguousState)];
  }

  // What the reading found: codons read as ambiguous and the sequences holding any; gap codons
  // at the ends of sequences read as unknown codons and the sequences holding any.
  int ambiguousCodons = 0;
  int ambiguousSequences = 0;
  int terminalCodons = 0;
  int terminalSequences = 0;

 private:
  std::vector<std::vector<int>> members_;
  std::map<std::uint64_t, int> stateOfSet_;
};
