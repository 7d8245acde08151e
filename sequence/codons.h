// Codon states: 0..60 for the sense codons in TCAG order without the stop codons, 61 for the
// indel state; conversion of an alignment into a table of codon states.
#pragma once

#include <string>

#include "foundation/containers.h"
#include "sequence/ambiguous_codons.h"
#include "sequence/dna.h"

// 'T'/'U' 1, 'C' 2, 'A' 3, 'G' 4, '-' 5, anything else 0 (looked up after upper-casing).
int nucleotideCode(char c);
// 0 'N', 1 'T', 2 'C', 3 'A', 4 'G', 5 '-'.
char nucleotideLetter(int code);

// Triplet number 0..63 in TCAG order, 64 for "---", -1 for a triplet mixing '-' with others.
int codonNumber(const std::string& triplet);
// Codon state of a triplet number; fatal for the stop codons and out-of-range numbers.
int removeStopCodons(int number);
// Three-letter text of a codon state ("---" for 61).
std::string codonText(int state);

// Cuts every sequence into codons and stores the codon states (n x L, L = lseq / 3 rounded
// down; the nucleotides left over are warned about). Fatal on n <= 0, L <= 0, characters that
// are no nucleotide and stop codons (named with the sequence, its label and the codon position);
// a codon that mixes '-' with nucleotides is reported and read as the indel state.
void dnaToCodons(const DNA& dna, int& n, int& L, Matrix<int>& haplotype);

// How codons other than plain nucleotides and indels are read.
struct CodonReading {
  // Codons holding ambiguity codes, N, ? or X become the ambiguous state of the sense codons
  // they allow; otherwise they are fatal.
  bool ambiguousAsMissing = false;
  // Gap codons "---" before the first and after the last codon of a sequence that is not
  // "---" become the state of a fully unknown codon; otherwise they are indels.
  bool terminalGapsAsMissing = false;
};

// As above, reading codons as `reading` says and filling `ambiguous` with the ambiguous
// states and the counts. Fatal as above, and for an ambiguous codon that allows only stop
// codons; characters that are no nucleotide, ambiguity code, '?' or '-' stay fatal.
void dnaToCodons(const DNA& dna, const CodonReading& reading, int& n, int& L,
                 Matrix<int>& haplotype, AmbiguousCodons& ambiguous);
