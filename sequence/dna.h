// An alignment held as text: one label and one character string per record.
#pragma once

#include <istream>
#include <string>
#include <vector>

class DNA {
 public:
  std::vector<std::string> label;
  std::vector<std::string> sequence;  // n strings of exactly lseq characters
  int n = 0;
  int lseq = 0;

  // Fills the object from a FASTA file. Fatal on a file that cannot be opened and on records
  // of unequal length; a file without any record leaves n = 0.
  // A UTF-8 byte-order mark and blanks before the first '>' are skipped.
  DNA& readFASTA(const char* filename);
};

// What is wrong with `filename` as an alignment before it is read, or empty text: not a regular
// file (a directory, a pipe, a device), empty or only blanks, or gzip-compressed. A file that does
// not exist or cannot be opened gives empty text (the reader reports it).
std::string alignmentFileProblem(const std::string& filename);
