// Messages and trace rows of chains moving side by side, kept for the thread of the outputs.
#include "run/heated_segment.h"

#include <utility>

// Holds back what several chains say, and the rows they trace, until one thread can write them in
// order. keep() moves a chain's captured text into its list, tagged with the iteration; replay()
// walks each list from a cursor, so a message is written once.
SegmentMessages::SegmentMessages(int chains) : chains_(static_cast<std::size_t>(chains)) {}

void SegmentMessages::clear() {
  for (Chain& c : chains_) {
    c.entries.clear();
    c.next = 0;
    c.capture.text.clear();
    c.capture.fatal = false;
  }
}

void SegmentMessages::keep(int chain, int iteration) {
  Chain& c = chains_[chain];
  if (c.capture.text.empty() && !c.capture.fatal) return;
  c.entries.push_back(Entry{iteration, c.capture.fatal, std::move(c.capture.text)});
  // A string that was moved from holds an unspecified value, so it is emptied explicitly;
  // otherwise the next keep() could take old text for a new message.
  c.capture.text.clear();
  c.capture.fatal = false;
}

void SegmentMessages::replay(int iteration) {
  for (Chain& c : chains_) {
    while (c.next < c.entries.size() && c.entries[c.next].iteration <= iteration) {
      Entry& e = c.entries[c.next++];
      MessageCapture written;
      written.text = std::move(e.text);
      written.fatal = e.fatal;
      written.replay();
    }
  }
}

TraceRows::TraceRows() : stream_(&buffer_) {
  buffer_.text.reserve(1 << 16);
  ends_.reserve(256);
}

void TraceRows::clear() {
  buffer_.text.clear();
  ends_.clear();
}

TraceRows::Buffer::int_type TraceRows::Buffer::overflow(int_type c) {
  if (!traits_type::eq_int_type(c, traits_type::eof()))
    text.push_back(traits_type::to_char_type(c));
  return traits_type::not_eof(c);
}

std::streamsize TraceRows::Buffer::xsputn(const char* s, std::streamsize n) {
  text.append(s, static_cast<std::size_t>(n));
  return n;
}
