"""Draws the model's parameters from the priors of a control file, as the program defines them.

Value priors (option names as in the control file): each entry of VALUE_PRIORS gives the number
of parameters and a draw; each entry of SHARED_PRIORS the number of parameters and a draw of
hyperparameters, shared by every block, that returns them with the draw of one block value.
Block structures (OMEGA_MODEL / RHO_MODEL): each entry of BLOCK_MODELS turns a count of places
and the control options into a list of block starts, and BLOCK_START_PRIORS draws the
probability of a block start (`oblockPrior`, `rblockPrior`). A new prior is one more entry in
one of these tables.
"""

import math

import numpy as np


class PriorError(Exception):
    pass


# name -> (number of parameters, draw(rng, params))
VALUE_PRIORS = {
    "fixed": (1, lambda rng, p: p[0]),
    "uniform": (2, lambda rng, p: p[0] + rng.random() * (p[1] - p[0])),
    "exponential": (1, lambda rng, p: rng.exponential(1.0 / p[0])),
    "gamma": (2, lambda rng, p: rng.gamma(p[0], p[1])),  # shape, scale
    "exponential_ratio": (0, lambda rng, p: rng.exponential() / rng.exponential()),
    "inverse": (2, lambda rng, p: p[0] * (p[1] / p[0]) ** rng.random()),  # density 1/x
    "log_normal": (2, lambda rng, p: math.exp(p[0] + p[1] * rng.standard_normal())),
}


def _hierarchical(rng, p):
    """log value ~ Normal(m, s^2), m ~ Normal(m0, v0), s^2 ~ Inverse-Gamma(a0, b0)."""
    m0, v0, a0, b0 = p
    m = rng.normal(m0, math.sqrt(v0))
    s = math.sqrt(b0 / rng.gamma(a0))
    return {"M": m, "S": s}, lambda r: math.exp(m + s * r.standard_normal())


def _restricted_normal(rng, mean, variance, above):
    """Normal(mean, variance) restricted to one side of 0, by rejection."""
    while True:
        m = rng.normal(mean, math.sqrt(variance))
        if (m > 0) if above else (m < 0):
            return m


def _mixture(rng, p):
    """log value ~ (1 - w) Normal(m_lo, s_lo^2) + w Normal(m_hi, s_hi^2): each class's m from
    Normal(m0, v0) restricted to its side of 0 (below, above), each s^2 from Inverse-Gamma(a0,
    b0), w ~ Beta(aw, bw); each block draws its class, then its value."""
    m_lo = _restricted_normal(rng, p[0], p[1], False)
    s_lo = math.sqrt(p[3] / rng.gamma(p[2]))
    m_hi = _restricted_normal(rng, p[4], p[5], True)
    s_hi = math.sqrt(p[7] / rng.gamma(p[6]))
    w = rng.beta(p[8], p[9])

    def draw(r):
        m, s = (m_hi, s_hi) if r.random() < w else (m_lo, s_lo)
        return math.exp(m + s * r.standard_normal())

    return {"MLo": m_lo, "SLo": s_lo, "MHi": m_hi, "SHi": s_hi, "W": w}, draw


# name -> (number of parameters, draw(rng, params) -> (hyperparameters, draw of one value))
SHARED_PRIORS = {"hierarchical": (4, _hierarchical), "mixture": (10, _mixture)}

# name -> (number of parameters, draw of the block-start probability)
BLOCK_START_PRIORS = {"beta": (2, lambda rng, p: rng.beta(p[0], p[1]))}


def _variable_starts(rng, places, options, key):
    """Block starts and the block-start probability p; each of the places - 1 boundaries is
    present with probability p, independently: the program's block prior p^(k-1) (1-p)^(places-k).
    """
    learned = options.text(key + "Prior").lower()
    if learned:
        if learned not in BLOCK_START_PRIORS:
            raise PriorError("%sPrior = %s: unknown block-start prior" % (key, learned))
        count, draw = BLOCK_START_PRIORS[learned]
        params = options.numbers(key + "Param")
        if len(params) != count:
            raise PriorError("%sParam: %s needs %d values" % (key, learned, count))
        p = float(draw(rng, params))
    else:
        mean = options.number(key)
        if mean is None or mean < 1:
            raise PriorError("the variable model needs %s of 1 or more" % key)
        p = 1.0 / mean
    cut = rng.random(places - 1) < p
    return [0] + [int(i) + 1 for i in np.flatnonzero(cut)], p


