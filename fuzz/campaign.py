#!/usr/bin/env python3
"""Binary-level fuzzing campaign: the built programs on mutated inputs.

Each run takes one input family, mutates it and runs the real program on it in a folder of its
own, with a time limit and a memory limit:
  control      a control file (from the golden cases, the examples and the fuzz corpus)
  command      a command line (options and values, some named like the run's own files)
  alignment    a FASTA alignment
  datafile     a data file or trace, read back by veltrane-summary
  checkpoint   a checkpoint, given to -resume
It counts, per family:
  crash        ended by a signal, or a status other than 0 and 13 (veltrane) or 0, 1 and 2
               (veltrane-summary): an uncaught exception, an abort, a segmentation fault
  hang         still running at the time limit
  sanitizer    a sanitizer report in the output (for a build with -DVELTRANE_SANITIZE=ON)
  nonfinite    status 0 with inf or nan in a trace (the alpha column aside: the log of an
               acceptance ratio of 0 is -inf) or inf in a summary table
  unreadable   status 0 with a data file the summary then refuses (save a chain that ran off
               beyond the values it keeps, which it says)
  lost         an input (control file, alignment, data file) changed or removed by the run, or
               the checkpoint, trace or records of a resumption it refused
Every finding is kept with its inputs, command and output in OUT/findings/. The figures are
printed as a table at the end (and as one line of JSON with --json).

usage: fuzz/campaign.py BUILD_DIR [--runs N | --seconds S] [--jobs J] [--timeout T]
                        [--memory MB] [--seed K] [--out DIR] [--sanitized] [--json]
Needs nothing but Python 3's standard library.
"""
import argparse
import concurrent.futures
import hashlib
import json
import os
import random
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
FAMILIES = ["control", "command", "alignment", "datafile", "checkpoint"]
KINDS = ["crash", "hang", "sanitizer", "nonfinite", "unreadable", "lost"]
RESUMED_NITER = 2000  # the run whose checkpoint is resumed, interrupted early

INTERESTING = ["0", "-0", "1", "-1", "2", "3", "20", "20.5", "0.5", "1e9", "-1e9", "2147483647",
               "2147483648", "-2147483649", "4294967296", "1e300", "1e308", "1.8e308", "-1e308",
               "1e-300", "1e-320", "4.9e-324", "inf", "-inf", "nan", "", " ", "1e", "0x10",
               "1,2", "1, 2, 3", "true", "false", "none", "#", "\"", "1e99999"]
OPTIONS = ["niter", "norders", "thinning", "seed", "oblock", "rblock", "muWindow", "kappaWindow",
           "omegaWindow", "rhoWindow", "indelWindow", "muOmegaWindow", "omegaSplitWindow",
           "rhoSplitWindow", "omegaExtendReach", "rhoExtendReach", "tune", "heatedChains", "heat",
           "swapEvery", "omegaSweepEvery", "INSERTREMOVE_OBLOCK", "INSERTREMOVE_RBLOCK",
           "CHANGE_MU_OMEGA", "CHANGE_MU_OMEGA_TAPERED", "CHANGE_MU", "CHANGE_KAPPA",
           "CHANGE_OBLOCK", "EXTEND_OBLOCK", "SPLITMERGE_OBLOCK", "CHANGE_RBLOCK",
           "EXTEND_RBLOCK", "SPLITMERGE_RBLOCK", "CHANGE_INDEL", "CHANGE_ORDER", "muStart",
           "kappaStart", "omegaStart", "rhoStart", "indelStart", "muParam", "kappaParam",
           "omegaParam", "rhoParam", "indelParam", "muPrior", "rhoPrior", "omegaPrior",
           "OMEGA_MODEL", "RHO_MODEL", "likelihood", "threads", "fields", "orders", "evaluate",
           "ambiguous", "terminalGaps", "checkpointEvery", "overwrite", "binary", "efficient",
           "thining", "x" * 300]
