// Whether two runs are the same chain, and whether two FASTA names name the same file.
#include "summary/run_identity.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "sampler/data_file_format.h"

namespace {

// Read size of sameRest: 65536 bytes a step, so that long runs are compared without holding either
// file in memory.
constexpr size_t kCompareChunk = 1 << 16;

// Positions both streams after the data file header; false when either has none.
bool skipHeader(std::istream& in) {
  std::string line;
  while (std::getline(in, line)) {
    // The streams are binary, so a CRLF line end leaves its CR on the line, and the marker would
    // not match with it.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == datafile::kHeaderEnd) return true;
  }
  return false;
}

bool sameRest(std::istream& a, std::istream& b) {
  std::vector<char> x(kCompareChunk), y(kCompareChunk);
  for (;;) {
    a.read(x.data(), static_cast<std::streamsize>(x.size()));
    b.read(y.data(), static_cast<std::streamsize>(y.size()));
    const std::streamsize n = a.gcount();
    // Unequal counts mean that one file ended before the other. Two empty reads mean that both
    // ended together after equal chunks.
    if (n != b.gcount()) return false;
    if (n == 0) return true;
    if (!std::equal(x.begin(), x.begin() + n, y.begin())) return false;
  }
}

}  // namespace

bool sameChain(const RunHeader& a, const RunHeader& b) {
  if (a.kind != b.kind || a.L != b.L) return false;
  if (a.kind == RunKind::DataFile) {
    // Copies, because the timing keys are taken out before comparing: the same chain run twice
    // takes different times.
    auto ka = a.keys, kb = b.keys;
    for (const char* timing : {datafile::kMemoryTime, datafile::kComputeTime}) {
      ka.erase(timing);
      kb.erase(timing);
    }
    if (ka != kb) return false;
  } else if (a.rowIteration != b.rowIteration) {
    return false;
  }
  std::ifstream fa(a.path, std::ios::binary), fb(b.path, std::ios::binary);
  if (!fa || !fb) return false;
  if (a.kind == RunKind::DataFile && (!skipHeader(fa) || !skipHeader(fb))) return false;
  return sameRest(fa, fb);
}

bool sameRunStates(const StateSeries& a, const StateSeries& b) {
  // The tolerance scales with the larger value: 2.0000 and 2.0001 differ by 0.0001, within about
  // 0.0002, and pass. Zero matches only zero, and a NaN matches nothing.
  const auto close = [](double x, double y) {
    return std::fabs(x - y) <= 1e-4 * std::max(std::fabs(x), std::fabs(y));
  };
  std::size_t i = 0;
  std::size_t j = 0;
  bool afterStart = false;
  // A merge walk, which needs the iterations of both series in rising order: 0, 10, 20 and 0, 4,
  // 20 are compared at 0 and 20. With no shared iteration the answer is false.
  while (i < a.iteration.size() && j < b.iteration.size()) {
    if (a.iteration[i] < b.iteration[j]) {
      ++i;
    } else if (b.iteration[j] < a.iteration[i]) {
      ++j;
    } else {
      for (int s : {kMu, kKappa}) {
        if (!close(a.scalars[s][i], b.scalars[s][j])) return false;
      }
      // Only a state that has moved from the start tells two chains apart.
      afterStart =
          afterStart || (a.iteration[i] > 0 && (a.scalars[kMu][i] != a.scalars[kMu][0] ||
                                                a.scalars[kKappa][i] != a.scalars[kKappa][0]));
      ++i;
      ++j;
    }
  }
  return afterStart;
}

bool sameFileName(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  if (a == b) return true;
  if (a.empty() || b.empty()) return false;
  // The error_code overloads turn a file system failure into false instead of an exception.
  std::error_code error;
  const fs::path pa = fs::absolute(a, error).lexically_normal();
  if (error) return false;
  const fs::path pb = fs::absolute(b, error).lexically_normal();
  if (error) return false;
  if (pa == pb) return true;
  return fs::equivalent(pa, pb, error) && !error;
}
