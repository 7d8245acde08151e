"""Draws the model's parameters from the priors of a control file, as the program defines them.

Value priors (option names as in the control file): each entry of VALUE_PRIORS gives the number
of parameters and a draw. Block structures (OMEGA_MODEL / RHO_MODEL): each entry of
BLOCK_MODELS turns a count of places and the control options into a list of block starts. A new
prior is one more entry in either table.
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


def _variable_starts(rng, places, options, key):
    mean = options.number(key)
    if mean is None or mean < 1:
        raise PriorError("the variable model needs %s of 1 or more" % key)
    # Each of the places - 1 boundaries is present with probability 1 / mean, independently:
    # the program's block prior p^(k-1) (1-p)^(places-k).
    cut = rng.random(places - 1) < 1.0 / mean
    return [0] + [int(i) + 1 for i in np.flatnonzero(cut)]


# name -> starts(rng, number of sites or intervals, options, block-length key)
BLOCK_MODELS = {
    "constant": lambda rng, places, options, key: [0],
    "independent": lambda rng, places, options, key: list(range(places)),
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
    """Block starts and one value per block; returns (starts, values, per-place values)."""
    model = options.text(model_key).lower()
    if model not in BLOCK_MODELS:
        raise PriorError("%s = %s: unknown block model" % (model_key, model))
    starts = BLOCK_MODELS[model](rng, places, options, length_key)
    values = [draw_value(rng, options, parameter) for _ in starts]
    per_place = np.empty(places)
    for b, s in enumerate(starts):
        end = starts[b + 1] if b + 1 < len(starts) else places
        per_place[s:end] = values[b]
    return starts, values, per_place


def draw_parameters(rng, options, codons):
    """Every parameter the program samples, drawn in a fixed order: mu, kappa, omega blocks,
    rho blocks."""
    truth = {"mu": draw_value(rng, options, "mu"), "kappa": draw_value(rng, options, "kappa")}
    ostarts, _, omega = draw_blocks(rng, options, "omega", codons, "OMEGA_MODEL", "oblock")
    rstarts, _, rho = draw_blocks(rng, options, "rho", codons - 1, "RHO_MODEL", "rblock")
    truth.update(nblocks=len(ostarts), nrblocks=len(rstarts), omega=omega, rho=rho)
    return truth
