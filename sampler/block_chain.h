// Linked blocks in fixed slots indexed by their first unit (site or interval): choosing the
// k-th block, moving a boundary, splitting and merging, each with its exact undo.
#pragma once

#include <utility>

#include "foundation/containers.h"
#include "likelihood/blocks.h"
#include "model/codon_model.h"

// What travels with a block when it moves to another slot: an omega block's model, a rho
// block's value.
inline void exchangeValues(OmegaBlock& a, OmegaBlock& b) { std::swap(a.model, b.model); }
inline void exchangeValues(RhoBlock& a, RhoBlock& b) { std::swap(a.rho, b.rho); }

// A view on the slots and the unit-to-block map; owns nothing. Block counts are kept by the
// caller. Every operation below leaves the chain consistent, and each undo restores the slots
// of the chain, their links, their values and the map exactly.
template <class Block>
class BlockChain {
 public:
  BlockChain(Vector<Block>& slots, Vector<Block*>& blockOf) : slots_(slots), blockOf_(blockOf) {}

  Block& slot(int s) { return slots_[s]; }
  Block* blockOf(int unit) { return blockOf_[unit]; }

  // The k-th block (0-based), reached by following k next links from slot 0.
  Block* kth(int k) {
    Block* b = &slots_[0];
    for (int i = 0; i < k; ++i) b = b->next;
    return b;
  }

  // The i-th (0-based) of the places after a unit that does not end its block: adds one to i
  // for every block, in chain order, that ends at or before i.
  int freePlace(int i) {
    for (Block* b = &slots_[0]; b != nullptr && b->end <= i; b = b->next) ++i;
    return i;
  }

  // Moves the start of b (which has a predecessor) down to newStart > b->prev->start; the block
  // moves to slot newStart and takes its value along. Returns the block in its new slot.
  Block* extendLeft(Block* b, int newStart) {
    Block* p = b->prev;
    Block* n = b->next;
    Block* t = &slots_[newStart];
    t->start = newStart;
    t->end = b->end;
    t->prev = p;
    t->next = n;
    p->next = t;
    p->end = newStart - 1;
    if (n != nullptr) n->prev = t;
    exchangeValues(*t, *b);
    point(newStart, b->end, t);
    return t;
  }
  // Undoes extendLeft(b, newStart); b is the block in its old slot, untouched by the move.
  void undoExtendLeft(Block* b, int newStart) {
    Block* p = b->prev;
    Block* n = b->next;
    p->next = b;
    p->end = b->start - 1;
    if (n != nullptr) n->prev = b;
    exchangeValues(slots_[newStart], *b);
    point(newStart, b->start - 1, p);
    point(b->start, b->end, b);
  }

  // Moves the end of b (which has a successor n) up to newEnd < n->end; n moves to slot
  // newEnd + 1 and takes its value along. Returns n in its new slot.
  Block* extendRight(Block* b, int newEnd) {
    Block* n = b->next;
    const int oldEnd = b->end;
    b->end = newEnd;
    Block* t = &slots_[newEnd + 1];
    t->start = newEnd + 1;
    t->end = n->end;
    t->prev = b;
    t->next = n->next;
    b->next = t;
    if (n->next != nullptr) n->next->prev = t;
    exchangeValues(*t, *n);
    point(oldEnd + 1, newEnd, b);
    point(newEnd + 1, n->end, t);
    return t;
  }
  // Undoes extendRight: b's old end and its old successor n (in its old slot) are given back.
  void undoExtendRight(Block* b, int oldEnd, Block* n) {
    Block* t = b->next;
    b->end = oldEnd;
    b->next = n;
    if (n->next != nullptr) n->next->prev = n;
    exchangeValues(*t, *n);
    point(n->start, n->end, n);
  }

  // Splits the block holding unit i + 1 after unit i; the new block occupies slot i + 1 and
  // is returned. Its value is whatever the slot held.
  Block* split(int i) {
    Block* b = blockOf_[i + 1];
    Block* n = &slots_[i + 1];
    n->start = i + 1;
    n->end = b->end;
    n->prev = b;
    n->next = b->next;
    b->end = i;
    b->next = n;
    if (n->next != nullptr) n->next->prev = n;
    point(i + 1, n->end, n);
    return n;
  }
  void undoSplit(Block* b, Block* n) {
    b->end = n->end;
    b->next = n->next;
    if (n->next != nullptr) n->next->prev = b;
    point(n->start, b->end, b);
  }

  // Absorbs b's successor into b; the successor's slot leaves the chain unchanged.
  void mergeWithNext(Block* b) {
    Block* n = b->next;
    b->end = n->end;
    b->next = n->next;
    if (n->next != nullptr) n->next->prev = b;
    point(n->start, n->end, b);
  }
  void undoMerge(Block* b, Block* n) {
    b->end = n->start - 1;
    b->next = n;
    if (n->next != nullptr) n->next->prev = n;
    point(n->start, n->end, n);
  }

 private:
  void point(int first, int last, Block* b) {
    for (int u = first; u <= last; ++u) blockOf_[u] = b;
  }

  Vector<Block>& slots_;
  Vector<Block*>& blockOf_;
};
