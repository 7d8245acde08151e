// Codons read as missing data: IUPAC codes, the sets of sense codons they allow, their states.
#include "sequence/ambiguous_codons.h"

#include <cctype>

namespace {

// Each mask is 1 shifted left by the nucleotide's digit in TCAG order (T 0, C 1, A 2, G 3), which
// lets senseCodonSet test digit d with 1 << d.
constexpr int kT = 1;
constexpr int kC = 2;
constexpr int kA = 4;
constexpr int kG = 8;
constexpr int kTaa = 10;
constexpr int kTag = 11;
constexpr int kTga = 14;

}  // namespace

int nucleotideMask(char c) {
  switch (std::toupper(static_cast<unsigned char>(c))) {
    case 'T':
    case 'U':
      return kT;
    case 'C':
      return kC;
    case 'A':
      return kA;
    case 'G':
      return kG;
    case 'R':
      return kA | kG;
    case 'Y':
      return kC | kT;
    case 'K':
      return kG | kT;
    case 'M':
      return kA | kC;
    case 'S':
      return kC | kG;
    case 'W':
      return kA | kT;
    case 'B':
      return kC | kG | kT;
    case 'D':
      return kA | kG | kT;
    case 'H':
      return kA | kC | kT;
    case 'V':
      return kA | kC | kG;
    case 'N':
    case '?':
    case 'X':
      return kT | kC | kA | kG;
    default:
      return 0;
  }
}

// Tries all the triplets against the masks. For TGR the masks are 1, 8 and 12, which admit numbers
// 14 and 15; 14 is a stop, so only 15 remains and bit 12 is set.
std::uint64_t senseCodonSet(int first, int second, int third) {
  std::uint64_t set = 0;
  for (int number = 0; number < kTriplets; ++number) {
    if (number == kTaa || number == kTag || number == kTga) continue;
    if (!(first & (1 << (number / 16))) || !(second & (1 << (number / 4 % 4))) ||
        !(third & (1 << (number % 4)))) {
      continue;
    }
    // Closes the holes left by the stop codons below this number: 12 becomes state 10, and 15
    // becomes state 12.
    const int state = number - (number > kTag ? 2 : 0) - (number > kTga ? 1 : 0);
    set |= std::uint64_t{1} << state;
  }
  return set;
}

int AmbiguousCodons::stateOf(std::uint64_t set) {
  const auto found = stateOfSet_.find(set);
  if (found != stateOfSet_.end()) return found->second;
  // Taken before members_ grows, so the state minus kFirstAmbiguousState is the index of the entry
  // pushed below.
  const int state = kFirstAmbiguousState + count();
  std::vector<int> members;
  // Ascending order here is what keeps each member list increasing.
  for (int s = 0; s < kSenseCodons; ++s) {
    if (set & (std::uint64_t{1} << s)) members.push_back(s);
  }
  members_.push_back(members);
  stateOfSet_.emplace(set, state);
  return state;
}