# Names a mutated run may give its outputs: its own inputs, each other's scratch files, specials.
FILE_NAMES = ["run.ini", "aln.fasta", "trace.txt", "data.txt", "data.txt.records", "data.txt.part",
              "run.ckp", "run.ckp.part", "other.txt", "/dev/null", "/dev/zero", "/dev/full",
              "pipe", ".", "sub/", "no/such/dir/x", "a\nb", "trace.txt # comment"]
PRIORS = ["fixed", "uniform", "improper_uniform", "exponential", "gamma", "exponential_ratio",
          "inverse", "improper_inverse", "log_normal", "normal"]


def read(path, mode="rb"):
    with open(path, mode) as f:
        return f.read()


def seeds():
    """The inputs mutations start from."""
    controls, alignments = [], []
    for folder in sorted(os.listdir(os.path.join(ROOT, "tests", "golden"))):
        c = os.path.join(ROOT, "tests", "golden", folder, "control.ini")
        if os.path.isfile(c):
            controls.append(read(c))
    for sub in ["examples", os.path.join("fuzz", "corpus", "moves"),
                os.path.join("fuzz", "regressions", "start_up"),
                os.path.join("fuzz", "regressions", "moves")]:
        d = os.path.join(ROOT, sub)
        for name in sorted(os.listdir(d)) if os.path.isdir(d) else []:
            if name.endswith(".ini"):
                controls.append(read(os.path.join(d, name)))
    for d in [os.path.join(ROOT, "tests", "golden", "data"), os.path.join(ROOT, "examples")]:
        for name in sorted(os.listdir(d)):
            if name.endswith(".fasta"):
                alignments.append(read(os.path.join(d, name)))
    return controls, alignments


# A control file that runs on any of the seed alignments: the settings lines come from a seed,
# the alignment and outputs are the run's own.
def normalised(control):
    keep = []
    for line in control.split(b"\n"):
        key = line.split(b"=")[0].strip().lower()
        if key in (b"fasta", b"outfile", b"datafile", b"checkpoint", b"resume", b"niter",
                   b"orders", b"coutput", b"threads"):
            continue
        keep.append(line)
    # Defaults first (the seed's own lines win), so that a seed runs on any of the alignments.
    defaults = (b"indelPrior = exponential\nindelParam = 1\noblock = 3\nrblock = 3\n"
                b"norders = 2\n")
    return defaults + b"\n".join(keep) + (b"\nFASTA = aln.fasta\noutfile = trace.txt\ndatafile = data.txt\n"
                               b"niter = 200\nthinning = 1\ncoutput = false\n")


def mutate_bytes(rng, data, rounds=None):
    data = bytearray(data)
    for _ in range(rounds or rng.randint(1, 6)):
        op = rng.randrange(6)
        if not data:
            data += bytes([rng.randrange(256)])
            continue
        p = rng.randrange(len(data))
        if op == 0:
            data[p] = rng.randrange(256)
        elif op == 1:
            del data[p:p + rng.randint(1, 16)]
        elif op == 2:
            data[p:p] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 8)))
        elif op == 3:
            q = rng.randrange(len(data))
            data[p:p] = data[q:q + rng.randint(1, 64)]
        elif op == 4:
            data[p:p] = rng.choice([b"\n", b"\r\n", b"\x00", b"\xef\xbb\xbf", b">", b"=", b",",
                                    b"#", b"\t", b"-"])
        else:
            data[p:p] = rng.choice(INTERESTING).encode()
    return bytes(data)


def mutate_sequences(rng, fasta):
    """Characters of the sequences replaced, the lengths kept: codons, gaps, ambiguity codes."""
    lines = fasta.split(b"\n")
    body = [i for i, l in enumerate(lines) if l and not l.startswith(b">")]
    for _ in range(rng.randint(1, 3)):
        i = rng.choice(body)
        line = bytearray(lines[i])
        p = rng.randrange(len(line))
        if rng.random() < 0.5 and p + 3 <= len(line):
            line[p:p + 3] = rng.choice([b"---", b"NNN", b"???", b"TAG", b"TGA", b"RYK", b"AC-",
                                        b"acg", b"UUU", b"NAC"])
        else:
            line[p] = rng.choice(b"ACGTUN-?RYKMSWBDHVacgt.*X")
        lines[i] = bytes(line)
    return b"\n".join(lines)


