// Codons read as missing data: the sense codons an ambiguous codon allows, the states of the
// distinct sets, ragged ends read as unknown codons, and the reports of codons that cannot be read.
#include "sequence/ambiguous_codons.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sequence/codons.h"
#include "tests/sequence/capture.h"

namespace {

// The texts of the sense codons a codon text allows, in state order.
std::vector<std::string> allowed(const std::string& text) {
  // Bit s of the set stands for sense codon state s. An ambiguous codon therefore becomes the
  // union of the codons it can spell, and stop codons have no bit at all.
  const std::uint64_t set =
      senseCodonSet(nucleotideMask(text[0]), nucleotideMask(text[1]), nucleotideMask(text[2]));
  std::vector<std::string> texts;
  // The sense codons are states 0 to 60. State 61 is the indel '---', which a set of sense codons
  // never holds, so the loop ends before it.
  for (int s = 0; s < 61; ++s) {
    if (set & (std::uint64_t{1} << s)) texts.push_back(codonText(s));
  }
  return texts;
}

// The expected lists are in state order, where nucleotides rank T, C, A, G. That is why 'yTT'
// gives TTT before CTT, and 'ATH' gives ATT, ATC, ATA. A list that is right but ordered
// alphabetically would fail the comparison.
TEST(SenseCodonSet, EveryCodeAllowsItsNucleotidesAndNoStopCodon) {
  const struct {
    const char* text;
    std::vector<std::string> codons;
  } cases[] = {{"ATG", {"ATG"}},
               {"RTG", {"ATG", "GTG"}},         // A or G
               {"yTT", {"TTT", "CTT"}},         // C or T, lower case
               {"AAK", {"AAT", "AAG"}},         // G or T
               {"MCC", {"CCC", "ACC"}},         // A or C
               {"GSA", {"GCA", "GGA"}},         // C or G
               {"WGG", {"TGG", "AGG"}},         // A or T
               {"ATH", {"ATT", "ATC", "ATA"}},  // not G
               {"GBT", {"GTT", "GCT", "GGT"}},  // not A
               {"CDA", {"CTA", "CAA", "CGA"}},  // not C
               {"UVG", {"TCG", "TGG"}},         // not T; TAG is a stop codon
               {"GCN", {"GCT", "GCC", "GCA", "GCG"}},
               {"GC?", {"GCT", "GCC", "GCA", "GCG"}},
               {"GCx", {"GCT", "GCC", "GCA", "GCG"}},
               {"TAN", {"TAT", "TAC"}},  // TAA and TAG are stop codons
               {"YAA", {"CAA"}},         // TAA is a stop codon
               {"TAR", {}},              // TAA or TAG: only stop codons
               {"TRA", {}}};             // TAA or TGA
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(allowed(c.text), c.codons);
  }
  // N, ? and X are interchangeable, even mixed within one codon, and three of them give the full
  // set of 61 codons. This equality lets unknown codons from different sources share one state.
  EXPECT_EQ(senseCodonSet(nucleotideMask('N'), nucleotideMask('?'), nucleotideMask('X')),
            kEverySenseCodon);
  // A zero mask marks a character that is no nucleotide code. The gap '-' is among them, so gaps
  // have to be recognised apart from the masks.
  for (const char c : {'-', '.', '*', 'Z', 'O', ' '}) EXPECT_EQ(nucleotideMask(c), 0) << c;
}

// New states start at 62, after the 61 sense codons and the indel state 61. A set gets its number
// when it is first asked for, so the order of the calls below is part of the test.
TEST(AmbiguousCodons, OneStatePerDistinctSetInOrderOfFirstAppearance) {
  AmbiguousCodons table;
  // The literal 8 is the mask of G alone: the set must hold just ATG and GTG, as the last
  // expectation shows.
  const std::uint64_t rtg = senseCodonSet(nucleotideMask('R'), nucleotideMask('T'), 8);
  EXPECT_EQ(table.stateOf(kEverySenseCodon), 62);
  EXPECT_EQ(table.stateOf(rtg), 63);
  // Asking again for a known set returns its old state and adds nothing, so the count below stays
  // at 2 and the total is 62 + 2 = 64.
  EXPECT_EQ(table.stateOf(kEverySenseCodon), 62);
  EXPECT_EQ(table.count(), 2);
  EXPECT_EQ(table.states(), 64);
  EXPECT_EQ(table.members(62).size(), 61u);
  EXPECT_EQ(table.members(62).front(), 0);
  EXPECT_EQ(table.members(62).back(), 60);
  EXPECT_EQ(table.members(63), (std::vector<int>{32, 48}));  // ATG, GTG
}

// Builds the alignment in memory, without a FASTA file. The list must not be empty, because the
// common length is taken from the first sequence.
DNA alignment(const std::vector<std::string>& sequences) {
  DNA dna;
  dna.n = static_cast<int>(sequences.size());
  dna.lseq = static_cast<int>(sequences[0].size());
  dna.sequence = sequences;
  dna.label.assign(sequences.size(), "s");
  return dna;
}

// What one conversion leaves behind: the captured output, one row of states per sequence, and the
// table that explains the states from 62 up.
struct Read {
  Outcome outcome;
  std::vector<std::vector<int>> states;
  AmbiguousCodons table;
};

// Converts with the two reading options set separately, so that a test can tell which of them
// turned a codon into an unknown one. The output is captured, and a fatal report ends up in the
// outcome instead of stopping the test.
Read readCodons(const std::vector<std::string>& sequences, bool ambiguous, bool terminal) {
  const DNA dna = alignment(sequences);
  Read r;
  CodonReading reading;
  reading.ambiguousAsMissing = ambiguous;
  reading.terminalGapsAsMissing = terminal;
  int n = 0;
  int L = 0;
  Matrix<int> haplotype;
  r.outcome = runCaptured([&] { dnaToCodons(dna, reading, n, L, haplotype, r.table); });
  // After a failure the dimensions and the matrix may not be filled, so rows are copied only when
  // the conversion succeeded.
  if (!r.outcome.failed) {
    for (int i = 0; i < n; ++i) r.states.emplace_back(haplotype[i], haplotype[i] + L);
  }
  return r;
}

