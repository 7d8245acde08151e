// The moves of the sampler by number, as the records of a run, the move probabilities and the
// summary's move table count them.
#pragma once

// The number of a move is its slot among the move probabilities and its record type in the
// data file; they never change, so that the files of older runs read as before.
enum MoveType {
  MOVE_NONE = 0,
  MOVE_START = 1,
  CHANGE_OBLOCK = 2,
  EXTEND_OBLOCK = 3,
  SPLIT_OBLOCK = 4,
  MERGE_OBLOCK = 5,
  CHANGE_MU = 6,
  CHANGE_KAPPA = 7,
  CHANGE_RBLOCK = 8,
  EXTEND_RBLOCK = 9,
  SPLIT_RBLOCK = 10,
  MERGE_RBLOCK = 11,
  CHANGE_INDEL = 12,
  CHANGE_ORDER = 13,
  CHANGE_MU_OMEGA = 14,          // mu times c, every block's omega divided by c
  CHANGE_MU_OMEGA_TAPERED = 15,  // the same, the omega step tapering off at the prior's bounds
  // 16 is the record type of a swap (kSwapRecord below), no move.
  INSERT_OBLOCK = 17,  // a short omega block inside another, which it cuts in three
  REMOVE_OBLOCK = 18,  // the reverse: an inner block and its two neighbours become one
  INSERT_RBLOCK = 19,
  REMOVE_RBLOCK = 20,
  kMoveTypes = 21
};

// The move types whose records only the newer program writes; a run that proposes none of them
// writes 14 move probabilities, as before, and one that proposes the joint moves but no inner
// blocks 16.
constexpr int kClassicMoveTypes = 14;
constexpr int kJointMoveTypes = 16;

// The record type of a swap of heated chains that changed the cold chain's state: the whole new
// state in the layout of the start record, before the record of the move that follows it. No
// move type: it has no move probability.
constexpr int kSwapRecord = 16;

// Name of a move type ("CHANGE_OBLOCK", ...; "none" for 0, "start" for 1, "unknown" for a
// number that is no move type).
inline const char* moveTypeName(int moveType) {
  static const char* const kNames[kMoveTypes] = {
      "none",          "start",         "CHANGE_OBLOCK",   "EXTEND_OBLOCK",
      "SPLIT_OBLOCK",  "MERGE_OBLOCK",  "CHANGE_MU",       "CHANGE_KAPPA",
      "CHANGE_RBLOCK", "EXTEND_RBLOCK", "SPLIT_RBLOCK",    "MERGE_RBLOCK",
      "CHANGE_INDEL",  "CHANGE_ORDER",  "CHANGE_MU_OMEGA", "CHANGE_MU_OMEGA_TAPERED",
      "swap",          "INSERT_OBLOCK", "REMOVE_OBLOCK",   "INSERT_RBLOCK",
      "REMOVE_RBLOCK"};
  return moveType >= 0 && moveType < kMoveTypes ? kNames[moveType] : "unknown";
}
