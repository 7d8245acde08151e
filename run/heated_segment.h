// What chains moving side by side through several iterations leave for the thread that owns the
// outputs: every chain's messages with the iteration that wrote them, and the cold chain's trace
// rows as text. Both are buffers reused from one stretch of iterations to the next.
#pragma once

#include <cstddef>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "foundation/diagnostics.h"

// The messages of `chains` chains over a stretch of iterations. Chain m's worker activates
// capture(m) around its moves and calls keep(m, i) after its move of iteration i; the thread
// that owns the outputs then calls replay(i) for each iteration in increasing order, which
// writes that iteration's messages in chain order, the order of chains moving one by one.
class SegmentMessages {
 public:
  explicit SegmentMessages(int chains);

  // Forgets everything kept: before a new stretch of iterations.
  void clear();
  // The capture chain m's moves write into (on m's worker only).
  MessageCapture& capture(int chain) { return chains_[chain].capture; }
  // Keeps what chain m's move of `iteration` wrote into its capture (nothing when it wrote
  // nothing) and empties the capture. Iterations of one chain must come in increasing order.
  void keep(int chain, int iteration);
  // Writes the kept messages of `iteration` (and of any earlier iteration not yet written),
  // chain by chain; a fatal report ends the process there, as it would have in a move, so the
  // chains after it at that iteration and every later iteration say nothing.
  void replay(int iteration);

 private:
  struct Entry {
    int iteration;
    bool fatal;
    std::string text;
  };
  struct Chain {
    MessageCapture capture;
    std::vector<Entry> entries;
    std::size_t next = 0;  // the first entry not yet written
  };
  std::vector<Chain> chains_;
};

// Trace rows formatted into one text, to be written to the trace later in the same order. The
// stream has the default format of a fresh file stream, so a row reads as it would there.
class TraceRows {
 public:
  TraceRows();
  TraceRows(const TraceRows&) = delete;
  TraceRows& operator=(const TraceRows&) = delete;

  // Forgets the rows (the storage stays).
  void clear();
  // The stream a row is written to; endRow() closes it.
  std::ostream& stream() { return stream_; }
  void endRow() { ends_.push_back(buffer_.text.size()); }
  std::size_t rows() const { return ends_.size(); }
  // Row r: its first character and length.
  const char* row(std::size_t r) const { return buffer_.text.data() + begin(r); }
  std::size_t rowLength(std::size_t r) const { return ends_[r] - begin(r); }

 private:
  struct Buffer : std::streambuf {
    std::string text;
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
  };
  std::size_t begin(std::size_t r) const { return r == 0 ? 0 : ends_[r - 1]; }
  Buffer buffer_;
  std::ostream stream_;
  std::vector<std::size_t> ends_;
};