# name -> starts(rng, number of sites or intervals, options, block-length key)
BLOCK_MODELS = {
    "constant": lambda rng, places, options, key: ([0], None),
    "independent": lambda rng, places, options, key: (list(range(places)), None),
    "variable": _variable_starts,
}


class Options:
    """label = value lines of a control file; labels case-insensitive, '#' starts a comment."""

    def __init__(self, text):
        self.values = {}
        self.order = []
        for line in text.splitlines():
            line = line.split("#", 1)[0].strip()
            if not line or "=" not in line:
                continue
            label, value = (s.strip() for s in line.split("=", 1))
            if label.lower() not in self.values:
                self.order.append(label)
            self.values[label.lower()] = value

    def text(self, key, default=""):
        return self.values.get(key.lower(), default)

    def numbers(self, key):
        value = self.text(key)
        return [float(x) for x in value.replace(",", " ").split()] if value else []

    def number(self, key):
        values = self.numbers(key)
        return values[0] if values else None


def draw_value(rng, options, parameter):
    """One draw from the prior `parameter`Prior with `parameter`Param."""
    name = options.text(parameter + "Prior").lower()
    params = options.numbers(parameter + "Param")
    if name not in VALUE_PRIORS:
        raise PriorError("%sPrior = %s: no draw for this prior" % (parameter, name or "(none)"))
    count, draw = VALUE_PRIORS[name]
    if len(params) != count:
        raise PriorError("%sParam: %s needs %d values" % (parameter, name, count))
    return float(draw(rng, params))


def draw_blocks(rng, options, parameter, places, model_key, length_key):
    """Block starts and one value per block; returns (starts, per-place values, learned
    quantities such as the block-start probability and hyperparameters)."""
    model = options.text(model_key).lower()
    if model not in BLOCK_MODELS:
        raise PriorError("%s = %s: unknown block model" % (model_key, model))
    starts, p = BLOCK_MODELS[model](rng, places, options, length_key)
    learned = {}
    if options.text(length_key + "Prior"):
        learned["BlockP"] = p
    name = options.text(parameter + "Prior").lower()
    if name in SHARED_PRIORS:
        count, make = SHARED_PRIORS[name]
        params = options.numbers(parameter + "Param")
        if len(params) != count:
            raise PriorError("%sParam: %s needs %d values" % (parameter, name, count))
        hyper, draw = make(rng, params)
        learned.update(hyper)
        values = [float(draw(rng)) for _ in starts]
    else:
        values = [draw_value(rng, options, parameter) for _ in starts]
    per_place = np.empty(places)
    for b, s in enumerate(starts):
        end = starts[b + 1] if b + 1 < len(starts) else places
        per_place[s:end] = values[b]
    return starts, per_place, learned


def draw_parameters(rng, options, codons):
    """Every parameter the program samples, drawn in a fixed order: mu, kappa, omega blocks,
    rho blocks."""
    truth = {"mu": draw_value(rng, options, "mu"), "kappa": draw_value(rng, options, "kappa")}
    ostarts, omega, olearned = draw_blocks(rng, options, "omega", codons, "OMEGA_MODEL",
                                           "oblock")
    rstarts, rho, rlearned = draw_blocks(rng, options, "rho", codons - 1, "RHO_MODEL", "rblock")
    truth.update(nblocks=len(ostarts), nrblocks=len(rstarts), omega=omega, rho=rho)
    # The learned quantities under their trace names: oBlockP, omegaM, omegaS, rBlockP, ...
    truth.update({"oBlockP" if k == "BlockP" else "omega" + k: v for k, v in olearned.items()})
    truth.update({"rBlockP" if k == "BlockP" else "rho" + k: v for k, v in rlearned.items()})
    return truth
