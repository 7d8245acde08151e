// An alignment held as text: the FASTA reader.
#include "sequence/dna.h"

#include <sys/stat.h>

#include <cctype>
#include <fstream>
#include <streambuf>
#include <string>

#include "foundation/diagnostics.h"

namespace {

using CharBuffer = std::streambuf;
constexpr int kEnd = std::char_traits<char>::eof();

bool isLineEnd(int c) { return c == '\n' || c == '\r'; }

// Consumes a UTF-8 byte-order mark and the blanks and line ends at the very start of the file,
// so that a '>' after them still opens the first record. Returns the number of the line it
// stops on (1 for the first; a carriage return and line feed are one line end).
int skipFileStart(CharBuffer& in) {
  if (in.sgetc() == 0xEF) {
    in.sbumpc();
    if (in.sgetc() == 0xBB) in.sbumpc();
    if (in.sgetc() == 0xBF) in.sbumpc();
  }
  int line = 1;
  int previous = 0;
  for (int c = in.sgetc(); c == ' ' || c == '\t' || isLineEnd(c); c = in.sgetc()) {
    if (c == '\r' || (c == '\n' && previous != '\r')) ++line;
    previous = in.sbumpc();
  }
  return line;
}

// Reads characters up to and including the first '>' that begins a line. Returns false when
// the file ends first.
bool skipToRecordStart(CharBuffer& in) {
  bool atLineStart = true;
  for (int c = in.sbumpc(); c != kEnd; c = in.sbumpc()) {
    if (c == '>' && atLineStart) return true;
    atLineStart = isLineEnd(c);
  }
  return false;
}

// Reads the rest of a header line into `text` (without the line end) and consumes the line
// end; a carriage return directly followed by a line feed is one line end.
void readHeaderLine(CharBuffer& in, std::string& text) {
  text.clear();
  for (int c = in.sbumpc(); c != kEnd; c = in.sbumpc()) {
    if (c == '\n') return;
    if (c == '\r') {
      if (in.sgetc() == '\n') in.sbumpc();
      return;
    }
    text.push_back(static_cast<char>(c));
  }
}

[[noreturn]] void unequalRecord(int index, const std::string& label, int length, int expected) {
  error("DNA::readFASTA(): record " + std::to_string(index + 1) + " (" + printable(label) +
        ") has " + std::to_string(length) + " characters, expected " + std::to_string(expected));
}

}  // namespace

// Only a '>' that begins a line (the first character of the file, or one right after a line
// feed or carriage return) opens a record; a '>' elsewhere is an ordinary character, so a
// header such as ">env clone 7 >99%" is one record with that whole label.
DNA& DNA::readFASTA(const char* filename) {
  label.clear();
  sequence.clear();
  n = 0;
  lseq = 0;

  // Counting: the number of records.
  {
    std::ifstream file(filename);
    if (!file.is_open()) error(std::string("DNA::readFASTA(): File ") + filename + " not found");
    CharBuffer& in = *file.rdbuf();
    const int firstLine = skipFileStart(in);
    // Text before the first record would be dropped with the record it may belong to (a
    // damaged first header, a title line, a second byte-order mark).
    std::string before;
    if (in.sgetc() != '>') {
      for (int c = in.sgetc(); c != kEnd && !isLineEnd(c); c = in.sgetc()) {
        before.push_back(static_cast<char>(in.sbumpc()));
      }
    }
    bool atLineStart = before.empty();
    for (int c = in.sbumpc(); c != kEnd; c = in.sbumpc()) {
      if (c == '>' && atLineStart) ++n;
      atLineStart = isLineEnd(c);
    }
    if (n > 0 && !before.empty()) {
      if (before.size() > 60) before = before.substr(0, 60) + "...";
      // A stray byte-order mark is shown by its bytes.
      for (std::size_t p = 0; (p = before.find("\xEF\xBB\xBF", p)) != std::string::npos;) {
        before.replace(p, 3, "\\xEF\\xBB\\xBF");
      }
      error("DNA::readFASTA(): line " + std::to_string(firstLine) + " of " + filename +
            " comes before the first record (the first line that begins with '>') and is not "
            "blank: \"" +
            printable(before) + "\"");
    }
  }
  if (n == 0) return *this;

  // Length: the characters of the first record, line ends excluded.
  {
    std::ifstream file(filename);
    if (!file.is_open()) error("File not found");
    CharBuffer& in = *file.rdbuf();
    std::string header;
    skipFileStart(in);
    skipToRecordStart(in);
    readHeaderLine(in, header);
    bool atLineStart = true;
    for (int c = in.sbumpc(); c != kEnd; c = in.sbumpc()) {
      if (c == '>' && atLineStart) break;
      atLineStart = isLineEnd(c);
      if (!atLineStart) ++lseq;
    }
  }

  // Filling: every record must hold exactly lseq characters.
  sequence.assign(static_cast<std::size_t>(n), std::string(static_cast<std::size_t>(lseq), ' '));
  label.assign(static_cast<std::size_t>(n), std::string());
  std::ifstream file(filename);
  CharBuffer& in = *file.rdbuf();
  if (file.is_open()) skipFileStart(in);
  // A file that can no longer be opened has vanished since it was counted: no record is found.
  if (!file.is_open() || !skipToRecordStart(in)) error("Cannot find sequences!");
  readHeaderLine(in, label[0]);
  int i = 0;
  int j = 0;
  bool atLineStart = true;
  for (int c = in.sbumpc(); c != kEnd; c = in.sbumpc()) {
    if (c == '>' && atLineStart) {
      if (j != lseq) unequalRecord(i, label[i], j, lseq);
      ++i;
      // More records than counted: the file changed between the passes.
      if (i >= n) error("Cannot find sequences!");
      readHeaderLine(in, label[i]);
      j = 0;
      continue;
    }
    atLineStart = isLineEnd(c);
    if (atLineStart) continue;
    if (j < lseq) sequence[i][j] = static_cast<char>(c);
    ++j;
  }
  if (j != lseq) unequalRecord(i, label[i], j, lseq);
  return *this;
}

namespace {

constexpr std::size_t kHeadBytes = 4096;

}  // namespace

std::string alignmentFileProblem(const std::string& filename) {
  struct stat info;
  if (stat(filename.c_str(), &info) != 0) return std::string();
  const std::string name = "the alignment " + filename;
  const char* const mustBe = "; it must be a regular file in FASTA format";
  if (S_ISDIR(info.st_mode)) return name + " is a directory" + mustBe;
  if (S_ISFIFO(info.st_mode)) return name + " is a pipe (FIFO)" + mustBe;
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return name + " is a device" + mustBe;
  if (!S_ISREG(info.st_mode)) return name + " is not a regular file" + mustBe;

  std::ifstream file(filename.c_str(), std::ios::binary);
  if (!file.is_open()) return std::string();
  std::string head(kHeadBytes, '\0');
  file.read(&head[0], static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(file.gcount()));
  if (head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0x1F &&
      static_cast<unsigned char>(head[1]) == 0x8B) {
    return name +
           " looks like a gzip-compressed file: decompress it (gunzip) and give the FASTA file";
  }
  std::size_t start = head.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  start = head.find_first_not_of(" \t\r\n", start);
  if (start == std::string::npos) {
    return name + (head.empty() ? " is empty" : " holds only blanks") +
           ": it must hold sequences in FASTA format";
  }
  return std::string();
}
