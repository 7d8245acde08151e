// Codon states and the conversion of an alignment into a table of codon states.
#include "sequence/codons.h"

#include <cctype>
#include <cstdint>
#include <string>

#include "foundation/codon_counts.h"
#include "foundation/diagnostics.h"

namespace {

constexpr int kUnknownCode = 0;
constexpr int kGapCode = 5;
constexpr int kIndelTriplet = kTriplets;  // the number of "---", after the 64 triplets
// Also the result for a triplet with an unknown character, not only for one with a gap.
constexpr int kMixedTriplet = -1;
constexpr int kTaa = 10;
constexpr int kTag = 11;
constexpr int kTga = 14;
const char kLetters[] = {'N', 'T', 'C', 'A', 'G', '-'};
const char* const kIndelText = "---";
const char* const kMissingHint =
    " With ambiguous = missing, codons holding ambiguity codes, N, ? or X are read as missing "
    "data.";

// The cast to unsigned char is needed because std::toupper is undefined for negative values other
// than EOF, which a signed char can hold.
char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// The first line of the reports on one codon: its upper-case text, sequence and codon position
// (both 1-based).
std::string codonPlace(const std::string& text, int i, int j) {
  return "Veltrane::dnaToCodons(): '" + printable(text) + "' found in sequence " +
         std::to_string(i + 1) + " position " + std::to_string(j + 1);
}

bool isStop(int number) { return number == kTaa || number == kTag || number == kTga; }

// A stop codon at codon j of sequence i: the stop-codon report, then where it is, and a hint
// when it is the last codon or when the sequence holds several.
[[noreturn]] void stopCodonError(const DNA& dna, int i, int j, int L, int number) {
  int stops = 0;
  std::string text(3, ' ');
  // Counts stops over the whole sequence, codon j included, so a count above 1 means there is
  // another besides the reported one. Codons that mix in gaps or unknown characters number -1 and
  // do not count.
  for (int k = 0; k < L; ++k) {
    for (int p = 0; p < 3; ++p) text[p] = upper(dna.sequence[i][3 * k + p]);
    if (isStop(codonNumber(text))) ++stops;
  }
  const std::string sequence =
      "sequence " + std::to_string(i + 1) + " (" + printable(dna.label[i]) + ")";
  const char* const name = number == kTaa ? "TAA/UAA" : number == kTag ? "TAG/UAG" : "TGA/UGA";
  std::string message = std::string("Veltrane::removeStopCodons(): found stop codon ") + name +
                        " in " + sequence + " at codon " + std::to_string(j + 1) + " of " +
                        std::to_string(L);
  // Last means the last complete codon; one or two left-over nucleotides may still follow it.
  if (j == L - 1) message += "\nit is the last codon: a terminal stop codon must be removed";
  if (stops > 1) {
    message += "\n" + sequence + " has " + std::to_string(stops) +
               " stop codons: is the alignment in frame from its first nucleotide?";
  }
  error(message);
}

}  // namespace

int nucleotideCode(char c) {
  switch (upper(c)) {
    case 'T':
    case 'U':
      return 1;
    case 'C':
      return 2;
    case 'A':
      return 3;
    case 'G':
      return 4;
    case '-':
      return kGapCode;
    default:
      return kUnknownCode;
  }
}

// Indexes the table directly, so the code must be 0 to 5.
char nucleotideLetter(int code) { return kLetters[code]; }

// Reads the triplet as a base-4 number with digits T 0, C 1, A 2, G 3, first position most
// significant: ATG gives 2, 0, 3, hence 32 + 0 + 3 = 35. The full gap is tested first, since the
// loop would turn any '-' into -1.
int codonNumber(const std::string& triplet) {
  if (triplet == kIndelText) return kIndelTriplet;
  int number = 0;
  for (int p = 0; p < 3; ++p) {
    const int code = nucleotideCode(triplet[p]);
    if (code == kGapCode || code == kUnknownCode) return kMixedTriplet;
    number = 4 * number + (code - 1);
  }
  return number;
}

// Subtracts the number of stop codons below the triplet: 9 stays 9, 12 becomes 10, 15 becomes 12,
// 63 becomes 60, and the indel triplet 64 becomes 61. The tests run upwards, so each return can
// rely on the earlier ones having excluded smaller numbers and stops.
int removeStopCodons(int number) {
  if (number < 0) error("Veltrane::removeStopCodons(): invalid codon number (<0)");
  if (number < kTaa) return number;
  if (number == kTaa) error("Veltrane::removeStopCodons(): found stop codon TAA/UAA");
  if (number == kTag) error("Veltrane::removeStopCodons(): found stop codon TAG/UAG");
  if (number < kTga) return number - 2;
  if (number == kTga) error("Veltrane::removeStopCodons(): found stop codon TGA/UGA");
  if (number <= kIndelTriplet) return number - 3;
  error("Veltrane::removeStopCodons(): invalid codon number (>64)");
}