TEST(DnaToCodons, AmbiguousCodonsBecomeTheStatesOfTheirSets) {
  Read r = readCodons({"ATGNNNRTG", "???ATGATG", "ATGrtgAAA"}, true, false);
  ASSERT_FALSE(r.outcome.failed) << r.outcome.output;
  EXPECT_EQ(r.outcome.output, "");
  EXPECT_EQ(r.states, (std::vector<std::vector<int>>{{32, 62, 63}, {62, 32, 32}, {32, 63, 39}}));
  EXPECT_EQ(r.table.count(), 2);
  EXPECT_EQ(r.table.ambiguousCodons, 4);
  EXPECT_EQ(r.table.ambiguousSequences, 3);
  EXPECT_EQ(r.table.terminalCodons, 0);
}

// Only a run of whole '---' codons reaching an end of the sequence counts as ragged. In the last
// sequence the partial gap '--A' breaks the run at once, so its first codon is an indel (61),
// while its closing '---' is unknown (62).
TEST(DnaToCodons, RaggedEndsBecomeUnknownCodonsAndInnerGapsStayIndels) {
  const std::vector<std::string> aln = {"------ATG---ATG---", "ATGATGATGATGATGATG",
                                        "------------------", "--AATGATG---ATG---"};
  Read r = readCodons(aln, false, true);
  ASSERT_FALSE(r.outcome.failed) << r.outcome.output;
  EXPECT_EQ(r.states, (std::vector<std::vector<int>>{{62, 62, 32, 61, 32, 62},
                                                     {32, 32, 32, 32, 32, 32},
                                                     {62, 62, 62, 62, 62, 62},
                                                     {61, 32, 32, 61, 32, 62}}));
  // The partial gap '--A' is the first codon of the last sequence: reported and an indel.
  EXPECT_EQ(r.outcome.output,
            "WARNING: Veltrane::dnaToCodons(): '--A' found in sequence 4 position 1\n"
            "will be interpreted as an indel '---'\n");
  // The four sequences give 3 + 0 + 6 + 1 = 10 terminal codons. A sequence made only of gaps
  // counts with all its six.
  EXPECT_EQ(r.table.terminalCodons, 10);
  EXPECT_EQ(r.table.terminalSequences, 3);
  EXPECT_EQ(r.table.ambiguousCodons, 0);

  // With both options off the same end gaps are ordinary indels, and no state beyond 61 is
  // created.
  Read asIndels = readCodons(aln, false, false);
  EXPECT_EQ(asIndels.states[0], (std::vector<int>{61, 61, 32, 61, 32, 61}));
  EXPECT_EQ(asIndels.table.count(), 0);
}

// The leading gap and NNN reach the full set by different options, yet it is one set and so one
// state. The two counters still keep them apart, one codon each.
TEST(DnaToCodons, UnknownEndsAndNShareOneState) {
  Read r = readCodons({"---ATGNNN", "ATGATGATG"}, true, true);
  ASSERT_FALSE(r.outcome.failed) << r.outcome.output;
  EXPECT_EQ(r.states[0], (std::vector<int>{62, 32, 62}));
  EXPECT_EQ(r.table.count(), 1);
  EXPECT_EQ(r.table.ambiguousCodons, 1);
  EXPECT_EQ(r.table.terminalCodons, 1);
}

// Two kinds of failure: a codon whose every reading is a stop codon (TAR is TAA or TAG), and a
// codon with a character of mask zero, such as Z or '.'. The report shows the codon in upper case,
// whatever the input.
TEST(DnaToCodons, CodonsThatCannotBeReadAsMissingData) {
  const struct {
    std::vector<std::string> sequences;
    std::string report;
  } cases[] = {{{"ATGATG", "ATGTAR"},
                "ERROR: Veltrane::dnaToCodons(): 'TAR' found in sequence 2 position 2\n"
                "can only be a stop codon.\n"},
               {{"trattt"},
                "ERROR: Veltrane::dnaToCodons(): 'TRA' found in sequence 1 position 1\n"
                "can only be a stop codon.\n"},
               {{"ATGNZN"},
                "ERROR: Veltrane::dnaToCodons(): 'NZN' found in sequence 1 position 2\n"
                "is not understood.\n"},
               {{"ATGN.N"},
                "ERROR: Veltrane::dnaToCodons(): 'N.N' found in sequence 1 position 2\n"
                "is not understood.\n"}};
  for (const auto& c : cases) {
    Read r = readCodons(c.sequences, true, false);
    EXPECT_TRUE(r.outcome.failed);
    EXPECT_EQ(r.outcome.status, 13);
    EXPECT_EQ(r.outcome.output, c.report);
  }
  // A codon mixing '-' with ambiguity codes stays an indel.
  Read mixed = readCodons({"ATGN-N"}, true, false);
  // The gap decides before the ambiguity codes do: N-N only warns and becomes state 61, even with
  // the option on.
  ASSERT_FALSE(mixed.outcome.failed);
  EXPECT_EQ(mixed.states[0], (std::vector<int>{32, 61}));
  EXPECT_EQ(mixed.outcome.output,
            "WARNING: Veltrane::dnaToCodons(): 'N-N' found in sequence 1 position 2\n"
            "will be interpreted as an indel '---'\n");
}

}  // namespace
