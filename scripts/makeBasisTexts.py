#!/usr/bin/env python3
"""Writes the basis texts that tervane embeds, one per element and family.

    python3 scripts/makeBasisTexts.py [--tables DIR] [--out DIR]

DIR of --tables is the folder of the published tables (default: ../shared/basis-data
beside the repository); the texts go to src/embeddedBasis/data/<family>/Zxxx.sto.
Reading the Bunge tables needs h5py (Debian package python3-h5py).

Text layout (what the basis choice reads):
    title line                      NAME, Z=6    1s(2)2s(2)2p(2)  3P   (bunge)
                                    c, Z=6                             (koga families)
    FirstOrbitals: s p d f          l+1 per angular momentum, 0 if it has no orbital
    Orbitals: s p d f               contracted orbitals per angular momentum
    Primitives: s p d f             primitive lines per angular momentum
    letter q zeta c_1 ... c_K       one line per primitive, grouped s, p, d, f;
                                    zeta in 1/bohr, c_k the coefficient of the
                                    normalised primitive in orbital n = l + k
The koga hydrogen text gives three numbers (s p d) on lines 2 to 4.
"""

import argparse
import os
import re
import sys

SYMBOLS = (
    "h he li be b c n o f ne na mg al si p s cl ar k ca sc ti v cr mn fe co ni cu zn "
    "ga ge as se br kr rb sr y zr nb mo tc ru rh pd ag cd in sn sb te i xe cs ba la ce "
    "pr nd pm sm eu gd tb dy ho er tm yb lu hf ta w re os ir pt au hg tl pb bi po at rn "
    "fr ra ac th pa u np pu am cm bk cf es fm md no lr").split()
assert len(SYMBOLS) == 103

L_LETTERS = "spdf"

FAMILIES = {
    # family: (atomic numbers, source of the table of atomic number z)
    "bunge": list(range(1, 55)),
    "koga": list(range(1, 104)),
    "kogaCation": list(range(3, 56)),
    "kogaAnion": [3, 5, 6, 7, 8, 9, 11, 13, 14, 15, 16, 17, 19]
                 + list(range(21, 30)) + [31, 32, 33, 34, 35, 37]
                 + list(range(39, 48)) + [49, 50, 51, 52, 53],
}
assert len(FAMILIES["kogaAnion"]) == 42

# Closed cores, largest first, for the configuration printed in the bunge title.
NOBLE_CORES = [
    ("Kr", ["1s", "2s", "2p", "3s", "3p", "3d", "4s", "4p"]),
    ("Ar", ["1s", "2s", "2p", "3s", "3p"]),
    ("Ne", ["1s", "2s", "2p"]),
]
FULL = {"s": 2, "p": 6, "d": 10, "f": 14}


class Table:
    """One atom's table: title data and, per l, the primitives and orbital columns."""

    def __init__(self):
        self.name = ""           # English name in capitals (neutral Koga tables)
        self.configuration = []  # subshells as (n, letter, occupation)
        self.term = ""
        # l -> dict(ns=[n of each orbital column], rows=[(q, zeta text, [coefficient texts])])
        self.blocks = {}


def parse_koga(path):
    """Reads one Koga/Thakkar table; numbers are kept as printed."""
    table = Table()
    with open(path) as handle:
        lines = handle.read().splitlines()
    title = lines[0].split(",")
    head = title[0].split()
    table.name = re.sub(r"[+-]$", "", head[0])
    table.term = title[1].strip()
    shells = {"K": ["1s"], "L": ["2s", "2p"], "M": ["3s", "3p", "3d"]}
    for token in re.findall(r"([0-9]?[A-Z])\((\d+)\)", " ".join(head[1:])):
        label, occupation = token
        if label in shells:
            for sub in shells[label]:
                table.configuration.append((int(sub[0]), sub[1], FULL[sub[1]]))
        else:
            table.configuration.append((int(label[0]), label[1].lower(), int(occupation)))
    block = None
    started = False
    for line in lines[1:]:
        fields = line.split()
        if "ORBITAL ENERGIES AND EXPANSION COEFFICIENTS" in line:
            started = True
            continue
        if not started or not fields:
            continue
        if fields[0] in ("S", "P", "D", "F") and len(fields) > 1 and re.fullmatch(r"\d[SPDF]", fields[1]):
            l = "SPDF".index(fields[0])
            block = {"ns": [int(f[0]) for f in fields[1:]], "rows": []}
            for f in fields[1:]:
                assert f[1] == fields[0], (path, line)
            table.blocks[l] = block
        elif fields[0] in ("BASIS/ORB.ENERGY", "CUSP"):
            continue
        elif re.fullmatch(r"\d[SPDF]", fields[0]):
            q = int(fields[0][0])
            assert "SPDF".index(fields[0][1]) == l, (path, line)
            assert len(fields) == 2 + len(block["ns"]), (path, line)
            block["rows"].append((q, fields[1], fields[2:]))
        else:
            raise ValueError("unexpected line in %s: %r" % (path, line))
    return table


