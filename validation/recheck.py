"""Move-by-move re-check of one calibration run (sbc.py recheck DIR --dataset K).

Runs data set K again with a data file (the same seed gives the same chain), rebuilds the chain
from its starting state and the record of every iteration, and for each proposal:
- recomputes the log Metropolis-Hastings ratio from its parts (the prior densities of the
  proposed and current values, the proposal terms and Jacobians of the move, and the recorded
  log-likelihoods) and compares it with the recorded ratio;
- for up to --moves proposals spread over the run, evaluates the proposed state's
  log-likelihood from scratch with the program (a run of no iterations with every value fixed)
  and compares it with the recorded one.
A move whose ratio or likelihood disagrees is named with its iteration, so a failed rank test
points at a move. The classic moves (types 2 to 13) are checked; a run with other moves stops
the rebuild at the first such record. Under a learned prior (a Beta block-start probability or
hierarchical values) the data file does not record the values each move used: the run writes
its trace at every iteration, and the move of iteration i is checked with the block-start
probability, m and s of the trace's row i - 1 (the values drawn after the move before). The
trace keeps six significant digits of them, so such a ratio may differ from its parts by what
rounding them can change it: that bound (from the ratio at each value moved by half a unit of
its last digit) is added to the tolerance.
"""

import math
import os
import subprocess
import sys

import numpy as np

NAMES = {2: "CHANGE_OBLOCK", 3: "EXTEND_OBLOCK", 4: "SPLIT_OBLOCK", 5: "MERGE_OBLOCK",
         6: "CHANGE_MU", 7: "CHANGE_KAPPA", 8: "CHANGE_RBLOCK", 9: "EXTEND_RBLOCK",
         10: "SPLIT_RBLOCK", 11: "MERGE_RBLOCK", 12: "CHANGE_INDEL", 13: "CHANGE_ORDER"}
LOG_ZERO = -1.7976931348623157e308
LOG_NORMAL = 9  # the prior code of a log-normal, the form a learned value prior takes
LEARNED_COLUMNS = {"omega": ("oBlockP", "omegaM", "omegaS"), "rho": ("rBlockP", "rhoM", "rhoS")}


def log_density(code, par, y):
    """ln density of the prior `code` (2..9) at y, with its normalising constant."""
    a, b = par
    if y <= 0 and code != 2:
        return -math.inf
    if code == 2:
        return -math.log(b - a) if a <= y <= b else -math.inf
    if code in (3, 8):
        return 0.0 if code == 3 else -math.log(y)
    if code == 4:
        return math.log(a) - a * y
    if code == 5:
        return (a - 1) * math.log(y) - y / b - math.lgamma(a) - a * math.log(b)
    if code == 6:
        return -2 * math.log1p(y)
    if code == 7:
        return -math.log(y) - math.log(math.log(b / a)) if a <= y <= b else -math.inf
    if code == 9:
        z = (math.log(y) - a) / b
        return -0.5 * z * z - math.log(y * b * math.sqrt(2 * math.pi))
    return math.nan  # a learned prior: its density depends on hyperparameters not recorded


def read_data_file(path):
    with open(path) as f:
        text = f.read()
    head, chain = text.split("\n*\n", 1)
    keys = {}
    for line in head.splitlines():
        if " = " in line:
            k, v = line.split(" = ", 1)
            keys[k] = v
    tokens = chain.split("\t")[:-1]
    return keys, tokens


class Blocks:
    """A partition of `places` places into blocks: sorted starts and one value each."""

    def __init__(self, places, starts, values):
        self.places = places
        self.starts = list(starts)
        self.values = list(values)

    def index(self, start):
        return self.starts.index(start)

    def end(self, b):
        return (self.starts[b + 1] if b + 1 < len(self.starts) else self.places) - 1

    def block_of(self, place):
        return int(np.searchsorted(self.starts, place, side="right")) - 1

    def per_place(self):
        out = np.empty(self.places)
        for b, s in enumerate(self.starts):
            out[s:self.end(b) + 1] = self.values[b]
        return out

    def copy(self):
        return Blocks(self.places, self.starts, self.values)


def split_weight(k, places, p):
    return min(1.0, (places - k) / k * p / (1 - p)) if p < 1 else 0.0


def merge_weight(k, places, p):
    return min(1.0, (k - 1) / (places - k + 1) * (1 - p) / p) if p < 1 else 0.0


