// Omega and rho blocks: runs of adjacent sites, or of intervals, that share one value.
// Data only; the sampler owns the slots, the likelihood reads them.
#pragma once

struct CodonModel;

struct OmegaBlock {
  int start = -1;  // first site; -1 in a slot that has never held a block
  int end = -1;    // last site, inclusive
  OmegaBlock* prev = nullptr;
  OmegaBlock* next = nullptr;
  CodonModel* model = nullptr;  // its omega is the block's omega
};

struct RhoBlock {
  int start = -1;  // first interval (interval m lies between sites m and m + 1)
  int end = -1;
  RhoBlock* prev = nullptr;
  RhoBlock* next = nullptr;
  double rho = 0;
};
