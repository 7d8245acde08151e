// Reading the data file of a run: the key lines of its header and its records, one by one.
#include "summary/data_file_reader.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "foundation/bounded_input.h"
#include "foundation/codon_counts.h"
#include "sampler/data_file_format.h"
#include "summary/number_text.h"
#include "summary/text_fields.h"

// Parses a run's data file in two stages: readDataHeader consumes text lines up to the '*' line,
// then DataRecords takes the rest of the same stream as tab-terminated numbers. TabTokens does the
// buffering and number parsing for that second stage, and both the start record and the later
// records draw from one instance, so each read must consume exactly its own values or the
// following ones shift. readStart has to come first, then next is called repeatedly with the
// number of iterations read so far. Failures come back as a result value with a message in `why`,
// and the outputs may then be partly filled.
constexpr size_t kChunk = 1 << 20;
// No value of a record is anywhere near this long.
constexpr size_t kLongestValue = 16 * kChunk;

// Tab-terminated numbers read in large chunks from the rest of a stream.
class TabTokens {
 public:
  // The extra byte pays for the one that next() leaves unused on each read, so the first read asks
  // for a full kChunk. The stream is held by reference and must outlive this object.
  explicit TabTokens(std::istream& in) : in_(in), buffer_(kChunk + 1) {}

  // 1 with the next value, 0 at the end of the stream, -1 for a value that is no number
  // (`bad` holds its text) or an unterminated last value (`bad` is empty).
  int next(double* value, std::string* bad) {
    // Each pass either cuts one value from the buffer or refills it and looks again. A value split
    // across two chunks is handled by the refill, which carries its first part to the front.
    for (;;) {
      char* tab = static_cast<char*>(std::memchr(buffer_.data() + pos_, '\t', size_ - pos_));
      if (tab != nullptr) {
        // The tab is overwritten with a NUL because strtod needs a terminated string; without it,
        // parsing could run past the end of this value.
        char* start = buffer_.data() + pos_;
        *tab = '\0';
        char* end = nullptr;
        // strtod skips leading white space and reports no error for an empty string (end == start
        // == tab), so both cases are caught here by hand.
        const bool blank = start == tab || std::isspace(static_cast<unsigned char>(*start));
        *value = std::strtod(start, &end);
        // The position moves past the tab before the value is judged, so a bad value is consumed
        // too.
        pos_ = static_cast<size_t>(tab - buffer_.data()) + 1;
        // end must land on the former tab: for "1.5x" strtod stops at the x, and the value is
        // rejected although 1.5 was read.
        if (blank || end != tab) {
          *bad = std::string(start, tab);
          return -1;
        }
        return 1;
      }
      const size_t left = size_ - pos_;
      // No tab is left and the stream is exhausted. Zero remaining bytes is a clean end; remaining
      // bytes are a value whose tab was never written, which counts as cut even if its digits look
      // complete.
      if (ended_) {
        bad->clear();
        return left == 0 ? 0 : -1;
      }
      // Growing once the unfinished value fills more than half the buffer keeps at least about
      // half of it free for the read below. The size goes from about 1 MiB through 2, 4 and 8 to
      // 16 MiB, where the next request to grow is refused; more than 8 MiB are pending by then, so
      // the 40 characters quoted exist.
      if (left * 2 > buffer_.size()) {
        // One value longer than any number: the file is no data file of the sampler.
        if (buffer_.size() >= kLongestValue) {
          *bad = std::string(buffer_.data() + pos_, 40) + "...";
          return -1;
        }
        buffer_.resize(buffer_.size() * 2);
      }
      // memmove, not memcpy, because the source and the destination can overlap.
      std::memmove(buffer_.data(), buffer_.data() + pos_, left);
      size_ = left;
      pos_ = 0;
      // The request is never for zero bytes, thanks to the growth step above, so a count of zero
      // really means that the stream gave nothing more.
      in_.read(buffer_.data() + size_, static_cast<std::streamsize>(buffer_.size() - 1 - size_));
      const std::streamsize got = in_.gcount();
      // A short read does not end the input: its bytes are searched first, and the next refill
      // then gets zero and sets the flag.
      if (got <= 0) ended_ = true;
      size_ += static_cast<size_t>(got);
    }
  }

