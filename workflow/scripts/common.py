"""Helpers shared by the workflow's rules: genes, seeds, orderings and control files."""
import os
import random
import re
import subprocess
import zlib

FASTA_EXTENSIONS = (".fasta", ".fa", ".fas", ".fna")
# The program reads PHYLIP and NEXUS files too (by their content).
ALIGNMENT_EXTENSIONS = FASTA_EXTENSIONS + (".phy", ".phylip", ".nex", ".nexus", ".nxs")
# Options the workflow sets itself in every chain's control file.
MANAGED = ("fasta", "seed", "orders", "outfile", "datafile", "overwrite")


def find_alignments(config):
    """Gene name -> alignment path, from `alignments` (a folder) and `alignment_files`."""
    paths = []
    folder = config.get("alignments")
    if folder:
        if not os.path.isdir(folder):
            raise ValueError("alignments: %s is not a folder" % folder)
        paths += [os.path.join(folder, f) for f in sorted(os.listdir(folder))
                  if f.lower().endswith(ALIGNMENT_EXTENSIONS)]
    paths += list(config.get("alignment_files") or [])
    genes = {}
    for path in paths:
        gene = os.path.splitext(os.path.basename(path))[0]
        if gene in genes and os.path.abspath(genes[gene]) != os.path.abspath(path):
            raise ValueError("two alignments give the gene name %s: %s and %s"
                             % (gene, genes[gene], path))
        genes[gene] = path
    for gene in config.get("exclude") or []:
        genes.pop(gene, None)
    if not genes:
        raise ValueError("no alignments found (config keys alignments / alignment_files)")
    return genes


def chain_seed(gene, chain, offset=0):
    """A negative 32-bit seed, distinct per gene and chain, stable when genes are added."""
    slot = (zlib.crc32(gene.encode()) + int(offset)) % 2000000
    return -(1 + slot * 1000 + chain)


def count_sequences(path):
    """The number of sequences of an alignment: NTAX of a NEXUS file, the first count of a PHYLIP
    file, the records of a FASTA file."""
    with open(path, "rb") as f:
        text = f.read()
    head = text.lstrip(b"\xef\xbb\xbf \t\r\n")
    if head[:6].lower() == b"#nexus":
        found = re.search(rb"ntax\s*=\s*(\d+)", text, re.I)
        if not found:
            raise ValueError("%s: a NEXUS file without NTAX=: give its DIMENSIONS NTAX" % path)
        return int(found.group(1))
    counts = re.match(rb"\s*(\d+)\s+(\d+)", head.split(b"\n", 1)[0])
    if counts:
        return int(counts.group(1))
    return sum(1 for line in text.splitlines() if line.startswith(b">"))


def draw_orders(gene, n, norders, order_seed):
    """norders random orderings of n sequences, the same for every chain of a gene."""
    rng = random.Random("%s:%s" % (order_seed, gene))
    orders = []
    for _ in range(norders):
        p = list(range(n))
        rng.shuffle(p)
        orders += p
    return orders


def read_template(path):
    """The template's lines, and its options as lower-case label -> value text."""
    with open(path) as f:
        lines = f.read().splitlines()
    return lines, template_options(lines)


def template_options(lines):
    """A template's options as lower-case label -> value text."""
    options = {}
    for line in lines:
        text = line.strip()
        if not text or text.startswith("#") or "=" not in text:
            continue
        label, value = text.split("=", 1)
        options[label.strip().lower()] = value.strip()
    return options


def program_template(veltrane, alignment):
    """The lines and options of `veltrane --template ALIGNMENT`."""
    result = subprocess.run([veltrane, "--template", alignment], capture_output=True, text=True)
    if result.returncode != 0:
        # The gene's set-up check fails with the program's own message about its alignment.
        return (["# %s --template %s failed:" % (veltrane, alignment)]
                + ["# " + line for line in (result.stdout + result.stderr).splitlines()],
                {"norders": "1"})
    lines = result.stdout.splitlines()
    return lines, template_options(lines)


def value_text(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, (list, tuple)):
        return ", ".join(str(v) for v in value)
    return str(value)


def control_text(template_lines, settings):
    """The template with every option in `settings` (label -> value) replaced or appended."""
    wanted = {k.lower(): k for k in settings}
    out = []
    for line in template_lines:
        text = line.strip()
        label = text.split("=", 1)[0].strip().lower() if "=" in text else None
        if label and not text.startswith("#") and label in wanted:
            continue
        out.append(line)
    out.append("# Set by the workflow:")
    for key, value in settings.items():
        out.append("%s = %s" % (key, value_text(value)))
    return "\n".join(out) + "\n"


def norders_of(options, overrides):
    for key, value in overrides.items():
        if key.lower() == "norders":
            return int(value)
    if "norders" not in options:
        raise ValueError("the template must set norders")
    return int(options["norders"].split("#")[0])
