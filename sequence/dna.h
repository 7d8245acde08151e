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
  DNA& readFASTA(const char* filename);
};