 private:
  std::istream& in_;
  std::vector<char> buffer_;
  size_t pos_ = 0;
  size_t size_ = 0;
  bool ended_ = false;
};

namespace {

// sizeof counts the terminating NUL, hence the minus one. This needs kKeySeparator to be an array;
// for a pointer it would give the pointer's size.
constexpr size_t kSeparatorLength = sizeof(datafile::kKeySeparator) - 1;

// Reads the next chain value; false with a message when there is none or it is no number.
bool chainValue(TabTokens& tokens, const std::string& path, const char* what, double* value,
                std::string* why) {
  std::string bad;
  const int got = tokens.next(value, &bad);
  if (got == 1) return true;
  // An end of stream and an unterminated last value share one message, since both mean that the
  // file stops inside the starting state.
  if (got == 0 || bad.empty()) {
    *why = path + ": truncated data file: the starting state ends before its " + what;
    return false;
  }
  *why = path + ": \"" + bad + "\" in the chain is no number";
  return false;
}

bool chainInteger(TabTokens& tokens, const std::string& path, const char* what, int* value,
                  std::string* why) {
  double x;
  if (!chainValue(tokens, path, what, &x, why)) return false;
  // NaN fails the first test because it equals nothing, and infinity fails the second. The limit
  // of 2e9 lies below the largest 32-bit int, 2147483647, so the cast that follows is defined.
  if (x != std::floor(x) || std::fabs(x) > 2e9) {
    *why = path + ": the " + what + " of the starting state (" + shortNumber(x) + ") is no integer";
    return false;
  }
  *value = static_cast<int>(x);
  return true;
}

}  // namespace

