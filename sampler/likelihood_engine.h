// The narrow door between the moves and the likelihood.
#pragma once

class LikelihoodEngine {
 public:
  virtual ~LikelihoodEngine() = default;
  virtual void forward(int first, int last) = 0;
  virtual void backward(int first, int last) = 0;
  virtual double logLikelihood(int site) = 0;
};
