// An alignment file in any of the formats the program reads (FASTA, PHYLIP, NEXUS), told apart
// by its content, and the checks every alignment passes whatever its format.
#pragma once

#include <string>
#include <vector>

#include "sequence/dna.h"

enum class AlignmentFormat { Fasta, Phylip, Nexus };

// "FASTA", "PHYLIP" or "NEXUS".
const char* formatName(AlignmentFormat format);

// The format of `filename` by its content: NEXUS when it begins with #NEXUS, PHYLIP when its
// first line holds two whole numbers (the counts of sequences and of characters), else FASTA.
AlignmentFormat alignmentFormat(const std::string& filename);

struct AlignmentRecords {
  AlignmentFormat format = AlignmentFormat::Fasta;
  DNA dna;
  std::vector<int> nameLine;  // per record, the line of the file that names it (1-based)
};

// Reads `filename` in the format its content shows. PHYLIP: sequential or interleaved, names up
// to the first blank (any length). NEXUS: the MATRIX of a DATA or CHARACTERS block, interleaved
// or not, comments in brackets, quoted names, the match character. Fatal with the line of the
// fault on a malformed file; then fatal, naming the fix, when two records share a name or when
// the sequences hold amino-acid letters. A FASTA file without any record leaves n = 0, as
// DNA::readFASTA does.
AlignmentRecords readAlignmentFile(const std::string& filename);

// The warnings about records holding the same sequence as an earlier record (allowed, as
// identical haplotypes, but often a copy by mistake), one per such record up to a few, then
// their count. Empty when every sequence differs.
std::vector<std::string> identicalSequenceWarnings(const std::string& filename,
                                                   const AlignmentRecords& records);
