// A partition of consecutive units (codon sites or intervals) into blocks sharing one value,
// changed the way the sampler's accepted block moves change it.
#pragma once

#include <vector>

// Blocks are identified by their first unit. Every operation checks that the move fits the
// current partition and returns false, changing nothing, when it does not.
class BlockPartition {
 public:
  // Sets `units` units (0 allowed) from the block starts (first 0, strictly increasing, below
  // `units`) and one value per block.
  bool reset(int units, const std::vector<int>& starts, const std::vector<double>& values);

  int units() const { return units_; }
  int blocks() const { return blocks_; }

  // The block that starts at `start` takes `value`.
  bool change(int start, double value);

  // The block that starts at `from` (not the first block) moves its first unit to `to`; the
  // block before it ends at to - 1. Both blocks keep at least one unit and their values.
  bool moveStart(int from, int to);

  // A new block starts at `newStart` inside block B; B and the new block take the values the
  // sampler's split gives for B's value and u (splitValues, sampler/split_values.h). Needs
  // 0 < u < 1.
  bool split(int newStart, double u);

  // The block that starts at `absorbedStart` (not the first) joins the block before it, which
  // takes `value`.
  bool merge(int absorbedStart, double value);

  // A block B holding the units middle .. third (middle not its first unit, third not past its
  // end) is cut in three: B up to middle - 1, a block from middle to third - 1, a block from
  // third to B's end, with values[0], values[1] and values[2].
  bool insert(int middle, int third, const double values[3]);

  // The block that starts at `middle` (neither the first nor the last) and the block after it
  // join the block before it, which takes `value`.
  bool remove(int middle, double value);

  // Every block takes f(its value).
  template <class F>
  void transformValues(F f) {
    for (int u = 0; u < units_; u = end_[u] + 1) value_[u] = f(value_[u]);
  }

  // Writes the value of every unit's block to out[0 .. units - 1].
  template <class T>
  void fill(T* out) const {
    int u = 0;
    while (u < units_) {
      const T v = static_cast<T>(value_[u]);
      for (const int e = end_[u]; u <= e; ++u) out[u] = v;
    }
  }

  // Value of the block that holds unit `u`.
  double valueAt(int u) const { return value_[startOf(u)]; }
  bool isStart(int u) const { return isStart_[u] != 0; }

 private:
  int startOf(int u) const;

  int units_ = 0;
  int blocks_ = 0;
  std::vector<char> isStart_;
  std::vector<int> end_;       // last unit, valid where a block starts
  std::vector<double> value_;  // block value, valid where a block starts
};