// Collects the key lines in a local map first and interprets them after the '*' line is found, so
// the order of the keys in the file does not matter. The codon frequencies are appended to
// header->pi, so the caller must pass a header whose pi is empty. The path is used for messages
// here and is not stored in the header.
bool readDataHeader(std::istream& in, const std::string& path, RunHeader* header,
                    std::string* why) {
  std::map<std::string, std::string> keys;
  std::string line;
  bool marker = false;
  bool tooLong = false;
  // The loop also stops at the end of the file and at an overlong line; `marker` and `tooLong`
  // tell these apart afterwards.
  while (getBoundedLine(in, line, kLongestLine, &tooLong)) {
    stripReturn(line);
    if (line == datafile::kHeaderEnd) {
      marker = true;
      break;
    }
    // The split is at the first separator, so a value may itself contain the separator. A key that
    // occurs twice keeps its last value.
    const size_t eq = line.find(datafile::kKeySeparator);
    if (eq == std::string::npos) {
      *why = path + ": data file header line \"" + line + "\" is not of the form key = value";
      return false;
    }
    keys[line.substr(0, eq)] = line.substr(eq + kSeparatorLength);
  }
  if (tooLong) {
    *why = path + ": a line of the data file header is longer than " + megabytesText(kLongestLine) +
           ": this is no data file of the sampler";
    return false;
  }
  if (!marker) {
    *why = path + ": truncated data file: the header has no '*' line";
    return false;
  }
  // Looks up a required key and parses it, writing the message itself, so the calls below can be
  // chained with || and stop at the first failure.
  auto integer = [&](const char* key, long long* value) {
    auto it = keys.find(key);
    if (it == keys.end()) {
      *why = path + ": the data file header has no " + key;
      return false;
    }
    if (!parseInteger(it->second, value)) {
      *why = path + ": " + key + " = " + it->second + " in the data file header is no integer";
      return false;
    }
    return true;
  };
  long long n, L, niter, maxCodon;
  if (!integer(datafile::kSequences, &n) || !integer(datafile::kCodons, &L) ||
      !integer(datafile::kIterations, &niter) || !integer(datafile::kCodonStates, &maxCodon)) {
    return false;
  }
  // The sizes are checked as long long, before n, L and maxCodon are narrowed to int further down.
  if (n < 1 || L < 1 || niter < 0 ||
      (maxCodon != kSenseCodons && maxCodon != kCodonStatesWithIndel) || n > kMaxRunSize ||
      L > kMaxRunSize) {
    *why = path + ": the data file header holds impossible sizes (n = " + std::to_string(n) +
           ", L = " + std::to_string(L) + ", niter = " + std::to_string(niter) +
           ", maxCodon = " + std::to_string(maxCodon) + ")";
    return false;
  }
  auto pi = keys.find(datafile::kFrequencies);
  if (pi == keys.end()) {
    *why = path + ": the data file header has no pi";
    return false;
  }
  size_t from = 0;
  const std::string& list = pi->second;
  // With "0.5,0.5" and a comma as separator, the size is 7: the first item ends at 3, the second
  // starts at 4 and ends at 7, and `from` becomes 8, which ends the loop. Using <= rather than <
  // means that a list ending in a separator still has its empty last item parsed.
  while (from <= list.size()) {
    size_t comma = list.find(datafile::kListSeparator, from);
    if (comma == std::string::npos) comma = list.size();
    double x;
    if (!parseDouble(list.substr(from, comma - from), &x)) {
      *why = path + ": pi in the data file header is not a list of numbers";
      return false;
    }
    // Written as a negated range so that NaN, for which both comparisons are false, is rejected as
    // well.
    if (!(x >= 0 && x <= 1)) {
      *why = path + ": pi in the data file header holds " + valueWord(x) +
             " (codon frequencies are numbers from 0 to 1)";
      return false;
    }
    header->pi.push_back(x);
    from = comma + std::strlen(datafile::kListSeparator);
  }
  if (static_cast<long long>(header->pi.size()) != maxCodon) {
    *why = path + ": pi in the data file header has " + std::to_string(header->pi.size()) +
           " entries, maxCodon is " + std::to_string(maxCodon);
    return false;
  }
  header->n = static_cast<int>(n);
  header->L = static_cast<int>(L);
  header->lastIteration = niter;
  header->maxCodon = static_cast<int>(maxCodon);
  header->fasta = keys.count(datafile::kAlignment) ? keys[datafile::kAlignment] : "";
  // Copied before the lookup of the prior parameters below, where operator[] adds an empty entry
  // to the local map if the key is absent; header->keys therefore holds just what the file had.
  header->keys = keys;
  header->omegaModel = keys.count(datafile::kOmegaModel) ? keys[datafile::kOmegaModel] : "";
  header->rhoModel = keys.count(datafile::kRhoModel) ? keys[datafile::kRhoModel] : "";
  // Keys of newer runs; a file without them reads as before.
  long long code;
  if (keys.count(datafile::kOmegaPrior) && parseInteger(keys[datafile::kOmegaPrior], &code)) {
    header->omegaPrior = static_cast<int>(code);
    // An absent parameter key gives an empty string here, and omegaPriorParam then keeps its
    // previous values.
    const std::string& pair = keys[datafile::kOmegaPriorParam];
    const size_t comma = pair.find(datafile::kListSeparator);
    if (comma != std::string::npos) {
      parseDouble(pair.substr(0, comma), &header->omegaPriorParam[0]);
      parseDouble(pair.substr(comma + std::strlen(datafile::kListSeparator)),
                  &header->omegaPriorParam[1]);
    }
  }
  long long tuned;
  // A tuning length that is missing, no integer, zero or negative leaves tunedIterations as it
  // was.
  if (keys.count(datafile::kTune) && parseInteger(keys[datafile::kTune], &tuned) && tuned > 0) {
    header->tunedIterations = tuned;
  }
  // Absent is accepted, but an unknown mode is an error rather than a fallback to the default.
  auto mode = keys.find(datafile::kLikelihood);
  if (mode != keys.end()) {
    if (mode->second != datafile::kExact && mode->second != datafile::kFast) {
      *why = path + ": likelihood = " + mode->second +
             " in the data file header is neither exact nor fast";
      return false;
    }
    header->likelihood = mode->second;
  }
  return true;
}