def mutate_numbers(rng, text):
    numbers = list(re.finditer(rb"-?[0-9]+(\.[0-9]+)?(e-?[0-9]+)?", text))
    for m in rng.sample(numbers, min(len(numbers), rng.randint(1, 4))) if numbers else []:
        text = text[:m.start()] + rng.choice(INTERESTING).encode() + text[m.end():]
        break
    return text


def mutate_digit(rng, text):
    """One digit changed into another: a number still, only not the one written."""
    digits = [m.start() for m in re.finditer(rb"[0-9]", text)]
    if not digits:
        return text
    at = rng.choice(digits)
    return text[:at] + rng.choice([d for d in b"0123456789" if d != text[at]]).to_bytes(
        1, "big") + text[at + 1:]


def mutate_output(rng, text):
    """A trace or records as an editor may leave them: bytes, numbers or one digit changed."""
    r = rng.random()
    if r < 0.4:
        return mutate_bytes(rng, text)
    return mutate_numbers(rng, text) if r < 0.6 else mutate_digit(rng, text)


def option_line(rng):
    key = rng.choice(OPTIONS)
    r = rng.random()
    if r < 0.2:
        value = rng.choice(PRIORS)
    elif r < 0.35:
        value = rng.choice(FILE_NAMES)
        key = rng.choice(["outfile", "datafile", "checkpoint", "FASTA", "resume"])
    elif r < 0.45:
        value = ", ".join(rng.choice(INTERESTING) for _ in range(rng.randint(1, 4)))
    elif r < 0.75:
        # An ordinary value, so that many runs get past the checks and into the moves.
        value = rng.choice(["%d" % rng.randint(0, 12), "%.3g" % rng.uniform(0, 5),
                            "%.3g" % (10 ** rng.uniform(-3, 3))])
    else:
        value = rng.choice(INTERESTING)
    return "%s = %s\n" % (key, value)


def mutate_control(rng, control):
    text = normalised(control)
    r = rng.random()
    if r < 0.5:
        for _ in range(rng.choice([1, 1, 1, 2, 3])):
            text += option_line(rng).encode()
    elif r < 0.7:
        text = mutate_numbers(rng, text)
    elif r < 0.9:
        lines = text.split(b"\n")
        rng.shuffle(lines)
        text = b"\n".join(lines)
        text += option_line(rng).encode()
    else:
        text = mutate_bytes(rng, text)
    return text


def command_args(rng):
    args = []
    for _ in range(rng.choice([1, 1, 2, 3])):
        line = option_line(rng)
        key, _, value = line.rstrip("\n").partition(" = ")
        r = rng.random()
        if r < 0.1:
            args += ["-%s=%s" % (key, value)]
        elif r < 0.15:
            args += [value]
        else:
            args += ["-" + key] + (value.split(", ") if "," in value else [value])
    return args


