// Alignment files in FASTA, PHYLIP or NEXUS, and the checks of their records.
#include "sequence/alignment_file.h"

#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/diagnostics.h"

namespace {

// Turns an alignment file into named sequences, keeping the line each name stands on so that
// messages can point at it. The start of the file picks the format. PHYLIP and NEXUS text is cut
// into numbered lines or words and parsed here into a list of records, while FASTA goes to the
// reader of the dna member and a second pass finds its header lines. Records of all three formats
// then go through the checks for repeated names and for protein data. Format faults are fatal,
// whereas identical sequences only give warnings, collected by a separate call on the finished
// result.
const std::string kOrigin = "Veltrane::readAlignment(): ";
// Letters of amino acids that are no nucleotide or ambiguity code.
const char* const kAminoAcidOnly = "EFILPQefilpq";
// Repeats beyond this number are only counted, and one closing message reports them together.
constexpr int kMostIdenticalShown = 3;

// Binary mode leaves carriage returns and line feeds as they are, since the line counters here
// handle all three line endings themselves. A file that cannot be opened gives an empty text.
std::string wholeFile(const std::string& filename) {
  std::ifstream in(filename.c_str(), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A line without its line end. The number refers to the file as the user sees it, so it stays
// right after blank lines are dropped.
struct Line {
  int number = 0;  // 1-based
  std::string text;
};

// The lines of a text (a line feed, a carriage return or both end a line), after a UTF-8
// byte-order mark.
std::vector<Line> linesOf(const std::string& text) {
  std::vector<Line> lines;
  std::size_t p = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  int number = 1;
  std::string current;
  for (; p < text.size(); ++p) {
    const char c = text[p];
    if (c == '\n' || c == '\r') {
      if (c == '\r' && p + 1 < text.size() && text[p + 1] == '\n') ++p;
      lines.push_back({number++, current});
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  // Keeps a last line that lacks a line end. A text that does end with one adds no empty line
  // after it.
  if (!current.empty()) lines.push_back({number, current});
  return lines;
}

// Line ends are not counted as blanks, because the callers either work on lines already cut or
// must treat a line end separately.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

bool blankLine(const std::string& text) {
  for (char c : text) {
    if (!isBlank(c)) return false;
  }
  return true;
}

std::string withoutBlanks(const std::string& text, std::size_t from = 0) {
  std::string out;
  for (std::size_t i = from; i < text.size(); ++i) {
    if (!isBlank(text[i])) out.push_back(text[i]);
  }
  return out;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Two positive whole numbers separated by blanks, perhaps followed by more text: the counts a
// PHYLIP file begins with.
bool phylipCounts(const std::string& line, long long* ntax, long long* nchar) {
  std::istringstream in(line);
  std::string a, b;
  if (!(in >> a >> b)) return false;
  // Signs, decimal points and words such as "5x" are refused. At most nine digits pass, so
  // std::stoll cannot overflow. Zero passes here and is refused later by readPhylip. The outputs
  // are written only when both words are good, so a caller's starting values survive a failure.
  for (const std::string* t : {&a, &b}) {
    if (t->empty() || t->size() > 9) return false;
    for (char c : *t) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
  }
  *ntax = std::stoll(a);
  *nchar = std::stoll(b);
  return true;
}

// Builds the fatal messages of one file, each opening with its name and format. Both methods never
// return, so a parser can call them in the middle of a check and rely on the condition in the code
// that follows.
class Faults {
 public:
  Faults(const std::string& filename, const char* format)
      : prefix_(kOrigin + "the alignment " + filename + " (" + format + ")") {}
  [[noreturn]] void at(int line, const std::string& what) const {
    error(prefix_ + ", line " + std::to_string(line) + ": " + what);
  }
  [[noreturn]] void whole(const std::string& what) const { error(prefix_ + ": " + what); }

 private:
  std::string prefix_;
};

// One sequence as read: its characters without blanks, and the 1-based line that holds its name.
struct Record {
  std::string name;
  int line = 0;
  std::string sequence;
};

// The index counts from 0 and the message from 1, so index 0 is shown as record 1.
std::string recordText(std::size_t index, const Record& r) {
  return "record " + std::to_string(index + 1) + " (" + printable(r.name) + ", named on line " +
         std::to_string(r.line) + ")";
}

// A name and the characters after it on a PHYLIP or NEXUS line; a NEXUS name may be quoted,
// with '' for a quote inside it.
void splitNameLine(const std::string& text, bool quotes, std::string* name, std::string* rest) {
  std::size_t p = 0;
  while (p < text.size() && isBlank(text[p])) ++p;
  name->clear();
  // Reads 'a''b c'ACG as the name a'b c and the characters ACG: a doubled quote adds one quote and
  // reading goes on, a single one closes the name. No blank is needed after the closing quote.
  // Without a closing quote the name takes the rest of the line.
  if (quotes && p < text.size() && text[p] == '\'') {
    for (++p; p < text.size(); ++p) {
      if (text[p] == '\'') {
        if (p + 1 < text.size() && text[p + 1] == '\'') {
          name->push_back('\'');
          ++p;
          continue;
        }
        ++p;
        break;
      }
      name->push_back(text[p]);
    }
  } else {
    while (p < text.size() && !isBlank(text[p])) name->push_back(text[p++]);
  }
  *rest = withoutBlanks(text, p);
}

// Interleaved: the first block of ntax lines names the records, each later block of ntax lines
// continues them in the same order. True when that reading gives every record nchar characters.
bool readInterleaved(const std::vector<Line>& body, long long ntax, long long nchar,
                     std::vector<Record>* records) {
  // The caller has dropped blank lines and made sure that ntax is at least 1, so the division is
  // defined. A line count that is no multiple of ntax cannot be whole blocks.
  if (body.empty() || body.size() % static_cast<std::size_t>(ntax) != 0) return false;
  std::vector<Record> out(static_cast<std::size_t>(ntax));
  for (std::size_t k = 0; k < body.size(); ++k) {
    Record& r = out[k % static_cast<std::size_t>(ntax)];
    if (k < static_cast<std::size_t>(ntax)) {
      std::string rest;
      splitNameLine(body[k].text, false, &r.name, &rest);
      r.line = body[k].number;
      r.sequence = rest;
    } else {
      r.sequence += withoutBlanks(body[k].text);
    }
  }
  // The character count tells the two layouts apart: read this way, a sequential file usually has
  // names counted as characters and the lengths come out wrong. On failure `records` is left
  // untouched and nothing is reported, so the caller can try the other reading.
  for (const Record& r : out) {
    if (static_cast<long long>(r.sequence.size()) != nchar) return false;
  }
  *records = std::move(out);
  return true;
}

// Sequential: each record is a name and its characters, on as many lines as they take.
std::vector<Record> readSequential(const std::vector<Line>& body, long long ntax, long long nchar,
                                   const Faults& faults) {
  std::vector<Record> out;
  std::size_t k = 0;
  for (long long i = 0; i < ntax; ++i) {
    if (k >= body.size()) {
      faults.whole("the first line says " + std::to_string(ntax) + " sequences, but the file " +
                   "holds " + std::to_string(i));
    }
    Record r;
    splitNameLine(body[k].text, false, &r.name, &r.sequence);
    r.line = body[k].number;
    ++k;
    // Stops as soon as the record is full, so the next line is taken as a name.
    while (static_cast<long long>(r.sequence.size()) < nchar && k < body.size()) {
      const std::string more = withoutBlanks(body[k].text);
      // A line that would overshoot is left unread and the record stays short, which the check
      // below reports. With nchar = 6 and 3 characters so far, a line of 3 completes the record,
      // but a line of 4 ends it at 3.
      if (static_cast<long long>(r.sequence.size() + more.size()) > nchar) break;
      r.sequence += more;
      ++k;
    }
    if (static_cast<long long>(r.sequence.size()) != nchar) {
      faults.at(r.line, recordText(out.size(), r) + " has " + std::to_string(r.sequence.size()) +
                            " characters, expected " + std::to_string(nchar) +
                            " (the count on the first line)");
    }
    out.push_back(std::move(r));
  }
  // Every announced record is complete here, so a remaining line means that the first line's count
  // is too low or that there is stray text.
  if (k < body.size()) {
    faults.at(body[k].number,
              "text after the " + std::to_string(ntax) + " sequences the first line announces");
  }
  return out;
}

std::vector<Record> readPhylip(const std::string& filename, const std::string& text) {
  const Faults faults(filename, "PHYLIP");
  std::vector<Line> lines = linesOf(text);
  std::vector<Line> body;
  long long ntax = 0;
  long long nchar = 0;
  int countsLine = 0;
  for (const Line& l : lines) {
    if (blankLine(l.text)) continue;
    // Line numbers start at 1, so 0 means that the counts have not been met yet. If the line does
    // not parse, both counts stay 0 and the check after the loop reports it.
    if (countsLine == 0) {
      phylipCounts(l.text, &ntax, &nchar);
      countsLine = l.number;
    } else {
      body.push_back(l);
    }
  }
  if (ntax < 1 || nchar < 1) {
    faults.at(countsLine, "the counts of sequences and of characters must be 1 or more");
  }
  std::vector<Record> records;
  // The interleaved reading goes first because it fails silently. The sequential one ends in a
  // fatal message that names the faulty record, so it has to be the last attempt.
  if (readInterleaved(body, ntax, nchar, &records)) return records;
  return readSequential(body, ntax, nchar, faults);
}

// NEXUS text with its [comments] blanked out (line ends kept, so line numbers stay), quotes
// respected.
std::string withoutComments(const std::string& text) {
  std::string out = text;
  int depth = 0;
  bool quoted = false;
  for (char& c : out) {
    // An apostrophe inside a comment opens no quote, and a bracket inside a quoted name opens no
    // comment. A doubled quote flips the flag twice and so leaves the name quoted.
    if (depth == 0 && c == '\'') quoted = !quoted;
    if (quoted) continue;
    if (c == '[') ++depth;
    // Taken after an opening bracket raises the depth and before a closing one lowers it, so both
    // brackets are blanked too. Comments nest: all of "[a[b]c]" becomes blanks.
    const bool inComment = depth > 0;
    if (c == ']' && depth > 0) --depth;
    if (inComment && c != '\n' && c != '\r') c = ' ';
  }
  return out;
}

// The words of NEXUS commands: ';' and '=' are words of their own; quoted words keep blanks.
class NexusWords {
 public:
  explicit NexusWords(const std::string& text) : text_(text) {}
  // The next word (empty at the end of the text), and the line it begins on.
  std::string next(int* line = nullptr) {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) step();
    if (line) *line = line_;
    if (pos_ >= text_.size()) return std::string();
    // "NCHAR=12;" comes out as four words: NCHAR, =, 12 and ;. A quote starts a quoted word only
    // at the beginning of a word; further in it is an ordinary character.
    std::string word;
    const char c = text_[pos_];
    if (c == ';' || c == '=') {
      step();
      return std::string(1, c);
    }
    if (c == '\'') {
      for (step(); pos_ < text_.size(); step()) {
        if (text_[pos_] == '\'') {
          // Steps past the quote first, then looks at what follows: a second quote stands for one
          // quote in the word, anything else means that the word has ended.
          step();
          if (pos_ < text_.size() && text_[pos_] == '\'') {
            word.push_back('\'');
            continue;
          }
          break;
        }
        word.push_back(text_[pos_]);
      }
      return word;
    }
    while (pos_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[pos_])) &&
           text_[pos_] != ';' && text_[pos_] != '=') {
      word.push_back(text_[pos_]);
      step();
    }
    return word;
  }
  // The lines of the text from here up to the next ';' outside quotes, which is consumed.
  // False when the text ends first.
  bool linesToSemicolon(std::vector<Line>* lines) {
    // Starts with what is left of the present line, so a record on the same line as the MATRIX
    // word is read too, under the right number.
    Line current{line_, std::string()};
    bool quoted = false;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '\'') quoted = !quoted;
      if (c == ';' && !quoted) {
        step();
        lines->push_back(current);
        return true;
      }
      // A carriage return and line feed pair gives an extra empty line here, which readMatrix
      // skips as blank. The numbers stay right because step() counts the pair once.
      if (c == '\n' || c == '\r') {
        lines->push_back(current);
        step();
        current = Line{line_, std::string()};
        continue;
      }
      current.text.push_back(c);
      step();
    }
    return false;
  }
  int line() const { return line_; }

 private:
  // The only place where the position moves, so that line_ stays in step with it. Needs pos_
  // inside the text. A carriage return before a line feed is not counted, as the line feed will
  // be.
  void step() {
    const char c = text_[pos_++];
    if (c == '\n' || (c == '\r' && (pos_ >= text_.size() || text_[pos_] != '\n'))) ++line_;
  }
  // Held by reference, so the text must outlive this object.
  const std::string& text_;
  std::size_t pos_ = 0;
  int line_ = 1;
};

// What the commands before MATRIX have set. A count of -1 means not given: without NTAX the number
// of sequences is not checked, while a missing NCHAR is fatal. A matchchar of '\0' means that
// there is none.
struct NexusFormat {
  long long ntax = -1;
  long long nchar = -1;
  bool interleave = false;
  char matchchar = '\0';
};

// The words of one command up to its ';', as key or key=value pairs (keys lower case).
std::vector<std::pair<std::string, std::string>> commandPairs(NexusWords& words,
                                                              const Faults& faults) {
  // "DIMENSIONS NTAX=4 NCHAR=12;" gives (ntax, 4) and (nchar, 12), and a bare INTERLEAVE gives
  // (interleave, empty). The command word itself has already been read by the caller.
  std::vector<std::pair<std::string, std::string>> pairs;
  for (;;) {
    int line = 0;
    const std::string w = words.next(&line);
    if (w.empty()) faults.at(line, "the file ends inside a command (a ';' is missing)");
    if (w == ";") return pairs;
    if (w == "=") {
      // The value joins the pair of the word before the '=' and keeps its case. A ';' in its place
      // is refused, as taking it for a value would run on into the next command.
      const std::string value = words.next(&line);
      if (pairs.empty() || value.empty() || value == ";") faults.at(line, "'=' without a value");
      pairs.back().second = value;
      continue;
    }
    pairs.emplace_back(lower(w), std::string());
  }
}

long long countValue(const std::string& key, const std::string& value, int line,
                     const Faults& faults) {
  long long v = 0;
  for (char c : value) {
    // The size is tested before each further digit is added, so v never exceeds 10000000009 and
    // cannot overflow.
    if (!std::isdigit(static_cast<unsigned char>(c)) || v > 1000000000) {
      faults.at(line, key + " must be a whole number, not \"" + printable(value) + "\"");
    }
    v = v * 10 + (c - '0');
  }
  // An empty value never enters the loop and is caught here, together with zero.
  if (value.empty() || v < 1) faults.at(line, key + " must be 1 or more");
  return v;
}

std::vector<Record> readMatrix(NexusWords& words, const NexusFormat& format, int matrixLine,
                               const Faults& faults) {
  // NCHAR is needed before the first line is read, since it decides whether a line continues a
  // record or starts a new one.
  if (format.nchar < 0) faults.at(matrixLine, "MATRIX before DIMENSIONS NCHAR=...");
  std::vector<Line> lines;
  if (!words.linesToSemicolon(&lines)) faults.at(matrixLine, "the MATRIX does not end with ';'");
  std::vector<Record> records;
  std::map<std::string, std::size_t> byName;
  for (const Line& l : lines) {
    if (blankLine(l.text)) continue;
    // Not interleaved: a line continues the last record as long as it fits.
    if (!format.interleave && !records.empty()) {
      const std::string more = withoutBlanks(l.text);
      const std::size_t length = records.back().sequence.size();
      // A full record takes nothing more, so the next line must name a new one. With NCHAR=6 and 3
      // characters so far, "TTT" completes the record, while a line of 4 or more characters is
      // read as a name line.
      if (static_cast<long long>(length) < format.nchar &&
          static_cast<long long>(length + more.size()) <= format.nchar) {
        records.back().sequence += more;
        continue;
      }
    }
    std::string name;
    std::string rest;
    splitNameLine(l.text, true, &name, &rest);
    // The map holds indices because `records` moves its elements as it grows. In an interleaved
    // matrix each line is matched by its name, so later blocks may list the sequences in another
    // order.
    const auto found = byName.find(name);
    if (found != byName.end() && !format.interleave) {
      faults.at(l.number, "a second record named \"" + printable(name) +
                              "\" (the first is on line " +
                              std::to_string(records[found->second].line) +
                              "); an interleaved MATRIX needs INTERLEAVE in its FORMAT command");
    }
    if (found == byName.end()) {
      // Tested before the record is added, so the message points at the first line too many. Too
      // few sequences can only be found after the last line.
      if (format.ntax > 0 && static_cast<long long>(records.size()) == format.ntax) {
        faults.at(l.number,
                  "more sequences than NTAX=" + std::to_string(format.ntax) +
                      (format.interleave ? " (or a name that differs between blocks)" : ""));
      }
      byName.emplace(name, records.size());
      records.push_back(Record{name, l.number, rest});
    } else {
      records[found->second].sequence += rest;
    }
  }
  if (format.ntax > 0 && static_cast<long long>(records.size()) != format.ntax) {
    faults.at(matrixLine, "NTAX=" + std::to_string(format.ntax) + ", but the MATRIX holds " +
                              std::to_string(records.size()) + " sequences");
  }
  if (records.empty()) faults.at(matrixLine, "the MATRIX is empty");
  for (std::size_t i = 0; i < records.size(); ++i) {
    Record& r = records[i];
    if (static_cast<long long>(r.sequence.size()) != format.nchar) {
      faults.at(r.line,
                recordText(i, r) + " has " + std::to_string(r.sequence.size()) +
                    " characters, expected NCHAR=" + std::to_string(format.nchar) +
                    (format.interleave ? std::string()
                                       : std::string("; an interleaved MATRIX needs INTERLEAVE in "
                                                     "its FORMAT command")));
    }
    // The match character stands for the first sequence's character at the same position: with
    // '.', "..A." under "ACGT" becomes "ACAT". Record 0 is the reference and stays as it is. Both
    // lengths have been found equal to NCHAR by now, so j is in range for both.
    if (format.matchchar == '\0' || i == 0) continue;
    for (std::size_t j = 0; j < r.sequence.size(); ++j) {
      if (r.sequence[j] == format.matchchar) r.sequence[j] = records[0].sequence[j];
    }
  }
  return records;
}

// Declared ahead of its definition because readNexus calls it for DATATYPE=PROTEIN.
[[noreturn]] void proteinError(const std::string& filename, const std::string& where);

std::vector<Record> readNexus(const std::string& filename, const std::string& text) {
  const Faults faults(filename, "NEXUS");
  const std::string clean = withoutComments(text);
  NexusWords words(clean);
  words.next();  // #NEXUS
  for (;;) {
    int line = 0;
    const std::string w = lower(words.next(&line));
    if (w.empty()) break;
    // Other blocks are not parsed: their words are passed over one by one until the next "begin".
    if (w != "begin") continue;
    const std::string block = lower(words.next(&line));
    if (block != "data" && block != "characters") continue;
    NexusFormat format;
    for (;;) {
      int commandLine = 0;
      const std::string command = lower(words.next(&commandLine));
      if (command.empty() || command == "end" || command == "endblock") {
        faults.at(line, "the " + block + " block begun here holds no MATRIX");
      }
      if (command == ";") continue;
      if (command == "matrix") return readMatrix(words, format, commandLine, faults);
      // Reads every command up to its ';', even one that is then ignored, so that the next word is
      // again the start of a command.
      const auto pairs = commandPairs(words, faults);
      for (const auto& [key, value] : pairs) {
        if (command == "dimensions" && key == "ntax") {
          format.ntax = countValue("NTAX", value, commandLine, faults);
        } else if (command == "dimensions" && key == "nchar") {
          format.nchar = countValue("NCHAR", value, commandLine, faults);
        } else if (command == "format" && key == "interleave") {
          // INTERLEAVE alone or with "yes" turns it on; any other value, such as "no", turns it
          // off.
          format.interleave = value.empty() || lower(value) == "yes";
        } else if (command == "format" && key == "matchchar" && value.size() == 1) {
          format.matchchar = value[0];
        } else if (command == "format" && key == "datatype" && lower(value) == "protein") {
          proteinError(filename, "its FORMAT says DATATYPE=PROTEIN (line " +
                                     std::to_string(commandLine) + ")");
        }
      }
    }
  }
  faults.whole("no DATA or CHARACTERS block with a MATRIX");
}

// The line of each FASTA record's header, found as the reader finds records: a '>' that begins
// a line, or the first one after the blanks at the start of the file.
std::vector<int> fastaNameLines(const std::string& text) {
  std::vector<int> out;
  std::size_t p = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  int line = 1;
  bool atLineStart = true;
  for (; p < text.size(); ++p) {
    const char c = text[p];
    if (c == '>' && atLineStart) out.push_back(line);
    const bool lineEnd = c == '\n' || c == '\r';
    if (c == '\n' || (c == '\r' && (p + 1 >= text.size() || text[p + 1] != '\n'))) ++line;
    // Before the first record, blanks keep the start of the file a line start.
    atLineStart = lineEnd || (out.empty() && atLineStart && isBlank(c));
  }
  return out;
}

[[noreturn]] void proteinError(const std::string& filename, const std::string& where) {
  error(kOrigin + "the alignment " + filename + " looks like a protein alignment (" + where +
        "): the program reads protein-coding DNA, so give the nucleotide sequences, aligned by "
        "codon");
}

// Fatal when amino-acid letters that are no nucleotide code make up 5% or more of the letters.
void checkNotProtein(const std::string& filename, const AlignmentRecords& a) {
  long long letters = 0;
  long long aminoAcids = 0;
  int firstRecord = -1;
  std::size_t firstPlace = 0;
  for (int i = 0; i < a.dna.n; ++i) {
    const std::string& s = a.dna.sequence[i];
    for (std::size_t j = 0; j < s.size(); ++j) {
      // Gaps, digits and signs such as '?' or '*' are not letters and count on neither side of the
      // ratio.
      if (!std::isalpha(static_cast<unsigned char>(s[j]))) continue;
      ++letters;
      if (std::strchr(kAminoAcidOnly, s[j]) == nullptr) continue;
      ++aminoAcids;
      // Only the first such letter is kept, to give the message a place to point at.
      if (firstRecord < 0) {
        firstRecord = i;
        firstPlace = j;
      }
    }
  }
  // The 5% test in whole numbers: 4 of 100 letters give 80 < 100 and pass, 5 give 100 and are
  // fatal. The test for zero is needed as well, since a file without letters would otherwise go on
  // with firstRecord still -1.
  if (aminoAcids == 0 || aminoAcids * 20 < letters) return;
  proteinError(filename, "'" + printable(std::string(1, a.dna.sequence[firstRecord][firstPlace])) +
                             "', an amino acid and no nucleotide, at character " +
                             std::to_string(firstPlace + 1) + " of sequence " +
                             std::to_string(firstRecord + 1) + " (" +
                             printable(a.dna.label[firstRecord]) + ", line " +
                             std::to_string(a.nameLine[firstRecord]) + ")");
}

void checkDistinctNames(const std::string& filename, const AlignmentRecords& a) {
  std::map<std::string, int> first;
  for (int i = 0; i < a.dna.n; ++i) {
    // When the name is already there, emplace changes nothing and `it` points at the earlier
    // sequence, which the message names first. Names are compared exactly, including case.
    const auto [it, fresh] = first.emplace(a.dna.label[i], i);
    if (fresh) continue;
    error(kOrigin + "the alignment " + filename + " holds two sequences named \"" +
          printable(a.dna.label[i]) + "\" (sequences " + std::to_string(it->second + 1) + " and " +
          std::to_string(i + 1) + ", on lines " + std::to_string(a.nameLine[it->second]) + " and " +
          std::to_string(a.nameLine[i]) +
          "): give each sequence a name of its own, or remove the copy");
  }
}

}  // namespace