std::string swapRecordPlace(const std::string& path, long long t) {
  return path + ": the swap record before the move of iteration " + std::to_string(t);
}

// `in` must stand just after the '*' line, where readDataHeader leaves it. Because TabTokens reads
// ahead in chunks, nothing else should read from the stream afterwards. The header is kept by
// reference and must outlive this object.
DataRecords::DataRecords(std::istream& in, const RunHeader& header)
    : header_(header), tokens_(new TabTokens(in)) {}

// Defined here, where TabTokens is a complete type, because unique_ptr needs that to delete it;
// the header only declares the class.
DataRecords::~DataRecords() = default;

// The values come in the order of the kStart... positions (sampler/data_file_format.h).
bool DataRecords::readStart(StartRecord* s, std::string* why) {
  TabTokens& tokens = *tokens_;
  const RunHeader& h = header_;
  // Messages use the path stored in the header, so the caller must have set it; readDataHeader
  // does not.
  const std::string& path = h.path;
  int moveType, accepted, nblocks, nrblocks;
  double alpha;
  // The || chain fixes the reading order, left to right, and stops at the first failure with its
  // message in `why`.
  if (!chainInteger(tokens, path, "move type", &moveType, why) ||
      !chainInteger(tokens, path, "accepted flag", &accepted, why) ||
      !chainValue(tokens, path, "likelihood", &s->likelihood, why) ||
      !chainValue(tokens, path, "alpha", &alpha, why) ||
      !chainInteger(tokens, path, "nblocks", &nblocks, why) ||
      !chainInteger(tokens, path, "nrblocks", &nrblocks, why) ||
      !chainValue(tokens, path, "mu", &s->mu, why) ||
      !chainValue(tokens, path, "kappa", &s->kappa, why) ||
      !chainValue(tokens, path, "phi", &s->phi, why)) {
    return false;
  }
  if (moveType != MOVE_START || accepted != 1) {
    *why = path + ": the chain does not begin with a start record (move type " +
           std::to_string(moveType) + ")";
    return false;
  }
  // L codons have L - 1 intervals between them. One codon therefore must have no rho block, and
  // more than one must have between 1 and L - 1: for L = 5, 1 to 4.
  if (nblocks < 1 || nblocks > h.L || nrblocks < 0 || nrblocks > h.L - 1 ||
      (nrblocks == 0) != (h.L == 1)) {
    *why = path + ": the starting state has " + std::to_string(nblocks) + " omega and " +
           std::to_string(nrblocks) + " rho blocks for " + std::to_string(h.L) + " codons";
    return false;
  }
  // A constant model has one block, an independent model one per codon or interval: a header
  // L that disagrees shows here.
  auto blocksOfModel = [&](const std::string& model, int blocks, int units, const char* kind) {
    // For other model names the expected count is the count found, so they pass. With L = 300, an
    // independent omega model needs 300 blocks and an independent rho model 299; `units` is 0 for
    // rho when L is 1, and no check applies.
    const int expected = model == "constant" ? 1 : model == "independent" ? units : blocks;
    if (units < 1 || blocks == expected) return true;
    *why = path + ": the starting state has " + std::to_string(blocks) + " " + kind +
           " blocks, but the " + model + " " + kind + " model over the L = " + std::to_string(h.L) +
           " codons of the header has " + std::to_string(expected);
    return false;
  };
  if (!blocksOfModel(h.omegaModel, nblocks, h.L, "omega") ||
      !blocksOfModel(h.rhoModel, nrblocks, h.L - 1, "rho")) {
    return false;
  }
  s->moveType = moveType;
  s->accepted = true;
  s->alpha = alpha;
  s->nblocks = nblocks;
  s->nrblocks = nrblocks;
  int start;
  double x;
  // The four lists carry no lengths of their own: the counts checked above say where each ends.
  // Values are appended, so the record must arrive with empty lists.
  for (int k = 0; k < nblocks; ++k) {
    if (!chainInteger(tokens, path, "omega block starts", &start, why)) return false;
    s->oBlockStart.push_back(start);
  }
  for (int k = 0; k < nblocks; ++k) {
    if (!chainValue(tokens, path, "omega values", &x, why)) return false;
    s->omega.push_back(x);
  }
  for (int k = 0; k < nrblocks; ++k) {
    if (!chainInteger(tokens, path, "rho block starts", &start, why)) return false;
    s->rBlockStart.push_back(start);
  }
  for (int k = 0; k < nrblocks; ++k) {
    if (!chainValue(tokens, path, "rho values", &x, why)) return false;
    s->rho.push_back(x);
  }
  return true;
}