class Checker:
    def __init__(self, keys, tokens):
        self.L = int(keys["L"])
        self.priors = {}
        for short, name in (("mu", "mu"), ("ka", "kappa"), ("om", "omega"), ("rh", "rho")):
            par = [float(x) for x in keys[short + "PriorParam"].split(", ")]
            self.priors[name] = (int(keys[short + "Prior"]), par)
        self.block_prior = {"omega": float(keys["oBlockPrior"]),
                            "rho": float(keys["rBlockPrior"])}
        # Learned priors: the data file holds their hyperpriors, not the values each move used.
        self.learned = {"omega": bool(keys.get("oBlockBeta") or keys.get("omegaHierarchical")
                                      or keys.get("omegaMixture")),
                        "rho": bool(keys.get("rBlockBeta") or keys.get("rhoHierarchical"))}
        self.block_beta = {"omega": bool(keys.get("oBlockBeta")),
                           "rho": bool(keys.get("rBlockBeta"))}
        self.hierarchical = {"omega": bool(keys.get("omegaHierarchical")),
                             "rho": bool(keys.get("rhoHierarchical"))}
        self.current = {}  # the learned values the next move uses, by trace column
        t = tokens
        nb, nr = int(float(t[4])), int(float(t[5]))
        self.likelihood = float(t[2])
        self.mu, self.kappa = float(t[6]), float(t[7])
        pos = 9
        ostart = [int(float(x)) for x in t[pos:pos + nb]]
        omega = [float(x) for x in t[pos + nb:pos + 2 * nb]]
        pos += 2 * nb
        rstart = [int(float(x)) for x in t[pos:pos + nr]]
        rho = [float(x) for x in t[pos + nr:pos + 2 * nr]]
        pos += 2 * nr
        self.blocks = {"omega": Blocks(self.L, ostart, omega),
                       "rho": Blocks(self.L - 1, rstart, rho)}
        self.records = [t[i:i + 6] for i in range(pos, len(t) - 5, 6)]

    def value_prior(self, name):
        """(code, parameters) of the prior the moves use now: a learned one is the log-normal
        of the current m and s."""
        if self.hierarchical.get(name) and self.current:
            _, m, s = LEARNED_COLUMNS[name]
            return LOG_NORMAL, [self.current[m], self.current[s]]
        return self.priors[name]

    def start_probability(self, name):
        if self.block_beta.get(name) and self.current:
            return self.current[LEARNED_COLUMNS[name][0]]
        return self.block_prior[name]

    def change_ratio(self, name, x, y):
        code, par = self.value_prior(name)
        d = log_density(code, par, y) - log_density(code, par, x)
        return d + math.log(y) - math.log(x)

    def expected(self, kind, p0, p1, proposed_lik):
        """(expected log ratio, proposed state (mu, kappa, omega map, rho map)) of one record,
        or None when the record changes nothing."""
        dlik = proposed_lik - self.likelihood
        om, rh = self.blocks["omega"], self.blocks["rho"]
        if kind in (6, 7):
            name = "mu" if kind == 6 else "kappa"
            x = self.mu if kind == 6 else self.kappa
            state = (p0, self.kappa, om, rh) if kind == 6 else (self.mu, p0, om, rh)
            return self.change_ratio(name, x, p0) + dlik, state
        name = "omega" if kind in (2, 3, 4, 5) else "rho"
        blocks = self.blocks[name].copy()
        base = kind if name == "omega" else kind - 6
        start = int(p0)
        if base == 2:
            b = blocks.index(start)
            ratio = self.change_ratio(name, blocks.values[b], p1)
            blocks.values[b] = p1
        elif base == 3:
            if p1 < 0:
                return None
            b = blocks.index(start) if start < blocks.places else None
            if b is None:
                return None
            blocks.starts[b] = int(p1)
            ratio = 0.0
        elif base == 4:
            if p1 <= 0 or p1 >= 1:
                return None
            k = len(blocks.starts)
            b = blocks.block_of(start)
            bs, ne = blocks.starts[b], blocks.end(b)
            f = (start - bs) / (ne - bs + 1)
            r = p1 / (1 - p1)
            w = blocks.values[b]
            w1, w2 = w * r ** (1 - f), w * r ** (-f)
            blocks.values[b] = w1
            blocks.starts.insert(b + 1, start)
            blocks.values.insert(b + 1, w2)
            ratio = self.split_ratio(name, w, w1, w2, k, blocks.places)
        else:
            k = len(blocks.starts)
            n = blocks.index(start)
            b = n - 1
            bs, ne = blocks.starts[b], blocks.end(n)
            f = (start - bs) / (ne - bs + 1)
            w1, w2 = blocks.values[b], blocks.values[n]
            w = w1 ** f * w2 ** (1 - f)
            if abs(w - p1) > 1e-9 * w:
                print("  merged value %.17g differs from the recorded %.17g" % (w, p1))
            del blocks.starts[n]
            del blocks.values[n]
            blocks.values[b] = p1
            ratio = -self.split_ratio(name, p1, w1, w2, k - 1, blocks.places)
        state = (self.mu, self.kappa, blocks, rh) if name == "omega" else \
            (self.mu, self.kappa, om, blocks)
        return ratio + dlik, state

    def split_ratio(self, name, w, w1, w2, k, places):
        """ln of prior ratio times proposal ratio of splitting a block (k blocks before)."""
        code, par = self.value_prior(name)
        p = self.start_probability(name)
        prior = (math.log(p / (1 - p)) + log_density(code, par, w1) + log_density(code, par, w2)
                 - log_density(code, par, w))
        b, m = split_weight(k, places, p), merge_weight(k, places, p)
        b1, m1 = split_weight(k + 1, places, p), merge_weight(k + 1, places, p)
        proposal = (2 * math.log(w1 + w2) - math.log(w) + math.log((places - k) / k)
                    + math.log((b + m) / b) + math.log(m1 / (b1 + m1)))
        return prior + proposal

    def accept(self, state, lik):
        self.mu, self.kappa, self.blocks["omega"], self.blocks["rho"] = state
        self.likelihood = lik


