// Reading the data file of a run as the sampler writes it (sampler/data_file_format.h): the key
// lines of its header, and the records after it one by one. What the records mean for the chain
// is the caller's.
#pragma once

#include <cstddef>
#include <istream>
#include <memory>
#include <string>

#include "sampler/move_record.h"
#include "summary/run_input.h"

// The longest line of a data file header or of a trace that a summary reads: far beyond any
// the sampler writes (a trace row of a million codons is about 20 MB).
constexpr std::size_t kLongestLine = std::size_t{64} << 20;

// Reads the header from `in` up to and including its '*' line: every key line into
// header->keys, and the sizes, codon frequencies, models, omega prior, tuning length and
// likelihood mode it names. False with a message when a line is no key line, the '*' line is
// missing, or a size or the codon frequencies are missing or impossible. Keys of newer runs
// that are absent leave their defaults.
bool readDataHeader(std::istream& in, const std::string& path, RunHeader* header, std::string* why);

// Where a swap record stands, for messages: "<path>: the swap record before the move of
// iteration <t>".
std::string swapRecordPlace(const std::string& path, long long t);

class TabTokens;

// The records after the header of data file `header` (its path, L, models and niter), read in
// large chunks from the rest of `in`.
class DataRecords {
 public:
  DataRecords(std::istream& in, const RunHeader& header);
  ~DataRecords();
  DataRecords(const DataRecords&) = delete;
  DataRecords& operator=(const DataRecords&) = delete;

  // Reads the start record. False with a message when it is cut, holds a value that is no
  // number, is no start record, or its block counts do not fit L and the models.
  bool readStart(StartRecord* s, std::string* why);

  enum class Next { Move, Swap, End, Bad };
  // Reads what follows the records of the first `done` iterations: the move record of
  // iteration done + 1 into `r` (Move); a swap record before it, its state into `swap` as a
  // start record (Swap; the move record comes next); the end of a chain of niter records (End).
  // Bad with a message for a cut or malformed record, a chain shorter or longer than niter, or
  // a swap record whose block lists do not fit L.
  Next next(long long done, MoveRecord* r, StartRecord* swap, std::string* why);

 private:
  bool readSwap(const double* leading, long long t, StartRecord* s, std::string* why);

  const RunHeader& header_;
  std::unique_ptr<TabTokens> tokens_;
};