// The rest of a swap record whose first values are `v`: mu, kappa, phi and the block lists,
// read as a starting state that replaces the chain's state before iteration `t` moves.
bool DataRecords::readSwap(const double* v, long long t, StartRecord* swap, std::string* why) {
  TabTokens& tokens = *tokens_;
  const RunHeader& h = header_;
  const std::string where = swapRecordPlace(h.path, t);
  // Tests range and wholeness before any cast to int. NaN fails the floor comparison, and infinity
  // fails the upper bound.
  const auto whole = [](double x, int low, int high) {
    return x == std::floor(x) && x >= low && x <= high;
  };
  // `v` was filled by next() as if it were a move record, but a swap record is laid out like a
  // start record, so it is indexed by the kStart... positions. The stream already stands at mu.
  const double blocks = v[datafile::kStartBlocks];
  const double rhoBlocks = v[datafile::kStartRhoBlocks];
  if (!whole(blocks, 1, h.L) || !whole(rhoBlocks, 0, h.L > 1 ? h.L - 1 : 0)) {
    *why = where + " has " + shortNumber(blocks) + " omega and " + shortNumber(rhoBlocks) +
           " rho blocks for " + std::to_string(h.L) + " codons";
    return false;
  }
  StartRecord& s = *swap;
  s.likelihood = v[datafile::kStartLikelihood];
  const int nblocks = static_cast<int>(blocks);
  const int nrblocks = static_cast<int>(rhoBlocks);
  double x;
  std::string bad;
  // The token reader leaves `bad` empty at the end of the stream and for an unterminated value,
  // and both are reported as an incomplete record.
  const auto next = [&](double* value) {
    if (tokens.next(value, &bad) == 1) return true;
    *why = bad.empty() ? where + " is incomplete" : where + " holds \"" + bad + "\", no number";
    return false;
  };
  if (!next(&s.mu) || !next(&s.kappa) || !next(&s.phi)) return false;
  for (int k = 0; k < nblocks; ++k) {
    if (!next(&x)) return false;
    // Block starts count from 0, so for L = 300 a codon start runs from 0 to 299 and, below, an
    // interval start from 0 to 298.
    if (!whole(x, 0, h.L - 1)) {
      *why = where + " has the omega block start " + shortNumber(x);
      return false;
    }
    s.oBlockStart.push_back(static_cast<int>(x));
  }
  for (int k = 0; k < nblocks; ++k) {
    if (!next(&x)) return false;
    s.omega.push_back(x);
  }
  for (int k = 0; k < nrblocks; ++k) {
    if (!next(&x)) return false;
    if (!whole(x, 0, h.L - 2)) {
      *why = where + " has the rho block start " + shortNumber(x);
      return false;
    }
    s.rBlockStart.push_back(static_cast<int>(x));
  }
  for (int k = 0; k < nrblocks; ++k) {
    if (!next(&x)) return false;
    s.rho.push_back(x);
  }
  // The record is labelled as an accepted start record, so the caller can treat it like the result
  // of readStart.
  s.nblocks = nblocks;
  s.nrblocks = nrblocks;
  s.moveType = MOVE_START;
  s.accepted = true;
  return true;
}