def rounding_bound(checker, kind, p0, p1, lik, want):
    """How far the expected log ratio can move when each learned value the trace printed with
    six significant digits moves by the rounding's half width (to first order, summed, times
    1.5)."""
    current = checker.current
    bound = 0.0
    for column, x in current.items():
        half = 0.5 * 10.0 ** (math.floor(math.log10(abs(x))) - 5) if x else 0.0
        worst = 0.0
        for sign in (-1, 1):
            checker.current = dict(current, **{column: x + sign * half})
            moved = checker.expected(kind, p0, p1, lik)[0]
            if math.isfinite(moved) and math.isfinite(want):
                worst = max(worst, abs(moved - want))
        bound += worst
    checker.current = current
    return 1.5 * bound


def read_learned(path, count):
    """For each of `count` iterations, the learned values its move used: the trace row of the
    iteration before (row 0 holds the starting values)."""
    with open(path) as f:
        header = f.readline().rstrip("\n").split("\t")
        rows = np.loadtxt(f, delimiter="\t", ndmin=2)
    wanted = [c for cs in LEARNED_COLUMNS.values() for c in cs if c in header]
    if len(rows) < count or not np.array_equal(rows[:count, 0], np.arange(count)):
        sys.exit("sbc.py recheck: the trace %s does not hold every iteration" % path)
    return [{c: rows[i, header.index(c)] for c in wanted} for i in range(count)]