class Campaign:
    def __init__(self, a):
        self.a = a
        self.build = os.path.abspath(a.build)
        self.veltrane = os.path.join(self.build, "run", "veltrane")
        self.summary = os.path.join(self.build, "summary", "veltrane-summary")
        for p in (self.veltrane, self.summary):
            if not os.access(p, os.X_OK):
                sys.exit("%s is missing: build the programs first" % p)
        self.controls, self.alignments = seeds()
        self.out = os.path.abspath(a.out)
        os.makedirs(os.path.join(self.out, "findings"), exist_ok=True)
        self.lock = threading.Lock()
        self.counts = {f: dict(runs=0, completed=0, **{k: 0 for k in KINDS}) for f in FAMILIES}
        self.base = normalised(self.controls[0])
        self.made = self.make_outputs()

    def limits(self):
        def apply():
            os.setsid()
            if not self.a.sanitized:
                mb = self.a.memory << 20
                resource.setrlimit(resource.RLIMIT_AS, (mb, mb))
            resource.setrlimit(resource.RLIMIT_FSIZE, (256 << 20, 256 << 20))
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        return apply

    def env(self):
        e = dict(os.environ)
        # A sanitizer build reserves more address space than any limit: its allocator enforces
        # the memory limit instead.
        e["ASAN_OPTIONS"] = "detect_leaks=1:allocator_may_return_null=0:hard_rss_limit_mb=%d" % (
            self.a.memory)
        e["UBSAN_OPTIONS"] = "print_stacktrace=1:halt_on_error=1"
        e["TMPDIR"] = tempfile.gettempdir()
        return e

    def execute(self, cwd, argv):
        start = time.time()
        p = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             stdin=subprocess.DEVNULL, preexec_fn=self.limits(), env=self.env())
        hung = False
        try:
            out, _ = p.communicate(timeout=self.a.timeout)
        except subprocess.TimeoutExpired:
            # At the time limit a healthy run stops at SIGTERM after its iteration (status 143),
            # or ends as it would have when the signal came after its last iteration (status 0);
            # one that does neither within a few seconds hangs.
            os.killpg(p.pid, signal.SIGTERM)
            try:
                out, _ = p.communicate(timeout=5)
                text = out.decode("utf-8", "replace")
                hung = not (p.returncode == 0 or
                            (p.returncode == 143 and "Stopped by SIGTERM" in text))
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                out, _ = p.communicate()
                hung = True
        return p.returncode, out[-20000:], hung, time.time() - start

    def make_outputs(self):
        """A data file, a trace and a checkpoint of real runs, to mutate."""
        work = tempfile.mkdtemp(prefix="veltrane-campaign-seed-")
        made = {"datafile": [], "checkpoint": []}
        try:
            with open(os.path.join(work, "aln.fasta"), "wb") as f:
                f.write(self.alignments[0])
            # The first seed that runs on the first alignment.
            for control in self.controls:
                with open(os.path.join(work, "run.ini"), "wb") as f:
                    f.write(normalised(control))
                done = subprocess.run([self.veltrane, "run.ini", "-niter", "300", "-overwrite",
                                       "true"], cwd=work, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL, timeout=120)
                if done.returncode == 0:
                    self.base = normalised(control)
                    break
            for name in ("data.txt", "trace.txt"):
                if os.path.exists(os.path.join(work, name)):
                    made["datafile"].append(read(os.path.join(work, name)))
            p = subprocess.Popen([self.veltrane, "run.ini", "-niter", str(RESUMED_NITER),
                                  "-overwrite", "true", "-checkpoint", "run.ckp",
                                  "-checkpointEvery", "0.001"],
                                 cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.time() + 60
            while time.time() < deadline and not os.path.exists(os.path.join(work, "run.ckp")):
                time.sleep(0.05)
            p.send_signal(signal.SIGINT)
            p.wait(timeout=60)
            if os.path.exists(os.path.join(work, "run.ckp")):
                made["checkpoint"].append(
                    (read(os.path.join(work, "run.ckp")), read(os.path.join(work, "trace.txt")),
                     read(os.path.join(work, "data.txt.records"))))
        finally:
            shutil.rmtree(work, ignore_errors=True)
        for name in sorted(os.listdir(os.path.join(HERE, "corpus", "summary"))):
            made["datafile"].append(read(os.path.join(HERE, "corpus", "summary", name)))
        return made

    def one(self, number):
        rng = random.Random(self.a.seed * 1000003 + number)
        family = FAMILIES[number % len(FAMILIES)]
        if family == "checkpoint" and not self.made["checkpoint"]:
            family = "control"
        work = tempfile.mkdtemp(prefix="veltrane-campaign-")
        try:
            return self.run_family(rng, family, work, number)
        finally:
            shutil.rmtree(work, ignore_errors=True)

    def run_family(self, rng, family, work, number):
        files = {}
        control = normalised(rng.choice(self.controls))
        alignment = rng.choice(self.alignments)
        argv = [self.veltrane, "run.ini"]
        tail = ["-overwrite", "true"]
        if family == "control":
            control = mutate_control(rng, rng.choice(self.controls))
        elif family == "command":
            argv += command_args(rng)
        elif family == "alignment":
            alignment = (mutate_sequences(rng, alignment) if rng.random() < 0.6 else
                         mutate_bytes(rng, alignment))
        elif family == "datafile":
            source = rng.choice(self.made["datafile"])
            text = mutate_numbers(rng, source) if rng.random() < 0.5 else mutate_bytes(rng, source)
            files["run.txt"] = text
            argv = [self.summary, "--prefix", "summary", "run.txt"]
            tail = []
        elif family == "checkpoint":
            ckp, trace, records = rng.choice(self.made["checkpoint"])
            r = rng.random()
            if r < 0.6:
                ckp = mutate_numbers(rng, ckp) if rng.random() < 0.5 else mutate_bytes(rng, ckp)
            elif r < 0.8:
                trace = mutate_output(rng, trace)
            else:
                records = mutate_output(rng, records)
            files.update({"run.ckp": ckp, "trace.txt": trace, "data.txt.records": records})
            control = self.base.replace(b"niter = 200", b"niter = %d" % RESUMED_NITER)
            alignment = self.alignments[0]
            argv += ["-resume", "run.ckp", "-checkpoint", "run.ckp"]
            tail = ["-overwrite", "true"]
        if family != "datafile":
            files["run.ini"] = control
            files["aln.fasta"] = alignment
        for name, data in files.items():
            with open(os.path.join(work, name), "wb") as f:
                f.write(data)
        os.mkfifo(os.path.join(work, "pipe"))
        os.mkdir(os.path.join(work, "sub"))
        before = {n: hashlib.sha256(d).hexdigest() for n, d in files.items()
                  if n in ("run.ini", "aln.fasta", "run.txt")}
        # A refused resumption leaves the outputs it would go on from as they were.
        kept = {n: hashlib.sha256(d).hexdigest() for n, d in files.items()
                if n in ("run.ckp", "trace.txt", "data.txt.records")}
        # A run that starts gets few iterations, unless the input asks for many (or resumes a
        # long run): the time limit then stops it with SIGTERM, which is no finding.
        status, output, hung, seconds = self.execute(work, argv + tail)
        if status == 13 and "ERROR: Veltrane::resume(): " in output.decode("utf-8", "replace"):
            before.update(kept)
        kinds = self.classify(family, work, status, output, hung, before)
        with self.lock:
            c = self.counts[family]
            c["runs"] += 1
            if status == 0 and not hung:
                c["completed"] += 1
            for k in kinds:
                c[k] += 1
        if kinds:
            self.keep(number, family, work, argv + tail, status, output, kinds, files)
        return kinds

    def classify(self, family, work, status, output, hung, before):
        kinds = []
        summary = family == "datafile"
        text = output.decode("utf-8", "replace")
        if hung:
            kinds.append("hang")
        elif status < 0 or status not in ((0, 1, 2) if summary else (0, 13, 143)):
            kinds.append("crash")
        if re.search(r"(AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|runtime error:)",
                     text):
            kinds.append("sanitizer")
        if status == 0 and not hung and self.nonfinite(work, summary):
            kinds.append("nonfinite")
        if status == 0 and not hung and not summary and os.path.isfile(
                os.path.join(work, "data.txt")):
            s, out, h, _ = self.execute(work, [self.summary, "--prefix", "check", "data.txt"])
            said = out.decode("utf-8", "replace")
            if h or (s != 0 and "beyond the largest value a summary keeps" not in said):
                kinds.append("unreadable")
                # What the summary said, kept with the finding.
                with open(os.path.join(work, "SUMMARY_OUTPUT"), "wb") as f:
                    f.write(b"status %s%s\n" % (str(s).encode(), b" (no end)" if h else b"") + out)
        for name, digest in before.items():
            path = os.path.join(work, name)
            if not os.path.isfile(path) or hashlib.sha256(read(path)).hexdigest() != digest:
                kinds.append("lost")
                break
        return kinds

    @staticmethod
    def nonfinite(work, summary):
        if summary:
            # Statistics without a value (one chain's R-hat, a constant's ESS) are "nan" by
            # design; an infinite value is never right.
            for name in os.listdir(work):
                if name.startswith("summary") and name.endswith(".tsv"):
                    if re.search(rb"(?:^|\t)-?inf(?:$|\t)", read(os.path.join(work, name)), re.M):
                        return True
            return False
        path = os.path.join(work, "trace.txt")
        if not os.path.isfile(path):
            return False
        rows = read(path).split(b"\n")
        labels = rows[0].split(b"\t")
        for row in rows[1:]:
            for label, value in zip(labels, row.split(b"\t")):
                if label != b"alpha" and value.strip().lower() in (b"inf", b"-inf", b"nan",
                                                                   b"-nan"):
                    return True
        return False

    def keep(self, number, family, work, argv, status, output, kinds, files):
        dest = os.path.join(self.out, "findings", "%07d_%s_%s" % (number, family, "_".join(kinds)))
        shutil.copytree(work, dest, ignore=shutil.ignore_patterns("pipe"), dirs_exist_ok=True)
        # The inputs as the run was given them (its folder holds them as it left them).
        os.makedirs(os.path.join(dest, "inputs"), exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(dest, "inputs", name), "wb") as f:
                f.write(data)
        with open(os.path.join(dest, "COMMAND"), "w") as f:
            f.write(" ".join(repr(x) for x in argv) + "\nstatus %s\n" % status)
        with open(os.path.join(dest, "OUTPUT"), "wb") as f:
            f.write(output)

    def run(self):
        started = time.time()
        number = 0
        with concurrent.futures.ThreadPoolExecutor(self.a.jobs) as pool:
            pending = set()
            while True:
                if self.a.runs and number >= self.a.runs:
                    break
                if self.a.seconds and time.time() - started >= self.a.seconds:
                    break
                while len(pending) >= 2 * self.a.jobs:
                    done, pending = concurrent.futures.wait(
                        pending, return_when=concurrent.futures.FIRST_COMPLETED)
                    for d in done:
                        d.result()
                pending.add(pool.submit(self.one, number))
                number += 1
            for d in concurrent.futures.as_completed(pending):
                d.result()
        return time.time() - started


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("build")
    p.add_argument("--runs", type=int, default=0)
    p.add_argument("--seconds", type=float, default=0)
    p.add_argument("--jobs", type=int, default=3)
    p.add_argument("--timeout", type=float, default=10.0)
    p.add_argument("--memory", type=int, default=2048, help="memory limit per run, MB")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--out", default="campaign-out")
    p.add_argument("--sanitized", action="store_true",
                   help="the build has the sanitizers: limit memory through them")
    p.add_argument("--json", action="store_true")
    a = p.parse_args()
    if not a.runs and not a.seconds:
        a.runs = 1000
    c = Campaign(a)
    seconds = c.run()
    total = {k: sum(c.counts[f][k] for f in FAMILIES) for k in ["runs", "completed"] + KINDS}
    print("%-12s %9s %9s" % ("family", "runs", "status 0") + "".join(" %9s" % k for k in KINDS))
    for f in FAMILIES + ["all"]:
        row = total if f == "all" else c.counts[f]
        print("%-12s %9d %9d" % (f, row["runs"], row["completed"]) +
              "".join(" %9d" % row[k] for k in KINDS))
    print("%.0f seconds, %d processes at once, %s" % (seconds, a.jobs, a.build))
    if a.json:
        print(json.dumps({"seconds": round(seconds), "jobs": a.jobs, "families": c.counts,
                          "total": total}))
    findings = sum(total[k] for k in KINDS)
    if findings:
        print("findings kept in %s" % os.path.join(c.out, "findings"))
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
