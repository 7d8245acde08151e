// The label table both option readers share.
#include "config/option_registry.h"

#include <algorithm>
#include <utility>

namespace {

// Keeps the table of option labels and answers exact and approximate lookups in it. Registration
// checks the destination against the type code, then stores the entry in a map under its
// lower-case label, while a separate list remembers the order of first registration. Listing and
// misspelling search walk that list and fetch from the map, which relies on each listed key being
// present in the map.
template <class T>
bool holdsNonNull(const OptionDestination& destination) {
  const T* pointer = std::get_if<T>(&destination);
  return pointer != nullptr && *pointer != nullptr;
}

// Edits (insertions, deletions, substitutions, swaps of neighbours) between two texts.
int editDistance(const std::string& a, const std::string& b) {
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  // d[i][j] is the distance between the first i characters of `a` and the first j of `b`; row and
  // column 0 stand for an empty prefix.
  std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1, 0));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = static_cast<int>(i);
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // A swap of neighbours costs 1 instead of two substitutions: for "nitre" and "niter" the
      // last cell takes d[3][3] + 1 = 1.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[n][m];
}

constexpr std::size_t kShortLabel = 4;

}  // namespace

bool destinationFitsType(int type, const OptionDestination& destination) {
  switch (type) {
    case TP_INT:
      return holdsNonNull<int*>(destination);
    case TP_DOUBLE:
      return holdsNonNull<double*>(destination);
    case TP_STRING:
      return holdsNonNull<std::string*>(destination);
    case TP_VEC_INT:
      return holdsNonNull<std::vector<int>*>(destination);
    case TP_VEC_DOUBLE:
    case TP_EXT_VEC_DOUBLE:
      return holdsNonNull<std::vector<double>*>(destination);
    case TP_VEC_STRING:
      return holdsNonNull<std::vector<std::string>*>(destination);
    default:
      return true;
  }
}

bool OptionRegistry::add(const std::string& label, int type, OptionDestination destination) {
  if (!destinationFitsType(type, destination)) return false;
  const std::string key = toLower(label);
  // This test must come before targets_[key], which inserts the key; afterwards a new label would
  // look old and never enter order_. A repeated label keeps its first position.
  if (targets_.find(key) == targets_.end()) order_.push_back(key);
  OptionTarget& target = targets_[key];
  target.type = type;
  target.destination = std::move(destination);
  target.name = label;
  return true;
}

// The label is compared as given, so a caller must lower-case it first; mixed case finds nothing.
OptionTarget OptionRegistry::find(const std::string& label) const {
  auto it = targets_.find(label);
  if (it == targets_.end()) return OptionTarget{};
  return it->second;
}

std::vector<OptionTarget> OptionRegistry::entries() const {
  std::vector<OptionTarget> all;
  for (const std::string& key : order_) all.push_back(targets_.at(key));
  return all;
}

std::string OptionRegistry::closest(const std::string& label) const {
  const std::string key = toLower(label);
  if (key.empty()) return std::string();
  const int limit = key.size() <= kShortLabel ? 1 : 2;
  // Starting one above the limit means that a candidate within the limit is needed to set `name`;
  // otherwise it stays empty.
  int best = limit + 1;
  std::string name;
  for (const std::string& candidate : order_) {
    // Two texts whose lengths differ by more than the limit are further apart than it: a very
    // long label costs nothing to compare.
    const std::size_t longer = std::max(key.size(), candidate.size());
    const std::size_t shorter = std::min(key.size(), candidate.size());
    if (longer - shorter > static_cast<std::size_t>(limit)) continue;
    const int d = editDistance(key, candidate);
    // The strict comparison lets the earlier registration keep a tie.
    if (d < best) {
      best = d;
      name = targets_.at(candidate).name;
    }
  }
  return name;
}
