// A partition of consecutive units into blocks sharing one value, changed by accepted moves.
#include "summary/block_partition.h"

#include "sampler/split_values.h"

// Keeps a partition as three arrays indexed by unit: a start flag for every unit, plus a last unit
// and a value that count only at a block's first unit. reset() builds them from lists of starts
// and values; the moves then rewrite just the entries at the starts they touch, so old ends and
// values may remain at units that no longer start a block. Each move finishes its checks before
// its first write, which is why a refusal leaves the partition as it was. startOf() leads from a
// unit to its block, and no move is accepted before a reset() with at least one unit.
bool BlockPartition::reset(int units, const std::vector<int>& starts,
                           const std::vector<double>& values) {
  if (units < 0 || starts.size() != values.size()) return false;
  if (units == 0) {
    if (!starts.empty()) return false;
  } else if (starts.empty() || starts[0] != 0) {
    return false;
  }
  for (size_t k = 1; k < starts.size(); ++k) {
    if (starts[k] <= starts[k - 1] || starts[k] >= units) return false;
  }
  units_ = units;
  blocks_ = static_cast<int>(starts.size());
  isStart_.assign(units, 0);
  end_.assign(units, -1);
  value_.assign(units, 0.0);
  for (size_t k = 0; k < starts.size(); ++k) {
    const int s = starts[k];
    isStart_[s] = 1;
    end_[s] = k + 1 < starts.size() ? starts[k + 1] - 1 : units - 1;
    value_[s] = values[k];
  }
  return true;
}

// Walks left to the nearest flag. Unit 0 is flagged in a non-empty partition and no move clears
// it, so the loop ends for u in 0 .. units_ - 1.
int BlockPartition::startOf(int u) const {
  while (!isStart_[u]) --u;
  return u;
}

bool BlockPartition::change(int start, double value) {
  if (start < 0 || start >= units_ || !isStart_[start]) return false;
  value_[start] = value;
  return true;
}

bool BlockPartition::moveStart(int from, int to) {
  if (from <= 0 || from >= units_ || !isStart_[from]) return false;
  const int prev = startOf(from - 1);
  // With blocks 0..3 and 4..9, from = 4 may move to 1..3 or 5..9.
  if (to <= prev || to > end_[from] || to == from) return false;
  const int end = end_[from];
  const double value = value_[from];
  isStart_[from] = 0;
  isStart_[to] = 1;
  end_[to] = end;
  value_[to] = value;
  end_[prev] = to - 1;
  return true;
}

bool BlockPartition::split(int newStart, double u) {
  if (newStart <= 0 || newStart >= units_ || isStart_[newStart]) return false;
  // Negated so that a NaN is refused too.
  if (!(u > 0 && u < 1)) return false;
  const int b = startOf(newStart);
  const int end = end_[b];
  const double w = value_[b];
  // For block 2..9 and newStart = 5 the left part has 3 of the 8 units.
  const SplitValues y = splitValues(w, newStart - b, end - b + 1, u);
  value_[b] = y.first;
  value_[newStart] = y.second;
  isStart_[newStart] = 1;
  end_[newStart] = end;
  end_[b] = newStart - 1;
  ++blocks_;
  return true;
}

bool BlockPartition::merge(int absorbedStart, double value) {
  if (absorbedStart <= 0 || absorbedStart >= units_ || !isStart_[absorbedStart]) return false;
  const int prev = startOf(absorbedStart - 1);
  end_[prev] = end_[absorbedStart];
  value_[prev] = value;
  isStart_[absorbedStart] = 0;
  --blocks_;
  return true;
}

bool BlockPartition::insert(int middle, int third, const double values[3]) {
  if (middle <= 0 || third >= units_ || third <= middle) return false;
  if (isStart_[middle] || isStart_[third]) return false;
  const int b = startOf(middle);
  if (end_[b] < third) return false;
  const int end = end_[b];
  value_[b] = values[0];
  end_[b] = middle - 1;
  isStart_[middle] = 1;
  end_[middle] = third - 1;
  value_[middle] = values[1];
  isStart_[third] = 1;
  end_[third] = end;
  value_[third] = values[2];
  blocks_ += 2;
  return true;
}

bool BlockPartition::remove(int middle, double value) {
  if (middle <= 0 || middle >= units_ || !isStart_[middle]) return false;
  const int next = end_[middle] + 1;
  if (next >= units_) return false;
  const int prev = startOf(middle - 1);
  end_[prev] = end_[next];
  value_[prev] = value;
  isStart_[middle] = 0;
  isStart_[next] = 0;
  blocks_ -= 2;
  return true;
}