def from_scratch(binary, run_ini, folder, state, index):
    """The program's log-likelihood of a state: a run of no iterations, every value fixed."""
    mu, kappa, omega, rho = state
    keep = []
    with open(run_ini) as f:
        for line in f:
            label = line.split("#", 1)[0].split("=", 1)[0].strip().lower()
            if label in ("fasta", "pi", "norders", "orders", "likelihood"):
                keep.append(line.rstrip("\n"))
    lines = keep + [
        "OMEGA_MODEL = independent", "RHO_MODEL = independent",
        "muPrior = fixed", "muParam = %.17g" % mu, "kappaPrior = fixed",
        "kappaParam = %.17g" % kappa, "omegaPrior = fixed",
        "omegaParam = " + ", ".join("%.17g" % x for x in omega.per_place()),
        "rhoPrior = fixed", "rhoParam = " + ", ".join("%.17g" % x for x in rho.per_place()),
        "CHANGE_ORDER = 1", "niter = 0", "coutput = false", "overwrite = true",
        "datafile = %s" % os.path.join(folder, "scratch_data.txt")]
    path = os.path.join(folder, "scratch.ini")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    result = subprocess.run([binary, path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            universal_newlines=True)
    if result.returncode != 0:
        sys.exit("sbc.py recheck: the from-scratch evaluation failed:\n" + result.stdout)
    _, tokens = read_data_file(os.path.join(folder, "scratch_data.txt"))
    return float(tokens[2])


def main(args):
    folder = os.path.join(args.out, "datasets", "%04d" % args.dataset)
    run_ini = os.path.join(folder, "run.ini")
    if not os.path.isfile(run_ini) or not os.path.isfile(os.path.join(folder, "data.fasta")):
        sys.exit("sbc.py recheck: no run.ini and data.fasta in %s" % folder)
    with open(run_ini) as f:
        lines = f.read().splitlines()
    labels = [l.split("#", 1)[0].split("=", 1)[0].strip().lower() for l in lines]
    if args.untuned:
        lines = [l for l, k in zip(lines, labels) if k != "tune"]
    # A tuned or widened split window adds a term the data file does not record.
    windowed = any(k in ("omegasplitwindow", "rhosplitwindow") or
                   k == "tune" and not args.untuned for k in labels)
    learned_run = any(k in ("oblockprior", "rblockprior") or
                      k in ("omegaprior", "rhoprior") and "hierarchical" in l.lower()
                      for l, k in zip(lines, labels))
    if learned_run:  # the learned values of every iteration, from the trace
        lines = [l for l in lines if l.split("#", 1)[0].split("=", 1)[0].strip().lower()
                 != "thinning"] + ["thinning = 1"]
    recheck_ini = os.path.join(folder, "recheck.ini")
    trace_path = os.path.join(folder, "recheck_trace.txt")
    with open(recheck_ini, "w") as f:
        f.write("\n".join(lines).replace(os.path.join(folder, "trace.txt"), trace_path))
        f.write("\ndatafile = %s\n" % os.path.join(folder, "recheck_data.txt"))
    result = subprocess.run([args.binary, recheck_ini], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, universal_newlines=True)
    if result.returncode != 0:
        sys.exit("sbc.py recheck: the run failed:\n" + result.stdout)
    keys, tokens = read_data_file(os.path.join(folder, "recheck_data.txt"))
    checker = Checker(keys, tokens)
    count = len(checker.records)
    learned_rows = read_learned(trace_path, count) if learned_run else None
    every = max(1, count // max(1, args.moves))
    stats = {}
    bad = []
    for i, rec in enumerate(checker.records):
        kind, accepted = int(float(rec[0])), int(float(rec[1]))
        if kind in (0, 12):
            continue
        if kind not in NAMES:
            print("iteration %d: move type %d is not re-checked; the rebuild stops here"
                  % (i + 1, kind))
            break
        p0, p1, lik, alpha = (float(x) for x in rec[2:6])
        if learned_rows is not None:
            checker.current = learned_rows[i]
        if kind == 13:
            expected = (lik - checker.likelihood, None)
        else:
            expected = checker.expected(kind, p0, p1, lik)
        if expected is None:
            continue
        want, state = expected
        s = stats.setdefault(kind, [0, 0, 0, 0.0, 0.0])
        s[0] += 1
        learned = kind in (2, 4, 5, 8, 10, 11) and \
            checker.learned["omega" if kind in (2, 3, 4, 5) else "rho"]
        if windowed and kind in (4, 5, 10, 11) or math.isnan(want) or \
                learned and learned_rows is None:
            want = alpha  # a term the data file does not record: ratio not checked
        deviation = abs(alpha - want) if want > -1e300 else (0.0 if alpha < -1e300 else math.inf)
        s[3] = max(s[3], deviation)
        tolerance = 1e-7 * max(1.0, abs(want))
        if learned and learned_rows is not None:
            tolerance += rounding_bound(checker, kind, p0, p1, lik, want)
        if deviation > tolerance:
            s[1] += 1
            bad.append("iteration %d %s: recorded log ratio %.10g, from its parts %.10g"
                       % (i + 1, NAMES[kind], alpha, want))
        if state is not None and i % every == 0:
            fresh = from_scratch(args.binary, run_ini, folder, state, i)
            gap = abs(fresh - lik)
            s[4] = max(s[4], gap)
            if gap > 1e-8 * max(1.0, abs(fresh)):
                s[2] += 1
                bad.append("iteration %d %s: recorded log-likelihood %.12g, from scratch %.12g"
                           % (i + 1, NAMES[kind], lik, fresh))
        if accepted and state is not None:
            checker.accept(state, lik)
        elif accepted:
            checker.likelihood = lik
    print("Move-by-move re-check of %s (%d iterations%s)" % (folder, count, ", windows not tuned"
                                                              if args.untuned else ""))
    print("move\tproposals\tratio mismatches\tlikelihood mismatches\tlargest ratio gap\t"
          "largest likelihood gap")
    for kind in sorted(stats):
        n, r, l, dr, dl = stats[kind]
        print("%s\t%d\t%d\t%d\t%.3g\t%.3g" % (NAMES[kind], n, r, l, dr, dl))
    if windowed and any(k in stats for k in (4, 5, 10, 11)):
        print("The split windows are tuned or set: the log ratios of splits and merges were not "
              "checked (rerun with --untuned to check them)")
    for name, learned in checker.learned.items():
        if learned:
            print("A learned %s prior: the log ratios of its value, split and merge moves were "
                  "checked with the learned values of the trace, within what their rounding "
                  "can change" % name)
    for line in bad[:20]:
        print(line)
    if len(bad) > 20:
        print("... %d more" % (len(bad) - 20))
    return 1 if bad else 0