// `done` counts move records, not calls: after Next::Swap the caller calls again with the same
// `done` to get the move of that iteration.
DataRecords::Next DataRecords::next(long long done, MoveRecord* r, StartRecord* swap,
                                    std::string* why) {
  using datafile::kMoveFields;
  TabTokens& tokens = *tokens_;
  const std::string& path = header_.path;
  const long long niter = header_.lastIteration;
  const long long i = done;
  double v[kMoveFields];
  std::string bad;
  int got = 1;
  int k = 0;
  // k counts the reads attempted, including the failed one. A stream that ends right at a record
  // boundary thus gives got == 0 with k == 1, while k > 1 means that the record was cut.
  for (; k < kMoveFields && got == 1; ++k) got = tokens.next(&v[k], &bad);
  if (got == 0 && k == 1) {
    if (i < niter) {
      *why = path + ": truncated data file: the chain holds " + std::to_string(i) + " of " +
             std::to_string(niter) + " iterations";
      return Next::Bad;
    }
    return Next::End;
  }
  if (got != 1) {
    if (!bad.empty()) {
      *why = path + ": \"" + bad + "\" in the record of iteration " + std::to_string(i + 1) +
             " is no number";
    } else {
      *why = path + ": truncated data file: the record of iteration " + std::to_string(i + 1) +
             " is incomplete (the chain holds " + std::to_string(i) + " of " +
             std::to_string(niter) + " iterations)";
    }
    return Next::Bad;
  }
  // Checked before the record type, so a swap record after the last iteration is refused as well.
  if (i >= niter) {
    *why = path + ": the chain holds more records than niter = " + std::to_string(niter);
    return Next::Bad;
  }
  const double type = v[datafile::kMoveType];
  const double accepted = v[datafile::kMoveAccepted];
  // Infinity passes the floor test here and NaN does not; the magnitude is dealt with where the
  // type is cast.
  if (type != std::floor(type) || (accepted != 0 && accepted != 1)) {
    *why = path + ": the record of iteration " + std::to_string(i + 1) + " has move type " +
           shortNumber(type) + " and accepted flag " + shortNumber(accepted);
    return Next::Bad;
  }
  if (type == kSwapRecord && accepted == 1) {
    // A swap of heated chains gave the cold chain another state: the whole state follows, and
    // then the record of the iteration's move.
    return readSwap(v, i + 1, swap, why) ? Next::Swap : Next::Bad;
  }
  // Casting a double beyond the range of int is undefined, so a huge type such as 5e9 becomes -1.
  // It is not rejected here.
  r->moveType = std::fabs(type) < 1e6 ? static_cast<int>(type) : -1;
  r->accepted = accepted == 1;
  r->param0 = v[datafile::kMoveParam0];
  r->param1 = v[datafile::kMoveParam1];
  r->likelihood = v[datafile::kMoveLikelihood];
  r->alpha = v[datafile::kMoveAlpha];
  // Some move types carry extra values, which must be consumed now or the next record would start
  // in the middle of this one. For other types r->inserted is left untouched and may hold values
  // of an earlier record.
  if (carriesInsertedValues(r->moveType)) {
    for (int e = 0; e < datafile::kInsertedFields; ++e) {
      if (tokens.next(&r->inserted[e], &bad) != 1) {
        *why = bad.empty() ? path + ": truncated data file: the record of iteration " +
                                 std::to_string(i + 1) + " is incomplete (the chain holds " +
                                 std::to_string(i) + " of " + std::to_string(niter) + " iterations)"
                           : path + ": \"" + bad + "\" in the record of iteration " +
                                 std::to_string(i + 1) + " is no number";
        return Next::Bad;
      }
    }
  }
  return Next::Move;
}
