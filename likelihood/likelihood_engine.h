// The narrow door between the moves and the likelihood: the copying model implements it, and
// tests stand in for it. A call is one whole pass or one assembly; nothing inside a pass is
// virtual.
#pragma once

class LikelihoodEngine {
 public:
  virtual ~LikelihoodEngine() = default;
  virtual void forward(int first, int last) = 0;
  virtual void backward(int first, int last) = 0;
  virtual double logLikelihood(int site) = 0;
};
