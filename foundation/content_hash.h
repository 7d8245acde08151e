// A 64-bit hash of content (FNV-1a), whole or streamed: checkpoints use it for their own
// checksum and for the outputs they refer to, kept as the outputs are written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <ios>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

constexpr std::uint64_t kContentHashStart = 0xcbf29ce484222325ull;

// 64-bit FNV-1a of `size` bytes at `data`, continuing from `hash` (kContentHashStart for none
// yet): hashing a text in pieces gives the hash of the whole.
std::uint64_t contentHash(const char* data, std::size_t size,
                          std::uint64_t hash = kContentHashStart);
std::uint64_t contentHash(const std::string& bytes, std::uint64_t hash = kContentHashStart);

// The hash of the first `bytes` bytes of the file `path`, read once from its start. False when
// the file cannot be opened or is shorter.
bool fileContentHash(const std::string& path, std::int64_t bytes, std::uint64_t* hash);

// An output file stream that keeps the hash of every byte it has written, continuing from the
// hash it was opened with (that of the bytes already in a file opened for appending). The bytes
// reach the file exactly as through std::ofstream; hash() covers those written so far,
// buffered ones included.
class HashedOutputFile : public std::ostream {
 public:
  HashedOutputFile();
  ~HashedOutputFile() override;
  HashedOutputFile(const HashedOutputFile&) = delete;
  HashedOutputFile& operator=(const HashedOutputFile&) = delete;

  // Opens `path` with `mode` (std::ios::out and trunc or app, as for std::ofstream); `hash`
  // is that of what the file holds before (kContentHashStart for an empty one). Sets failbit
  // when the file cannot be opened.
  void open(const std::string& path, std::ios::openmode mode,
            std::uint64_t hash = kContentHashStart);
  bool is_open() const { return buffer_.file.is_open(); }
  // Flushes and closes; sets failbit when a write or the close fails.
  void close();
  std::uint64_t hash() const;

 private:
  // Collects the bytes and passes them on to the file, hashing each batch on its way.
  struct Buffer : std::streambuf {
    std::filebuf file;
    std::uint64_t hash = kContentHashStart;
    std::vector<char> space;
    bool drain();
    void restart(std::uint64_t from);
    std::uint64_t hashSoFar() const;
    int_type overflow(int_type c) override;
    int sync() override;
  };
  Buffer buffer_;
};
