// The data file of a run, written as the chain runs: the records go to a file beside it as
// they are made, and the finished file (settings, '*', the starting state, every record) takes
// its place in one rename, so a reader never sees it half-written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>

#include "foundation/content_hash.h"
#include "sampler/move_record.h"

class VeltraneBase;

// The settings and sizes of the data file up to and including the '*' line, with `niterShown`
// on the niter line.
void writeDataHeader(std::ostream& out, const VeltraneBase& v, int niterShown);

class DataFileWriter {
 public:
  DataFileWriter() = default;
  ~DataFileWriter();
  DataFileWriter(const DataFileWriter&) = delete;
  DataFileWriter& operator=(const DataFileWriter&) = delete;

  // Whether `path` is a regular file or does not exist yet: only such a data file is written
  // beside and renamed; any other (a device, a pipe) is written in place at the end.
  static bool renameable(const std::string& path);
  // The file the records of data file `path` are streamed to while the chain runs.
  static std::string recordsPath(const std::string& path);

  // Starts a fresh records file. Fatal when it cannot be created.
  void start(const std::string& path);
  // Continues the records file of an earlier run, cut back to its first `bytes` bytes, whose
  // contentHash() is `checksum`.
  void resume(const std::string& path, std::int64_t bytes, std::uint64_t checksum);

  // The starting state, and in the same layout a swap record (its move type kSwapRecord).
  void writeStart(const StartRecord& s);
  void write(const MoveRecord& r);
  // Flushes the records and returns their length in bytes. Fatal on a write failure.
  std::int64_t flush();
  // Flushes the records to the disk itself (before a checkpoint refers to them).
  void sync();
  // The contentHash() of every byte of the records file so far.
  std::uint64_t checksum() const { return records_.hash(); }

  // Writes the finished data file: header (niter line `niterShown`) and every record, beside
  // the data file and then renamed onto it. Keeps the records file when `keepRecords` (a
  // checkpoint refers to it), removes it otherwise. Fatal on any write failure.
  void finish(const VeltraneBase& v, int niterShown, bool keepRecords);

 private:
  std::string path_;
  std::string recordsPath_;
  HashedOutputFile records_;
  std::FILE* anonymous_ = nullptr;  // records of a data file that is no regular file
};

// The write-failure message of the data file.
[[noreturn]] void dataFileWriteFailure();