const char* formatName(AlignmentFormat format) {
  switch (format) {
    case AlignmentFormat::Phylip:
      return "PHYLIP";
    case AlignmentFormat::Nexus:
      return "NEXUS";
    case AlignmentFormat::Fasta:
      break;
  }
  return "FASTA";
}

AlignmentFormat alignmentFormat(const std::string& filename) {
  std::ifstream in(filename.c_str(), std::ios::binary);
  // The first 4096 bytes are enough, as only the first line that is not blank decides. The string
  // is then cut to the bytes actually read, so a short file leaves no padding behind.
  std::string head(4096, '\0');
  in.read(&head[0], static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  for (const Line& l : linesOf(head)) {
    if (blankLine(l.text)) continue;
    // Blanks are removed before the comparison, so indentation before #NEXUS does no harm.
    const std::string start = withoutBlanks(l.text).substr(0, 6);
    if (lower(start) == "#nexus") return AlignmentFormat::Nexus;
    long long ntax = 0;
    long long nchar = 0;
    if (phylipCounts(l.text, &ntax, &nchar)) return AlignmentFormat::Phylip;
    break;
  }
  // FASTA is what remains when neither other format is recognised, and so also the answer for an
  // empty file or one that cannot be opened.
  return AlignmentFormat::Fasta;
}

AlignmentRecords readAlignmentFile(const std::string& filename) {
  AlignmentRecords a;
  a.format = alignmentFormat(filename);
  if (a.format == AlignmentFormat::Fasta) {
    a.dna.readFASTA(filename.c_str());
    // Without records there is nothing to check, so the caller gets the empty result and has to
    // test n itself.
    if (a.dna.n == 0) return a;
    a.nameLine = fastaNameLines(wholeFile(filename));
    // The checks below index nameLine by record, so it must hold exactly n entries. Should the two
    // passes disagree, surplus lines are dropped and missing ones become 0.
    a.nameLine.resize(static_cast<std::size_t>(a.dna.n), 0);
  } else {
    const std::string text = wholeFile(filename);
    const std::vector<Record> records = a.format == AlignmentFormat::Phylip
                                            ? readPhylip(filename, text)
                                            : readNexus(filename, text);
    a.dna.n = static_cast<int>(records.size());
    // The first record exists, because both readers end in a fatal error rather than return an
    // empty list. Its length holds for every record, as they have compared each one with the
    // announced count.
    a.dna.lseq = static_cast<int>(records[0].sequence.size());
    for (const Record& r : records) {
      a.dna.label.push_back(r.name);
      a.dna.sequence.push_back(r.sequence);
      a.nameLine.push_back(r.line);
    }
  }
  checkDistinctNames(filename, a);
  checkNotProtein(filename, a);
  return a;
}

std::vector<std::string> identicalSequenceWarnings(const std::string& filename,
                                                   const AlignmentRecords& a) {
  std::vector<std::string> out;
  std::map<std::string, int> first;
  int repeats = 0;
  for (int i = 0; i < a.dna.n; ++i) {
    // The map keeps the earliest copy of each sequence, so three identical sequences 1, 2 and 3
    // are reported as 1 and 2, then 1 and 3. The comparison is exact: a difference in case or in
    // gaps makes two sequences distinct.
    const auto [it, fresh] = first.emplace(a.dna.sequence[i], i);
    if (fresh) continue;
    if (++repeats > kMostIdenticalShown) continue;
    const int j = it->second;
    out.push_back(kOrigin + "sequences " + std::to_string(j + 1) + " (" +
                  printable(a.dna.label[j]) + ", line " + std::to_string(a.nameLine[j]) + ") and " +
                  std::to_string(i + 1) + " (" + printable(a.dna.label[i]) + ", line " +
                  std::to_string(a.nameLine[i]) + ") of " + filename +
                  " are identical: allowed (identical haplotypes), but check that one is not "
                  "a copy by mistake");
  }
  // With 5 repeats, three are described one by one and this line reports the other 2.
  if (repeats > kMostIdenticalShown) {
    out.push_back(kOrigin + std::to_string(repeats - kMostIdenticalShown) + " more sequences of " +
                  filename + " repeat an earlier one");
  }
  return out;
}
