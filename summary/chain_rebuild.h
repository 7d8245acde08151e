// The state of one chain, rebuilt from its starting state and the record of each iteration.
#pragma once

#include <string>
#include <vector>

#include "sampler/move_record.h"
#include "summary/block_partition.h"

class ChainRebuild {
 public:
  // Starts the chain over L codon sites (L - 1 intervals). False, with a message in `why`,
  // when the likelihood is not finite, when mu, kappa, phi, an omega or a rho is not a finite
  // number of 0 or more, or when the block lists do not partition the sites and intervals.
  bool start(int L, const StartRecord& s, std::string* why);

  // The omega prior of the run (code and parameters, config/priors.h): the tapered joint move
  // needs its bounds. Without it such a record does not fit the chain.
  void setOmegaPrior(int type, double lower, double upper);

  // Applies the record of one iteration: an accepted move changes the state as the move did,
  // anything else changes nothing. False, with a message in `why` and the state unchanged,
  // when the record is no move of the sampler or does not fit the current state.
  bool apply(const MoveRecord& r, std::string* why);

  double mu() const { return mu_; }
  double kappa() const { return kappa_; }
  double phi() const { return phi_; }
  // Log-likelihood of the current state (that of the last accepted proposal).
  double likelihood() const { return likelihood_; }
  const BlockPartition& omega() const { return omega_; }
  const BlockPartition& rho() const { return rho_; }

 private:
  double mu_ = 0;
  double kappa_ = 0;
  double phi_ = 0;
  double likelihood_ = 0;
  int omegaPrior_ = 0;
  double omegaLower_ = 0;
  double omegaUpper_ = 0;
  BlockPartition omega_;
  BlockPartition rho_;
};