def read_bunge(hdf5_path, z):
    """Reads the Bunge 1993 table of atomic number z (2 ... 54) from the HDF5 file."""
    import h5py  # only the bunge family needs it
    table = Table()
    with h5py.File(hdf5_path, "r") as handle:
        group = handle["Z_%d" % z]
        per_l = {}
        for n_key in group:
            n = int(n_key.split("_")[1])
            for l_key in group[n_key]:
                l = int(l_key.split("_")[1])
                data = group[n_key][l_key]
                zetas = [float(v) for v in data["Z_lj"][()]]
                qs = [float(v) for v in data["n_lj"][()]]
                coefficients = [float(v) for v in data["C_lnj"][()]]
                per_l.setdefault(l, []).append((n, qs, zetas, coefficients))
    for l, orbitals in sorted(per_l.items()):
        orbitals.sort()
        _, qs, zetas, _ = orbitals[0]
        for _, other_qs, other_zetas, _ in orbitals:
            assert other_qs == qs and other_zetas == zetas, (z, l)
        rows = []
        for i, (q, zeta) in enumerate(zip(qs, zetas)):
            assert q == int(q)
            rows.append((int(q), "%.4f" % zeta,
                         ["%.6f" % abs(o[3][i]) if o[3][i] == 0 else "%.6f" % o[3][i] for o in orbitals]))
            # the file holds exactly the printed digits
            assert abs(float(rows[-1][1]) - zeta) < 1e-12
            for text, orbital in zip(rows[-1][2], orbitals):
                assert abs(float(text) - orbital[3][i]) < 1e-12
        table.blocks[l] = {"ns": [o[0] for o in orbitals], "rows": rows}
    return table


def hydrogen_1s():
    table = Table()
    table.name = "HYDROGEN"
    table.configuration = [(1, "s", 1)]
    table.term = "2S"
    return table


def bunge_configuration(configuration):
    """The configuration as 1s(2)2s(2)2p(2), closed noble-gas cores as [Ne], [Ar], [Kr]."""
    shells = sorted(configuration, key=lambda s: (s[0], L_LETTERS.index(s[1])))
    full = {"%d%s" % (n, letter) for n, letter, occ in shells if occ == FULL[letter]}
    prefix = ""
    for core, subshells in NOBLE_CORES:
        if all(s in full for s in subshells) and len(shells) > len(subshells):
            prefix = "[%s]" % core
            shells = [s for s in shells if "%d%s" % (s[0], s[1]) not in subshells]
            break
    return prefix + "".join("%d%s(%d)" % s for s in shells)


def check_orbital_numbers(table, where):
    """The k-th orbital of angular momentum l must be n = l + k: the reader relies on it."""
    for l, block in table.blocks.items():
        expected = [l + 1 + k for k in range(len(block["ns"]))]
        if block["ns"] != expected:
            raise ValueError("%s: orbitals of l=%d are %s, expected %s" % (where, l, block["ns"], expected))


def format_text(family, z, table):
    symbol = SYMBOLS[z - 1]
    if family == "bunge":
        title = "%s, Z=%d    %s  %s" % (table.name, z, bunge_configuration(table.configuration), table.term)
    else:
        title = "%s, Z=%d" % (symbol, z)
    n_l = 3 if (family == "koga" and z == 1) else 4
    first, orbitals, primitives = [], [], []
    for l in range(n_l):
        block = table.blocks.get(l)
        first.append(l + 1 if block else 0)
        orbitals.append(len(block["ns"]) if block else 0)
        primitives.append(len(block["rows"]) if block else 0)
    lines = [title,
             "FirstOrbitals: " + " ".join(map(str, first)),
             "Orbitals: " + " ".join(map(str, orbitals)),
             "Primitives: " + " ".join(map(str, primitives))]
    for l in sorted(table.blocks):
        letter = "SPDF"[l]
        for q, zeta, coefficients in table.blocks[l]["rows"]:
            if family == "bunge":
                # the layout of the printed Bunge tables
                lines.append("%s %d %9s" % (letter, q, zeta)
                             + "".join(" %10s" % c for c in coefficients) + "  ")
            else:
                lines.append("%s %d %11s" % (letter, q, zeta)
                             + "".join(" %11s" % c for c in coefficients))
    return "\n".join(lines) + "\n"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    repository = os.path.dirname(here)
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tables", default=os.path.join(repository, "..", "shared", "basis-data"))
    parser.add_argument("--out", default=os.path.join(repository, "src", "embeddedBasis", "data"))
    arguments = parser.parse_args()
    koga = os.path.join(arguments.tables, "sources", "koga")
    hdf5 = os.path.join(arguments.tables, "sources", "bunge", "RHF_wf_data.hdf5")

    def koga_path(family, z):
        symbol = SYMBOLS[z - 1]
        if family == "koga":
            folder = "k99l/neutral" if z <= 54 else "k00heavy"
            return os.path.join(koga, folder, symbol)
        if family == "kogaCation":
            return os.path.join(koga, "k99l", "cation", symbol + ".cat")
        return os.path.join(koga, "k99l", "anion", symbol + ".an")

    count = 0
    for family, numbers in FAMILIES.items():
        folder = os.path.join(arguments.out, family)
        os.makedirs(folder, exist_ok=True)
        for old in os.listdir(folder):
            if old.endswith(".sto"):
                os.remove(os.path.join(folder, old))
        for z in numbers:
            if family == "bunge":
                if z == 1:
                    table = hydrogen_1s()
                    table.blocks[0] = {"ns": [1], "rows": [(1, "1.0000", ["1.000000"])]}
                else:
                    table = read_bunge(hdf5, z)
                    # the HDF5 file has no title data: the state is that of the
                    # neutral Koga 1999 table of the same atom
                    neutral = parse_koga(koga_path("koga", z))
                    table.name, table.configuration, table.term = \
                        neutral.name, neutral.configuration, neutral.term
            else:
                table = parse_koga(koga_path(family, z))
            check_orbital_numbers(table, "%s Z=%d" % (family, z))
            with open(os.path.join(folder, "Z%03d.sto" % z), "w", newline="\n") as handle:
                handle.write(format_text(family, z, table))
            count += 1
    print("wrote %d basis texts below %s" % (count, arguments.out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