// Undoes removeStopCodons for states 0 to 61; ambiguous states, from 62 up, are outside its range.
std::string codonText(int state) {
  if (state == kIndelState) return kIndelText;
  int number = state;
  if (number >= kTaa) number += 2;
  // Tests the number already shifted by 2, so the order matters: state 11 becomes 13 and stays
  // there, while state 12 becomes 14 and then 15, which is TGG.
  if (number >= kTga) number += 1;
  std::string text(3, ' ');
  // Splits the number into its base-4 digits; the + 1 skips 'N' at index 0 of the letter table.
  text[0] = nucleotideLetter(number / 16 + 1);
  text[1] = nucleotideLetter((number % 16) / 4 + 1);
  text[2] = nucleotideLetter(number % 4 + 1);
  return text;
}

void dnaToCodons(const DNA& dna, int& n, int& L, Matrix<int>& haplotype) {
  AmbiguousCodons ambiguous;
  // A default CodonReading has both options off, so no ambiguous state is ever created and the
  // local table can be dropped.
  dnaToCodons(dna, CodonReading(), n, L, haplotype, ambiguous);
}

void dnaToCodons(const DNA& dna, const CodonReading& reading, int& n, int& L,
                 Matrix<int>& haplotype, AmbiguousCodons& ambiguous) {
  n = dna.n;
  L = dna.lseq / 3;
  if (n <= 0) error("Veltrane::dnaToCodons(): n must be positive");
  if (L <= 0) error("Veltrane::dnaToCodons(): L must be positive");
  const int leftOver = dna.lseq - 3 * L;
  if (leftOver > 0) {
    warning("Veltrane::dnaToCodons(): each sequence has " + std::to_string(dna.lseq) +
            " nucleotides, not a multiple of 3: the last " + std::to_string(leftOver) +
            (leftOver == 1 ? " nucleotide is" : " nucleotides are") + " ignored");
  }
  haplotype.resize(n, L);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < L; ++j) haplotype[i][j] = -1;

  std::string text(3, ' ');
  for (int i = 0; i < n; ++i) {
    const std::string& s = dna.sequence[i];
    // Codons first .. last lie between the ends of the sequence; gap codons outside are its
    // ragged ends.
    int first = L;
    int last = -1;
    if (reading.terminalGapsAsMissing) {
      for (int j = 0; j < L; ++j) {
        // A partly gapped codon such as "A--" differs from "---" and so bounds the interior. In
        // "------ATG---" first and last are both 2, making codons 0, 1 and 3 terminal.
        if (s.compare(3 * j, 3, kIndelText) == 0) continue;
        if (first == L) first = j;
        last = j;
      }
    }
    // The codon counters run on across sequences, so their values are saved here to tell
    // afterwards whether this sequence added any.
    const int ambiguousBefore = ambiguous.ambiguousCodons;
    const int terminalBefore = ambiguous.terminalCodons;
    for (int j = 0; j < L; ++j) {
      for (int p = 0; p < 3; ++p) text[p] = upper(s[3 * j + p]);
      if (reading.terminalGapsAsMissing && (j < first || j > last)) {
        haplotype[i][j] = ambiguous.stateOf(kEverySenseCodon);
        ++ambiguous.terminalCodons;
        continue;
      }
      if (text != kIndelText) {
        bool gap = false;
        bool unknown = false;
        // Stays true only while each unknown character has a non-zero mask; one character without
        // a mask makes the codon unreadable.
        bool ambiguityCodes = true;
        for (int p = 0; p < 3; ++p) {
          const int code = nucleotideCode(text[p]);
          gap = gap || code == kGapCode;
          unknown = unknown || code == kUnknownCode;
          if (code == kUnknownCode && nucleotideMask(text[p]) == 0) ambiguityCodes = false;
        }
        // Gaps are tested before unknown characters, so "N-A" becomes an indel whatever the
        // reading options say. Rewriting the text makes codonNumber return 64 below, rather than
        // the -1 that removeStopCodons rejects.
        if (gap) {
          warning(codonPlace(text, i, j) + "\nwill be interpreted as an indel '---'");
          text = kIndelText;
        } else if (unknown && !ambiguityCodes) {
          error(codonPlace(text, i, j) + "\nis not understood.");
        } else if (unknown && !reading.ambiguousAsMissing) {
          error(codonPlace(text, i, j) + "\nis not understood." + kMissingHint);
        } else if (unknown) {
          const std::uint64_t set = senseCodonSet(nucleotideMask(text[0]), nucleotideMask(text[1]),
                                                  nucleotideMask(text[2]));
          // TAR, for example, allows just TAA and TAG, so its set is empty; stateOf needs a
          // non-zero set.
          if (set == 0) error(codonPlace(text, i, j) + "\ncan only be a stop codon.");
          haplotype[i][j] = ambiguous.stateOf(set);
          ++ambiguous.ambiguousCodons;
          // An ambiguous codon has no triplet number, so it must not reach the conversion below.
          continue;
        }
      }
      // Only plain nucleotides or "---" get this far, so the number lies in 0 to 64.
      const int number = codonNumber(text);
      // Checked before removeStopCodons, which would also stop the run but without naming the
      // sequence and position.
      if (isStop(number)) stopCodonError(dna, i, j, L, number);
      haplotype[i][j] = removeStopCodons(number);
    }
    if (ambiguous.ambiguousCodons > ambiguousBefore) ++ambiguous.ambiguousSequences;
    if (ambiguous.terminalCodons > terminalBefore) ++ambiguous.terminalSequences;
  }
}
